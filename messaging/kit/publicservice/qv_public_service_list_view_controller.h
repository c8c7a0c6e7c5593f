#pragma once
// The public-service accounts the user follows, from the library's store,
// in letter sections by the initials of their names ("#" first for names
// that start with anything but a letter); and the row that shows one
// account, also used by the search screen.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/kit/publicservice/qv_public_service_sections.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/remote_image_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

inline constexpr const char* kQVPublicServiceListCellIdentifier = "QVPublicServiceListViewCell";

class QVPublicServiceListViewCell : public pf::TableViewCell {
  public:
    explicit QVPublicServiceListViewCell(const std::string& reuseIdentifier);
    // The cell's own highlight stays callable beside the label helper below.
    using pf::TableViewCell::setHighlighted;
    // None leaves the label as it is; every occurrence of searchKey shows
    // in green, overlapping ones included.
    void setName(const std::optional<std::string>& name);
    void setDescription(const std::optional<std::string>& description);
    // The portrait's address: the placeholder shows until its picture is
    // loaded, and a row given another address meanwhile never shows it.
    void setPortraitUrl(const std::optional<std::string>& url);
    // Byte ranges of the occurrences of `key` in `text`, each search
    // starting one character after the start of the previous match.
    static std::vector<pf::TextRun> highlightRuns(const std::string& text, const std::string& key);
    void layoutSubviews() override;
    // The content's height fitted to its constraints at the cell's width:
    // the picture 4 inside the top, the name 10 below it and the
    // description 4 under the name, the bottom reaching to 4 above either.
    double fittingContentHeight();

    std::shared_ptr<pf::RemoteImageView> headerImageView;
    std::string portraitUrl;
    int64_t portraitStyle = 0;
    std::optional<std::string> searchKey;
    std::shared_ptr<pf::Label> nameLabel;
    std::shared_ptr<pf::Label> describeLabel;

  private:
    void setHighlighted(pf::Label& label, const std::string& text);
};

class QVPublicServiceListViewController : public pf::ViewController,
                                          public pf::TableViewDataSource,
                                          public pf::TableViewDelegate {
  public:
    void viewDidLoad() override;
    void getAllData();
    // The sections of `accounts`; sets allKeys and tempOtherArr.
    std::map<std::string, std::vector<QVPublicServiceProfilePtr>> sortedArrayWithPinYinDic(
        const std::vector<QVPublicServiceProfilePtr>& accounts);
    // Opens the chosen account's chat.
    void didSelectPublicService(const QVPublicServiceProfilePtr& profile);

    int numberOfSectionsInTableView(pf::TableView& table) override;
    int tableViewNumberOfRows(pf::TableView& table, int section) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView& table, pf::IndexPath p) override;
    std::optional<std::string> tableViewTitleForHeader(pf::TableView& table, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(pf::TableView& table) override;
    std::optional<double> tableViewHeightForRow(pf::TableView& table, pf::IndexPath p) override;
    void tableViewDidSelectRow(pf::TableView& table, pf::IndexPath p) override;
    bool tableViewCanEditRow(pf::TableView&, pf::IndexPath) override { return false; }

    std::shared_ptr<pf::TableView> tableView;
    std::vector<QVPublicServiceProfilePtr> friends;
    std::vector<std::string> keys;
    std::map<std::string, std::vector<QVPublicServiceProfilePtr>> allFriends;
    std::vector<std::string> allKeys;
    std::vector<QVPublicServiceProfilePtr> tempOtherArr;
    bool hideSectionHeader = false;
};
