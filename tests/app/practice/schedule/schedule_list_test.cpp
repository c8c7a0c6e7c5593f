// The schedule list: loading, rows, reminders, deleting, pull-to-refresh and
// opening the editor.
#include <gmock/gmock.h>

#include <cmath>

#include "app/practice/schedule/ld_editor_schedule_view_controller.h"
#include "app/practice/schedule/ld_schedule_list_cell.h"
#include "app/practice/schedule/ld_schedule_list_view_controller.h"
#include "app/practice/schedule/ld_schedule_reminders.h"
#include "platform/device/local_notification_banner.h"
#include "platform/foundation/date_format.h"
#include "tests/app/practice/home/practice_fixture.h"

namespace practicetest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Drives the schedule list screen from the outside: a test prepares the server's replies, opens
// the list through the home page's tile, acts on it, and then reads the table, the progress HUD,
// the recorded requests or the scheduled local notifications. Entries built as JSON go into a
// scripted reply, opening waits for the loading result, and the table is read back as one line of
// text per row. A reply has to be scripted before the action that loads it. The tests on edits and
// on saving a new entry use the server's own store instead, so that what is saved there decides
// the outcome.
json entry(int64_t id, const std::string& title, const std::string& date, const std::string& time,
           bool remindme) {
    return {{"id", id},          {"docId", kDoctorId},   {"title", title},   {"date", date},
            {"time", time},      {"remindme", remindme}, {"remark", "备注"}, {"remindowner", false},
            {"ownerId", "2001"}, {"petId", 3001}};
}

// The date and time texts of a moment `offset` seconds from now.
std::pair<std::string, std::string> when(double offset) {
    // The clock is read once, so both texts describe the same instant; two readings could straddle
    // midnight and pair a new time with the old date. The texts hold whole seconds only, so tests
    // that need the exact moment parse them back instead of adding the offset again.
    double t = pf::nowSecondsSince1970() + offset;
    return {pf::formatDate(t, "yyyy-MM-dd"), pf::formatDate(t, "HH:mm:ss")};
}

class ScheduleListTest : public PracticeTest {
  protected:
    // The list judges success by errorCode: 0 gives the success message here, while the failure
    // test sends 1 under the same HTTP status 200.
    void scriptList(const json& entries) {
        server_->script("schedule/doctor", {200, "application/json",
                                            json{{"errorCode", 0}, {"result", entries}}.dump()});
    }
    // The list as the home page's tile opens it, loaded.
    LDScheduleListViewController& open(const json& entries,
                                       const std::string& outcome = "加载完成") {
        // The reply has to be waiting before the tile is tapped, because opening the list starts
        // the load.
        scriptList(entries);
        launch();
        EXPECT_TRUE(pf::act::tapText(*tabNav(0).topViewController()->view(), "日程安排"));
        // The checks in here are EXPECTs because gtest's ASSERT macros only compile in functions
        // that return void.
        auto* list = top<LDScheduleListViewController>();
        EXPECT_NE(list, nullptr);
        // An outcome other than the default text is expected together with the Error state, so a
        // caller only has to pass the message.
        expectHUD(
            outcome == "加载完成" ? pf::ProgressHUDState::Success : pf::ProgressHUDState::Error,
            outcome);
        return *list;
    }
    static std::vector<std::string> rows(LDScheduleListViewController& list) {
        std::vector<std::string> out;
        pf::TableView& table = *list.mainTableView;
        for (int i = 0; i < table.numberOfRows(0); ++i) {
            // Each row is scrolled into view before its cell is asked for, which leaves the table
            // at its last row. A row without the expected cell becomes "?", so the rows after it
            // keep their positions in the compared list.
            table.scrollToRow({0, i}, pf::TableViewScrollPosition::None, false);
            auto cell = std::dynamic_pointer_cast<LDScheduleListCell>(table.cellForRow({0, i}));
            if (!cell) {
                out.push_back("?");
                continue;
            }
            out.push_back(cell->dateLabel->text() + " | " + cell->titleLabel->text());
        }
        return out;
    }
};

TEST_F(ScheduleListTest, RowsFollowTheReplysOrderWithDateAndTimeAboveTheTitle) {
    // Neither the ids (7, 5, 9) nor the dates (June, May, July) are in order, so any sorting by
    // the list would change the rows.
    auto& list = open(json::array({entry(7, "复诊：豆豆", "2024-06-03", "10:00:00", false),
                                   entry(5, "手术", "2024-05-01", "08:30:00", false),
                                   entry(9, "疫苗", "2024-07-15", "16:45:00", false)}));
    EXPECT_EQ(list.title(), "日程列表");
    EXPECT_FALSE(tabBarShown());
    auto sent = requests("schedule/doctor");
    ASSERT_EQ(sent.size(), 1u);
    // The doctor's id travels as a JSON string, although the entries carry it as a number.
    EXPECT_EQ(sent[0].json(), (json{{"docId", std::to_string(kDoctorId)}}));
    EXPECT_THAT(rows(list),
                ElementsAre("2024-06-03 10:00:00 | 复诊：豆豆", "2024-05-01 08:30:00 | 手术",
                            "2024-07-15 16:45:00 | 疫苗"));
    // Halves of a 70-point row: the date along the bottom of the upper one,
    // the title along the top of the white lower one.
    auto cell =
        std::dynamic_pointer_cast<LDScheduleListCell>(list.mainTableView->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    // Frames are only meaningful after layout, so it is forced before they are read.
    cell->layoutIfNeeded();
    EXPECT_EQ(list.mainTableView->rectForRow({0, 0}).height(), 70);
    EXPECT_EQ(cell->dateLabel->frame(), pf::Rect(15, 10, 345, 25));
    // The title lies inside the lower half, so its bounds are converted to the cell's coordinates
    // to compare it with the date. The date ends at 10 + 25 = 35, the middle of the 70-point row,
    // and the title starts there.
    EXPECT_EQ(cell->titleLabel->convertRect(cell->titleLabel->bounds(), cell.get()),
              pf::Rect(15, 35, 350, 25));
    EXPECT_EQ(cell->dateLabel->textColor(), pf::Color::rgb255(144, 144, 144));
    // Coming back from the page after it does not load again.
    pf::act::goBack(tabNav(0));
    EXPECT_TRUE(tabBarShown());
}

TEST_F(ScheduleListTest, AnEmptyReplyAndAFailureBothLeaveAnEmptyTable) {
    // An empty result still counts as a successful load: the default outcome is expected here.
    auto& list = open(json::array());
    EXPECT_EQ(list.mainTableView->numberOfRows(0), 0);
    pf::act::goBack(tabNav(0));

    server_->script("schedule/doctor",
                    {200, "application/json", R"({"errorCode":1,"result":"busy"})"});
    // The tap opens a new list screen, so the check below asks for the top controller again;
    // `list` refers to the screen that was just left.
    ASSERT_TRUE(pf::act::tapText(*tabNav(0).topViewController()->view(), "日程安排"));
    expectHUD(pf::ProgressHUDState::Error, "加载失败");
    EXPECT_EQ(top<LDScheduleListViewController>()->mainTableView->numberOfRows(0), 0);
}

// What one entry says and how many notifications showing it should leave behind. The moment is
// kept as an offset in seconds because the parameters are built before the tests run, while the
// texts have to be relative to the time of the test itself.
struct ReminderCase {
    const char* name;
    bool remindme;
    double offset;
    const char* timeText;  // none: the moment's own time text
    size_t scheduled;
};

class ScheduleReminderTest : public ScheduleListTest,
                             public ::testing::WithParamInterface<ReminderCase> {};

TEST_P(ScheduleReminderTest, ShowingARowSchedulesItsReminderOnlyWhenDue) {
    const ReminderCase& c = GetParam();
    auto [date, time] = when(c.offset);
    auto& list =
        open(json::array({entry(1, "复诊提醒", date, c.timeText ? c.timeText : time, c.remindme)}));
    // Reminders are scheduled by showing rows, so layout is forced to put the cell on screen
    // before the schedule is read.
    window_->layoutIfNeeded();
    ASSERT_EQ(list.mainTableView->visibleCells().size(), 1u);
    auto scheduled = pf::LocalNotifications::scheduledLocalNotifications();
    ASSERT_EQ(scheduled.size(), c.scheduled);
    // Cases that schedule nothing end here, as there is no first notification to inspect.
    if (c.scheduled == 0) return;
    const pf::LocalNotification& n = scheduled[0];
    // The fire date is compared with the parsed texts, not with now plus the offset, because the
    // entry carries no fraction of a second.
    EXPECT_EQ(n.fireDate, pf::parseDate(date + " " + time, "yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(n.timeZone, pf::defaultTimeZoneId());
    EXPECT_EQ(n.alertBody, "复诊提醒");
    EXPECT_EQ(n.alertAction, "查看");
    EXPECT_EQ(n.soundName, pf::kLocalNotificationDefaultSound);
    EXPECT_TRUE(n.userInfo.is_null());
    EXPECT_EQ(n.applicationIconBadgeNumber, 0);
    EXPECT_EQ(n.repeatInterval, pf::LocalNotificationRepeat::None);
    // The identifier depends on the entry's id alone, so each showing of the same entry arrives at
    // the same name. The repeated showings below rely on that.
    EXPECT_EQ(n.identifier, LDScheduleReminders::identifierFor(1));

    // Showing the row again, or loading the list again, keeps one reminder.
    list.mainTableView->reloadData();
    list.mainTableView->layoutIfNeeded();
    // The same texts are sent again, since fresh ones could be some seconds later and would move
    // the reminder. Using `time` directly is enough here: the one case that gets this far has no
    // time text of its own.
    scriptList(json::array({entry(1, "复诊提醒", date, time, c.remindme)}));
    list.loadData();
    expectHUD(pf::ProgressHUDState::Success, "加载完成");
    list.mainTableView->layoutIfNeeded();
    // Comparing with the whole earlier notification shows that there is still just one and that
    // none of its compared fields changed.
    EXPECT_THAT(pf::LocalNotifications::scheduledLocalNotifications(), ElementsAre(n));
}

// Only the first case expects a reminder. The others fail one condition each: the moment has
// passed, the flag is off, or the time text is not in the HH:mm:ss form. The two with bad texts
// are dated a day ahead, so a past date cannot be the reason. The function at the end supplies the
// test names, which gtest requires to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Entries, ScheduleReminderTest,
    ::testing::Values(ReminderCase{"AMinuteAhead", true, 60, nullptr, 1},
                      ReminderCase{"AnHourAgo", true, -3600, nullptr, 0},
                      ReminderCase{"NotToRemind", false, 60, nullptr, 0},
                      ReminderCase{"TimeWithoutSeconds", true, 86400, "10:00", 0},
                      ReminderCase{"NotATime", true, 86400, "soon", 0}),
    [](const ::testing::TestParamInfo<ReminderCase>& info) { return info.param.name; });

// The reminders of shown rows fire when due; one that falls due while the
// program is closed is not fired by the next launch, which fires the rest.
TEST_F(ScheduleListTest, RemindersFireWhenDueAndALaterLaunchKeepsThePendingOnes) {
    std::vector<std::string> heard;
    // The handler refers to `heard` instead of owning a list, so registering it again after the
    // relaunch continues the same record.
    auto hear = [&heard](const pf::LocalNotification& n) {
        heard.push_back(n.alertBody.value_or("") + " / " + n.alertAction.value_or(""));
    };
    pf::deliverLocalNotificationsTo(hear);
    // The two clocks are read back to back to give them a common origin. Time passed on the timer
    // clock can then be added to this wall time to tell which moment the timers have reached.
    const double wallAtStart = pf::nowSecondsSince1970();
    const pf::TimePoint steadyAtStart = pf::Clock::now();
    // The offsets place one reminder before the program closes, one while it is closed and one
    // after the next launch.
    auto [dateA, timeA] = when(30);
    auto [dateB, timeB] = when(120);
    auto [dateC, timeC] = when(600);
    auto& list = open(json::array({entry(1, "复诊：豆豆", dateA, timeA, true),
                                   entry(2, "疫苗：咪咪", dateB, timeB, true),
                                   entry(3, "术后复查：小白", dateC, timeC, true)}));
    window_->layoutIfNeeded();
    ASSERT_EQ(list.mainTableView->visibleCells().size(), 3u);
    ASSERT_EQ(pf::LocalNotifications::scheduledLocalNotifications().size(), 3u);

    // Time moves to a moment of the schedule's texts. The dates are read on
    // the wall clock, which under the virtual clock also moves with real
    // time, and timers run on the virtual one: a moment is reached on both.
    auto until = [&, this](const std::string& date, const std::string& time, double offset = 0) {
        double at = *pf::parseDate(date + " " + time, "yyyy-MM-dd HH:mm:ss") + offset;
        double byWall = at - pf::nowSecondsSince1970();
        // Suppose the target is 120 seconds after the start, the timers have advanced 30 and the
        // wall clock 32, two of them in real time. Then byWall is 88 and byTimers is 90.
        double byTimers = at - wallAtStart -
                          std::chrono::duration<double>(pf::Clock::now() - steadyAtStart).count();
        // To reach a moment, the larger gap is taken so that both clocks get there. To stop just
        // before one, the wall gap is used, because the larger gap could carry the wall clock past
        // the due time.
        double gap = offset < 0 ? byWall : std::max(byWall, byTimers);
        // Rounding up keeps the advance from ending a fraction of a millisecond short of the due
        // time: a gap of 29.0004 seconds becomes 29001 ms.
        advance(std::chrono::milliseconds(static_cast<int64_t>(std::ceil(gap * 1000))));
    };
    until(dateA, timeA, -1);
    EXPECT_TRUE(heard.empty());
    until(dateA, timeA);
    EXPECT_THAT(heard, ElementsAre("复诊：豆豆 / 查看"));

    // The program ends; the second falls due before the next launch.
    pf::LocalNotifications::setFiringHandler(nullptr);
    // The handler was removed first, so nothing can be heard during the time that passes between
    // this relaunch and the next registration.
    pf::LocalNotifications::relaunch();
    // This stops about 180 seconds after the start: past the second reminder at 120, well before
    // the third at 600.
    until(dateB, timeB, 60);
    pf::deliverLocalNotificationsTo(hear);
    // Advancing by zero lets work that is already due run with the handler attached, so the
    // unchanged record below is not just a look taken too early.
    advance(std::chrono::milliseconds(0));
    EXPECT_THAT(heard, ElementsAre("复诊：豆豆 / 查看"));
    // The missed reminder is not lost without trace: it moves from the scheduled list to the ones
    // delivered while closed.
    auto missed = pf::LocalNotifications::deliveredWhileClosed();
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_EQ(missed[0].alertBody, "疫苗：咪咪");
    auto pending = pf::LocalNotifications::scheduledLocalNotifications();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].alertBody, "术后复查：小白");

    until(dateC, timeC, -1);
    EXPECT_THAT(heard, ElementsAre("复诊：豆豆 / 查看"));
    until(dateC, timeC);
    EXPECT_THAT(heard, ElementsAre("复诊：豆豆 / 查看", "术后复查：小白 / 查看"));
    // A reminder that does not repeat leaves the schedule once it has fired.
    EXPECT_TRUE(pf::LocalNotifications::scheduledLocalNotifications().empty());
}

TEST_F(ScheduleListTest, SwipingDeletesTheRowAtOnceWhateverTheServerAnswers) {
    auto& list = open(json::array({entry(5001, "A", "2024-06-01", "10:00:00", false),
                                   entry(5002, "B", "2024-06-02", "10:00:00", false),
                                   entry(5003, "C", "2024-06-03", "10:00:00", false)}));
    pf::act::swipeToDelete(*list.mainTableView, {0, 1});
    // The rows are read before the answer is awaited, while the HUD still says that the deletion
    // is running. This shows that the row goes without waiting for the server.
    EXPECT_THAT(rows(list), ElementsAre("2024-06-01 10:00:00 | A", "2024-06-03 10:00:00 | C"));
    EXPECT_EQ(pf::ProgressHUD::status(), "正在删除...");
    expectHUD(pf::ProgressHUDState::Success, "删除成功");
    auto sent = requests("schedule/delete");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json(), (json{{"scheduleId", "5002"}}));
    // Still the one request from opening: a deletion does not reload the list.
    EXPECT_EQ(requests("schedule/doctor").size(), 1u);

    server_->script("schedule/delete",
                    {200, "application/json", R"({"errorCode":2,"result":"日程不存在"})"});
    pf::act::swipeToDelete(*list.mainTableView, {0, 0});
    expectHUD(pf::ProgressHUDState::Error, "删除失败");
    // The row stays gone although the server refused, so for now the list and the server disagree.
    EXPECT_THAT(rows(list), ElementsAre("2024-06-03 10:00:00 | C"));

    // The next load brings back what the server still holds.
    scriptList(json::array({entry(5001, "A", "2024-06-01", "10:00:00", false),
                            entry(5003, "C", "2024-06-03", "10:00:00", false)}));
    pf::act::drag(*list.mainTableView, 0, -80);
    // A pull loads only after the refresh delay, so the virtual clock has to pass it before a
    // result can appear.
    advance(LDScheduleListViewController::kRefreshDelay);
    expectHUD(pf::ProgressHUDState::Success, "加载完成");
    EXPECT_THAT(rows(list), ElementsAre("2024-06-01 10:00:00 | A", "2024-06-03 10:00:00 | C"));
}

TEST_F(ScheduleListTest, APullHoldsTheHeaderTwoSecondsThenLoadsAgain) {
    auto& list = open(json::array({entry(1, "A", "2024-06-01", "10:00:00", false)}));
    pf::RefreshTableHeaderView& header = *list.refreshHeaderView;
    // The header is 80 points tall and starts at -80, so it ends exactly where the rows begin. The
    // pulls below cover the same 80 points.
    EXPECT_EQ(header.frame(), pf::Rect(0, -80, 375, 80));
    EXPECT_EQ(header.statusLabel().text(), "下拉可以刷新...");

    scriptList(json::array({entry(1, "A", "2024-06-01", "10:00:00", false),
                            entry(2, "B", "2024-06-02", "10:00:00", false)}));
    pf::act::drag(*list.mainTableView, 0, -80);
    EXPECT_EQ(header.statusLabel().text(), "载入中...");
    EXPECT_TRUE(list.reloading);
    // A second pull while loading changes nothing.
    pf::act::drag(*list.mainTableView, 0, -80);
    // This stops 100 ms short of the two seconds; the single request counted below is the one from
    // opening the list.
    advance(std::chrono::milliseconds(1900));
    EXPECT_EQ(requests("schedule/doctor").size(), 1u);
    EXPECT_FALSE(pf::ProgressHUD::isVisible());

    // Clearing the HUD drops the messages left from opening, so the texts checked after the delay
    // belong to this load alone.
    pf::ProgressHUD::reset();
    advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(list.reloading);
    EXPECT_EQ(header.statusLabel().text(), "下拉可以刷新...");
    EXPECT_EQ(header.lastUpdatedLabel().text(),
              "上次刷新: " + pf::formatDate(pf::nowSecondsSince1970(), "MM/dd/yyyy HH:mm"));
    EXPECT_THAT(hudTexts(), ElementsAre("正在加载..."));
    // The emptied list shows no rows until the answer arrives.
    EXPECT_EQ(list.mainTableView->numberOfRows(0), 0);
    expectHUD(pf::ProgressHUDState::Success, "加载完成");
    // One request from opening and one from the refresh: the second pull added none.
    EXPECT_EQ(requests("schedule/doctor").size(), 2u);
    EXPECT_EQ(rows(list).size(), 2u);
}

TEST_F(ScheduleListTest, ARowOpensTheEditorWithItsEntryAndTheAddButtonWithNone) {
    auto& list = open(json::array({entry(5001, "A", "2024-06-01", "10:00:00", true),
                                   entry(5002, "B", "2024-06-02", "11:30:00", false)}));
    pf::act::tapRow(*list.mainTableView, {0, 1});
    auto* editor = top<LDEditorScheduleViewController>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->schdeuleModel);
    // Shared pointers compare by identity, so the editor holds the very object that is in the
    // list, not a copy. A change made to it there is visible to the list as well.
    EXPECT_EQ(editor->schdeuleModel, list.schedules[1]);
    // The title is the one for adding even though an existing entry is open, so it cannot be used
    // to tell the two uses apart; the model pointer can.
    EXPECT_EQ(editor->title(), "添加日程");
    EXPECT_EQ(editor->scheduleTitle->text(), "B");
    EXPECT_EQ(editor->timeBtn->currentTitle(), "2024-06-02 11:30:00");
    EXPECT_FALSE(editor->noticeSwitch->isOn());
    EXPECT_EQ(editor->remarkTextView->text(), "备注");
    pf::act::goBack(tabNav(0));

    pf::act::tapBarButton(*list.navigationItem().rightBarButtonItem());
    editor = top<LDEditorScheduleViewController>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->schdeuleModel, nullptr);
    EXPECT_EQ(editor->scheduleTitle->text(), "");
    EXPECT_EQ(editor->scheduleTitle->placeholder(), "请填写日程标题");
    EXPECT_EQ(editor->timeBtn->currentTitle(), "请选择提醒日期");

    // Saving there brings the list back with what the server now holds.
    auto [date, time] = when(86400);
    // The reply is scripted before saving, because a successful save makes the list load again.
    scriptList(json::array({entry(5001, "A", "2024-06-01", "10:00:00", true),
                            entry(5002, "B", "2024-06-02", "11:30:00", false),
                            entry(5003, "新日程", date, time, true)}));
    // phoneIcon is the control that saves, whatever its name suggests.
    ASSERT_TRUE(pf::act::tap(*editor->phoneIcon));
    expectHUD(pf::ProgressHUDState::Success, "加载完成");
    // Two messages follow each other, the save's and the reload's. The wait above is for the later
    // one, so the earlier is looked up among the recorded texts.
    EXPECT_THAT(hudTexts(), Contains("提交成功"));
    // Saving returns to the same list instance instead of opening a new one.
    EXPECT_EQ(tabNav(0).topViewController(), &list);
    EXPECT_EQ(requests("schedule/doctor").size(), 2u);
    EXPECT_EQ(rows(list).size(), 3u);
    EXPECT_EQ(rows(list).back(), date + " " + time + " | 新日程");
}

// Pending reminders as identifier to fire date, which makes comparisons independent of the order
// of scheduling. Two with the same identifier would collapse into one, and a missing fire date
// reads as 0.
std::map<std::string, double> reminders() {
    std::map<std::string, double> out;
    for (const auto& n : pf::LocalNotifications::scheduledLocalNotifications()) {
        out[n.identifier] = n.fireDate.value_or(0);
    }
    return out;
}

// Position of an entry in the list's current data, or -1 if it is not there. Looking it up spares
// the tests from assuming the order in which the store returns entries.
int rowOf(const LDScheduleListViewController& list, int64_t scheduleId) {
    for (size_t i = 0; i < list.schedules.size(); ++i) {
        if (list.schedules[i]->scheduleId == scheduleId) return static_cast<int>(i);
    }
    return -1;
}

// Entries kept by the stand-in server, so that saves and deletions really
// change what the list loads.
TEST_F(ScheduleListTest, RemindersFollowTheirEntriesThroughEditsAndDeletion) {
    using Kind = sandbox::appserver::Store::Kind;
    auto [date1, time1] = when(86400);
    auto [date2, time2] = when(2 * 86400);
    auto& store = server_->store();
    // The entry goes in with id 0, and the id it really has is read from the returned copy. The
    // reminder names below have to be built from that one.
    const int64_t a = store.insert(Kind::Schedule, kDoctorId, entry(0, "复诊", date1, time1, true))
                          .at("id")
                          .get<int64_t>();
    const int64_t b = store.insert(Kind::Schedule, kDoctorId, entry(0, "手术", date2, time2, true))
                          .at("id")
                          .get<int64_t>();
    const auto moment = [](const std::string& date, const std::string& time) {
        return *pf::parseDate(date + " " + time, "yyyy-MM-dd HH:mm:ss");
    };
    const std::string idA = LDScheduleReminders::identifierFor(a);
    const std::string idB = LDScheduleReminders::identifierFor(b);

    launch();
    ASSERT_TRUE(pf::act::tapText(*tabNav(0).topViewController()->view(), "日程安排"));
    auto& list = *top<LDScheduleListViewController>();
    expectHUD(pf::ProgressHUDState::Success, "加载完成");
    EXPECT_EQ(reminders(), (std::map<std::string, double>{{idA, moment(date1, time1)},
                                                          {idB, moment(date2, time2)}}));

    // Deleting an entry takes its reminder back.
    pf::act::swipeToDelete(*list.mainTableView, {0, rowOf(list, b)});
    expectHUD(pf::ProgressHUDState::Success, "删除成功");
    EXPECT_EQ(reminders(), (std::map<std::string, double>{{idA, moment(date1, time1)}}));

    // A new date moves the reminder; the list shows the change at once and
    // the row opens the entry as now saved.
    pf::act::tapRow(*list.mainTableView, {0, rowOf(list, a)});
    auto* editor = top<LDEditorScheduleViewController>();
    ASSERT_NE(editor, nullptr);
    auto [date3, time3] = when(3 * 86400);
    // The date is taken from the formatted texts, so it has no fraction of a second and can be
    // compared exactly after saving.
    editor->datepick->setDate(moment(date3, time3));
    ASSERT_TRUE(pf::act::tap(*editor->phoneIcon));
    expectHUD(pf::ProgressHUDState::Success, "加载完成");
    EXPECT_THAT(hudTexts(), Contains("更新成功"));
    ASSERT_EQ(tabNav(0).topViewController(), &list);
    // The same identifier with the new moment, and nothing else: the reminder was moved, and none
    // was left at the old date.
    EXPECT_EQ(reminders(), (std::map<std::string, double>{{idA, moment(date3, time3)}}));
    pf::act::tapRow(*list.mainTableView, {0, rowOf(list, a)});
    // The earlier editor was closed by saving, so the pointer is fetched again before it is used.
    editor = top<LDEditorScheduleViewController>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->timeBtn->currentTitle(), date3 + " " + time3);

    // Switching the reminder off withdraws it.
    editor->noticeSwitch->setOn(false, false);
    ASSERT_TRUE(pf::act::tap(*editor->phoneIcon));
    expectHUD(pf::ProgressHUDState::Success, "加载完成");
    EXPECT_TRUE(reminders().empty());
}

TEST_F(ScheduleListTest, ANewEntrySavedFromTheHomePageGetsItsReminder) {
    launch();
    // The editor is pushed straight onto the home page and no list is opened, so the reminder has
    // to come from the save itself and not from showing a row.
    auto editor = std::make_shared<LDEditorScheduleViewController>();
    tabNav(0).pushViewController(editor, false);
    auto [date, time] = when(86400);
    const double fireDate = *pf::parseDate(date + " " + time, "yyyy-MM-dd HH:mm:ss");
    pf::act::type(*editor->scheduleTitle, "年检");
    editor->datepick->setDate(fireDate);
    editor->noticeSwitch->setOn(true, false);
    ASSERT_TRUE(pf::act::tap(*editor->phoneIcon));
    expectHUD(pf::ProgressHUDState::Success, "提交成功");
    auto scheduled = pf::LocalNotifications::scheduledLocalNotifications();
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].alertBody, "年检");
    EXPECT_EQ(scheduled[0].fireDate, fireDate);
    // Named after the id the server gave the entry.
    auto saved = server_->store().children(sandbox::appserver::Store::Kind::Schedule, kDoctorId);
    ASSERT_FALSE(saved.empty());
    // The entry saved last is taken from the end of the store's list, since its id is not known
    // beforehand.
    EXPECT_EQ(scheduled[0].identifier,
              LDScheduleReminders::identifierFor(saved.back().at("id").get<int64_t>()));
}

TEST_F(ScheduleListTest, OnlyTheLatestOfTwoOverlappingLoadsFillsTheList) {
    const json entries = json::array({entry(1, "A", "2024-06-01", "10:00:00", false),
                                      entry(2, "B", "2024-06-02", "10:00:00", false)});
    auto& list = open(entries);
    // The first load is answered at once, the second only when released.
    const std::string body = json{{"errorCode", 0}, {"result", entries}}.dump();
    server_->script("schedule/doctor", {200, "application/json", body});
    server_->script("schedule/doctor", {200, "application/json", body, false, true});
    list.loadData();
    // Opening made request 1, so a count of 2 means the first load has reached the server. Waiting
    // for it keeps the two scripted answers matched to the loads in order.
    ASSERT_TRUE(server_->waitForRequests("schedule/doctor", 2));
    list.loadData();
    // The first answer arrives while the second load is under way: it fills nothing.
    ASSERT_TRUE(server_->waitForRequests("schedule/doctor", 3));
    // Released only after the third request has arrived, so that there is a held answer to
    // release.
    server_->releaseHeld();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !list.isLoading(); }, std::chrono::seconds(10),
                                    "both answers"));
    expectHUD(pf::ProgressHUDState::Success, "加载完成");
    EXPECT_THAT(rows(list), ElementsAre("2024-06-01 10:00:00 | A", "2024-06-02 10:00:00 | B"));
    const auto texts = hudTexts();
    // One message from opening and one from the latest load. Had the overtaken load reported as
    // well, there would be three.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "加载完成"), 2);
}

}  // namespace
}  // namespace practicetest
