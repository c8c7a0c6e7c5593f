// The report page, from the storyboard and made in code.
#include <gmock/gmock.h>

#include <limits>

#include "app/practice/doctor/ld_personal_view_controller.h"
#include "app/practice/report/ld_report_view_controllers.h"
#include "sandbox/common/http_server.h"
#include "tests/app/practice/home/practice_fixture.h"

namespace practicetest {
namespace {

// Checks the two screens that show an organization's report in a web view, one from the storyboard
// and one made in code. ReportTest repeats one body for several organization ids, and
// ReportScreenTest covers the way in from the doctor's page, a second opening and a failed load.
// The id sits in the shared account and goes into the address, so it is set before a screen is
// made. Results are read from the web view and the progress HUD.
class ReportTest : public PracticeTest, public ::testing::WithParamInterface<int64_t> {};

TEST_P(ReportTest, BothScreensAskForTheOrganizationsReport) {
    LDAccountModel::sharedInstance().organizationId = GetParam();
    // The id goes into the address as plain decimal text, so a negative or very large one shows
    // any loss of sign or width.
    const std::string address =
        webBase() + "/app/toReportForm.do?orgId=" + std::to_string(GetParam());

    auto& nav = showInTab(scene(kLDMyHomeScene));
    // A reference cast throws on the wrong class, so the test fails here rather than going on with
    // a null pointer.
    auto& stored = dynamic_cast<LDMyHomeViewController&>(*nav.topViewController());
    EXPECT_EQ(stored.mainWebView->requestURL(), address);
    // Has to be read before expectHUD() waits for the load to end and the text changes.
    EXPECT_EQ(pf::ProgressHUD::status(), "正在加载...");
    expectHUD(pf::ProgressHUDState::Success, "加载完成");
    EXPECT_EQ(stored.mainWebView->pageTitle(), "报表");
    EXPECT_THAT(stored.mainWebView->pageText(),
                ::testing::HasSubstr("机构 " + std::to_string(GetParam())));

    auto made = std::make_shared<LDReportFormViewController>();
    nav.pushViewController(made, false);
    EXPECT_EQ(made->mainWebView->requestURL(), address);
    expectHUD(pf::ProgressHUDState::Success, "加载完成");
}

INSTANTIATE_TEST_SUITE_P(Organizations, ReportTest,
                         ::testing::Values(0, -5, 77, std::numeric_limits<int64_t>::max()),
                         [](const ::testing::TestParamInfo<int64_t>& info) -> std::string {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so -5 becomes "Minus5". The largest value is tested first,
                             // as it would otherwise fall through to the "Id" form.
                             if (info.param == std::numeric_limits<int64_t>::max())
                                 return "Int64Max";
                             if (info.param < 0) return "Minus" + std::to_string(-info.param);
                             return "Id" + std::to_string(info.param);
                         });

// Kept apart from ReportTest so that its tests run once, not once for each organization id.
class ReportScreenTest : public PracticeTest {};

TEST_F(ReportScreenTest, TheDoctorsPageOpensTheReportWhichHidesTheTabBarWhileShown) {
    launch();
    pf::act::tapTab(*tabs_, 3);
    // This page stays below the report on the stack, so the pointer is still good for the second
    // opening.
    auto* page = top<LDPersonalViewController>(3);
    ASSERT_NE(page, nullptr);
    pf::act::tapBarButton(*page->navigationItem().rightBarButtonItem());
    auto* report = top<LDReportFormViewController>(3);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->title(), "报表");
    EXPECT_FALSE(tabBarShown());
    window_->layoutIfNeeded();
    EXPECT_EQ(report->view()->backgroundColor(), pf::Color::white());
    EXPECT_EQ(report->mainWebView->frame(), report->view()->bounds());
    EXPECT_TRUE(report->mainWebView->scalesPageToFit());
    // Converting to no view gives window coordinates: the content starts 64 down, not under the
    // bar.
    EXPECT_EQ(report->view()->convertRect(report->view()->bounds(), nullptr).y(), 64);
    expectHUD(pf::ProgressHUDState::Success, "加载完成");
    pf::act::goBack(tabNav(3));
    EXPECT_TRUE(tabBarShown());

    // Opened again, it loads again.
    pf::act::tapBarButton(*page->navigationItem().rightBarButtonItem());
    expectHUD(pf::ProgressHUDState::Success, "加载完成");
    // One hit for each opening, so the second doesn't come from a page kept from the first.
    EXPECT_EQ(web_.hits("/app/toReportForm.do"), 2);
}

TEST_F(ReportScreenTest, APageThatCannotLoadShowsTheFailure) {
    // This server runs but has been given no page, so the load fails although the connection
    // works. Only the web address is pointed at it.
    sandbox::HttpServer empty;
    ASSERT_TRUE(empty.start());
    LDServices::setOverrides(json{{"appserver", server_->baseUrl()}, {"web", empty.baseUrl()}});
    auto& nav = showInTab(scene(kLDMyHomeScene));
    expectHUD(pf::ProgressHUDState::Error, "加载失败");
    auto made = std::make_shared<LDReportFormViewController>();
    nav.pushViewController(made, false);
    expectHUD(pf::ProgressHUDState::Error, "加载失败");
    EXPECT_EQ(made->mainWebView->pageText(), "");
}

}  // namespace
}  // namespace practicetest
