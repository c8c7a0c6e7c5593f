#pragma once
// Public-service accounts for the screens' tests: an account as the library
// hands it out, a screen shown in a window, and a server of the accounts'
// portraits beside it.
#include <memory>
#include <optional>
#include <string>

#include "messaging/lib/qv_public_service_profile.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "tests/messaging/kit/lists/list_fixture.h"
#include "tests/messaging/kit/portrait_server.h"

namespace kittest {

// The account "宠物医院联盟" of the given id, as the library hands it out.
inline std::shared_ptr<QVPublicServiceProfile> hospital(
    const std::string& id, std::optional<std::string> introduction,
    std::optional<std::string> scope = std::nullopt) {
    auto profile = std::make_shared<QVPublicServiceProfile>();
    profile->name = "宠物医院联盟";
    profile->publicServiceId = id;
    profile->publicServiceType = 8;
    profile->introduction = std::move(introduction);
    profile->scope = std::move(scope);
    return profile;
}

// A screen shown in a navigation controller in the key window.
class ScreenTest : public KitTest {
  protected:
    void TearDown() override {
        window.reset();
        nav.reset();
        KitTest::TearDown();
    }
    void show(std::shared_ptr<pf::ViewController> screen) {
        nav = std::make_shared<pf::NavigationController>(std::move(screen));
        window = std::make_shared<pf::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        pf::drainMainQueue();
    }
    std::shared_ptr<pf::NavigationController> nav;
    std::shared_ptr<pf::Window> window;
};

// The accounts' own portraits, in the list, the search results and the
// profile's header, each through the platform's image cache.
class PortraitScreensTest : public ScreenTest {
  protected:
    PortraitServer pictures;
};

}  // namespace kittest
