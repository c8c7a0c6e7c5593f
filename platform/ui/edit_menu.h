#pragma once
// The shared edit menu (the row of "Copy", "Delete", ... buttons that a long
// press raises over a piece of content) and the general pasteboard. The
// menu shows as a small dark bar in the key window, above the rectangle it
// points at (below it when there is no room above); choosing an item hides
// the menu first and then runs the item's action. Main thread only.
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
    // `rect` in `view`'s coordinates; the view is not kept.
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

  private:
    std::vector<MenuItem> items_;
    Rect target_;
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
