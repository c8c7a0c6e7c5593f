#pragma once
// The shared edit menu (the row of "Copy", "Delete", ... buttons that a long
// press raises over a piece of content) and the general pasteboard. The
// menu shows as a small dark bar of its items' size in the key window,
// above the rectangle it points at (below it when there is no room above);
// choosing an item hides the menu first and then runs the item's action.
// The menu also goes when the person touches anywhere outside it (that
// touch does nothing else), when what it points at scrolls or its screen
// goes away, and when the application leaves the front. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/geometry.h"
#include "platform/ui/control.h"
#include "platform/ui/view.h"

namespace pf {

struct MenuItem {
    std::string title;
    std::function<void()> action;
};

class MenuController {
  public:
    static MenuController& sharedMenuController();

    void setMenuItems(std::vector<MenuItem> items) { items_ = std::move(items); }
    const std::vector<MenuItem>& menuItems() const { return items_; }
    // `rect` in `view`'s coordinates. The view is watched, not kept: the
    // menu goes when it scrolls or its screen disappears.
    void setTargetRect(Rect rect, View* view);
    // The target rectangle in window coordinates, as last set.
    Rect targetRect() const { return target_; }
    void setMenuVisible(bool visible, bool animated = false);
    bool isMenuVisible() const { return bar_ != nullptr; }
    // The bar on screen while the menu shows.
    std::shared_ptr<View> menuView() const { return bar_; }
    // Chooses the item with that title, as the person's tap does; false
    // when the menu is not shown or has no such item.
    bool performItem(const std::string& title);

    // A touch that lands on `hit`: while the menu shows and `hit` is
    // another view of its window, the menu goes and answers true; the touch
    // must then not also act as a tap on `hit`.
    bool dismissForTouch(const View* hit);
    // Told by the platform: `scrollView` moved its content; `screenView`
    // (a screen's root view) is going away.
    void contentDidScroll(const View& scrollView);
    void screenWillGo(const View& screenView);

  private:
    MenuController();
    // Whether `a` and the watched view lie in one line of descent.
    bool relatesToTarget(const View& a) const;

    std::vector<MenuItem> items_;
    Rect target_;
    std::weak_ptr<View> targetView_;
    bool hasTargetView_ = false;
    std::shared_ptr<View> bar_;
};

// Text copied by the person; process-wide.
class Pasteboard {
  public:
    static Pasteboard& generalPasteboard();
    std::optional<std::string> string() const { return string_; }
    void setString(std::optional<std::string> s) { string_ = std::move(s); }

  private:
    std::optional<std::string> string_;
};

}  // namespace pf
