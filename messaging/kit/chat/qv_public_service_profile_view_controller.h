#pragma once
// One public-service account: a header with portrait, name and number, the
// information rows (introduction, owner, telephone, scope, the
// receive-messages switch, the history page) and the actions (follow or
// enter, unfollow), which go to the messaging server through the library.
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messaging/lib/qv_public_service_profile.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

// A row of the profile: a title and, by kind, a text, a switch or a button.
class QVPublicServiceProfileCell : public pf::TableViewCell {
  public:
    enum class Kind { Plain, Owner, Tel, RcvdMsg, Url, Action };
    explicit QVPublicServiceProfileCell(Kind kind);
    void setTitle(const std::string& title, const std::string& content);
    void setActionTitle(const std::string& title, pf::Color background);
    // Lays the row out for `width` and sets its height.
    void updateFrame(double width);

    Kind kind;
    std::shared_ptr<pf::Label> title;
    std::shared_ptr<pf::Label> content;
    std::shared_ptr<pf::Switch> switcher;
    std::shared_ptr<pf::Button> button;
    // The separators of the information rows; none on the others.
    std::shared_ptr<pf::View> topLine;
    std::shared_ptr<pf::View> bottomLine;
    std::string urlString;
    std::function<void()> onClickEvent;
};

class QVPublicServiceProfileViewController : public pf::ViewController,
                                             public pf::TableViewDataSource,
                                             public pf::TableViewDelegate {
  public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void setServiceProfile(std::shared_ptr<QVPublicServiceProfile> profile);
    const std::shared_ptr<QVPublicServiceProfile>& serviceProfile() const { return profile_; }
    // The two sections of rows, built on first use.
    const std::vector<std::vector<std::shared_ptr<QVPublicServiceProfileCell>>>& cellCollections();
    void resetCellCollections() { cells_.clear(); }

    void gotoUrl(const std::string& url);
    void subscribePublicService();
    void unsubscribePublicService();
    void enterPublicServiceConversation();
    void switchAction(pf::Switch& sender);

    int numberOfSectionsInTableView(pf::TableView& table) override;
    int tableViewNumberOfRows(pf::TableView& table, int section) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView& table, pf::IndexPath p) override;
    std::optional<double> tableViewHeightForRow(pf::TableView& table, pf::IndexPath p) override;
    std::optional<double> tableViewHeightForHeader(pf::TableView& table, int section) override;
    bool tableViewCanEditRow(pf::TableView&, pf::IndexPath) override { return false; }

    int64_t portraitStyle = 0;
    bool fromConversation = false;
    std::shared_ptr<pf::TableView> tableView;
    std::shared_ptr<QVPublicServiceProfileCell> actionCell;
    std::shared_ptr<QVPublicServiceProfileCell> rcvdMsgCell;
    std::shared_ptr<pf::View> header;

  private:
    void makeHeader();
    void rebuild();
    void changeFollow(bool follow);
    std::shared_ptr<QVPublicServiceProfile> profile_;
    std::vector<std::vector<std::shared_ptr<QVPublicServiceProfileCell>>> cells_;
};
