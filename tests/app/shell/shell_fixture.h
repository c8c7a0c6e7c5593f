/*
 * Puts process-wide state at a known start before a test and back again after it, because
 * singletons such as the account model and the messaging kit outlive a test. SetUp clears them,
 * starts the two servers and then points the application at their addresses; TearDown undoes this
 * in an order that lets queued work run while its objects still exist. A test stores an account if
 * it wants one, calls launch() and examines the window through root() and tabs(). Log lines
 * gathered on the side tell it when background sign-ins have ended.
 */
#pragma once
// The application as the pemo program assembles it, against stand-ins of the
// application server and the communications cloud started in-process on
// loopback for each test. Pictures come from the repository's resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/core/common/ld_analytics.h"
#include "app/core/common/ld_app_configure.h"
#include "app/core/common/ld_common.h"
#include "app/core/common/ld_services.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/shell/ld_app_tab_bar_configure.h"
#include "app/core/shell/ld_tab_bar_controller.h"
#include "app/pemo/app_delegate.h"
#include "app/pemo/modules.h"
#include "messaging/kit/qvim.h"
#include "platform/device/comm_cloud.h"
#include "platform/device/notification_registration.h"
#include "platform/device/shortcuts.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/interface_state.h"
#include "platform/ui/storyboard.h"
#include "restclient/mxp_rest_sdk.h"
#include "sandbox/appserver/appserver.h"
#include "sandbox/commcloud/commcloud.h"
#include "tests/support/test_support.h"

namespace shelltest {

inline constexpr const char* kMobile = sandbox::appserver::kDemoMobile;
inline constexpr const char* kPassword = sandbox::appserver::kDemoPassword;
inline constexpr int64_t kDoctorId = sandbox::appserver::kDemoDoctorId;
inline const std::string kDoctorToken = "imtoken-doctor-" + std::to_string(kDoctorId);

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pf::resetInterfaceState();
        pf::Storyboard::resetAll();
        assembleModules();
        LDAccountModel::sharedInstance().reset();
        LDCommon::setSystemVersion("9.0");
        QVIM::sharedQVIM().reset();
        pf::HomeScreenShortcuts::reset();
        pf::NotificationRegistration::reset();
        pf::CommCloudClient::sharedDevice().reset();
        LDAppTabBarConfigure::sharedInstance().setMainTabBarController(nullptr);
        LDAnalyticsClient::setShared(nullptr);
        LDCrashReportClient::setShared(nullptr);
        // The sink holds its own share of the log, so a line written late still has somewhere to
        // go even after the fixture is gone.
        pf::setLogSink([log = log_](const std::string& line) {
            std::lock_guard g(log->mu);
            log->lines.push_back(line);
        });

        server_ = std::make_unique<sandbox::appserver::AppServer>(pf::test::testHome() / "sandbox");
        ASSERT_TRUE(server_->start());
        // The address is handed over only once the server has started, since it has to name the
        // place the server listens at.
        LDServices::setOverrides(nlohmann::json{{"appserver", server_->baseUrl()}});
        ASSERT_TRUE(cloud_.start());
        pf::CommCloudClient::sharedDevice().setServiceAddress(cloud_.hostPort());
    }

    void TearDown() override {
        pf::HomeScreenShortcuts::reset();
        // One pass may queue further work, so passes repeat until one runs nothing; this happens
        // while the delegate and both servers still exist.
        while (pf::drainMainQueue() > 0) {
        }
        app_.reset();
        pf::CommCloudClient::sharedDevice().reset();
        pf::CommCloudClient::sharedDevice().setServiceAddress(std::nullopt);
        LDAppTabBarConfigure::sharedInstance().setMainTabBarController(nullptr);
        if (server_) server_->stop();
        cloud_.stop();
        LDServices::setOverrides(std::nullopt);
        LDAnalyticsClient::setShared(nullptr);
        LDCrashReportClient::setShared(nullptr);
        pf::setLogSink(nullptr);
        // The resets above may have queued work of their own; it runs here, after the log sink is
        // taken out and before the interface state is cleared.
        while (pf::drainMainQueue() > 0) {
        }
        pf::resetInterfaceState();
        pf::Storyboard::resetAll();
    }

    // Launches a new application delegate; answers what the launch returned.
    bool launch(std::optional<pf::LaunchOptions> options = std::nullopt) {
        app_ = std::make_shared<AppDelegate>();
        return app_->application(pf::Application::shared(), options);
    }

    // Stores the demo doctor under "UserAccount" as a sign-in would.
    static void storeDemoAccount() {
        // A separate model object is filled, so the shared instance stays as SetUp left it and
        // only the stored data carries the account. Call this before launch() if the launch is to
        // find it.
        LDAccountModel account;
        account.userId = kDoctorId;
        account.username = kMobile;
        account.mobile = kMobile;
        account.hospital = "宠爱动物医院";
        account.token = "server-token";
        pf::UserDefaults::standard().setData(kLDUserAccountKey, account.archivedData());
    }

    pf::ViewController* root() const {
        return app_ && app_->window ? app_->window->rootViewController().get() : nullptr;
    }
    // Null both before a launch and when the root is another kind of screen, so a test checks it
    // before use.
    LDTabBarController* tabs() const { return dynamic_cast<LDTabBarController*>(root()); }

    // Waits until the main tab bar's two sign-ins ended: the token reached
    // the kit and the communications cloud answered.
    void waitForSignIns(size_t tokens = 1, size_t cloudAnswers = 1) {
        // Both counts run from SetUp, so a test that launches twice passes 2 to wait for the
        // second round.
        ASSERT_TRUE(
            pf::test::pumpUntil([&] { return QVIM::sharedQVIM().connectTokens().size() >= tokens; },
                                std::chrono::seconds(10), "the messaging token reaching the kit"));
        ASSERT_TRUE(pf::test::pumpUntil(
            [&] { return loggedCount("登录成功") + loggedCount("登录失败") >= cloudAnswers; },
            std::chrono::seconds(10), "the communications-cloud answer"));
    }

    size_t loggedCount(const std::string& line) const {
        std::lock_guard g(log_->mu);
        return static_cast<size_t>(std::count(log_->lines.begin(), log_->lines.end(), line));
    }

    struct Log {
        std::mutex mu;
        std::vector<std::string> lines;
    };
    // Members are destroyed in reverse order, so a delegate still held goes before the servers.
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
    std::unique_ptr<sandbox::appserver::AppServer> server_;
    sandbox::commcloud::CommCloud cloud_;
    std::shared_ptr<AppDelegate> app_;
};

}  // namespace shelltest
