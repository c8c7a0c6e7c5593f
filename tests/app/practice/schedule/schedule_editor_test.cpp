// The schedule editor: its rows, the picker panel and what saving sends.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>

#include "app/practice/schedule/ld_editor_schedule_view_controller.h"
#include "platform/foundation/date_format.h"
#include "platform/ui/label.h"
#include "platform/ui/render.h"
#include "platform/ui/text_input.h"
#include "tests/app/practice/home/practice_fixture.h"

namespace practicetest {
namespace {

// Drives the schedule editor through its fields, switch, picker panel and save button, and checks
// its rows, the panel's movement and what a save sends. open() pushes the editor either without a
// model, and saving then goes to schedule/create, or with one from storedEntry(), and saving goes
// to schedule/update. The tests open the panel with the time button before they turn the picker or
// press the panel's buttons. Requests are read back through lastSent(), and the progress HUD and
// navigation stack show whether the save went through.
std::shared_ptr<LDScheduleListModel> storedEntry(const std::string& date, const std::string& time) {
    return LDScheduleListModel::initWithDictionary({{"id", 5009},
                                                    {"docId", kDoctorId},
                                                    {"title", "复诊"},
                                                    {"date", date},
                                                    {"time", time},
                                                    {"remindme", true},
                                                    {"remindowner", true},
                                                    {"remark", "带化验单"},
                                                    {"ownerId", "2001"},
                                                    {"petId", 3001}});
}

// The fixture shares ownership of the editor through editor_, so a test can still refer to it
// after a successful save has popped it from the stack.
class ScheduleEditorTest : public PracticeTest {
  protected:
    // The editor pushed above a plain tab root, as the home page's menu does.
    LDEditorScheduleViewController& open(std::shared_ptr<LDScheduleListModel> model = nullptr) {
        auto& nav = showInTab(std::make_shared<pf::ViewController>());
        editor_ = std::make_shared<LDEditorScheduleViewController>();
        // The model has to be in place before the push and the layout, as the rows take their
        // first values from it.
        editor_->schdeuleModel = std::move(model);
        nav.pushViewController(editor_, false);
        window_->layoutIfNeeded();
        return *editor_;
    }
    // Waits for the first request on the path, then returns the body of the newest. It therefore
    // suits a test's first save on that path; after an earlier one the wait ends at once. With no
    // request it returns a null value, so the comparisons that follow fail instead of crashing.
    json lastSent(const std::string& path) {
        EXPECT_TRUE(waitForRequests(path, 1));
        auto r = server_->lastRequest(path);
        return r ? r->json() : json();
    }

    std::shared_ptr<LDEditorScheduleViewController> editor_;
};

TEST_F(ScheduleEditorTest, FourRoundedRowsAndAPanelWaitingBelowTheScreen) {
    auto& editor = open();
    EXPECT_EQ(editor.title(), "添加日程");
    EXPECT_FALSE(tabBarShown());
    EXPECT_EQ(editor.view()->backgroundColor(), pf::Color::rgb255(239, 239, 239));
    EXPECT_EQ(editor.view()->convertRect(editor.view()->bounds(), nullptr).y(), 64);
    // The switch is smaller than its row, so the third row is the view that holds it.
    const pf::View* rows[] = {editor.scheduleTitle.get(), editor.timeBtn.get(),
                              editor.noticeSwitch->superview(), editor.remarkTextView.get()};
    for (size_t i = 0; i < 4; ++i) {
        // Rows are 40 high with 20 between them, so they start at 20, 80, 140 and 200.
        EXPECT_EQ(rows[i]->frame(), pf::Rect(0, 20 + 60.0 * static_cast<double>(i), 375, 40));
        EXPECT_EQ(rows[i]->layer().cornerRadius, 5);
        EXPECT_EQ(rows[i]->backgroundColor(), pf::Color::white());
    }
    auto* titleSide = dynamic_cast<pf::Label*>(editor.scheduleTitle->leftView().get());
    ASSERT_NE(titleSide, nullptr);
    EXPECT_EQ(titleSide->text(), "标题");
    EXPECT_EQ(editor.scheduleTitle->leftViewMode(), pf::TextFieldViewMode::Always);
    auto* remarkSide = dynamic_cast<pf::Label*>(editor.remarkTextView->leftView().get());
    ASSERT_NE(remarkSide, nullptr);
    EXPECT_EQ(remarkSide->text(), "备注");
    EXPECT_EQ(remarkSide->textColor(), pf::Color::rgb255(188, 188, 188));
    EXPECT_EQ(editor.timeBtn->currentTitleColor(), pf::Color::rgb255(198, 198, 198));
    // 15 from the right edge, which puts it at x = 300, and centred in the 40-high row: (40 - 30)
    // / 2 = 5.
    EXPECT_EQ(editor.noticeSwitch->frame(), pf::Rect(375 - 15 - 60, 5, 60, 30));
    EXPECT_NE(pf::findLabel(*editor.view(), "提醒我"), nullptr);
    // The closed position: the panel's top is at 667, the bottom of the screen. The other tests
    // compare with originFrame to tell that the panel is shut.
    EXPECT_EQ(editor.originFrame, pf::Rect(0, 667, 375, 350));
    EXPECT_EQ(editor.bottomView->frame(), editor.originFrame);
    EXPECT_EQ(editor.phoneIcon->frame().size, (pf::Size{40, 40}));
    EXPECT_EQ(editor.phoneIcon->currentTitle(), "保存");
    pf::act::goBack(tabNav(0));
    EXPECT_TRUE(tabBarShown());
}

TEST_F(ScheduleEditorTest, ThePanelSlidesUpAndBackInAThirdOfASecond) {
    auto& editor = open();
    // frame() jumps to the target at once; only the presentation shows where the panel is drawn
    // during the slide.
    auto drawnY = [&] { return editor.bottomView->presentation().frame.y(); };
    ASSERT_TRUE(pf::act::tap(*editor.timeBtn));
    EXPECT_EQ(editor.bottomView->frame().y(), 317);  // where it goes, at once
    EXPECT_EQ(drawnY(), 667);
    pf::test::advanceAndDrain(clock_, std::chrono::milliseconds(150));
    // The slide lasts 300 ms over 350 points. At 150 ms it is halfway: 667 - 175 = 492. Time moves
    // only with the test clock, so the value is exact.
    EXPECT_DOUBLE_EQ(drawnY(), 492);
    pf::test::advanceAndDrain(clock_, std::chrono::milliseconds(150));
    EXPECT_EQ(drawnY(), 317);
    ASSERT_TRUE(pf::act::tap(editor.bottomView->cancelButton()));
    // The way back starts from the fully open position, and nothing has moved until the clock
    // does.
    EXPECT_EQ(drawnY(), 317);
    pf::test::advanceAndDrain(clock_, std::chrono::milliseconds(150));
    EXPECT_DOUBLE_EQ(drawnY(), 492);
    pf::test::advanceAndDrain(clock_, std::chrono::milliseconds(150));
    EXPECT_EQ(drawnY(), 667);
}

TEST_F(ScheduleEditorTest, ThePanelOpensFromTheTimeButtonAndClosesEveryWayItShould) {
    auto& editor = open();
    pf::act::type(*editor.scheduleTitle, "复诊");
    ASSERT_TRUE(pf::act::tap(*editor.timeBtn));
    // Opening the panel also ends the typing, so keyboard and panel are not up together.
    EXPECT_FALSE(editor.scheduleTitle->isFirstResponder());
    EXPECT_EQ(editor.bottomView->frame(), pf::Rect(0, 667 - 350, 375, 350));

    // A tap on the view closes it.
    ASSERT_TRUE(pf::act::tap(*editor.view(), pf::Point{200, 200}));
    EXPECT_EQ(editor.bottomView->frame(), editor.originFrame);

    // Beginning to type closes it.
    ASSERT_TRUE(pf::act::tap(*editor.timeBtn));
    pf::act::type(*editor.remarkTextView, "x");
    EXPECT_EQ(editor.bottomView->frame(), editor.originFrame);

    // "确定" writes the picked moment into the button; "取消" leaves the button.
    ASSERT_TRUE(pf::act::tap(*editor.timeBtn));
    ASSERT_TRUE(editor.datepick->pickDateText("2031-03-04 09:15"));
    ASSERT_TRUE(pf::act::tap(editor.bottomView->confirmButton()));
    EXPECT_EQ(editor.timeBtn->currentTitle(), "2031-03-04 09:15:00");
    EXPECT_EQ(editor.bottomView->frame(), editor.originFrame);
    ASSERT_TRUE(pf::act::tap(*editor.timeBtn));
    // Cancelling keeps the button's title but doesn't turn the picker back. It stays at this
    // moment, and the save below sends it although the button still shows 2031.
    ASSERT_TRUE(editor.datepick->pickDateText("2032-12-31 23:59"));
    ASSERT_TRUE(pf::act::tap(editor.bottomView->cancelButton()));
    EXPECT_EQ(editor.timeBtn->currentTitle(), "2031-03-04 09:15:00");
    EXPECT_EQ(editor.bottomView->frame(), editor.originFrame);

    // Saving sends what the picker was turned to.
    ASSERT_TRUE(pf::act::tap(*editor.phoneIcon));
    json sent = lastSent("schedule/create");
    EXPECT_EQ(sent["date"], "2032-12-31");
    // The picker goes down to minutes; the seconds are sent as 00.
    EXPECT_EQ(sent["time"], "23:59:00");
    expectHUD(pf::ProgressHUDState::Success, "提交成功");
}

TEST_F(ScheduleEditorTest, ThePersonTurnsThePanelsWheelsToTheMomentSaved) {
    auto& editor = open(storedEntry("2031-03-04", "09:15:00"));
    int changes = 0;
    // Counts the picker's change events: each of the three gestures below must report exactly one,
    // however many rows it passes.
    editor.datepick->addTarget(pf::kValueChanged, [&](pf::Control&) { ++changes; });
    ASSERT_TRUE(pf::act::tap(*editor.timeBtn));
    // The picker is 315 x 180: the day wheel at the left half, the hour and
    // the minute wheels in the quarters to its right; the selected row at 90.
    pf::View& picker = *editor.datepick;
    // A row is 36 high. Dragging up from 120 to 84 moves one row on, a tap at 54 hits the row just
    // above the selected one at 90, and 150 to 78 is two rows. So 4 March 09:15 becomes 5 March
    // 08:17.
    ASSERT_TRUE(pf::act::swipe(picker, {80, 120}, {80, 84}));    // a day later
    ASSERT_TRUE(pf::act::tap(picker, {200, 54}));                // the hour above
    ASSERT_TRUE(pf::act::swipe(picker, {280, 150}, {280, 78}));  // two minutes on
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(editor.datepick->columnText(0, 0), "3月5日 周三");
    // Touches on the wheels leave the panel open.
    EXPECT_EQ(editor.bottomView->frame(), pf::Rect(0, 667 - 350, 375, 350));
    // Writes a picture of the window with the open panel to the path in this variable, for looking
    // at by eye. Unset, it is skipped, and no check depends on it.
    if (const char* keep = std::getenv("PEMO_KEEP_DATE_PANEL_PNG")) {
        pf::writeViewPNG(*window_, keep, 2);
    }
    ASSERT_TRUE(pf::act::tap(editor.bottomView->confirmButton()));
    EXPECT_EQ(editor.timeBtn->currentTitle(), "2031-03-05 08:17:00");
    ASSERT_TRUE(pf::act::tap(*editor.phoneIcon));
    json sent = lastSent("schedule/update");
    EXPECT_EQ(sent["date"], "2031-03-05");
    EXPECT_EQ(sent["time"], "08:17:00");
}

TEST_F(ScheduleEditorTest, ANewEntryIsSentAsItStandsAndClosesTheEditor) {
    using sandbox::appserver::Store;
    // Counted beforehand so the check at the end is on the difference and doesn't depend on how
    // many entries the server starts with.
    const size_t before = server_->store().children(Store::Kind::Schedule, kDoctorId).size();
    // The wall clock runs on while the editor is built, so its moment lies
    // between these two readings (a second may tick over, or even a day).
    const double earliest = std::floor(pf::nowSecondsSince1970());
    auto& editor = open();
    // Read before the save, so the moment sent must be that of building the panel and not that of
    // the tap.
    const double latest = pf::nowSecondsSince1970();
    ASSERT_TRUE(pf::act::tap(*editor.phoneIcon));
    EXPECT_EQ(pf::ProgressHUD::status(), "正在提交...");
    json sent = lastSent("schedule/create");
    // No title, no date ever chosen: the moment the panel was built.
    ASSERT_TRUE(sent["date"].is_string() && sent["time"].is_string()) << sent.dump();
    auto moment =
        pf::parseDate(sent["date"].get<std::string>() + " " + sent["time"].get<std::string>(),
                      "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(moment) << sent.dump();
    EXPECT_GE(*moment, earliest);
    EXPECT_LE(*moment, latest);
    // Date and time were checked as a range. With them removed the rest can be compared exactly,
    // which also shows that a new entry goes without an id.
    sent.erase("date");
    sent.erase("time");
    EXPECT_EQ(sent, (json{{"title", ""},
                          {"docId", std::to_string(kDoctorId)},
                          {"remindme", false},
                          {"remark", ""}}));
    // The button still shows its prompt, although a date and time were sent.
    EXPECT_EQ(editor.timeBtn->currentTitle(), "请选择提醒日期");
    expectHUD(pf::ProgressHUDState::Success, "提交成功");
    EXPECT_NE(tabNav(0).topViewController(), &editor);
    EXPECT_TRUE(tabBarShown());
    EXPECT_EQ(server_->store().children(Store::Kind::Schedule, kDoctorId).size(), before + 1);
}

TEST_F(ScheduleEditorTest, TypedTextGoesThroughTheUnicodeConversion) {
    auto& editor = open();
    pf::act::type(*editor.scheduleTitle, "\\u590d\\u8bca");
    // A lone backslash at the end does not decode; the text goes as typed.
    pf::act::type(*editor.remarkTextView, "C:\\");
    pf::act::toggle(*editor.noticeSwitch);
    ASSERT_TRUE(pf::act::tap(*editor.phoneIcon));
    json sent = lastSent("schedule/create");
    EXPECT_EQ(sent["title"], "复诊");
    EXPECT_EQ(sent["remark"], "C:\\");
    EXPECT_EQ(sent["remindme"], true);
    expectHUD(pf::ProgressHUDState::Success, "提交成功");
}

TEST_F(ScheduleEditorTest, AnEditedEntryIsSentWithItsOwnValuesAndItsId) {
    auto& editor = open(storedEntry("2030-06-02", "11:30:00"));
    EXPECT_EQ(editor.title(), "添加日程");
    EXPECT_TRUE(editor.noticeSwitch->isOn());
    ASSERT_TRUE(pf::act::tap(*editor.phoneIcon));
    EXPECT_EQ(pf::ProgressHUD::status(), "更新中...");
    json sent = lastSent("schedule/update");
    // An exact comparison, so the model's other values, such as its owner, pet and remindowner,
    // must not be sent. The id was a number in the model and goes out as text.
    EXPECT_EQ(sent, (json{{"title", "复诊"},
                          {"docId", std::to_string(kDoctorId)},
                          {"date", "2030-06-02"},
                          {"time", "11:30:00"},
                          {"remindme", true},
                          {"remark", "带化验单"},
                          {"id", "5009"}}));
    EXPECT_TRUE(requests("schedule/create").empty());
    // The demo practice has no entry 5009.
    expectHUD(pf::ProgressHUDState::Error, "更新失败");
    EXPECT_EQ(tabNav(0).topViewController(), &editor);

    // Replaces the server's refusal with a success reply, so the same editor can be saved again
    // and seen to close.
    server_->script("schedule/update", {200, "application/json", R"({"errorCode":0,"result":{}})"});
    ASSERT_TRUE(pf::act::tap(*editor.phoneIcon));
    expectHUD(pf::ProgressHUDState::Success, "更新成功");
    EXPECT_NE(tabNav(0).topViewController(), &editor);
}

TEST_F(ScheduleEditorTest, AFailedSaveKeepsEverythingAsTyped) {
    // A failure at the HTTP level with a body that isn't JSON. It answers one request only, so the
    // second save reaches the server's ordinary reply.
    server_->script("schedule/create", {500, "text/plain", "down"});
    auto& editor = open();
    pf::act::type(*editor.scheduleTitle, "手术");
    pf::act::type(*editor.remarkTextView, "禁食");
    ASSERT_TRUE(pf::act::tap(*editor.phoneIcon));
    expectHUD(pf::ProgressHUDState::Error, "提交失败");
    EXPECT_EQ(tabNav(0).topViewController(), &editor);
    EXPECT_EQ(editor.scheduleTitle->text(), "手术");
    EXPECT_EQ(editor.remarkTextView->text(), "禁食");
    // Nothing is typed again: the second try works from what the editor kept.
    ASSERT_TRUE(pf::act::tap(*editor.phoneIcon));
    expectHUD(pf::ProgressHUDState::Success, "提交成功");
}

TEST_F(ScheduleEditorTest, AnEntryWhoseMomentThePickerCannotTakeKeepsItUnlessOneIsConfirmed) {
    // The time has no seconds, unlike the "11:30:00" that the picker takes in the other tests. The
    // entry's own texts are therefore shown and kept.
    auto& editor = open(storedEntry("2030-06-02", "11:30"));
    EXPECT_EQ(editor.timeBtn->currentTitle(), "2030-06-02 11:30");
    // Turned and cancelled: still its own texts.
    ASSERT_TRUE(pf::act::tap(*editor.timeBtn));
    ASSERT_TRUE(editor.datepick->pickDateText("2031-01-01 08:00"));
    ASSERT_TRUE(pf::act::tap(editor.bottomView->cancelButton()));
    // The request is read straight from the editor without saving. Here a cancelled turn leaves
    // the entry's texts in force, whereas with a readable moment the picker's position is what
    // counts.
    EXPECT_EQ(editor.scheduleRequest()["date"], "2030-06-02");
    EXPECT_EQ(editor.scheduleRequest()["time"], "11:30");
    // Confirmed: the picker's moment.
    ASSERT_TRUE(pf::act::tap(*editor.timeBtn));
    // The wheels aren't turned again. The picker still stands at 2031-01-01 08:00 from the
    // cancelled turn, and confirming is what makes that moment replace the entry's texts.
    ASSERT_TRUE(pf::act::tap(editor.bottomView->confirmButton()));
    EXPECT_EQ(editor.scheduleRequest()["date"], "2031-01-01");
    EXPECT_EQ(editor.scheduleRequest()["time"], "08:00:00");
}

}  // namespace
}  // namespace practicetest
