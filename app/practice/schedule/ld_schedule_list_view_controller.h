#pragma once
// The doctor's schedule as the server returns it: refreshed on a pull,
// entries deleted with a swipe, the editor opened for a new or a tapped
// entry. The reminders follow what the server holds.
#include <any>
#include <memory>

#include "app/core/models/ld_record_models.h"
#include "platform/foundation/clock.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/widgets/refresh_table_header_view.h"

class LDScheduleListViewController : public pf::ViewController,
                                     public pf::TableViewDataSource,
                                     public pf::TableViewDelegate,
                                     public pf::RefreshTableHeaderDelegate {
  public:
    static constexpr const char* kEditorSegue = "navToEditorSchedule";
    // How long a pull holds the header open before the list is fetched.
    static constexpr pf::Duration kRefreshDelay = std::chrono::seconds(2);

    ~LDScheduleListViewController() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(pf::StoryboardSegue& segue, const std::any& sender) override;

    void loadData();
    void addItemClick();
    void deleteScheduleWithModel(const std::shared_ptr<LDScheduleListModel>& model);
    void reloadTableViewDataSource();
    void doneLoadingTableViewData();
    void updateUI();

    // Table.
    int tableViewNumberOfRows(pf::TableView&, int section) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView& table, pf::IndexPath ip) override;
    bool tableViewCanEditRow(pf::TableView&, pf::IndexPath) override { return true; }
    void tableViewCommitEditing(pf::TableView& table, pf::TableViewCellEditingStyle style,
                                pf::IndexPath ip) override;
    std::optional<double> tableViewHeightForRow(pf::TableView&, pf::IndexPath) override;
    void tableViewDidSelectRow(pf::TableView&, pf::IndexPath ip) override;
    pf::TableViewCellEditingStyle tableViewEditingStyleForRow(pf::TableView&,
                                                              pf::IndexPath) override {
        return pf::TableViewCellEditingStyle::Delete;
    }
    void scrollViewDidScroll(pf::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(pf::ScrollView& scrollView, bool willDecelerate) override;

    // Pull-to-refresh header.
    void refreshTableHeaderDidTriggerRefresh(pf::RefreshTableHeaderView&) override;
    bool refreshTableHeaderDataSourceIsLoading(pf::RefreshTableHeaderView&) override;
    std::optional<double> refreshTableHeaderDataSourceLastUpdated(
        pf::RefreshTableHeaderView&) override;

    // True while a load has not been answered.
    bool isLoading() const { return loadsUnanswered_ > 0; }

    std::shared_ptr<pf::TableView> mainTableView;
    LDScheduleList schedules;
    std::shared_ptr<pf::RefreshTableHeaderView> refreshHeaderView;
    bool reloading = false;

  private:
    std::shared_ptr<LDScheduleListModel> entryAt(pf::IndexPath ip) const;

    // Counts loads; only the answer to the latest one fills the list.
    uint64_t loadGeneration_ = 0;
    int loadsUnanswered_ = 0;
};
