#pragma once
// Internal: keyboard and text change announcements of the text inputs.
#include "platform/media/color.h"
#include "platform/media/geometry.h"

namespace pf {
class View;
namespace detail {
// Shows or hides the keyboard after the focus moved.
void keyboardFocusChanged();
// Announces the keyboard's new state (through the notification centre).
void postKeyboardChange(bool visible, Rect frame);
// The caret's colour in a text input: its tint, blue without one.
Color caretColor(const View& input);
// Announces a text change typed into a field or text view.
void postTextChange(View& input);
}  // namespace detail
}  // namespace pf
