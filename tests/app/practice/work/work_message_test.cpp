// The work-information screen: its rows, the edits coming back from the
// picker and the editor, the location button, and the save on disappearance.
#include <gmock/gmock.h>

#include "app/practice/work/ld_work_message_view_controller.h"
#include "platform/ui/act.h"
#include "tests/app/practice/profile/profile_fixture.h"

namespace profiletest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tests pick rows by index, so the order and the counts matter: in the full list row 0 is 广东省, in
// its city list row 1 is 深圳市, and 北京市 has one city. Reordering or adding entries changes what
// pick() chooses and the row counts expected of the city picker.
const char* const kList = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array>
<dict><key>State</key><string>广东省</string><key>Cities</key><array>
  <dict><key>city</key><string>广州市</string></dict>
  <dict><key>city</key><string>深圳市</string></dict></array></dict>
<dict><key>State</key><string>北京市</string><key>Cities</key><array>
  <dict><key>city</key><string>海淀区</string></dict></array></dict>
</array></plist>)";

class Opener : public LDWorkMessageDelegate {
  public:
    // Stores a copy, so each entry keeps the values as they stood at that disappearance, whatever
    // the screen does to its model later.
    void findEditorWithData(LDWorkMessageModel& data) override { closed.push_back(data); }
    std::vector<LDWorkMessageModel> closed;
};

class WorkMessageTest : public ProfileScreenTest {
  protected:
    // The base fixture is set up first, then the list is written, before a test can open a picker
    // that reads it.
    void SetUp() override {
        ProfileScreenTest::SetUp();
        writeProvinces(kList);
    }
    // The delegate and the flag are set before the push, so they are in place when the screen
    // first appears. By default saving is on, so a test that only edits must pass false or it will
    // send updates.
    std::shared_ptr<LDWorkMessageViewController> open(bool isUpdata = true) {
        auto s = std::make_shared<LDWorkMessageViewController>();
        s->delegate = opener_;
        s->isUpdata = isUpdata;
        return push(s);
    }
    // Reads what the labels show, which can differ from rightText(): for a null title the label
    // says 未填写 while rightText() holds nothing.
    static std::vector<std::string> shown(LDWorkMessageViewController& s) {
        std::vector<std::string> out;
        for (auto* row :
             {&s.provinceView, &s.cityView, &s.hospitalView, &s.sectionsView, &s.jobTitleView})
            out.push_back((*row)->rightLabel->text());
        return out;
    }
    // Gives the fields in the same order as shown(), so that one list of expected texts can check
    // both the rows and the model behind them.
    static std::vector<std::string> model(LDWorkMessageViewController& s) {
        const LDWorkMessageModel& m = *s.workMessageModel;
        return {m.province, m.city, m.hospital, m.sections, m.jobTitle};
    }
    template <class Screen>
    std::shared_ptr<Screen> top() {
        // The cast gives null when the screen on top is of another type. Callers check the result
        // before using it, which also proves that the expected screen was pushed.
        return std::dynamic_pointer_cast<Screen>(nav_->viewControllers().back());
    }
    // Picks the row `row` of the picker on top.
    void pick(int row) {
        // A failed ASSERT here returns from this helper only; the test that called it runs on.
        auto picker = top<LDProvincesViewController>();
        ASSERT_TRUE(picker);
        pf::act::tapRow(*picker->mainTableView, {0, row});
    }
    // Waits for the outcome of a save that an appearance change started.
    // Then closes the indicator, so that the person can go on.
    void waitForUpdates(size_t count) {
        // The count is a running total since the indicator's history began, not the number of new
        // outcomes: a test that has already waited for 1 waits for 2 next. Successes and failures
        // both count.
        ASSERT_TRUE(pf::test::pumpUntil([&] {
            size_t outcomes = 0;
            for (const auto& e : pf::ProgressHUD::history())
                outcomes += e.status == "更新成功..." || e.status == "更新失败";
            return outcomes >= count;
        }));
        // Compares with the requests the server saw, so an extra save that has not yet reported an
        // outcome is caught as well.
        EXPECT_EQ(requestsFor("doctor/update"), count);
        pf::ProgressHUD::dismiss();
    }
    // Dereferences the last request without a check, so call it only after at least one update has
    // reached the server.
    json lastUpdate() const { return server_->lastRequest("doctor/update")->json(); }

    // Held by the fixture, so the reports of all screens opened in one test collect in the same
    // list, in order.
    std::shared_ptr<Opener> opener_ = std::make_shared<Opener>();
};

TEST_F(WorkMessageTest, ShowsFiveRowsFilledFromTheAccount) {
    signIn();
    auto s = open();
    EXPECT_EQ(s->title(), "工作信息");
    EXPECT_EQ(s->view()->backgroundColor(), pf::Color::white());
    EXPECT_TRUE(tabs_->isTabBarShown());  // this screen leaves the tab bar alone
    auto item = s->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(item && item->customView());
    auto button = std::dynamic_pointer_cast<pf::Button>(item->customView());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->currentTitle(), "自动定位");
    EXPECT_EQ(button->frame().size, (pf::Size{90, 30}));

    const double w = s->view()->bounds().width();
    const char* titles[] = {"省份", "城市", "医院", "科室", "职称"};
    double top = 84;
    int i = 0;
    for (auto* row :
         {&s->provinceView, &s->cityView, &s->hospitalView, &s->sectionsView, &s->jobTitleView}) {
        SCOPED_TRACE(titles[i]);
        EXPECT_EQ((*row)->frame(), pf::Rect(0, top, w, 50));
        EXPECT_EQ((*row)->leftLabel->text(), titles[i]);
        // Rows are 50 high but placed 49.5 apart, so each overlaps the one above by 0.5: the tops
        // are 84, 133.5, 183, 232.5 and 282.
        top += 49.5;
        ++i;
    }
    EXPECT_THAT(shown(*s), ElementsAre("北京市", "海淀区", "仁爱动物医院", "内科", "主治医师"));
    EXPECT_THAT(model(*s), ElementsAre("北京市", "海淀区", "仁爱动物医院", "内科", "主治医师"));

    LDWorkMessageItemView& row = *s->hospitalView;
    // The frames inside the row are only read after a forced layout. The arrow is centred, (50 -
    // 15) / 2 = 17.5, and the right label must end exactly where the arrow begins, at w - 20.
    row.layoutIfNeeded();
    EXPECT_EQ(row.rightView->frame(), pf::Rect(w - 20, 17.5, 10, 15));
    EXPECT_EQ(row.rightLabel->frame().maxX(), w - 20);
    EXPECT_EQ(row.rightLabel->frame().x(), row.leftLabel->frame().maxX());
    EXPECT_EQ(row.rightLabel->textAlignment(), pf::TextAlignment::Right);
    EXPECT_EQ(row.rightLabel->textColor(), pf::Color::rgb255(189, 189, 189));
    EXPECT_EQ(row.leftLabel->frame().x(), 15);
}

TEST_F(WorkMessageTest, ANullTitleShowsUnfilledButIsSentEmptyWhileAnEmptyOneShowsEmpty) {
    signIn();
    LDAccountModel& account = LDAccountModel::sharedInstance();
    // LDText tells a null from an empty text. A null shows the placeholder but becomes "" in the
    // model, and so in the request; an empty text shows as it is.
    account.title = LDText::null();
    account.department = LDText::null();
    auto s = open();
    EXPECT_EQ(s->jobTitleView->rightLabel->text(), "未填写");
    EXPECT_EQ(s->sectionsView->rightText(), std::nullopt);
    EXPECT_EQ(s->workMessageModel->jobTitle, "");
    // Leaving makes the screen disappear, and with saving on that sends the account.
    pf::act::goBack(*nav_);
    waitForUpdates(1);
    EXPECT_EQ(lastUpdate()["title"], "");

    account.title = "";
    s = open();
    EXPECT_EQ(s->jobTitleView->rightLabel->text(), "");
}

TEST_F(WorkMessageTest, ANullTitleIsEditedAsAnEmptyFieldAndThePlaceholderIsNeverSaved) {
    signIn();
    LDAccountModel::sharedInstance().title = LDText::null();
    auto s = open(true);
    ASSERT_EQ(s->jobTitleView->rightLabel->text(), "未填写");
    // Pushing the editor already makes this screen disappear, hence the first update before
    // anything has been typed.
    pf::act::tap(*s->jobTitleView);
    waitForUpdates(1);
    auto editor = top<LDEditorWorkMessageViewController>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->mainTextField->text(), "");
    // Back without typing, then leaving: the title stays empty, on the
    // screen and the server.
    pf::act::goBack(*nav_);
    // The editor hands back its text even when nobody typed, so the row goes from no text to an
    // empty one and the placeholder is gone.
    EXPECT_EQ(s->jobTitleView->rightLabel->text(), "");
    pf::act::goBack(*nav_);
    waitForUpdates(2);
    EXPECT_EQ(s->workMessageModel->jobTitle, "");
    EXPECT_EQ(lastUpdate()["title"], "");
    EXPECT_EQ(LDAccountModel::sharedInstance().title, "");
}

TEST_F(WorkMessageTest, AProvinceFillsBothRowsAndACityOnlyItsOwn) {
    signIn();
    auto s = open(false);
    pf::act::tap(*s->provinceView);
    auto picker = top<LDProvincesViewController>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->headTitle, "全国");
    EXPECT_EQ(picker->provinceKey, "province");
    // Choosing a province also overwrites the city, so 海淀区 does not stay behind under 广东省. The
    // picker closes itself after the choice, which is why the work screen is on top again.
    pick(0);
    EXPECT_EQ(top<LDWorkMessageViewController>(), s);
    EXPECT_THAT(shown(*s), ElementsAre("广东省", "广东省", "仁爱动物医院", "内科", "主治医师"));
    EXPECT_EQ(s->workMessageModel->city, "广东省");

    pf::act::tap(*s->cityView);
    picker = top<LDProvincesViewController>();
    EXPECT_EQ(picker->provinceName, "广东省");
    EXPECT_EQ(picker->provinceKey, "city");
    EXPECT_THAT(picker->items, ElementsAre("广州市", "深圳市"));
    pick(1);
    EXPECT_THAT(shown(*s), ElementsAre("广东省", "深圳市", "仁爱动物医院", "内科", "主治医师"));
    EXPECT_THAT(model(*s), ElementsAre("广东省", "深圳市", "仁爱动物医院", "内科", "主治医师"));
}

TEST_F(WorkMessageTest, TheCityPickerFollowsWhatTheProvinceRowHolds) {
    struct Case {
        const char* name;
        std::function<void(LDAccountModel&)> account;
        std::optional<std::string> header;
        size_t rows;
    };
    // An empty text still counts as a province name; it matches no entry, so the city list has 0
    // rows. Only a missing text makes the city row offer the whole list, here 2 provinces.
    const Case cases[] = {
        {"a listed province", [](LDAccountModel& a) { a.provinceId = "北京市"; }, "城市", 1},
        {"a name the list lacks", [](LDAccountModel& a) { a.provinceId = "北京"; }, "城市", 0},
        {"an empty text", [](LDAccountModel& a) { a.provinceId = ""; }, "城市", 0},
        {"no text at all", [](LDAccountModel& a) { a.provinceId = LDText(); }, "全国", 2},
    };
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The account is changed before the screen opens, because the rows are filled from it
        // then.
        c.account(LDAccountModel::sharedInstance());
        auto s = open(false);
        auto province = s->provinceView->rightText();
        pf::act::tap(*s->cityView);
        auto picker = top<LDProvincesViewController>();
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->headTitle, c.header);
        EXPECT_EQ(picker->items.size(), c.rows);
        if (c.rows > 0) {
            pick(0);
            // The name goes into the city row only.
            EXPECT_EQ(s->provinceView->rightText(), province);
            EXPECT_EQ(s->cityView->rightLabel->text(), picker->items[0]);
        } else {
            pf::act::goBack(*nav_);
        }
        // By now the picker is gone, closed by the choice or by going back. This second step
        // leaves the work screen itself, so that each case starts from the same stack.
        pf::act::goBack(*nav_);
    }
}

TEST_F(WorkMessageTest, TheOneFieldEditorEditsHospitalDepartmentAndTitle) {
    signIn();
    auto s = open(false);
    struct Case {
        LDWorkMessageItemView* row;
        const char* type;
        const char* start;
        std::string typed;
    };
    // The sections case types nothing into an emptied field: an empty result must replace 内科
    // rather than be ignored.
    for (const Case& c : {Case{s->hospitalView.get(), "hospital", "仁爱动物医院", "新医院"},
                          Case{s->sectionsView.get(), "sections", "内科", ""},
                          Case{s->jobTitleView.get(), "jobTitle", "主治医师", "主任医师"}}) {
        SCOPED_TRACE(c.type);
        pf::act::tap(*c.row);
        auto editor = top<LDEditorWorkMessageViewController>();
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->type, c.type);
        EXPECT_EQ(editor->mainTextField->text(), c.start);
        editor->mainTextField->setText(c.typed);
        pf::act::goBack(*nav_);
        EXPECT_EQ(c.row->rightLabel->text(), c.typed);
    }
    EXPECT_THAT(model(*s), ElementsAre("北京市", "海淀区", "新医院", "", "主任医师"));
    // Saving is off: nothing was sent, nothing shown.
    EXPECT_EQ(requestsFor("doctor/update"), 0u);
    EXPECT_THAT(pf::ProgressHUD::history(), IsEmpty());
}

TEST_F(WorkMessageTest, WithSavingOnEveryDisappearanceSendsTheAccount) {
    signIn();
    auto s = open(true);
    // Into the hospital editor and back without a change: two updates.
    pf::act::tap(*s->hospitalView);
    waitForUpdates(1);
    pf::act::goBack(*nav_);
    // Returning from the editor adds no request. Only the disappearance of the work screen saves,
    // so the total stays at 1 until the province row is tapped.
    EXPECT_EQ(requestsFor("doctor/update"), 1u);
    pf::act::tap(*s->provinceView);
    waitForUpdates(2);
    pick(0);
    pf::act::goBack(*nav_);
    waitForUpdates(3);
    // One report for each disappearance: the editor push, the picker push and the final leaving.
    EXPECT_EQ(opener_->closed.size(), 3u);
    EXPECT_EQ(opener_->closed.back().province, "广东省");

    json sent = lastUpdate();
    // The request uses the account's names, not the model's: province goes out as provinceId, city
    // as cityId, sections as department and jobTitle as title. The city equals the province here
    // because no city was chosen afterwards.
    EXPECT_EQ(sent["provinceId"], "广东省");
    EXPECT_EQ(sent["cityId"], "广东省");
    EXPECT_EQ(sent["hospital"], "仁爱动物医院");
    EXPECT_EQ(sent["department"], "内科");
    EXPECT_EQ(sent["title"], "主治医师");
    EXPECT_EQ(LDAccountModel::sharedInstance().provinceId, "广东省");
    std::vector<std::string> statuses = hudStatuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "正在更新..."), 3);
    EXPECT_EQ(statuses.back(), "更新成功...");
}

TEST_F(WorkMessageTest, WithoutSavingOrWithoutADelegateNothingIsSent) {
    signIn();
    auto s = open(false);
    pf::act::tap(*s->provinceView);
    pick(0);
    pf::act::goBack(*nav_);
    ASSERT_EQ(opener_->closed.size(), 2u);  // the picker push and the leaving
    EXPECT_EQ(opener_->closed.back().province, "广东省");
    // The delegate received the new province, but with saving off the edit stays out of the shared
    // account.
    EXPECT_EQ(LDAccountModel::sharedInstance().provinceId, "北京市");

    // The reverse case: saving is on but there is no delegate to report to. Both are needed before
    // anything is sent.
    auto alone = std::make_shared<LDWorkMessageViewController>();
    alone->isUpdata = true;
    push(alone);
    pf::act::goBack(*nav_);
    // Lets pending work finish first, since a count of zero proves little while a request could
    // still be on its way.
    drain();
    EXPECT_EQ(requestsFor("doctor/update"), 0u);
    EXPECT_THAT(pf::ProgressHUD::history(), IsEmpty());
}

TEST_F(WorkMessageTest, AFailedUpdateShowsAnErrorAndKeepsTheEditsInMemory) {
    signIn();
    auto s = open(true);
    pf::act::tap(*s->provinceView);
    // Set after the tap, yet it must cover that tap's save too, as both outcomes below are
    // failures. Do not wait for the answer between these two lines. The HTTP status is 200, so the
    // failure is recognised from errorCode in the body.
    server_->script("doctor/update", {200, "application/json", R"({"errorCode":1})"}, 2);
    waitForUpdates(1);
    pick(0);
    pf::act::goBack(*nav_);
    waitForUpdates(2);
    EXPECT_THAT(hudStatuses(), ElementsAre("正在更新...", "更新失败", "正在更新...", "更新失败"));
    // The account takes the edit even though the server refused it; nothing is rolled back.
    EXPECT_EQ(LDAccountModel::sharedInstance().provinceId, "广东省");
}

TEST_F(WorkMessageTest, LocationFillsProvinceAndDistrictFromTheLastPlacemark) {
    signIn();
    pf::LocationServices::setCurrentLocation(pf::Location{{23.13, 113.33}});
    // The two placemarks differ in every used entry, so 湖南省 or 岳麓区 in a row would show that the
    // first was taken. The city row gets SubLocality, 天河区, and not City, 广州市.
    pf::LocationServices::setPlacemarks(
        {pf::Placemark{{}, json{{"State", "湖南省"}, {"SubLocality", "岳麓区"}}},
         pf::Placemark{{},
                       json{{"State", "广东省"}, {"City", "广州市"}, {"SubLocality", "天河区"}}}});
    auto s = open(false);
    pf::act::tap(*s->navigationItem().rightBarButtonItem()->customView());
    ASSERT_TRUE(s->locationManager);
    EXPECT_EQ(s->locationManager->desiredAccuracy(), pf::kLocationAccuracyBest);
    EXPECT_EQ(s->locationManager->distanceFilter(), 10);
    EXPECT_EQ(pf::LocationManager::authorizationStatus(), pf::LocationAuthorizationStatus::Always);
    ASSERT_TRUE(hudShowed(pf::ProgressHUDState::Success, "定位成功"));
    // The success message does not mean that the rows are filled: they change only once the
    // placemarks are back, so this is a separate wait.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return s->cityView->rightLabel->text() == "天河区"; }));
    EXPECT_FALSE(s->locationManager->isUpdatingLocation());
    EXPECT_THAT(shown(*s), ElementsAre("广东省", "天河区", "仁爱动物医院", "内科", "主治医师"));
    EXPECT_THAT(model(*s), ElementsAre("广东省", "天河区", "仁爱动物医院", "内科", "主治医师"));
    EXPECT_THAT(hudStatuses(), ElementsAre("正在定位...", "定位成功"));
}

TEST_F(WorkMessageTest, APlacemarkWithoutEntriesEmptiesTheRowsAndNoPlacemarkChangesNothing) {
    signIn();
    pf::LocationServices::setCurrentLocation(pf::Location{{39.9, 116.4}});
    auto s = open(false);
    pf::act::tap(*s->navigationItem().rightBarButtonItem()->customView());
    ASSERT_TRUE(hudShowed(pf::ProgressHUDState::Success, "定位成功"));
    // Waits until the lookup has been asked for and then drains, so that the unchanged rows are
    // checked after its empty answer and not before it.
    ASSERT_TRUE(pf::test::pumpUntil([] { return pf::LocationServices::geocodeRequests() == 1; }));
    drain();
    EXPECT_THAT(shown(*s), ElementsAre("北京市", "海淀区", "仁爱动物医院", "内科", "主治医师"));

    pf::ProgressHUD::reset();
    // A placemark that lacks State and SubLocality is still used: it clears both rows to no text,
    // and the model's province to "".
    pf::LocationServices::setPlacemarks({pf::Placemark{{}, json{{"Country", "中国"}}}});
    s->startLocation();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !s->provinceView->rightText(); }));
    EXPECT_EQ(s->cityView->rightText(), std::nullopt);
    EXPECT_EQ(s->workMessageModel->province, "");
    // With no text in the province row the city row offers the provinces.
    pf::ProgressHUD::reset();
    pf::act::tap(*s->cityView);
    EXPECT_EQ(top<LDProvincesViewController>()->headTitle, "全国");
}

TEST_F(WorkMessageTest, LocationFailuresAlertAndShowTheError) {
    struct Case {
        const char* name;
        std::function<void()> script;
        std::optional<std::string> alert;
    };
    const Case cases[] = {
        {"access refused", [] { pf::LocationServices::setAuthorizationAnswer(false); },
         "没有权限获取您的位置信息，请更改设置信息。"},
        {"no position", [] {}, "无法获取位置信息。"},
        {"another error", [] { pf::LocationServices::setFailure(pf::kLocationErrorNetwork); },
         std::nullopt},
    };
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three are reset before the script runs, because a reset afterwards would undo the
        // case's setting. The "no position" case relies on this and sets up nothing more.
        pf::LocationServices::reset();
        pf::ProgressHUD::reset();
        pf::AlertLog::reset();
        c.script();
        auto s = open(false);
        s->startLocation();
        ASSERT_TRUE(hudShowed(pf::ProgressHUDState::Error, "定位失败"));
        auto alert = pf::AlertLog::visible();
        // A case without an alert text expects no alert at all, only the error in the indicator.
        if (c.alert) {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title, "提示");
            EXPECT_EQ(alert->message, c.alert);
            pf::AlertLog::press("确定");
        } else {
            EXPECT_FALSE(alert);
        }
        EXPECT_THAT(shown(*s), ElementsAre("北京市", "海淀区", "仁爱动物医院", "内科", "主治医师"));
        // Updates go on after a failure; leaving stops them.
        EXPECT_TRUE(s->locationManager->isUpdatingLocation());
        pf::ProgressHUD::reset();
        pf::act::goBack(*nav_);
        EXPECT_FALSE(s->locationManager->isUpdatingLocation());
    }
}

TEST_F(WorkMessageTest, LeavingBeforeTheFirstFixDropsIt) {
    signIn();
    pf::LocationServices::setCurrentLocation(pf::Location{{23.13, 113.33}});
    pf::LocationServices::setPlacemarks({pf::Placemark{{}, json{{"State", "广东省"}}}});
    auto s = open(false);
    s->startLocation();
    // The push makes the screen disappear while the fix is still pending, and that must stop the
    // updates: no lookup is made and the province stays as it was.
    s->hospitalTapped();  // an editor pushed over it before the fix arrives
    drain();
    EXPECT_EQ(pf::LocationServices::geocodeRequests(), 0);
    EXPECT_EQ(s->provinceView->rightLabel->text(), "北京市");
}

TEST_F(WorkMessageTest, AppearingSetsTheIndicatorsLookForTheWholeApplication) {
    auto s = open(false);
    // Read from the class and not from the screen, since the look is shared. Opening the screen is
    // enough to set it; no account is signed in.
    pf::ProgressHUDAppearance a = pf::ProgressHUD::appearance();
    EXPECT_EQ(a.statusColor, pf::Color::darkGray());
    EXPECT_EQ(a.statusFont.size, 17);
    EXPECT_EQ(a.circleStrokeBackgroundColor, pf::Color::darkGray().withAlpha(0.3));
    EXPECT_EQ(a.circleFillBackgroundColor, pf::Color::clear());
    EXPECT_EQ(a.backgroundFillColor, pf::Color::white(0.9, 0.9));
    EXPECT_EQ(a.backgroundTintColor, pf::Color::white());
    EXPECT_EQ(a.successColor, pf::Color::darkGray());
    EXPECT_EQ(a.circleSize, 75);
    EXPECT_EQ(a.lineWidth, 2);
}

}  // namespace
}  // namespace profiletest
