/*
 * Sets up a small running app around each test and takes it down again. SetUp clears the shared
 * state, writes the pictures, starts both servers and points the services at them, and only then
 * builds the window, tabs and navigation stack. A test usually goes on with signIn() and a pushed
 * screen, then checks the result through the indicator's history, the requests the server kept and
 * the recorded analytics calls. Much of the state is process-wide, so TearDown lets queued and
 * background work finish before its final resets.
 */
#pragma once
// Screens of the doctor's own data, as the person meets them: a window with
// the main tab bar and one navigation stack, the application server and the
// WeChat interface stood in for on loopback, the demo doctor signed in, and
// pictures of the test's own under the test's home (each a plain colour, so
// a test can tell which one a view shows).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/common/ld_analytics.h"
#include "app/core/common/ld_common.h"
#include "app/core/common/ld_services.h"
#include "app/core/common/ld_tally_helper.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/server/ld_client_server.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/core/ui/ld_placeholder_view_controller.h"
#include "app/practice/profile/ld_profile_scenes.h"
#include "platform/device/location.h"
#include "platform/foundation/dispatch.h"
#include "platform/media/image.h"
#include "platform/ui/alert.h"
#include "platform/ui/interface_state.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"
#include "sandbox/appserver/appserver.h"
#include "sandbox/wechat/wechat.h"
#include "tests/app/screen_checks.h"
#include "tests/support/test_support.h"

namespace profiletest {

using nlohmann::json;

inline constexpr int64_t kDoctorId = sandbox::appserver::kDemoDoctorId;

// The colours of the test's pictures.
inline const pf::Color kDefaultPortrait = pf::Color::red();
inline const pf::Color kNewAccountPortrait = pf::Color::blue();
// Must stay clearly different from the red and blue pictures, since hasColor() is how tests tell a
// picked picture from a stored one.
inline const pf::Color kPicked = pf::Color::green();

class ProfileScreenTest : public ::testing::Test {
  protected:
    // A failed ASSERT in here makes gtest skip the test body, but TearDown still runs.
    void SetUp() override {
        pf::resetInterfaceState();
        pf::Storyboard::resetAll();
        // Comes after resetAll(), so the scenes are present when a test performs a segue on
        // "Main".
        LDProfileScenes::registerScenes(pf::Storyboard::named("Main"));
        writeResources();
        LDAccountModel::sharedInstance().reset();
        LDCommon::setSystemVersion("9.0");
        pf::LocationServices::reset();
        analytics_ = std::make_shared<LDRecordingAnalyticsClient>();
        LDAnalyticsClient::setShared(analytics_);
        LDTallyHelper::installScreenHook();

        server_ = std::make_unique<sandbox::appserver::AppServer>(pf::test::testHome() / "sandbox");
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(wechat_.start());
        // The addresses are read after both servers have started, and before any screen exists
        // that could send a request.
        LDServices::setOverrides(
            json{{"appserver", server_->baseUrl()}, {"wechat", wechat_.address()}});

        window_ = std::make_shared<pf::Window>(pf::Screen::bounds());
        tabs_ = std::make_shared<pf::TabBarController>();
        // The placeholder is the root of the stack: pushed screens lie above it, and going back
        // from the first of them ends here.
        nav_ = std::make_shared<pf::NavigationController>(
            std::make_shared<LDPlaceholderViewController>("我"));
        tabs_->setViewControllers({nav_});
        LDAppTabBarConfigure::sharedInstance().setMainTabBarController(tabs_);
        window_->setRootViewController(tabs_);
        window_->makeKeyAndVisible();
    }

    void TearDown() override {
        // Runs what is still queued while the window and its screens exist, before they are
        // released.
        drain();
        window_.reset();
        nav_.reset();
        tabs_.reset();
        LDAppTabBarConfigure::sharedInstance().setMainTabBarController(nullptr);
        LDServices::setOverrides(std::nullopt);
        wechat_.stop();
        // TearDown also runs after a SetUp that stopped early, so the server may not have been
        // created.
        if (server_) server_->stop();
        LDAnalyticsClient::setShared(nullptr);
        pf::LocationServices::reset();
        // Background work has to settle before the resets below; a late result could otherwise
        // write into the account or interface state that the next test starts from.
        pf::test::settleBackgroundWork();
        pf::resetInterfaceState();
        pf::Storyboard::resetAll();
        ::unsetenv("PEMO_RESOURCES");
        pf::Image::clearNamedCache();
        LDAccountModel::sharedInstance().reset();
    }

    static void drain() {
        // Repeats because a block that runs may queue another; it stops after a pass that ran
        // none.
        while (pf::drainMainQueue() > 0) {
        }
    }

    // Signs the demo doctor in through the client, as the sign-in screen does.
    void signIn() {
        bool done = false;
        // Starts at -1, so that an untouched value cannot pass for 0, the result of a successful
        // sign-in.
        int resultType = -1;
        LDClientServer::sharedInstance().loginWithPhoneNUmber(
            sandbox::appserver::kDemoMobile, sandbox::appserver::kDemoPassword,
            [&done, &resultType](std::shared_ptr<LDResultModel> r) {
                resultType = r->resultType;
                done = true;
            });
        // The answer comes back through a callback, so the main loop is pumped until it has run,
        // for 10 seconds at most.
        ASSERT_TRUE(pf::test::pumpUntil([&] { return done; }, std::chrono::seconds(10), "sign-in"));
        ASSERT_EQ(resultType, 0);
        ASSERT_EQ(LDAccountModel::sharedInstance().userId, kDoctorId);
    }

    // Pushes `screen` on the tab's navigation stack; answers it.
    template <class Screen>
    std::shared_ptr<Screen> push(std::shared_ptr<Screen> screen) {
        nav_->pushViewController(screen, true);
        window_->layoutIfNeeded();
        return screen;
    }

    // Waits until the progress indicator has shown `state` with `status`.
    ::testing::AssertionResult hudShowed(pf::ProgressHUDState state, const std::string& status) {
        pf::ProgressHUDEvent wanted{state, status};
        // Looks through the history and not at the current state, because a message may already
        // have been replaced or dismissed. State and text must both match.
        auto seen = [&] {
            for (const auto& e : pf::ProgressHUD::history())
                if (e == wanted) return true;
            return false;
        };
        if (pf::runMainLoopUntil(seen, std::chrono::seconds(10))) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the indicator never showed \"" << status << "\"";
    }

    // The statuses the indicator showed, in order.
    static std::vector<std::string> hudStatuses() { return apptest::hudTexts(); }

    // Requests for `path` the application server received.
    size_t requestsFor(const std::string& path) const {
        size_t n = 0;
        // Adds 1 for an exact path match and 0 otherwise, so "doctor/update" does not count
        // "doctor/uploadAvatar".
        for (const auto& r : server_->requests()) n += r.path == path;
        return n;
    }

    // Samples the centre pixel, which is enough for plain-coloured pictures. Each of red, green
    // and blue may be off by less than 0.1, leaving room for lossy compression: 0.95 passes for
    // 1.0, 0.85 does not. A null image has no colour, and alpha is not compared.
    static bool hasColor(const pf::ImagePtr& image, pf::Color color) {
        if (!image) return false;
        pf::Color c = image->pixelAt(image->widthPixels() / 2, image->heightPixels() / 2);
        auto near = [](double a, double b) { return a > b - 0.1 && a < b + 0.1; };
        return near(c.r, color.r) && near(c.g, color.g) && near(c.b, color.b);
    }

    static std::filesystem::path resourcesDir() { return pf::test::testHome() / "resources"; }

    // Replaces the province list the screens read.
    static void writeProvinces(const std::string& plist) {
        // Opening the stream truncates the old file, and the temporary is closed at the end of the
        // statement, so the new list is on disk when this returns. The directory exists from SetUp
        // on.
        std::ofstream(resourcesDir() / "ProvincesAndCities.plist") << plist;
    }

    std::shared_ptr<LDRecordingAnalyticsClient> analytics_;
    std::unique_ptr<sandbox::appserver::AppServer> server_;
    sandbox::wechat::WeChatServer wechat_;
    std::shared_ptr<pf::Window> window_;
    std::shared_ptr<pf::TabBarController> tabs_;
    std::shared_ptr<pf::NavigationController> nav_;

  private:
    static void writeResources() {
        auto images = resourcesDir() / "images";
        // Creates the resources directory along with images inside it; the writes below need both.
        std::filesystem::create_directories(images);
        auto png = [&](const char* name, pf::Size size, pf::Color color) {
            pf::Image::filled(size, color)->writePNG((images / name).string());
        };
        png("default_headimage.png", {8, 8}, kDefaultPortrait);
        pf::Image::filled({8, 8}, kNewAccountPortrait)
            ->writeJPEG((images / "headImage.jpg").string(), 1.0);
        // The arrow's 10 by 15 and the QR picture's 20 by 20 are also the frame sizes the editor's
        // layout test expects.
        png("account_arrow.png", {10, 15}, pf::Color::gray());
        png("ico_codebar_example.png", {20, 20}, pf::Color::black());
        png("icon_zarv_03.png", {40, 40}, pf::Color::blue());
        png("icon_zarv_05.png", {40, 40}, pf::Color::red());
        png("zarv_icon_29.png", {21, 21}, pf::Color::gray());
        ::setenv("PEMO_RESOURCES", resourcesDir().c_str(), 1);
        // Cleared after the directory has been switched, so that a name looked up earlier is read
        // again from this test's pictures.
        pf::Image::clearNamedCache();
    }
};

}  // namespace profiletest
