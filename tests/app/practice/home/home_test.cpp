// The home page: the doctor's header, the four tiles and the add menu.
#include <gmock/gmock.h>

#include <cmath>

#include "app/practice/home/ld_home_view_controller.h"
#include "app/practice/report/ld_report_view_controllers.h"
#include "app/practice/schedule/ld_editor_schedule_view_controller.h"
#include "app/practice/schedule/ld_schedule_list_view_controller.h"
#include "platform/ui/scroll_view.h"
#include "tests/app/practice/home/practice_fixture.h"

namespace practicetest {
namespace {

// Checks the first tab's root page: its layout, how it follows the shared account, the analytics
// it reports and the screens its tiles and add button open. Each test calls launch() first, then
// reaches the page through home() and its tiles through tiles() or tapTile(). The grid's geometry
// runs once per screen width through a parameterized fixture built on this one. Pushed screens are
// checked at the top of the tab's stack, and the tile test goes back after each of the first three
// before tapping the next.
class HomeTest : public PracticeTest {
  protected:
    // Takes the bottom controller of the tab's stack, not the top one, so it finds the home page
    // even while another screen is pushed over it.
    LDHomeViewController& home() const {
        auto* page = dynamic_cast<LDHomeViewController*>(tabNav(0).viewControllers().front().get());
        EXPECT_NE(page, nullptr);
        return *page;
    }
    // Keeps the order in which findViews meets the tiles. The grid test relies on it, matching
    // index 0 to 3 with its tables of titles, icons and colours.
    std::vector<LDHomeMenuItem*> tiles() const {
        std::vector<LDHomeMenuItem*> out;
        for (pf::View* v : pf::findViews(*home().view(), [](pf::View& v) {
                 return dynamic_cast<LDHomeMenuItem*>(&v) != nullptr;
             })) {
            out.push_back(static_cast<LDHomeMenuItem*>(v));
        }
        return out;
    }
    // A failed ASSERT_ ends only this helper, so the calling test still runs on to its next check.
    void tapTile(const std::string& title) { ASSERT_TRUE(pf::act::tapText(*home().view(), title)); }
};

TEST_F(HomeTest, TheHeaderShowsTheAccountOverTheBackgroundWithTheBadge) {
    launch();
    LDHomeViewController& page = home();
    window_->layoutIfNeeded();
    EXPECT_EQ(page.title(), "Pemo");
    EXPECT_TRUE(hasColor(page.headImage->image(), kHeadColor));
    EXPECT_EQ(page.headImage->frame(), pf::Rect((375 - 70) / 2.0, 25, 70, 70));
    EXPECT_EQ(page.headImage->layer().cornerRadius, 35);
    EXPECT_EQ(page.headImage->layer().borderWidth, 2);
    EXPECT_EQ(page.headImage->layer().borderColor, pf::Color::white());
    EXPECT_EQ(page.usrLoginLabel->text(), kUserName);
    // The header is stacked without gaps: the avatar ends at 25 + 70 = 95, the name at 115 and the
    // hospital at 145, which is also the height of topView.
    EXPECT_EQ(page.usrLoginLabel->frame(), pf::Rect((375 - 200) / 2.0, 95, 200, 20));
    EXPECT_EQ(page.companyNameLabel->text(), kHospital);
    EXPECT_EQ(page.companyNameLabel->frame(), pf::Rect(0, 115, 375, 30));
    EXPECT_EQ(page.topView->frame(), pf::Rect(0, 0, 375, 145));
    EXPECT_EQ(page.topView->layer().contents->name(), "bg_home.jpg");
    pf::Label* badge = pf::findLabel(*page.topView, "主医");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->frame(), pf::Rect(20, 25, 50, 25));
    EXPECT_EQ(badge->backgroundColor(), pf::Color::rgb255(232, 109, 156));
    // The bar's picture is the bar colour; the page starts below the bar.
    pf::ImagePtr bar = tabNav(0).navigationBar().backgroundImage();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->size(), (pf::Size{375, 64}));
    EXPECT_TRUE(hasColor(bar, LDCommon::topBarBackgroundColor()));
    EXPECT_EQ(page.view()->convertRect(page.view()->bounds(), nullptr).y(), 64);
    // The add button sits at the right of the bar.
    auto right = page.navigationItem().rightBarButtonItem();
    ASSERT_TRUE(right);
    EXPECT_EQ(right->customView(), page.phoneIcon);
    EXPECT_EQ(page.phoneIcon->frame().size, (pf::Size{25, 25}));
    EXPECT_EQ(page.phoneIcon->currentBackgroundImage()->name(), "home_add");
}

// Expected sizes for one screen width. The second case is the first scaled by 320 / 375: 171
// becomes 145.92, 139 becomes 118.61 and 11 becomes 9.39, the last two rounded.
struct GridCase {
    double screenWidth;
    double tileWidth;
    double tileHeight;
    double gap;
};

class HomeGridTest : public HomeTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(HomeGridTest, TheTilesFormATwoByTwoGridThatFillsTheWidth) {
    const GridCase& c = GetParam();
    // Set before launch() so that the app is built at this width. The height stays 568 in both
    // cases.
    pf::Screen::setBounds(pf::Rect(0, 0, c.screenWidth, 568));
    launch();
    window_->layoutIfNeeded();
    LDHomeViewController& page = home();
    EXPECT_NEAR(page.menuWidth, c.tileWidth, 0.01);
    EXPECT_NEAR(page.menuHeight, c.tileHeight, 0.01);

    auto t = tiles();
    // Stops the test here on a wrong count, since the loop below indexes four entries.
    ASSERT_EQ(t.size(), 4u);
    const char* titles[] = {"微信二维码", "联系宠主", "我的报表", "日程安排"};
    const char* messages[] = {"宠主用微信扫一扫", "手机号码联系宠物主人", "查看营收状况,人员业绩",
                              "查看个人日程"};
    const char* icons[] = {"zarv_new_icon", "zarv_icon_13", "zarv_icon_31", "zarv_icon_34"};
    const pf::Color colors[] = {pf::Color::rgb255(0, 202, 126), pf::Color::rgb255(78, 181, 255),
                                pf::Color::rgb255(237, 86, 129), pf::Color::rgb255(255, 181, 4)};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(titles[i]);
        EXPECT_EQ(t[i]->titleLabel->text(), titles[i]);
        EXPECT_EQ(t[i]->messageLabel->text(), messages[i]);
        EXPECT_EQ(t[i]->iconImageView->image()->name(), icons[i]);
        EXPECT_EQ(t[i]->backgroundColor(), colors[i]);
        EXPECT_EQ(t[i]->layer().cornerRadius, 5);
        EXPECT_TRUE(t[i]->clipsToBounds());
        pf::Rect f = t[i]->frame();
        EXPECT_NEAR(f.width(), c.tileWidth, 0.01);
        EXPECT_NEAR(f.height(), c.tileHeight, 0.01);
        // Parity picks the column and i < 2 the row. At width 375, tile 3 sits at x = 22 + 171 =
        // 193 and y = 20 + 139 = 159. The vertical gap stays 10 at both widths, while the
        // horizontal one scales.
        double x = i % 2 == 0 ? c.gap : 2 * c.gap + c.tileWidth;
        double y = i < 2 ? 10 : 20 + c.tileHeight;
        EXPECT_NEAR(f.x(), x, 0.01);
        EXPECT_NEAR(f.y(), y, 0.01);
        // Inside a tile: icon at the top left, title above the message.
        EXPECT_EQ(t[i]->iconImageView->frame(), pf::Rect(15, 10, 28.5, 28.5));
        // The texts are measured up from the tile's bottom: the message ends 5 above it, and the
        // title ends 5 above the message's top.
        EXPECT_NEAR(t[i]->messageLabel->frame().maxY(), f.height() - 5, 0.01);
        EXPECT_NEAR(t[i]->titleLabel->frame().maxY(), t[i]->messageLabel->frame().y() - 5, 0.01);
        EXPECT_NEAR(t[i]->titleLabel->frame().maxX(), f.width(), 0.01);
    }
    // The two columns and three gaps fill the width.
    EXPECT_NEAR(t[1]->frame().maxX() + c.gap, c.screenWidth, 0.05);
    auto* area = dynamic_cast<pf::ScrollView*>(t[0]->superview());
    ASSERT_NE(area, nullptr);
    EXPECT_NEAR(area->contentSize().width, c.screenWidth, 0.05);
    // The 20 covers the gap above each row; nothing is added under the lower one. At width 375
    // that gives 2 * 139 + 20 = 298.
    EXPECT_NEAR(area->contentSize().height, 2 * c.tileHeight + 20, 0.01);
    // The scroll area begins where the header ends.
    EXPECT_EQ(area->frame().y(), 145);
    EXPECT_EQ(area->frame().maxY(), page.view()->bounds().height() - 44);
}

INSTANTIATE_TEST_SUITE_P(Screens, HomeGridTest,
                         ::testing::Values(GridCase{375, 171, 139, 11},
                                           GridCase{320, 145.92, 118.61, 9.39}),
                         [](const auto& info) {
                             // The cast to int matters: test names may not contain a dot, and
                             // to_string on a double would give "375.000000".
                             return "Width" +
                                    std::to_string(static_cast<int>(info.param.screenWidth));
                         });

TEST_F(HomeTest, ComingBackShowsTheNewHospitalAndAvatarButKeepsTheUserName) {
    launch();
    LDHomeViewController& page = home();
    LDAccountModel& account = LDAccountModel::sharedInstance();
    account.hospital = "新院区";
    account.username = "改过的名字";
    account.headImage = pf::Image::filled({8, 8}, kOtherHeadColor);
    // Changing the account does not touch the labels by itself; the page picks up new values only
    // when it appears again.
    EXPECT_EQ(page.companyNameLabel->text(), kHospital);

    pf::act::tapTab(*tabs_, 3);
    pf::act::tapTab(*tabs_, 0);
    EXPECT_EQ(page.companyNameLabel->text(), "新院区");
    EXPECT_TRUE(hasColor(page.headImage->image(), kOtherHeadColor));
    // Unlike the doctor's page, which takes over a changed user name, this one keeps the name it
    // first showed.
    EXPECT_EQ(page.usrLoginLabel->text(), kUserName);
}

TEST_F(HomeTest, ThePageReportsItselfAndShowsTheTabBarWhenItAppears) {
    launch();
    EXPECT_THAT(analytics("pageBegin"),
                ::testing::Contains(::testing::Field(&LDServiceCall::name, "HomeViewController")));
    // No end may be reported while the page is still showing; it comes once another tab is chosen.
    EXPECT_TRUE(analytics("pageEnd").empty());
    pf::act::tapTab(*tabs_, 2);
    EXPECT_THAT(analytics("pageEnd"),
                ::testing::Contains(::testing::Field(&LDServiceCall::name, "HomeViewController")));

    // Hides the bar while another tab is in front, so that only the home page's appearing can
    // account for its return.
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
    tabs_->setSelectedIndex(0);
    EXPECT_TRUE(tabBarShown());
}

TEST_F(HomeTest, EachTileOpensItsScreen) {
    launch();
    tapTile("微信二维码");
    ASSERT_EQ(opened_->size(), 1u);
    EXPECT_EQ(opened_->back()->name, "微信二维码");
    EXPECT_EQ(tabNav(0).topViewController(), opened_->back().get());
    pf::act::goBack(tabNav(0));

    // Drops what was logged so far, so that the count of one below covers this tap alone.
    analytics_->clear();
    tapTile("联系宠主");
    // Going back does not remove entries from opened_, so the count grows with each screen
    // recorded there.
    ASSERT_EQ(opened_->size(), 2u);
    EXPECT_EQ(opened_->back()->name, "拨号");
    // An event with an empty identifier and no attributes goes first.
    auto events = analytics("event");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "");
    EXPECT_TRUE(events[0].value.is_null());
    pf::act::goBack(tabNav(0));

    tapTile("我的报表");
    auto* report = top<LDMyHomeViewController>();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->mainWebView->requestURL(),
              webBase() + "/app/toReportForm.do?orgId=" + std::to_string(kOrganizationId));
    expectHUD(pf::ProgressHUDState::Success, "加载完成");
    pf::act::goBack(tabNav(0));

    tapTile("日程安排");
    EXPECT_NE(top<LDScheduleListViewController>(), nullptr);
    expectHUD(pf::ProgressHUDState::Success, "加载完成");
}

TEST_F(HomeTest, TheAddButtonOffersOnlyANewScheduleEntry) {
    launch();
    LDHomeViewController& page = home();
    ASSERT_TRUE(pf::act::tap(*page.phoneIcon));
    auto menu = pf::PopupMenu::shownMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items().size(), 1u);
    EXPECT_EQ(menu->items()[0].title, "新建日程");
    EXPECT_EQ(menu->items()[0].image->name(), "schedule_20");
    EXPECT_EQ(menu->items()[0].alignment, pf::TextAlignment::Left);
    EXPECT_EQ(pf::PopupMenu::tintColor(), LDCommon::topBarBackgroundColor());
    // The menu is a child of the page's view, which is why tapText on that view can find its entry
    // further down.
    EXPECT_EQ(menu->superview(), page.view().get());
    pf::Rect from = page.phoneIcon->frame();
    // The anchor keeps the button's x and its 25 by 25 size, but y is moved up by 34.
    EXPECT_EQ(menu->fromRect(), pf::Rect(from.x(), from.y() - 34, 25, 25));

    // A tap beside the menu closes it.
    ASSERT_TRUE(pf::act::tap(*menu, pf::Point{20, 400}));
    EXPECT_FALSE(pf::PopupMenu::shownMenu());

    // Its entry opens an empty editor made in code.
    ASSERT_TRUE(pf::act::tap(*page.phoneIcon));
    ASSERT_TRUE(pf::act::tapText(*page.view(), "新建日程"));
    EXPECT_FALSE(pf::PopupMenu::shownMenu());
    auto* editor = top<LDEditorScheduleViewController>();
    ASSERT_NE(editor, nullptr);
    // The editor gets no model from the menu, and its date button shows a prompt instead of a
    // date.
    EXPECT_EQ(editor->schdeuleModel, nullptr);
    EXPECT_EQ(editor->storyboard(), nullptr);
    EXPECT_EQ(editor->timeBtn->currentTitle(), "请选择提醒日期");
    EXPECT_FALSE(tabBarShown());
}

}  // namespace
}  // namespace practicetest
