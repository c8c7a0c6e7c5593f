#pragma once
// The application as the pemo program assembles it, against stand-ins of the
// application server and the communications cloud started in-process on
// loopback for each test, and the messaging cloud started once for the
// program (the messaging engine is one per process, with one home of its
// own). Pictures come from the repository's resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/core/common/ld_analytics.h"
#include "app/core/common/ld_app_configure.h"
#include "app/core/common/ld_common.h"
#include "app/core/common/ld_services.h"
#include "app/core/common/ld_tally_helper.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/shell/ld_tab_bar_controller.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/pemo/app_delegate.h"
#include "app/pemo/modules.h"
#include "messaging/core/net/navigation.h"
#include "messaging/kit/entry/qvim.h"
#include "platform/device/notification_registration.h"
#include "platform/device/shortcuts.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/remote/comm_cloud.h"
#include "platform/ui/interface_state.h"
#include "platform/ui/storyboard.h"
#include "restclient/mxp_rest_sdk.h"
#include "sandbox/appserver/appserver.h"
#include "sandbox/commcloud/commcloud.h"
#include "sandbox/common/tokens.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "tests/support/test_support.h"

namespace shelltest {

inline constexpr const char* kMobile = sandbox::appserver::kDemoMobile;
inline constexpr const char* kPassword = sandbox::appserver::kDemoPassword;
inline constexpr int64_t kDoctorId = sandbox::appserver::kDemoDoctorId;
inline const std::string kDoctorToken = "imtoken-doctor-" + std::to_string(kDoctorId);

// The messaging cloud of the program: it accepts the tokens the application
// server stand-ins hand out.
struct Messaging {
    sandbox::msgcloud::MsgCloud cloud;
    std::filesystem::path engineHome;
    bool started = false;
};

inline Messaging& messaging() {
    static Messaging* m = [] {
        auto* made = new Messaging;
        made->cloud.SetTokenRegistry(&sandbox::msgcloud::TokenRegistry::Shared());
        made->engineHome = pf::test::makeProgramFolder("pemo-shell");
        made->started = !made->engineHome.empty() && made->cloud.Start();
        // The engine keeps the folders it starts with: start it once in a
        // home of its own, so that the tests' homes can come and go.
        const std::filesystem::path testHome = pf::test::testHome();
        pf::test::useHome(made->engineHome);
        QVIMClient::sharedQVIMClient().init(std::string(kLDMessagingAppKey));
        pf::test::useHome(testHome);
        return made;
    }();
    return *m;
}

// What the kit's connection-status delegate heard.
class KitStatus : public QVIMConnectionStatusDelegate {
  public:
    void onQVIMConnectionStatusChanged(int32_t status) override {
        std::lock_guard g(mu);
        heard.push_back(status);
    }
    size_t count(int32_t status) const {
        std::lock_guard g(mu);
        return static_cast<size_t>(std::count(heard.begin(), heard.end(), status));
    }
    std::string heardText() const {
        std::lock_guard g(mu);
        std::string out;
        for (int32_t s : heard) out += (out.empty() ? "" : " ") + std::to_string(s);
        return out.empty() ? "nothing" : out;
    }
    mutable std::mutex mu;
    std::vector<int32_t> heard;
};

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pf::resetInterfaceState();
        pf::Storyboard::resetAll();
        assembleModules();
        LDAccountModel::sharedInstance().reset();
        LDCommon::setSystemVersion("9.0");
        ASSERT_TRUE(messaging().started);
        ASSERT_TRUE(SetNaviAddress(messaging().cloud.naviUrl()));
        QVIM::sharedQVIM().setConnectionStatusDelegate(kitStatus_);
        connectsBefore_ = allDoctorConnects();
        pf::HomeScreenShortcuts::reset();
        pf::NotificationRegistration::reset();
        pf::CommCloudClient::sharedDevice().reset();
        LDAppTabBarConfigure::sharedInstance().setMainTabBarController(nullptr);
        LDAnalyticsClient::setShared(nullptr);
        LDCrashReportClient::setShared(nullptr);
        // As the program does before its first screen: screens report pages.
        LDTallyHelper::installScreenHook();
        pf::setLogSink([log = log_](const std::string& line) {
            std::lock_guard g(log->mu);
            log->lines.push_back(line);
        });
        // Each launch starts the kit anew: it takes the library's reports again.
        QVIMClient::sharedQVIMClient().setReceiveMessageDelegate(nullptr, {});

        server_ = std::make_unique<sandbox::appserver::AppServer>(pf::test::testHome() / "sandbox");
        ASSERT_TRUE(server_->start());
        LDServices::setOverrides(nlohmann::json{{"appserver", server_->baseUrl()}});
        ASSERT_TRUE(cloud_.start());
        pf::CommCloudClient::sharedDevice().setServiceAddress(cloud_.hostPort());
    }

    void TearDown() override {
        pf::HomeScreenShortcuts::reset();
        while (pf::drainMainQueue() > 0) {
        }
        // The next test signs the doctor in anew.
        QVIM::sharedQVIM().logout();
        QVIM::sharedQVIM().setConnectionStatusDelegate({});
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
        pf::test::settleBackgroundWork();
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
    LDTabBarController* tabs() const { return dynamic_cast<LDTabBarController*>(root()); }

    // Waits until the main tab bar's two sign-ins ended: the kit connected
    // (`connects` tab bars handed it the token; every one after the first is
    // refused at once as the token already in use) and the communications
    // cloud answered.
    void waitForSignIns(size_t connects = 1, size_t cloudAnswers = 1) {
        // Each connect reports "connecting" (10); the first also twice more.
        ASSERT_TRUE(pf::test::pumpUntil(
            [&] {
                return kitStatus_->count(10) >= connects + 1 && kitStatus_->count(0) >= 1 &&
                       QVIM::sharedQVIM().imClient()->getConnectionStatus() == 0;
            },
            std::chrono::seconds(10), "the doctor's connection to the messaging cloud"))
            << "the kit heard " << kitStatus_->heardText() << "; the client is at "
            << QVIM::sharedQVIM().imClient()->getConnectionStatus() << "; the log:\n"
            << logText();
        ASSERT_TRUE(pf::test::pumpUntil(
            [&] { return loggedCount("登录成功") + loggedCount("登录失败") >= cloudAnswers; },
            std::chrono::seconds(10), "the communications-cloud answer"));
    }

    // CONNECTs of the doctor that the messaging cloud accepted in this test.
    size_t doctorConnects() const { return allDoctorConnects() - connectsBefore_; }
    static size_t allDoctorConnects() {
        size_t n = 0;
        for (const auto& p : messaging().cloud.received()) {
            n += p.type == 1 && p.userId == std::to_string(kDoctorId) && p.password == kDoctorToken;
        }
        return n;
    }

    std::string logText() const {
        std::lock_guard g(log_->mu);
        std::string out;
        for (const auto& line : log_->lines) out += line + "\n";
        return out;
    }

    size_t loggedCount(const std::string& line) const {
        std::lock_guard g(log_->mu);
        return static_cast<size_t>(std::count(log_->lines.begin(), log_->lines.end(), line));
    }

    struct Log {
        std::mutex mu;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
    std::shared_ptr<KitStatus> kitStatus_ = std::make_shared<KitStatus>();
    size_t connectsBefore_ = 0;
    std::unique_ptr<sandbox::appserver::AppServer> server_;
    sandbox::commcloud::CommCloud cloud_;
    std::shared_ptr<AppDelegate> app_;
};

}  // namespace shelltest
