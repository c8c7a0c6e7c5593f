// The web page screen, the reader of remote addresses and the base row cell.
#include <gmock/gmock.h>

#include "app/core/http/ld_http.h"
#include "app/core/ui/ld_base_table_view_cell.h"
#include "app/core/ui/ld_main_scenes.h"
#include "app/core/web/ld_web_view_view_controller.h"
#include "platform/ui/act.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/core/shell/shell_fixture.h"
#include "tests/support/web_pages.h"

namespace shelltest {
namespace {

// Checks three separate pieces against local pages and plain objects: the function that reads a
// remote address, the screen that shows a web page, and the base cell of the application's rows.
// The reader gives back the text of an http page and an empty optional for whatever it refuses.
// The screen takes its address from a field that is set before its view is built, and hides the
// tab bar while it is on top.
TEST(RemoteAddressTest, TheAppReadsOnlyHttpContentOfBoundedLength) {
    pf::test::WebPages pages;
    ASSERT_TRUE(pages.started);
    EXPECT_EQ(ldReadAddress(pages.url("/help/answer.html")),
              "<title>答案</title><p>点右上角的加号。</p>");
    // Looking at the scheme alone would not be enough: three of these are http addresses on the
    // same server as the page that was read above, and they must be refused too.
    for (const std::string& refused :
         {"file://" + pages.localFile, pages.localFile, pages.url("/to-a-file.html"),
          pages.url("/endless.html"), pages.url("/missing.html"), std::string("ftp://h/x")}) {
        EXPECT_EQ(ldReadAddress(refused), std::nullopt) << refused;
    }
}

using WebPageScreenTest = ShellTest;

TEST_F(WebPageScreenTest, ShowsThePageAndHidesTheTabBarWhileOnScreen) {
    pf::test::WebPages pages;
    ASSERT_TRUE(pages.started);
    storeDemoAccount();
    launch();
    ASSERT_NE(tabs(), nullptr);
    auto* home = dynamic_cast<pf::NavigationController*>(tabs()->viewControllers().at(0).get());
    ASSERT_NE(home, nullptr);

    auto screen = std::make_shared<LDWebViewViewController>();
    // Must be set before the push, since building the view is what starts the load.
    screen->webUrl = pages.url("/help/index.html");
    home->pushViewController(screen, true);
    EXPECT_FALSE(tabs()->isTabBarShown());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return screen->webView->pageTitle() == "帮助 & 关于"; }));
    EXPECT_TRUE(screen->webView->scalesPageToFit());
    // Frames are settled only by a layout pass, so one is forced before they are compared.
    app_->window->layoutIfNeeded();
    EXPECT_EQ(screen->webView->frame(), screen->view()->bounds());
    EXPECT_EQ(screen->view()->backgroundColor(), pf::Color::white());
    EXPECT_EQ(home->navigationBar().tintColor(), pf::Color::white());

    pf::act::goBack(*home);
    EXPECT_TRUE(tabs()->isTabBarShown());
    EXPECT_EQ(home->topViewController(), home->viewControllers().front().get());
    waitForSignIns();
}

TEST_F(WebPageScreenTest, WithoutAnAddressItLoadsNothing) {
    auto screen = std::make_shared<LDWebViewViewController>();
    auto nav = LDMainScenes::navigationScene(screen);
    // Asking for the view builds it, and the web view with it, without a window or a launch.
    nav->view();
    ASSERT_TRUE(screen->webView);
    EXPECT_FALSE(screen->webView->requestURL().has_value());
    EXPECT_TRUE(screen->webView->loadHistory().empty());
    EXPECT_EQ(screen->webView->pageText(), "");
    EXPECT_EQ(screen->webView->backgroundColor(), pf::Color::white());
}

TEST(BaseCellTest, ARowIsFiftyHighWithTheArrowAtItsRight) {
    auto cell = std::make_shared<LDBaseTableViewCell>(pf::TableViewCellStyle::Default, "row");
    EXPECT_EQ(cell->cellHeight, 50);
    EXPECT_EQ(cell->reuseIdentifier(), "row");
    ASSERT_TRUE(cell->baseRightImage);
    ASSERT_TRUE(cell->baseRightImage->image());
    EXPECT_EQ(cell->baseRightImage->image()->name(), "account_arrow");
    EXPECT_EQ(cell->baseRightImage->superview(), &cell->contentView());
    cell->setFrame(pf::Rect(0, 0, 375, cell->cellHeight));
    cell->layoutIfNeeded();
    // The arrow sits in the content view, which needs a layout pass of its own after the cell has
    // sized it.
    cell->contentView().layoutIfNeeded();
    pf::Rect content = cell->contentView().bounds();
    // The arrow is 10 wide and starts 20 from the right edge, which leaves a margin of 10. It is
    // centred vertically: in a content view 50 high its top would be at (50 - 15) / 2 = 17.5.
    EXPECT_EQ(cell->baseRightImage->frame(),
              pf::Rect(content.width() - 20, (content.height() - 15) / 2, 10, 15));

    LDBaseTableViewCellModel model;
    EXPECT_TRUE(model.hasTitle);
    EXPECT_EQ(model.title, "");
    EXPECT_EQ(model.baseCell, nullptr);
}

}  // namespace
}  // namespace shelltest
