#pragma once
// Internal: keyboard and text change announcements of the text inputs, and
// the keyboard view they show.
#include "platform/media/color.h"
#include "platform/media/geometry.h"

namespace pf {
class View;
namespace detail {
// Shows or hides the keyboard after the focus moved.
void keyboardFocusChanged();
// Puts the keyboard view on screen for `focused` (a text input), or takes it
// away when `focused` is none. The keyboard (keyboard.cpp) sits above the
// text inputs it types into; they reach it through this header only.
void updateKeyboardView(View* focused);
// Enables or disables the keyboard's return key after the text of `input`
// changed, when it has the focus.
void updateReturnKey(View& input);
// Announces the keyboard's new state (through the notification centre).
void postKeyboardChange(bool visible, Rect frame);
// The caret's colour in a text input: its tint, blue without one.
Color caretColor(const View& input);
// Announces a text change typed into a field or text view.
void postTextChange(View& input);
}  // namespace detail
}  // namespace pf
