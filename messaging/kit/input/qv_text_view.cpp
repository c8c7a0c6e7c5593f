/*
 * Decides which edit actions the text view offers, refusing all of them while disableActionMenu is
 * set and clearing that flag whenever the view takes the focus.
 */
#include "messaging/kit/input/qv_text_view.h"

#include "platform/ui/edit_menu.h"

bool QVTextView::canPerformAction(const std::string& action) const {
    if (disableActionMenu) return false;
    pf::MenuController::sharedMenuController().setMenuItems({});
    bool hasText = !text().empty();
    bool hasSelection = selectedRange().length > 0;
    if (action == "cut" || action == "copy") return hasSelection && isEditable();
    if (action == "paste")
        return isEditable() && pf::Pasteboard::generalPasteboard().string().has_value();
    if (action == "select" || action == "selectAll") return hasText;
    return false;
}

bool QVTextView::becomeFirstResponder() {
    // Cleared before the base call, so actions asked about during the focus change already get
    // their normal answer.
    disableActionMenu = false;
    return pf::TextView::becomeFirstResponder();
}
