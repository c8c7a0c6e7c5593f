/*
 * Fills the main storyboard with the app's practice screens: factories under scene names, three
 * tabs that wrap a root scene in a navigation stack, and the push segues between them. Plain
 * screens go through a template, while the schedule list and the personal page have factories of
 * their own that add a bar button. Nothing is created during registration; the factories run when
 * a scene is asked for.
 */
#include "app/practice/home/ld_practice_scenes.h"

#include "app/core/ui/ld_main_scenes.h"
#include "app/practice/doctor/ld_personal_view_controller.h"
#include "app/practice/home/ld_home_view_controller.h"
#include "app/practice/info/ld_journal_view_controller.h"
#include "app/practice/info/ld_news_view_controller.h"
#include "app/practice/report/ld_report_view_controllers.h"
#include "app/practice/schedule/ld_editor_schedule_view_controller.h"
#include "app/practice/schedule/ld_schedule_list_view_controller.h"
#include "app/practice/settings/ld_personal_setting_view_controller.h"

namespace {

template <class Screen>
void scene(pf::Storyboard& main, const char* identifier) {
    // Each call of the factory makes a new screen, so no state carries over between two openings
    // of a scene.
    main.registerScene(identifier, [] { return std::make_shared<Screen>(); });
}

// A tab: a navigation stack whose root is the storyboard's scene, so that
// the root's segues are found.
void tabScene(pf::Storyboard& main, const char* tab, const char* root) {
    // The factory keeps a plain pointer, so the storyboard must stay at the same address for as
    // long as the tab can be opened. The root's name is copied into a string and does not depend
    // on the caller's pointer.
    pf::Storyboard* board = &main;
    std::string rootScene = root;
    main.registerScene(tab, [board, rootScene] {
        return LDMainScenes::navigationScene(board->instantiateViewController(rootScene));
    });
}

// The scene's add button.
pf::ViewControllerPtr makeScheduleList() {
    auto screen = std::make_shared<LDScheduleListViewController>();
    // The screen owns its navigation item and, through it, this handler; a strong capture would
    // keep the screen alive for good.
    std::weak_ptr<LDScheduleListViewController> weak = screen;
    screen->navigationItem().setRightBarButtonItem(
        pf::BarButtonItem::withTitle("+", pf::BarButtonStyle::Plain, [weak] {
            if (auto s = weak.lock()) s->addItemClick();
        }));
    return screen;
}

// The scene binds a bar button to the report.
pf::ViewControllerPtr makePersonal() {
    auto screen = std::make_shared<LDPersonalViewController>();
    std::weak_ptr<LDPersonalViewController> weak = screen;
    // This button is the way into feportFormClick, which no row of the personal page calls.
    screen->navigationItem().setRightBarButtonItem(
        pf::BarButtonItem::withTitle("报表", pf::BarButtonStyle::Plain, [weak] {
            if (auto s = weak.lock()) s->feportFormClick();
        }));
    return screen;
}

}  // namespace

void LDPracticeScenes::registerScenes(pf::Storyboard& main, pf::Storyboard::SceneFactory dialpad) {
    scene<LDHomeViewController>(main, kLDHomeRootScene);
    scene<LDJournalViewController>(main, kLDJournalRootScene);
    main.registerScene(kLDPersonalRootScene, makePersonal);
    main.registerScene(kLDScheduleListScene, makeScheduleList);
    scene<LDEditorScheduleViewController>(main, kLDEditorScheduleScene);
    scene<LDMyHomeViewController>(main, kLDMyHomeScene);
    scene<LDJournalDetailDetailViewController>(main, kLDJournalDetailScene);
    scene<LDNewsViewController>(main, kLDNewsScene);
    scene<LDNewsDetailViewController>(main, kLDNewsDetailScene);
    scene<LDPersonalSettingViewController>(main, kLDPersonalSettingScene);

    // The root scene is looked up when the tab is opened, not here, so its name has to be
    // registered by then.
    tabScene(main, kLDHomeScene, kLDHomeRootScene);
    tabScene(main, kLDDailyScene, kLDJournalRootScene);
    tabScene(main, kLDPersonScene, kLDPersonalRootScene);

    // The last argument names the scene the segue starts from. It is the root page, which performs
    // the segue, and not the navigation scene around it.
    main.registerSegue("navToScheduleList", kLDScheduleListScene, pf::SegueKind::Push,
                       kLDHomeRootScene);
    main.registerSegue("navToMyHomeView", kLDMyHomeScene, pf::SegueKind::Push, kLDHomeRootScene);
    // An empty factory leaves the segue out. Otherwise the segue receives the factory itself
    // instead of a scene name, and dialpad is moved from and must not be used afterwards.
    if (dialpad) {
        main.registerSegue("navToCallView", std::move(dialpad), pf::SegueKind::Push,
                           kLDHomeRootScene);
    }
    main.registerSegue(LDScheduleListViewController::kEditorSegue, kLDEditorScheduleScene,
                       pf::SegueKind::Push, kLDScheduleListScene);
    main.registerSegue(LDJournalViewController::kDetailSegue, kLDJournalDetailScene,
                       pf::SegueKind::Push, kLDJournalRootScene);
    main.registerSegue(LDNewsViewController::kDetailSegue, kLDNewsDetailScene, pf::SegueKind::Push,
                       kLDNewsScene);
    // The name comes from the page's own constant, so the page and its registration cannot drift
    // apart.
    main.registerSegue(LDPersonalViewController::kPersonalSettingSegue, kLDPersonalSettingScene,
                       pf::SegueKind::Push, kLDPersonalRootScene);
}
