/*
 * Lists the doctor's schedule entries and lets the user open, add, delete and reload them. The
 * table reads its rows from schedules, which loadData empties and refills from the server, working
 * on a background queue and returning to the main queue with the answer. A load starts when the
 * view loads, after a pull on the header and when the editor posts that an entry was saved. A
 * generation number makes sure that only the latest load fills the list. Adding and selecting go
 * through the same segue to the editor, with a null or a real entry as the sender.
 */
#include "app/practice/schedule/ld_schedule_list_view_controller.h"

#include "app/core/common/ld_common.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/server/ld_client_server.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/practice/schedule/ld_editor_schedule_view_controller.h"
#include "app/practice/schedule/ld_schedule_list_cell.h"
#include "app/practice/schedule/ld_schedule_reminders.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/storyboard.h"

LDScheduleListViewController::~LDScheduleListViewController() {
    // Matches the `this` given as the last argument to addObserver in viewDidLoad.
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

void LDScheduleListViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());
    setTitle("日程列表");
    if (LDCommon::systemVersionNumber() >= 7.0) setEdgesForExtendedLayout(pf::kRectEdgeBottom);

    schedules.clear();
    pf::View& root = *view();
    mainTableView = std::make_shared<pf::TableView>(root.bounds(), pf::TableViewStyle::Plain);
    mainTableView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                       pf::kAutoresizingFlexibleHeight);
    mainTableView->setDataSource(as<pf::TableViewDataSource>());
    mainTableView->setDelegate(as<pf::TableViewDelegate>());
    root.addSubview(mainTableView);

    const double width = mainTableView->bounds().width();
    // The header is 80 high and starts at -80, so its bottom edge meets the top of the first row
    // and it stays out of sight until the table is pulled down.
    refreshHeaderView = std::make_shared<pf::RefreshTableHeaderView>(pf::Rect(0, -80, width, 80));
    refreshHeaderView->setBackgroundColor(pf::Color::white());
    refreshHeaderView->setDelegate(as<pf::RefreshTableHeaderDelegate>());
    mainTableView->addSubview(refreshHeaderView);

    // A saved entry shows, with what the server now holds, without a pull.
    std::weak_ptr<LDScheduleListViewController> weak = as<LDScheduleListViewController>();
    pf::NotificationCenter::defaultCenter().addObserver(
        kLDScheduleSavedNotification, nullptr,
        [weak](const pf::Notification&) {
            if (auto self = weak.lock()) self->loadData();
        },
        this);

    // Comes last because loadData reloads mainTableView at once and so needs the table to exist.
    loadData();
}

void LDScheduleListViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDCommon::applyProgressAppearance();
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDScheduleListViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}

void LDScheduleListViewController::prepareForSegue(pf::StoryboardSegue& segue,
                                                   const std::any& sender) {
    if (segue.identifier() != kEditorSegue) return;
    auto editor = std::dynamic_pointer_cast<LDEditorScheduleViewController>(segue.destination());
    if (!editor) return;
    // The pointer form of any_cast gives null for a sender of another type instead of throwing.
    // The type must match exactly, so callers have to pass a shared_ptr to LDScheduleListModel; a
    // null one, as from addItemClick, opens the editor for a new entry.
    const auto* entry = std::any_cast<std::shared_ptr<LDScheduleListModel>>(&sender);
    editor->schdeuleModel = entry ? *entry : nullptr;
}

void LDScheduleListViewController::loadData() {
    pf::ProgressHUD::show("正在加载...");
    schedules.clear();
    // The rows go with the list, so that no shown row outlives its entry.
    mainTableView->reloadData();
    // Read before the work moves to the background, so the shared account is not touched from
    // there.
    const int64_t doctorId = LDAccountModel::sharedInstance().userId;
    // Marks this load as the latest. If load 1 is still waiting when a save starts load 2, the
    // answer to load 1 finds 1 against 2 and is dropped; otherwise both answers would be appended
    // and the entries would show twice.
    const uint64_t generation = ++loadGeneration_;
    ++loadsUnanswered_;
    std::weak_ptr<LDScheduleListViewController> weak = as<LDScheduleListViewController>();
    pf::DispatchQueue::global().async([doctorId, weak, generation] {
        LDClientServer::sharedInstance().getScheduleListWithDoctorId(
            doctorId, [weak, generation](std::shared_ptr<LDResultModel> result) {
                pf::DispatchQueue::main().async([weak, generation, result] {
                    auto self = weak.lock();
                    // Counted down before the generation test, so that the answer to an overtaken
                    // load is counted too. After it the count would stay too high by one for each
                    // dropped answer.
                    if (self) --self->loadsUnanswered_;
                    // A later load is under way: its answer alone counts.
                    if (self && generation != self->loadGeneration_) return;
                    if (!result || result->resultType != 0) {
                        pf::ProgressHUD::showError("加载失败");
                        return;
                    }
                    pf::ProgressHUD::showSuccess("加载完成");
                    if (!self) return;
                    if (const auto* list = result->dataAs<LDScheduleList>()) {
                        for (const auto& entry : *list) {
                            // Null entries are left out, so a null from entryAt means that the row
                            // is out of range.
                            if (entry) self->schedules.push_back(entry);
                        }
                    }
                    // Reached after a successful load, with the complete new list, even if it is
                    // empty. A failed load returns earlier, so its emptied list is not taken as
                    // the set of entries to keep reminders for.
                    LDScheduleReminders::syncWithEntries(self->schedules);
                    self->mainTableView->reloadData();
                });
            });
    });
}

void LDScheduleListViewController::addItemClick() {
    // The null pointer is given its type so that prepareForSegue finds the sender type it looks
    // for.
    performSegue(kEditorSegue, std::shared_ptr<LDScheduleListModel>());
}

void LDScheduleListViewController::deleteScheduleWithModel(
    const std::shared_ptr<LDScheduleListModel>& model) {
    if (!model) return;
    pf::ProgressHUD::show("正在删除...");
    // The id alone travels with the request, so the answer can be handled after the row, or the
    // whole screen, is gone.
    const int64_t scheduleId = model->scheduleId;
    pf::DispatchQueue::global().async([scheduleId] {
        LDClientServer::sharedInstance().deleteScheduleWithScheduleId(
            scheduleId, [scheduleId](std::shared_ptr<LDResultModel> result) {
                pf::DispatchQueue::main().async([scheduleId, result] {
                    if (!result || result->resultType == 1) {
                        pf::ProgressHUD::showError("删除失败");
                    } else {
                        // Withdrawn once the answer is in and not before, so a delete reported as
                        // failed leaves the reminder in place.
                        LDScheduleReminders::withdraw(scheduleId);
                        pf::ProgressHUD::showSuccess("删除成功");
                    }
                });
            });
    });
}

void LDScheduleListViewController::reloadTableViewDataSource() {
    // The refresh header reads this flag through refreshTableHeaderDataSourceIsLoading;
    // doneLoadingTableViewData clears it and lets the header close.
    reloading = true;
}

void LDScheduleListViewController::doneLoadingTableViewData() {
    reloading = false;
    if (refreshHeaderView && mainTableView) {
        refreshHeaderView->refreshScrollViewDataSourceDidFinishedLoading(*mainTableView);
    }
}

void LDScheduleListViewController::updateUI() {
    loadData();
}

std::shared_ptr<LDScheduleListModel> LDScheduleListViewController::entryAt(pf::IndexPath ip) const {
    // With three entries, rows 0 to 2 of section 0 are valid, while row 3, row -1 and other
    // sections give null. Callers rely on this instead of checking the index themselves.
    if (ip.section != 0 || ip.row < 0 || static_cast<size_t>(ip.row) >= schedules.size()) {
        return nullptr;
    }
    return schedules[static_cast<size_t>(ip.row)];
}

int LDScheduleListViewController::tableViewNumberOfRows(pf::TableView&, int) {
    return static_cast<int>(schedules.size());
}

pf::TableViewCellPtr LDScheduleListViewController::tableViewCellForRow(pf::TableView& table,
                                                                       pf::IndexPath ip) {
    auto cell = std::dynamic_pointer_cast<LDScheduleListCell>(
        table.dequeueReusableCell(LDScheduleListCell::kReuseIdentifier));
    // Nothing to reuse, or a cell of another class, ends here. The new cell carries the same
    // identifier by default, so the table can hand it out again later.
    if (!cell) cell = std::make_shared<LDScheduleListCell>();
    if (auto entry = entryAt(ip)) cell->setScheduleDataModel(*entry);
    return cell;
}

void LDScheduleListViewController::tableViewCommitEditing(pf::TableView& table,
                                                          pf::TableViewCellEditingStyle style,
                                                          pf::IndexPath ip) {
    if (style != pf::TableViewCellEditingStyle::Delete) return;
    auto entry = entryAt(ip);
    if (!entry) return;
    deleteScheduleWithModel(entry);
    // The entry goes from the list before the row goes from the table, since the table expects the
    // row count to match the list when rows are deleted. entryAt has already checked that ip.row
    // is in range.
    schedules.erase(schedules.begin() + ip.row);
    table.deleteRows({ip}, pf::TableViewRowAnimation::Fade);
}

std::optional<double> LDScheduleListViewController::tableViewHeightForRow(pf::TableView&,
                                                                          pf::IndexPath) {
    return LDScheduleListCell::kHeight;
}

void LDScheduleListViewController::tableViewDidSelectRow(pf::TableView&, pf::IndexPath ip) {
    if (auto entry = entryAt(ip)) performSegue(kEditorSegue, entry);
}

void LDScheduleListViewController::scrollViewDidScroll(pf::ScrollView& scrollView) {
    // The table gets its delegate before the header is made in viewDidLoad, so a scroll callback
    // may come while there is no header yet.
    if (refreshHeaderView) refreshHeaderView->refreshScrollViewDidScroll(scrollView);
}

void LDScheduleListViewController::scrollViewDidEndDragging(pf::ScrollView& scrollView, bool) {
    if (refreshHeaderView) refreshHeaderView->refreshScrollViewDidEndDragging(scrollView);
}

void LDScheduleListViewController::refreshTableHeaderDidTriggerRefresh(
    pf::RefreshTableHeaderView&) {
    reloadTableViewDataSource();
    std::weak_ptr<LDScheduleListViewController> weak = as<LDScheduleListViewController>();
    // After the delay the header closes first and then the load starts, so the header does not
    // wait for the server; the progress display shows the load instead. The weak pointer lets the
    // screen go away during the delay.
    pf::DispatchQueue::main().after(kRefreshDelay, [weak] {
        if (auto self = weak.lock()) {
            self->doneLoadingTableViewData();
            self->updateUI();
        }
    });
}

bool LDScheduleListViewController::refreshTableHeaderDataSourceIsLoading(
    pf::RefreshTableHeaderView&) {
    return reloading;
}

std::optional<double> LDScheduleListViewController::refreshTableHeaderDataSourceLastUpdated(
    pf::RefreshTableHeaderView&) {
    return pf::nowSecondsSince1970();
}
