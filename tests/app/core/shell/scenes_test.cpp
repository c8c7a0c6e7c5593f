// The storyboard "Main" as the application fills it, against the scene
// table in the resources.
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "app/comm/ld_call_status_view_controller.h"
#include "app/core/login/ld_login_view_controller.h"
#include "app/core/pets/ld_pet_routes.h"
#include "app/core/shell/ld_tab_bar_controller.h"
#include "app/core/ui/ld_main_scenes.h"
#include "app/pemo/modules.h"
#include "app/practice/doctor/ld_personal_view_controller.h"
#include "app/practice/home/ld_home_view_controller.h"
#include "app/practice/info/ld_journal_view_controller.h"
#include "app/practice/qrcode/ld_qr_code_view_controller.h"
#include "platform/media/bundle_info.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "tests/support/test_support.h"

namespace {

// Assembles the application's modules and checks the storyboard they fill against the JSON scene
// table, in both directions that matter to callers: each listed scene can be made and each listed
// segue exists. It then checks the class of chosen scenes, including those a later module
// replaces. The registry is shared by the process, so the test empties it before and after.
TEST(MainStoryboardTest, EverySceneOfTheTableIsRegisteredAndMakesItsKindOfScreen) {
    pf::Storyboard::resetAll();
    assembleModules();
    std::ifstream in(pf::test::sourceDir() / "resources" / "Main.scenes.json");
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, a missing or malformed file yields a discarded value instead of
    // a throw, and the next check stops the test.
    auto table = nlohmann::json::parse(text.str(), nullptr, false);
    ASSERT_TRUE(table.is_object());
    pf::Storyboard& main = pf::Storyboard::named(table.at("storyboard").get<std::string>());
    // The loop alone would pass on an empty table. The fixed count prevents that and has to change
    // together with the table.
    ASSERT_EQ(table.at("scenes").size(), 19u);
    for (auto& [scene, what] : table.at("scenes").items()) {
        auto vc = main.instantiateViewController(scene);
        ASSERT_TRUE(vc) << scene;
        EXPECT_EQ(vc->storyboardIdentifier(), scene);
    }
    ASSERT_EQ(table.at("segues").size(), 11u);
    for (auto& [segue, what] : table.at("segues").items()) {
        // A segue is looked up together with the scene it starts from, so the right name under the
        // wrong source fails.
        EXPECT_TRUE(main.hasSegue(segue, what.at("from").get<std::string>())) << segue;
    }
    // The practice screens replace the shell's tab stand-ins.
    auto tabRoot = [&](const char* tab) {
        auto nav = std::dynamic_pointer_cast<pf::NavigationController>(
            main.instantiateViewController(tab));
        return nav ? nav->viewControllers().front() : nullptr;
    };
    EXPECT_TRUE(std::dynamic_pointer_cast<LDHomeViewController>(tabRoot(kLDHomeScene)));
    EXPECT_TRUE(std::dynamic_pointer_cast<LDJournalViewController>(tabRoot(kLDDailyScene)));
    EXPECT_TRUE(std::dynamic_pointer_cast<LDPersonalViewController>(tabRoot(kLDPersonScene)));
    // The pet records open the QR code scene.
    auto qr = LDPetRoutes::makeQRCode();
    EXPECT_TRUE(std::dynamic_pointer_cast<LDQRCodeViewController>(qr));
    EXPECT_EQ(qr->storyboardIdentifier(), "LDQRCodeViewController");
    EXPECT_TRUE(std::dynamic_pointer_cast<LDTabBarController>(
        main.instantiateViewController(kLDMainTabBarScene)));
    EXPECT_TRUE(std::dynamic_pointer_cast<LDLoginViewController>(
        main.instantiateViewController(kLDLoginScene)));
    // The call screens that the communication module adds.
    EXPECT_TRUE(std::dynamic_pointer_cast<LDCallStatusViewController>(
        main.instantiateViewController("callStoryboardId")));
    for (const char* tab : {kLDHomeScene, kLDPetScene, kLDDailyScene, kLDPersonScene}) {
        EXPECT_TRUE(std::dynamic_pointer_cast<pf::NavigationController>(
            main.instantiateViewController(tab)))
            << tab;
    }
    // A module registered later replaces a scene.
    main.registerScene(kLDPetScene, [] { return std::make_shared<pf::ViewController>(); });
    EXPECT_FALSE(std::dynamic_pointer_cast<pf::NavigationController>(
        main.instantiateViewController(kLDPetScene)));
    pf::Storyboard::resetAll();
}

TEST(BundleInfoTest, TheInformationListGivesTheVersion) {
    EXPECT_EQ(pf::mainBundleString("CFBundleShortVersionString"), "1.0");
    // An unknown key gives no value at all, not an empty string.
    EXPECT_EQ(pf::mainBundleString("NoSuchKey"), std::nullopt);
}

}  // namespace
