#pragma once
// A grid menu: a few choices, each a picture over a title, laid out in a
// square grid on a panel over a dimmed screen. Choosing an item closes the
// menu and tells the delegate which; a tap beside the panel closes it with
// no choice.
//
//   auto menu = std::make_shared<pf::GridMenu>(std::vector<pf::GridMenuItem>{
//       {pf::Image::named("icon_a"), "男"}, {pf::Image::named("icon_b"), "女"}});
//   menu->setDelegate(screen);
//   menu->showInViewCenter(*screen->view(), screen->view()->bounds().center());
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/control.h"

namespace pf {

class GridMenu;
class ImageView;
class Label;

struct GridMenuItem {
    ImagePtr image;
    std::string title;
};

// Optional operations; the defaults do nothing.
class GridMenuDelegate {
  public:
    virtual ~GridMenuDelegate() = default;
    // The person chose the item at `index`; the menu is closing.
    virtual void gridMenuWillDismissWithSelectedItem(GridMenu&, const GridMenuItem&,
                                                     size_t /*index*/) {}
    // The menu closes without a choice.
    virtual void gridMenuWillDismiss(GridMenu&) {}
};

// One item of the menu as the person sees it: its picture over its title.
class GridMenuItemView : public Control {
  public:
    GridMenuItemView(GridMenuItem item, size_t index);
    const GridMenuItem& item() const { return item_; }
    size_t index() const { return index_; }
    ImageView& imageView() { return *imageView_; }
    Label& titleLabel() { return *titleLabel_; }
    void layoutSubviews() override;
    std::string dumpText() const override { return item_.title; }

  private:
    GridMenuItem item_;
    size_t index_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<Label> titleLabel_;
};

class GridMenu : public View {
  public:
    static constexpr double kItemSize = 100;

    explicit GridMenu(std::vector<GridMenuItem> items);

    // Not owned.
    void setDelegate(std::weak_ptr<GridMenuDelegate> d) { delegate_ = std::move(d); }

    // Covers `view` and shows the panel with its centre at `center` (in
    // `view`'s coordinates). A menu already shown moves to the new place.
    void showInViewCenter(View& view, Point center);
    // Closes the menu without a choice (the delegate hears gridMenuWillDismiss).
    void dismiss();
    bool isShown() const { return superview() != nullptr; }

    const std::vector<GridMenuItem>& items() const { return items_; }
    const std::vector<std::shared_ptr<GridMenuItemView>>& itemViews() const { return itemViews_; }
    View& panel() { return *panel_; }

    void layoutSubviews() override;

  private:
    void choose(size_t index);
    void close();

    std::vector<GridMenuItem> items_;
    std::weak_ptr<GridMenuDelegate> delegate_;
    std::shared_ptr<View> panel_;
    std::vector<std::shared_ptr<GridMenuItemView>> itemViews_;
    Point center_;
    size_t columns_ = 1;
};

}  // namespace pf
