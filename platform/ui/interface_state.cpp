/*
 * Resets the shared interface objects one after another, starting with running animations. It
 * touches process-wide state and takes no window or view, so it can be called with nothing on
 * screen.
 */
#include "platform/ui/interface_state.h"

#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"

namespace pf {

void resetInterfaceState() {
    finishAnimations();
    AlertLog::reset();
    ProgressHUD::reset();
    // Hiding comes as its own step because replacing the items does not take down a bar that is
    // already showing.
    MenuController::sharedMenuController().setMenuVisible(false);
    MenuController::sharedMenuController().setMenuItems({});
    Pasteboard::generalPasteboard().setString(std::nullopt);
    if (View* fr = View::currentFirstResponder()) fr->resignFirstResponder();
    View::clearFirstResponder();
    Screen::setBounds(Rect(0, 0, 375, 667));
    NavigationBar::appearance() = NavigationBarAppearance{};
    TabBar::appearance() = TabBarAppearance{};
}

}  // namespace pf
