#pragma once
// A window with a main tab bar whose first tab is a navigation stack, the
// REST stand-in that places the callback calls, the communications-cloud
// stand-in, and an address book the tests fill.
#include <gtest/gtest.h>

#include <memory>

#include "app/comm/ld_comm_routes.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "platform/device/address_book.h"
#include "platform/foundation/dispatch.h"
#include "platform/remote/comm_cloud.h"
#include "platform/ui/alert.h"
#include "platform/ui/interface_state.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"
#include "restclient/mxp_rest_sdk.h"
#include "restclient/mxp_rest_services.h"
#include "sandbox/commcloud/commcloud.h"
#include "sandbox/commrest/commrest.h"
#include "tests/support/test_support.h"

namespace commtest {

inline constexpr const char* kDoctorMobile = "13800001111";

class CommTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The phone's screen, whatever size the test before left.
        pf::Screen::setBounds({0, 0, 375, 667});
        pf::resetInterfaceState();
        pf::Storyboard::resetAll();
        pf::AddressBook::reset();
        ASSERT_TRUE(rest_.start());
        MXPRestServices::setOverrides(nlohmann::json{{"commrest", rest_.address()}});
        pf::CommCloudClient::sharedDevice().reset();
        ASSERT_TRUE(cloud_.start());
        pf::CommCloudClient::sharedDevice().setServiceAddress(cloud_.hostPort());
        LDAccountModel::sharedInstance().reset();
        LDAccountModel::sharedInstance().mobile = kDoctorMobile;
        LDCommRoutes::install();

        home_ = std::make_shared<pf::NavigationController>(std::make_shared<pf::ViewController>());
        tabs_ = std::make_shared<pf::TabBarController>();
        tabs_->setViewControllers({home_});
        LDAppTabBarConfigure::sharedInstance().setMainTabBarController(tabs_);
        window_ = std::make_shared<pf::Window>();
        window_->setRootViewController(tabs_);
        window_->makeKeyAndVisible();
    }

    void TearDown() override {
        while (pf::drainMainQueue() > 0) {
        }
        window_.reset();
        LDAppTabBarConfigure::sharedInstance().setMainTabBarController(nullptr);
        tabs_.reset();
        home_.reset();
        pf::CommCloudClient::sharedDevice().reset();
        pf::CommCloudClient::sharedDevice().setServiceAddress(std::nullopt);
        cloud_.stop();
        rest_.stop();
        MXPRestServices::setOverrides(std::nullopt);
        pf::test::settleBackgroundWork();
        LDAccountModel::sharedInstance().reset();
        pf::AddressBook::reset();
        pf::resetInterfaceState();
        pf::Storyboard::resetAll();
    }

    // Signs the shared communications-cloud client in to the stand-in and
    // waits for the client's own answer: the stand-in counts the sign-in as
    // soon as it has sent the answer, before the client has read it, and the
    // client sends nothing (a release, say) until it has.
    void signInToCloud() {
        auto code = std::make_shared<int>(0);
        pf::CommCloudClient::sharedDevice().login(
            {"13800001111", std::string(32, 'a'), std::string(32, 'b'), 1, 1},
            [code](const pf::CommCloudError& e) {
                pf::DispatchQueue::main().async([code, answer = e.code] { *code = answer; });
            });
        ASSERT_TRUE(pf::test::pumpUntil([&] { return *code != 0; }, std::chrono::seconds(10),
                                        "the sign-in answer"));
        ASSERT_EQ(*code, pf::kCommCloudSucceeded);
        ASSERT_TRUE(cloud_.waitForSignedIn(1));
    }

    // The screen on top of the stack, held: a test that keeps it to compare
    // with a later one keeps it alive, so no new screen can take its place.
    template <class T>
    std::shared_ptr<T> top() const {
        const auto& stack = home_->viewControllers();
        return stack.empty() ? nullptr : std::dynamic_pointer_cast<T>(stack.back());
    }

    sandbox::commrest::CommRest rest_;
    sandbox::commcloud::CommCloud cloud_;
    std::shared_ptr<pf::NavigationController> home_;
    std::shared_ptr<pf::TabBarController> tabs_;
    std::shared_ptr<pf::Window> window_;
};

}  // namespace commtest
