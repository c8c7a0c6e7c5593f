#pragma once
// The practice screens as the person meets them: the storyboard "Main" with
// the shell's and these screens' scenes, a window with a main tab bar of the
// home, information and doctor's tabs, the application server and the web
// pages stood in for on loopback, the demo doctor signed in, pictures of the
// test's own (plain colours) and the virtual clock (the progress indicator's
// display times and the pull-to-refresh delay pass only when a test
// advances it). The dial pad, QR code and profile screens are recording
// stand-ins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/common/ld_analytics.h"
#include "app/core/common/ld_app_configure.h"
#include "app/core/common/ld_common.h"
#include "app/core/common/ld_services.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/shell/ld_shell_scenes.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/core/ui/ld_main_scenes.h"
#include "app/practice/home/ld_practice_scenes.h"
#include "platform/device/local_notifications.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/image.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "platform/ui/dump.h"
#include "platform/ui/interface_state.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/widgets/popup_menu.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "sandbox/appserver/appserver.h"
#include "sandbox/web/web.h"
#include "tests/app/screen_checks.h"
#include "tests/support/test_support.h"

namespace practicetest {

using nlohmann::json;

inline constexpr int64_t kDoctorId = sandbox::appserver::kDemoDoctorId;
inline constexpr int64_t kOrganizationId = 77;
inline constexpr const char* kHospital = "宠爱动物医院";
inline constexpr const char* kUserName = "13800138000";

inline const pf::Color kHeadColor = pf::Color::blue();
inline const pf::Color kOtherHeadColor = pf::Color::green();

// Stands in for a screen of another module that a segue opens.
class StandInScreen : public pf::ViewController {
  public:
    explicit StandInScreen(std::string name) : name(std::move(name)) { setTitle(this->name); }
    std::string name;
};

class PracticeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pf::resetInterfaceState();
        pf::Storyboard::resetAll();
        pf::PopupMenu::dismissMenu();
        pf::LocalNotifications::reset();
        writeResources();
        LDCommon::setSystemVersion("9.0");
        analytics_ = std::make_shared<LDRecordingAnalyticsClient>();
        LDAnalyticsClient::setShared(analytics_);

        LDAccountModel& account = LDAccountModel::sharedInstance();
        account.reset();
        account.userId = kDoctorId;
        account.username = kUserName;
        account.mobile = kUserName;
        account.hospital = kHospital;
        account.organizationId = kOrganizationId;
        account.headImage = pf::Image::filled({8, 8}, kHeadColor);

        server_ = std::make_unique<sandbox::appserver::AppServer>(pf::test::testHome() / "sandbox");
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(web_.start());
        LDServices::setOverrides(
            json{{"appserver", server_->baseUrl()}, {"web", web_.address()["http"]}});
        // The shared configuration read its addresses once; point it here.
        LDAppConfigure& configure = LDAppConfigure::sharedInstance();
        savedNewsUrl_ = configure.newsUrl;
        savedWebServer_ = configure.webview_server;
        configure.newsUrl = webBase() + "/zarvmed/news/articlelist";
        configure.webview_server = webBase() + "/App";

        pf::Storyboard& main = pf::Storyboard::named(kLDMainStoryboard);
        LDShellScenes::registerScenes(main);
        auto opened = opened_;
        auto standIn = [opened](const char* name) {
            std::string n = name;
            return [opened, n] {
                auto s = std::make_shared<StandInScreen>(n);
                opened->push_back(s);
                return s;
            };
        };
        LDPracticeScenes::registerScenes(main, standIn("拨号"));
        main.registerSegue("navToQRCode", standIn("微信二维码"));
        main.registerSegue("navToPersonSetting", standIn("基本信息"));
    }

    void TearDown() override {
        while (pf::drainMainQueue() > 0) {
        }
        pf::PopupMenu::dismissMenu();
        window_.reset();
        tabs_.reset();
        LDAppTabBarConfigure::sharedInstance().setMainTabBarController(nullptr);
        if (server_) server_->stop();
        web_.stop();
        // Exchanges that were under way end now; their completions run here.
        pf::test::settleBackgroundWork();
        LDAppConfigure::sharedInstance().newsUrl = savedNewsUrl_;
        LDAppConfigure::sharedInstance().webview_server = savedWebServer_;
        LDServices::setOverrides(std::nullopt);
        LDAnalyticsClient::setShared(nullptr);
        pf::LocalNotifications::reset();
        ::unsetenv("PEMO_RESOURCES");
        pf::Image::clearNamedCache();
        pf::resetInterfaceState();
        pf::Storyboard::resetAll();
    }

    // "http://127.0.0.1:<port>" of the web pages.
    std::string webBase() const { return web_.address()["http"].get<std::string>(); }

    // The main tab bar as the application makes it: the home, pet owners
    // (a plain screen here), information and doctor's tabs, in a shown window.
    void launch() {
        pf::Storyboard& main = pf::Storyboard::named(kLDMainStoryboard);
        tabs_ = std::make_shared<pf::TabBarController>();
        LDAppTabBarConfigure::sharedInstance().setMainTabBarController(tabs_);
        tabs_->setViewControllers({main.instantiateViewController(kLDHomeScene),
                                   std::make_shared<pf::ViewController>(),
                                   main.instantiateViewController(kLDDailyScene),
                                   main.instantiateViewController(kLDPersonScene)});
        window_ = std::make_shared<pf::Window>(pf::Screen::bounds());
        window_->setRootViewController(tabs_);
        window_->makeKeyAndVisible();
    }

    // A main tab bar whose first tab is a navigation stack with `root` (made
    // by the storyboard scene of that name when it is one).
    pf::NavigationController& showInTab(pf::ViewControllerPtr root) {
        tabs_ = std::make_shared<pf::TabBarController>();
        LDAppTabBarConfigure::sharedInstance().setMainTabBarController(tabs_);
        auto nav = LDMainScenes::navigationScene(std::move(root));
        tabs_->setViewControllers({nav, std::make_shared<pf::ViewController>()});
        window_ = std::make_shared<pf::Window>(pf::Screen::bounds());
        window_->setRootViewController(tabs_);
        window_->makeKeyAndVisible();
        return *nav;
    }
    static pf::ViewControllerPtr scene(const char* identifier) {
        return pf::Storyboard::named(kLDMainStoryboard).instantiateViewController(identifier);
    }

    pf::NavigationController& tabNav(size_t index) const {
        return dynamic_cast<pf::NavigationController&>(*tabs_->viewControllers().at(index));
    }
    template <class Screen>
    Screen* top(size_t tab = 0) const {
        return dynamic_cast<Screen*>(tabNav(tab).topViewController());
    }
    bool tabBarShown() const { return !tabs_->tabBar().isHidden(); }

    void expectHUD(pf::ProgressHUDState state, const std::string& status) {
        apptest::expectHUD(clock_, state, status);
    }
    void closeHUD() { apptest::closeHUD(clock_); }
    void advance(pf::Duration d) { pf::test::advanceAndDrain(clock_, d); }

    static std::vector<std::string> hudTexts() { return apptest::hudTexts(); }

    static bool hasColor(const pf::ImagePtr& image, pf::Color color) {
        return apptest::hasColor(image, color);
    }

    // Calls of one kind made to the analytics service ("pageBegin", "event", ...).
    std::vector<LDServiceCall> analytics(const std::string& operation) const {
        std::vector<LDServiceCall> out;
        for (const auto& c : analytics_->calls()) {
            if (c.operation == operation) out.push_back(c);
        }
        return out;
    }

    std::vector<sandbox::appserver::RecordedRequest> requests(const std::string& path) const {
        std::vector<sandbox::appserver::RecordedRequest> out;
        for (const auto& r : server_->requests()) {
            if (r.path == path) out.push_back(r);
        }
        return out;
    }
    // Waits until the server has seen `count` requests for `path`.
    bool waitForRequests(const std::string& path, size_t count) {
        return pf::test::pumpUntil([&] { return requests(path).size() >= count; },
                                   std::chrono::seconds(10), "requests for " + path);
    }
    // Waits until a web view has finished or failed the load under way.
    static bool waitForPage(pf::WebView& web) {
        return pf::test::pumpUntil([&] { return !web.isLoading(); }, std::chrono::seconds(10),
                                   "the page");
    }

    pf::VirtualClock clock_;
    std::unique_ptr<sandbox::appserver::AppServer> server_;
    sandbox::web::WebServer web_;
    std::shared_ptr<LDRecordingAnalyticsClient> analytics_;
    // The stand-in screens that segues opened, in order.
    std::shared_ptr<std::vector<std::shared_ptr<StandInScreen>>> opened_ =
        std::make_shared<std::vector<std::shared_ptr<StandInScreen>>>();
    std::shared_ptr<pf::TabBarController> tabs_;
    std::shared_ptr<pf::Window> window_;

  private:
    void writeResources() {
        auto res = pf::test::testHome() / "resources";
        auto images = res / "images";
        std::filesystem::create_directories(images);
        const char* names[] = {"default_headimage.png", "account_arrow.png", "home_add.png",
                               "bg_home.jpg",           "zarv_new_icon.png", "zarv_icon_13.png",
                               "zarv_icon_31.png",      "zarv_icon_34.png",  "schedule_20.png",
                               "treatment_add.png",     "zarv_icon_29.png",  "zarv_icon_21.png",
                               "zarv_icon_25.png",      "zarv_icon_36.png"};
        for (const char* name : names) {
            std::string file = (images / name).string();
            auto picture = pf::Image::filled({8, 8}, pf::Color::lightGray());
            if (file.ends_with(".jpg")) {
                picture->writeJPEG(file, 1.0);
            } else {
                picture->writePNG(file);
            }
        }
        pf::Image::filled({8, 8}, pf::Color::red())
            ->writeJPEG((images / "headImage.jpg").string(), 1.0);
        ::setenv("PEMO_RESOURCES", res.c_str(), 1);
        pf::Image::clearNamedCache();
    }

    std::string savedNewsUrl_;
    std::string savedWebServer_;
};

}  // namespace practicetest
