/*
 * Builds the signed-in main screen from a fixed table of tabs, then starts two independent
 * sign-ins. Loading first publishes the controller to LDAppTabBarConfigure and sets the bar
 * appearance, and then makes the scenes. Both sign-ins read the shared account, so it must be
 * filled before this view loads. Neither one waits for the other, and the tabs are in place before
 * either starts.
 */
#include "app/core/shell/ld_tab_bar_controller.h"

#include "app/core/common/ld_app_configure.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/server/ld_client_server.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/core/ui/ld_main_scenes.h"
#include "messaging/kit/entry/qvim.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/remote/comm_cloud.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"

namespace {

struct Tab {
    const char* scene;
    const char* title;
    const char* image;
    const char* selectedImage;
};

// The row order is the tab order. Each scene identifier must have been registered in the
// storyboard "Main", otherwise its tab is left out.
constexpr Tab kTabs[] = {
    {kLDHomeScene, "Pemo", "tab_home", "tab_home_b"},
    {kLDPetScene, "宠物", "tab_patient", "tab_patient_b"},
    {kLDDailyScene, "讯息", "tab_welfare", "tab_welfare_b"},
    {kLDPersonScene, "我", "tab_me", "tab_me_b"},
};

void setBarAppearance() {
    pf::TabBarAppearance& tabs = pf::TabBar::appearance();
    tabs.selectedTitleFont = pf::Font::system(24);
    tabs.selectedTitleColor = pf::Color::rgb255(70, 158, 202);
    tabs.barTintColor = pf::Color::white();
    pf::NavigationBarAppearance& bars = pf::NavigationBar::appearance();
    bars.titleFont = pf::Font::system(18);
    bars.titleColor = pf::Color::white();
}

}  // namespace

void LDTabBarController::viewDidLoad() {
    pf::TabBarController::viewDidLoad();
    // shared_from_this() needs a controller already owned by a shared_ptr, so the view must not
    // load from the constructor. The reference stored here is a strong one and keeps this
    // controller alive until another replaces it.
    LDAppTabBarConfigure::sharedInstance().setMainTabBarController(
        std::static_pointer_cast<pf::TabBarController>(shared_from_this()));
    setBarAppearance();

    std::vector<pf::ViewControllerPtr> tabs;
    pf::Storyboard& main = pf::Storyboard::named(kLDMainStoryboard);
    for (const Tab& t : kTabs) {
        pf::ViewControllerPtr scene = main.instantiateViewController(t.scene);
        // Skipping a scene moves the later tabs up: without the second one, "讯息" sits at index 1
        // instead of 2.
        if (!scene) continue;  // logged by the storyboard
        scene->setTabBarItem(createTabBarWithTitle(t.title, pf::Image::named(t.image),
                                                   pf::Image::named(t.selectedImage)));
        tabs.push_back(std::move(scene));
    }
    setViewControllers(std::move(tabs));

    getImToken();
    loginTindaro();
}

pf::TabBarItem LDTabBarController::createTabBarWithTitle(const std::string& title,
                                                         pf::ImagePtr image,
                                                         pf::ImagePtr selectedImage) {
    // The bar draws tab pictures in their own colours on every system
    // version, so the older form (tag 0, selected picture set afterwards)
    // makes the same item.
    pf::TabBarItem item;
    item.title = title;
    item.image = std::move(image);
    item.selectedImage = std::move(selectedImage);
    item.tag = 0;
    return item;
}

void LDTabBarController::getImToken() {
    // The id is read before the hop to the global queue, because the models belong to the main
    // thread; the block carries only the copied number and not the controller.
    int64_t doctorId = LDAccountModel::sharedInstance().userId;
    pf::DispatchQueue::global().async([doctorId] {
        LDClientServer::sharedInstance().getIMTokenWithDoctorId(
            doctorId, [](std::shared_ptr<LDResultModel> result) {
                // The completion runs on the main queue, so the kit is connected from there. Any
                // result type but 0 ends here with the kit untouched.
                if (!result || result->resultType != 0) return;
                const auto* token = result->dataAs<nlohmann::json>();
                // Only a text is a token; anything else counts as none.
                if (!token || !token->is_string()) return;
                QVIM::sharedQVIM().connectWithToken(
                    token->get<std::string>(), [](const std::string&) {}, [](int) {}, [] {});
            });
    });
}

void LDTabBarController::loginTindaro() {
    pf::CommCloudLoginInfo info;
    info.userName = LDAccountModel::sharedInstance().username.str();
    info.appKey = LDAppKey::sharedInstance().getTindaroAppKey();
    info.appToken = LDAppKey::sharedInstance().getTindaroAppToken();
    info.authType = 1;
    info.mode = 1;
    // The callback captures nothing, so it may run after this controller is gone.
    pf::CommCloudClient::sharedDevice().login(info, [](const pf::CommCloudError& error) {
        pf::logLine(error.code == pf::kCommCloudSucceeded ? "登录成功" : "登录失败");
    });
}
