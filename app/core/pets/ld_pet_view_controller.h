#pragma once
// The pet owners tab: the signed-in doctor's owners, one row each with the
// avatar, the name and a call button. A row opens the chat with the owner,
// its button the call screen; the bar adds an owner (the doctor's WeChat QR
// code) and reloads the list, and so does a pull on the table.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/models/ld_record_models.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/widgets/refresh_table_header_view.h"

class LDPetTableViewCellDelegate {
  public:
    virtual ~LDPetTableViewCellDelegate() = default;
    // Optional: the row's call button was tapped for this number.
    virtual void callClickWithPhoneNumber(const std::string& /*phoneNumber*/) {}
};

class LDPetTableViewCell : public pf::TableViewCell {
  public:
    LDPetTableViewCell(pf::TableViewCellStyle style, std::string reuseIdentifier);

    // Shows one owner: avatar, name and the call button's picture; starts
    // fetching the owner's avatar when it has an address.
    void setPetDataModel(std::shared_ptr<LDPetModel> owner);
    // Fetches the address in the background; the picture goes to the owner
    // whose address it is, and onto the row while it still shows that owner.
    void downloadImage(const std::string& url);
    static LDImage getImageFromURL(const std::string& url);
    // The call button's tap.
    void callClick();

    void layoutSubviews() override;

    std::shared_ptr<pf::ImageView> _headImageView;
    std::shared_ptr<pf::Label> _titleLabel;
    std::shared_ptr<pf::Button> _icon;
    std::shared_ptr<LDPetModel> dataModel;
    std::weak_ptr<LDPetTableViewCellDelegate> delegate;
};

class LDPetViewController : public pf::ViewController,
                            public pf::TableViewDataSource,
                            public pf::TableViewDelegate,
                            public pf::RefreshTableHeaderDelegate,
                            public LDPetTableViewCellDelegate {
  public:
    static constexpr const char* kCellIdentifier = "indentifier";
    static constexpr double kRowHeight = 60;
    // How long a pull-to-refresh shows its loading state before the reload.
    static constexpr double kRefreshSeconds = 2.0;

    LDPetViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // (Re)loads the owners from the server.
    void loadData();
    void callClickWithPhoneNumber(const std::string& phoneNumber) override;
    void setNavigationControllerBackgroundWithImage(const LDImage& image);
    // The three steps of a pull-to-refresh.
    void reloadTableViewDataSource();
    void doneLoadingTableViewData();
    void updateUI();
    // The bar's two actions: add an owner, reload.
    void doctorClick();
    void refreshClick();

    // Table.
    int tableViewNumberOfRows(pf::TableView&, int section) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView& table, pf::IndexPath ip) override;
    bool tableViewCanEditRow(pf::TableView&, pf::IndexPath) override { return false; }
    std::optional<double> tableViewHeightForRow(pf::TableView&, pf::IndexPath) override {
        return kRowHeight;
    }
    void tableViewDidSelectRow(pf::TableView& table, pf::IndexPath ip) override;
    void scrollViewDidScroll(pf::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(pf::ScrollView& scrollView, bool willDecelerate) override;

    // Pull-to-refresh header.
    void refreshTableHeaderDidTriggerRefresh(pf::RefreshTableHeaderView&) override;
    bool refreshTableHeaderDataSourceIsLoading(pf::RefreshTableHeaderView&) override {
        return _reloading;
    }
    std::optional<double> refreshTableHeaderDataSourceLastUpdated(
        pf::RefreshTableHeaderView&) override;

    std::vector<std::shared_ptr<LDPetModel>> persons;
    std::shared_ptr<pf::RefreshTableHeaderView> _refreshHeaderView;
    bool _reloading = false;
    std::shared_ptr<pf::TableView> mainTableView;

  private:
    // Counts the loads started; only the reply to the latest one is taken.
    uint64_t loadGeneration_ = 0;
};
