#pragma once
// Acting as the person: touches, typing and answers as a real person gives
// them, on the main thread (calls from another thread wait for the main
// thread to run them). Each action lays the window out first and checks
// that the person can reach the target: shown, taking touches, not covered
// by another view, an alert or the progress indicator. When the person
// could not do it, the action throws ActError saying why. Views outside
// any window can be acted on as well (no covering is checked then). While
// the edit menu shows, a touch anywhere else in its window closes it; a
// tap does nothing more there, a long press and a drag go on as usual.
#include <cstddef>
#include <stdexcept>
#include <string>

#include "platform/media/geometry.h"
#include "platform/ui/table_view.h"

namespace pf {

enum class ArrowKey;
class BarButtonItem;
class NavigationController;
class ScrollView;
class Switch;
class TabBarController;
class TextField;
class TextView;
class View;
class Window;

class ActError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace act {

// A tap at the view's centre (or at `p`, in the view's coordinates). The
// touch goes to the deepest view there: the first of it and its ancestors
// with a tap recogniser, a control, a table row or a text input answers.
// False when nothing answered.
bool tap(View& view);
bool tap(View& view, Point p);
// A press held past the long-press time, then released (at `p`, in the
// view's coordinates, when given).
bool longPress(View& view);
bool longPress(View& view, Point p);
// A tap on the visible button with that title, or on the visible view that
// shows that text, inside `root`.
bool tapButton(View& root, const std::string& title);
bool tapText(View& root, const std::string& text);
// Scrolls the row into view, then taps it.
void tapRow(TableView& table, IndexPath row);
void tapBarButton(BarButtonItem& item);
void tapTab(TabBarController& tabs, size_t index);
// Swipes the row and presses the delete button it reveals; answers the
// button's title.
std::string swipeToDelete(TableView& table, IndexPath row);
// Taps the field (when it has no focus) and types the text character by
// character; characters the field refuses are not entered.
void type(TextField& field, const std::string& text);
void type(TextView& view, const std::string& text);
// Deletes the field's whole text with the delete key.
void clearText(TextField& field);
void pressReturn(TextField& field);
void pressReturn(TextView& view);
// Taps outside the text inputs: the focus and the keyboard go away.
void dismissKeyboard();
void toggle(Switch& sw);
// Presses a button of the alert on top.
void pressAlertButton(const std::string& title);
// The back button (or the screen's own left bar button) of the navigation
// bar; without an argument, of the navigation controller on screen.
void goBack(NavigationController& nav);
void goBack();
// Drags the content by (dx, dy) points and lets go.
void drag(ScrollView& view, double dx, double dy);
// A finger put down at `from` and lifted at `to` (the view's coordinates):
// a leftward swipe on a row that can be deleted reveals its delete button;
// otherwise the nearest scroll view under the finger follows it. False when
// nothing there moved.
bool swipe(View& view, Point from, Point to);

// The keyboard, on whatever text input has the focus: characters, the
// delete key (one character back) and the return key. False when no text
// input has the focus.
bool typeIntoFocus(const std::string& text);
// The same text entered as one insertion, as a paste or a keyboard's composed
// text arrives: the input lays itself out once, not once a character.
bool pasteIntoFocus(const std::string& text);
bool pressDeleteKey();
bool pressReturnKey();
// An arrow key: turns the frontmost control on screen that takes the arrow
// keys (a date picker). False when none took it.
bool pressArrowKey(ArrowKey key);

// The navigation controller whose screen the person sees in the window.
NavigationController* visibleNavigationController(Window* window = nullptr);

}  // namespace act
}  // namespace pf
