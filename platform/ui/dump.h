#pragma once
// Reading the screen as text, and finding what it shows.
#include <functional>
#include <string>
#include <vector>

namespace pf {

class Button;
class Label;
class View;
class Window;

// One line per visible view, indented two spaces per level: its kind, its
// frame in its superview (x,y width x height) and, quoted, the text it
// shows. Lays the tree out first. Example:
//   Window (0,0 375x667)
//     Label (15,30 200x20) "宠物"
std::string dumpViewTree(View& root);
// The window's tree (the key window when none is given), then the alerts
// that show and the progress indicator's state.
std::string dumpScreen(Window* window = nullptr);

// Visible views in the tree (depth first) that satisfy `pred`.
std::vector<View*> findViews(View& root, const std::function<bool(View&)>& pred);
// The first visible label whose text is exactly `text`.
Label* findLabel(View& root, const std::string& text);
// The first visible button whose current title is exactly `title`.
Button* findButton(View& root, const std::string& title);
// The first visible view whose dump text is exactly `text`.
View* findViewWithText(View& root, const std::string& text);
// True when some visible view's dump text contains `text`.
bool showsText(View& root, const std::string& text);

}  // namespace pf
