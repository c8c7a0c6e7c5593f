#pragma once
// The pet records' screens in a window with a main tab bar, against the
// stand-in application server started in-process on loopback for each
// test, on the virtual clock (the progress indicator's display times and
// the pull-to-refresh delay pass only when a test advances it). Pictures
// come from a resources folder of the test's own: plain coloured squares
// under the names the screens use. The chat, call and QR code screens are
// recording stand-ins installed through LDPetRoutes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/common/ld_analytics.h"
#include "app/core/common/ld_common.h"
#include "app/core/common/ld_services.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/pets/ld_pet_routes.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/core/ui/ld_main_scenes.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/canvas.h"
#include "platform/media/image.h"
#include "platform/ui/interface_state.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"
#include "sandbox/appserver/appserver.h"
#include "tests/app/screen_checks.h"
#include "tests/support/test_support.h"

namespace petstest {

inline constexpr int64_t kDoctorId = sandbox::appserver::kDemoDoctorId;
// The demo practice's first owner and first pet.
inline constexpr int64_t kOwnerId = 2001;
inline constexpr int64_t kPetId = 3001;

inline const pf::Color kDefaultHeadColor = pf::Color::red();
inline const pf::Color kPlaceholderColor = pf::Color::blue();

// A screen the routes open in place of the chat, call or QR code screen,
// keeping what it was given.
class RecordedScreen : public pf::ViewController {
  public:
    std::string kind;
    std::string targetId;
    int32_t conversationType = 0;
    std::string givenTitle;
    std::shared_ptr<LDPetModel> petModel;
    std::string phoneNumber;
};

class PetsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pf::resetInterfaceState();
        pf::Storyboard::resetAll();
        writeResources();
        LDCommon::setSystemVersion("9.0");
        LDAccountModel& account = LDAccountModel::sharedInstance();
        account.reset();
        account.userId = kDoctorId;
        account.mobile = sandbox::appserver::kDemoMobile;
        analytics_ = std::make_shared<LDRecordingAnalyticsClient>();
        LDAnalyticsClient::setShared(analytics_);

        server_ = std::make_unique<sandbox::appserver::AppServer>(pf::test::testHome() / "sandbox");
        ASSERT_TRUE(server_->start());
        LDServices::setOverrides(nlohmann::json{{"appserver", server_->baseUrl()}});

        auto screens = screens_;
        LDPetRoutes::setConversationFactory([screens](const std::string& target, int32_t type,
                                                      const std::string& title,
                                                      std::shared_ptr<LDPetModel> owner) {
            auto s = std::make_shared<RecordedScreen>();
            s->kind = "chat";
            s->targetId = target;
            s->conversationType = type;
            s->givenTitle = title;
            s->setTitle(title);
            s->petModel = std::move(owner);
            screens->push_back(s);
            return s;
        });
        LDPetRoutes::setCallStatusFactory([screens](const std::string& number) {
            auto s = std::make_shared<RecordedScreen>();
            s->kind = "call";
            s->phoneNumber = number;
            screens->push_back(s);
            return s;
        });
        LDPetRoutes::setQRCodeFactory([screens] {
            auto s = std::make_shared<RecordedScreen>();
            s->kind = "qrcode";
            screens->push_back(s);
            return s;
        });
    }

    void TearDown() override {
        while (pf::drainMainQueue() > 0) {
        }
        window_.reset();
        tabs_.reset();
        nav_.reset();
        LDAppTabBarConfigure::sharedInstance().setMainTabBarController(nullptr);
        LDPetRoutes::setConversationFactory(nullptr);
        LDPetRoutes::setCallStatusFactory(nullptr);
        LDPetRoutes::setQRCodeFactory(nullptr);
        if (server_) server_->stop();
        // Exchanges that were under way end now; their completions run here.
        pf::test::settleBackgroundWork();
        LDServices::setOverrides(std::nullopt);
        LDAnalyticsClient::setShared(nullptr);
        ::unsetenv("PEMO_RESOURCES");
        pf::Image::clearNamedCache();
        pf::resetInterfaceState();
        pf::Storyboard::resetAll();
    }

    // A main tab bar whose first tab is a navigation stack with `root`, in a
    // shown window; the second tab is another screen.
    void show(pf::ViewControllerPtr root) {
        nav_ = LDMainScenes::navigationScene(std::move(root));
        tabs_ = std::make_shared<pf::TabBarController>();
        tabs_->setViewControllers({nav_, std::make_shared<pf::ViewController>()});
        LDAppTabBarConfigure::sharedInstance().setMainTabBarController(tabs_);
        window_ = std::make_shared<pf::Window>();
        window_->setRootViewController(tabs_);
        window_->makeKeyAndVisible();
    }
    // Shows a plain screen with the title at the bottom of the stack.
    pf::ViewControllerPtr showUnder(const std::string& title) {
        auto root = std::make_shared<pf::ViewController>();
        root->setTitle(title);
        show(root);
        return root;
    }

    void expectHUD(pf::ProgressHUDState state, const std::string& status) {
        apptest::expectHUD(clock_, state, status);
    }
    void closeHUD() { apptest::closeHUD(clock_); }
    static std::vector<std::string> hudTexts() { return apptest::hudTexts(); }

    static bool hasColor(const LDImage& image, pf::Color color) {
        return apptest::hasColor(image, color);
    }

    // A picture file for the picker.
    std::string pictureFile(const std::string& name, pf::Color color) {
        std::string path = (pf::test::testHome() / name).string();
        pf::Image::filled({40, 40}, color)->writePNG(path);
        return path;
    }
    // A photo of 4 x 3 as a camera takes it: red bands an eighth of its
    // width at both sides, and between them a square, green above and
    // yellow below.
    std::string fourByThreePhotoFile(const std::string& name) {
        pf::Canvas c({400, 300}, 1);
        c.fillRect({0, 0, 400, 300}, pf::Color::red());
        c.fillRect({50, 0, 300, 150}, pf::Color::green());
        c.fillRect({50, 150, 300, 150}, pf::Color::yellow());
        std::string path = (pf::test::testHome() / name).string();
        c.image()->writePNG(path);
        return path;
    }
    // Whether the picture is the square of that photo's middle: square,
    // green above and yellow below right to its edges. The whole photo
    // squashed into it would show the red bands at the edges.
    static ::testing::AssertionResult isTheMiddleSquare(const LDImage& image) {
        if (!image) return ::testing::AssertionFailure() << "no picture";
        const int w = image->widthPixels(), h = image->heightPixels();
        if (w != h) return ::testing::AssertionFailure() << w << " x " << h << " is no square";
        auto near = [&](int x, int y, pf::Color want) {
            pf::Color c = image->pixelAt(x, y);
            auto close = [](double a, double b) { return std::abs(a - b) < 0.15; };
            return close(c.r, want.r) && close(c.g, want.g) && close(c.b, want.b);
        };
        for (int x : {1, w / 2, w - 2}) {
            if (!near(x, h / 4, pf::Color::green()) || !near(x, h * 3 / 4, pf::Color::yellow()))
                return ::testing::AssertionFailure()
                       << "not the middle at x " << x << " of " << w << " x " << h;
        }
        return ::testing::AssertionSuccess();
    }
    // The address of a picture the stand-in server serves, as replies name them.
    std::string pictureAddress(pf::Color color) {
        auto png = pf::Image::filled({40, 40}, color)->encodePNG();
        std::string bytes(png->begin(), png->end());
        return server_->baseUrl() + server_->store().storePicture(bytes, "jpg");
    }

    std::vector<nlohmann::json> analyticsEvents() const {
        std::vector<nlohmann::json> out;
        for (const auto& c : analytics_->calls()) {
            if (c.operation == "event") out.push_back(c.value);
        }
        return out;
    }

    size_t requestCount(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : server_->requests()) n += r.path == path;
        return n;
    }

    pf::VirtualClock clock_;
    std::unique_ptr<sandbox::appserver::AppServer> server_;
    std::shared_ptr<LDRecordingAnalyticsClient> analytics_;
    std::shared_ptr<std::vector<std::shared_ptr<RecordedScreen>>> screens_ =
        std::make_shared<std::vector<std::shared_ptr<RecordedScreen>>>();
    std::shared_ptr<pf::NavigationController> nav_;
    std::shared_ptr<pf::TabBarController> tabs_;
    std::shared_ptr<pf::Window> window_;

  private:
    void writeResources() {
        auto res = pf::test::testHome() / "resources";
        auto images = res / "images";
        std::filesystem::create_directories(images);
        struct Picture {
            const char* file;
            pf::Color color;
        };
        const Picture pictures[] = {
            {"default_headimage.png", kDefaultHeadColor},
            {"account_arrow.png", pf::Color::gray()},
            {"zarv_icon_46.png", pf::Color::green()},
            {"zarv_icon_63.png", pf::Color::lightGray()},
            {"icon_zarv_03.png", pf::Color::orange()},
            {"icon_zarv_05.png", pf::Color::yellow()},
            {"line.png", pf::Color::darkGray()},
            {"treatment_add.png", pf::Color::white(0.8)},
            {"icon_circle.png", pf::Color::blue()},
        };
        for (const Picture& p : pictures) {
            pf::Image::filled({8, 8}, p.color)->writePNG((images / p.file).string());
        }
        pf::Image::filled({8, 8}, kPlaceholderColor)
            ->writeJPEG((images / "headImage.jpg").string(), 1.0);
        ::setenv("PEMO_RESOURCES", res.c_str(), 1);
        pf::Image::clearNamedCache();
    }
};

}  // namespace petstest
