#pragma once
// A pop-up menu: a small panel with an arrow that points at a rectangle of a
// view (usually the button that opened it), one row per entry, each a
// picture and a title. Choosing an entry closes the menu, then runs the
// entry's action; a tap beside the panel closes it without a choice. One menu
// shows at a time; the tint colour is shared by every later menu.
//
//   pf::PopupMenu::setTintColor(barColour);
//   pf::PopupMenu::showMenuInView(*view(), button->frame(),
//       {{"新建日程", pf::Image::named("schedule_20"), pf::TextAlignment::Left,
//         [weak] { if (auto s = weak.lock()) s->newEntry(); }}});
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/text.h"
#include "platform/ui/control.h"

namespace pf {

class ImageView;
class Label;

struct PopupMenuItem {
    std::string title;
    ImagePtr image = nullptr;
    TextAlignment alignment = TextAlignment::Center;
    std::function<void()> action = nullptr;
};

// One entry as the person sees it: its picture, then its title.
class PopupMenuItemView : public Control {
  public:
    explicit PopupMenuItemView(const PopupMenuItem& item);
    ImageView& imageView() { return *imageView_; }
    Label& titleLabel() { return *titleLabel_; }
    void layoutSubviews() override;
    std::string dumpText() const override;

  private:
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<Label> titleLabel_;
};

class PopupMenu : public View {
  public:
    static constexpr double kArrowSize = 10;
    static constexpr double kRowHeight = 44;
    static constexpr double kMargin = 8;

    // Covers `view` and shows a new menu whose arrow points at `fromRect`
    // (in `view`'s coordinates): below the rectangle when the panel fits
    // there, else above it. A menu that shows already closes first.
    static std::shared_ptr<PopupMenu> showMenuInView(View& view, Rect fromRect,
                                                     std::vector<PopupMenuItem> items);
    // Closes the menu that shows, without a choice.
    static void dismissMenu();
    // The menu that shows, if any.
    static std::shared_ptr<PopupMenu> shownMenu();
    // The panel's colour (a dark grey when none is set).
    static std::optional<Color> tintColor();
    static void setTintColor(std::optional<Color> c);

    explicit PopupMenu(std::vector<PopupMenuItem> items);

    const std::vector<PopupMenuItem>& items() const { return items_; }
    const std::vector<std::shared_ptr<PopupMenuItemView>>& itemViews() const { return itemViews_; }
    View& panel() { return *panel_; }
    Rect fromRect() const { return fromRect_; }
    // True when the panel hangs below the rectangle (the arrow points up).
    bool pointsUp() const { return pointsUp_; }
    bool isShown() const { return superview() != nullptr; }

    void layoutSubviews() override;
    void draw(Canvas& canvas) const override;

  private:
    void choose(size_t index);
    void close();
    Size panelSize() const;

    std::vector<PopupMenuItem> items_;
    std::shared_ptr<View> panel_;
    std::vector<std::shared_ptr<PopupMenuItemView>> itemViews_;
    Rect fromRect_;
    bool pointsUp_ = true;
    Point arrowTip_;
};

}  // namespace pf
