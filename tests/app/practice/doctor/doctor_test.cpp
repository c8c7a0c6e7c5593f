// The doctor's page: its header and rows, refreshing from the account and
// the screens it opens.
#include <gmock/gmock.h>

#include "app/practice/doctor/ld_personal_view_controller.h"
#include "app/practice/settings/ld_personal_setting_view_controller.h"
#include "tests/app/practice/home/practice_fixture.h"

namespace practicetest {
namespace {

// Drives the tab at index 3 through taps and compares what it shows with the shared account and
// the fixture's constants. Each test starts with open(), which launches the app and hands back the
// page that the later taps and checks work on. The tests change LDAccountModel's shared instance
// directly, then make the page appear again to see which values it takes over. Two of the screens
// it opens start a save when they are popped, so settle() has to run after them before the test
// goes on.
class DoctorPageTest : public PracticeTest {
  protected:
    LDPersonalViewController& open() {
        launch();
        pf::act::tapTab(*tabs_, 3);
        auto* page = top<LDPersonalViewController>(3);
        EXPECT_NE(page, nullptr);
        window_->layoutIfNeeded();
        return *page;
    }
    // Lets a save that a closed screen started end, whatever its outcome.
    void settle() {
        // Success and failure both end the wait, since only the Progress state holds it. A timeout
        // leaves just this helper, because ASSERT_ returns from the function it stands in.
        ASSERT_TRUE(pf::test::pumpUntil(
            [] { return pf::ProgressHUD::state() != pf::ProgressHUDState::Progress; },
            std::chrono::seconds(10), "the save to end"));
        closeHUD();
    }
};

TEST_F(DoctorPageTest, AHeaderWithTheDoctorAndThreeRows) {
    auto& page = open();
    EXPECT_EQ(page.view()->backgroundColor(), pf::Color::rgb255(239, 239, 239));
    EXPECT_EQ(page.view()->convertRect(page.view()->bounds(), nullptr).y(), 64);
    EXPECT_TRUE(
        hasColor(tabNav(3).navigationBar().backgroundImage(), LDCommon::topBarBackgroundColor()));

    LDPersonTabViewCell& header = *page.personCell;
    EXPECT_EQ(header.reuseIdentifier(), "personIdentifier");
    EXPECT_EQ(header.cellHeight, 100);
    // The header ends at 15 + 100 = 115, which leaves a gap of 20 before the first row at 135.
    EXPECT_EQ(header.frame(), pf::Rect(0, 15, 375, 100));
    EXPECT_EQ(header.backgroundColor(), pf::Color::white());
    EXPECT_EQ(header.headImage->frame(), pf::Rect(25, 20, 60, 60));
    // Half of the 60 point side, so the avatar is a circle once clipping cuts its corners.
    EXPECT_EQ(header.headImage->layer().cornerRadius, 30);
    EXPECT_TRUE(header.headImage->clipsToBounds());
    EXPECT_TRUE(hasColor(header.headImage->image(), kHeadColor));
    EXPECT_EQ(header.usrLoginLabel->text(), kUserName);
    EXPECT_EQ(header.usrLoginLabel->frame().origin, (pf::Point{90, 20}));
    EXPECT_EQ(header.usrLoginLabel->frame().height(), 30);
    EXPECT_EQ(header.companyNameLabel->text(), kHospital);
    EXPECT_EQ(header.companyNameLabel->frame().origin, (pf::Point{90, 50}));
    EXPECT_EQ(header.baseRightImage->image()->name(), "zarv_icon_29");
    // Centred in the header's height: (100 - 21) / 2 = 39.5, with 10 points kept free at the right
    // edge.
    EXPECT_EQ(header.baseRightImage->frame(), pf::Rect(375 - 10 - 21, 39.5, 21, 21));

    struct Row {
        LDPersonSettingItemView* view;
        const char* icon;
        const char* title;
        double y;
    };
    // Rows are 50 high, so the second follows the first directly (135 + 50 = 185), while the third
    // starts 20 below the second's end at 235 and stands apart.
    const Row rows[] = {{page.workMessageRow.get(), "zarv_icon_21", "工作信息", 135},
                        {page.introductionRow.get(), "zarv_icon_25", "个人介绍", 185},
                        {page.settingRow.get(), "zarv_icon_36", "设置", 255}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.title);
        EXPECT_EQ(r.view->frame(), pf::Rect(0, r.y, 375, 50));
        EXPECT_EQ(r.view->backgroundColor(), pf::Color::white());
        EXPECT_EQ(r.view->leftIcon->image()->name(), r.icon);
        EXPECT_EQ(r.view->leftIcon->frame(), pf::Rect(15, 10, 30, 30));
        EXPECT_EQ(r.view->contentLabel->text(), r.title);
        EXPECT_EQ(r.view->contentLabel->frame().x(), 60);
        EXPECT_EQ(r.view->contentLabel->frame().width(), 180);
        // The arrow spans 355 to 365, 10 points short of the edge, and is centred vertically: (50
        // - 15) / 2 = 17.5.
        EXPECT_EQ(r.view->arrow->frame(), pf::Rect(375 - 20, 17.5, 10, 15));
    }
    // The first row's separator.
    auto lines = pf::findViews(*page.workMessageRow, [&](pf::View& v) {
        // Only direct children count, so a thin view nested deeper in the row is not taken for the
        // separator.
        return v.superview() == page.workMessageRow.get() && v.frame().height() == 1;
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->frame(), pf::Rect(15, 48, 360, 1));
    EXPECT_EQ(lines[0]->backgroundColor(), pf::Color::rgb255(239, 239, 239));
}

TEST_F(DoctorPageTest, TheHeaderFollowsTheAccountButKeepsWhatItShowedForNullValues) {
    auto& page = open();
    LDAccountModel& account = LDAccountModel::sharedInstance();
    account.username = LDText::null();
    account.hospital = LDText::null();
    account.headImage = nullptr;
    // Leaving the tab and returning makes the page appear again, which is when it rereads the
    // account.
    pf::act::tapTab(*tabs_, 0);
    pf::act::tapTab(*tabs_, 3);
    EXPECT_EQ(page.personCell->usrLoginLabel->text(), kUserName);
    EXPECT_EQ(page.personCell->companyNameLabel->text(), kHospital);
    EXPECT_TRUE(hasColor(page.personCell->headImage->image(), kHeadColor));

    account.username = "张医生";
    account.hospital = "新院区";
    account.headImage = pf::Image::filled({8, 8}, kOtherHeadColor);
    // The second refresh goes another way: a screen is pushed over the page and popped, with no
    // change of tab.
    ASSERT_TRUE(pf::act::tapText(*page.view(), "设置"));
    EXPECT_FALSE(tabBarShown());
    pf::act::goBack(tabNav(3));
    EXPECT_TRUE(tabBarShown());
    EXPECT_EQ(page.personCell->usrLoginLabel->text(), "张医生");
    EXPECT_EQ(page.personCell->companyNameLabel->text(), "新院区");
    EXPECT_TRUE(hasColor(page.personCell->headImage->image(), kOtherHeadColor));
}

TEST_F(DoctorPageTest, EachPartOpensItsScreen) {
    auto& page = open();
    ASSERT_TRUE(pf::act::tap(*page.personCell));
    ASSERT_EQ(opened_->size(), 1u);
    EXPECT_EQ(opened_->back()->name, "基本信息");
    EXPECT_EQ(tabNav(3).topViewController(), opened_->back().get());
    pf::act::goBack(tabNav(3));

    ASSERT_TRUE(pf::act::tap(*page.settingRow));
    EXPECT_NE(top<LDPersonalSettingViewController>(3), nullptr);
    pf::act::goBack(tabNav(3));
    // Calls the handler itself, after the tap on the row, and expects the same screen. The goBack
    // before it keeps the first settings screen from satisfying this check.
    page.settingBarClick();
    EXPECT_NE(top<LDPersonalSettingViewController>(3), nullptr);
    pf::act::goBack(tabNav(3));

    ASSERT_TRUE(pf::act::tap(*page.introductionRow));
    auto* introduction = top<LDIntroductionViewController>(3);
    ASSERT_NE(introduction, nullptr);
    // The cast turns the page into its delegate base, whose address can differ from the page's
    // own, so that both sides compare the same kind of pointer.
    EXPECT_EQ(introduction->delegate.lock().get(), static_cast<LDIntroductionViewDelete*>(&page));
    // Leaving it saves the introduction; the page is not told.
    tabNav(3).popViewController(false);
    settle();

    ASSERT_TRUE(pf::act::tap(*page.workMessageRow));
    auto* work = top<LDWorkMessageViewController>(3);
    ASSERT_NE(work, nullptr);
    EXPECT_TRUE(work->isUpdata);
    EXPECT_EQ(work->delegate.lock().get(), static_cast<LDWorkMessageDelegate*>(&page));
    tabNav(3).popViewController(false);
    settle();
    EXPECT_TRUE(tabBarShown());
}

}  // namespace
}  // namespace practicetest
