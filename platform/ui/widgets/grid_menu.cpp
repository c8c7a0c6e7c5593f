/*
 * Shows a grid of picture-and-title items on a panel and reports how it ended to a weakly held
 * delegate. The constructor builds the views and fixes the column count; showInViewCenter() only
 * stores the centre, which layoutSubviews() later turns into frames. Having a superview is what
 * counts as shown, so choose() and dismiss() test that first and take the menu away before they
 * call the delegate.
 */
#include "platform/ui/widgets/grid_menu.h"

#include <cmath>

#include "platform/ui/gesture.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace pf {

GridMenuItemView::GridMenuItemView(GridMenuItem item, size_t index)
    : item_(std::move(item)), index_(index) {
    imageView_ = std::make_shared<ImageView>(item_.image);
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    addSubview(imageView_);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setText(item_.title);
    titleLabel_->setFont(Font::system(14));
    titleLabel_->setTextColor(Color::white());
    titleLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(titleLabel_);
}

void GridMenuItemView::layoutSubviews() {
    Control::layoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    // In a 100 by 100 item the picture is 45 a side at (27.5, 18), and the title runs from y 69 to
    // 89, inside the item.
    const double side = std::min(w, h) * 0.45;
    imageView_->setFrame(Rect((w - side) / 2, h * 0.18, side, side));
    titleLabel_->setFrame(Rect(0, h * 0.18 + side + 6, w, 20));
}

GridMenu::GridMenu(std::vector<GridMenuItem> items) : items_(std::move(items)) {
    setBackgroundColor(Color::black().withAlpha(0.3));
    setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    // A tap beside the panel closes the menu without a choice.
    addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) {
        if (g.state() == GestureState::Ended) dismiss();
    }));

    panel_ = std::make_shared<View>();
    panel_->setBackgroundColor(Color::black().withAlpha(0.8));
    panel_->layer().cornerRadius = 8;
    panel_->setClipsToBounds(true);
    // Taps on the panel between the items are no taps beside it.
    panel_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>());
    addSubview(panel_);

    // The smallest square that holds the items: 5 items give 3 columns. An empty menu takes 1,
    // since layoutSubviews() divides by this count.
    columns_ = items_.empty() ? 1 : static_cast<size_t>(std::ceil(std::sqrt(items_.size())));
    for (size_t i = 0; i < items_.size(); ++i) {
        auto v = std::make_shared<GridMenuItemView>(items_[i], i);
        // A plain pointer, because the menu owns the item views: a shared one here would be a
        // cycle.
        v->addTarget(kTouchUpInside, [this, i](Control&) { choose(i); });
        panel_->addSubview(v);
        itemViews_.push_back(v);
    }
}

void GridMenu::layoutSubviews() {
    View::layoutSubviews();
    // Division rounded up: 5 items in 3 columns make (5 + 2) / 3 = 2 rows.
    size_t rows = (items_.size() + columns_ - 1) / columns_;
    if (rows == 0) rows = 1;
    Size size{kItemSize * static_cast<double>(columns_), kItemSize * static_cast<double>(rows)};
    panel_->setFrame(
        Rect(center_.x - size.width / 2, center_.y - size.height / 2, size.width, size.height));
    for (size_t i = 0; i < itemViews_.size(); ++i) {
        itemViews_[i]->setFrame(Rect(kItemSize * static_cast<double>(i % columns_),
                                     kItemSize * static_cast<double>(i / columns_), kItemSize,
                                     kItemSize));
    }
}

void GridMenu::showInViewCenter(View& view, Point center) {
    // The menu covers what shows of `view`, also when it is scrolled.
    Rect shown = view.bounds();
    // The menu's own origin lies at the corner of what shows: with `view` scrolled down by 300, a
    // centre at y 500 becomes y 200.
    center_ = {center.x - shown.x(), center.y - shown.y()};
    setFrame(shown);
    if (superview() != &view) {
        removeFromSuperview();
        view.addSubview(shared_from_this());
    } else {
        view.bringSubviewToFront(this);
    }
    // A shown menu may get a new centre with an unchanged frame, so the layout is asked for here.
    setNeedsLayout();
}

void GridMenu::dismiss() {
    if (!isShown()) return;
    // Leaving the superview may drop the last owner; this keeps the menu alive through the
    // delegate's call.
    auto hold = shared_from_this();
    close();
    if (auto d = delegate_.lock()) d->gridMenuWillDismiss(*this);
}

void GridMenu::choose(size_t index) {
    // After the first choice there is no superview, so a second tap reports nothing.
    if (!isShown() || index >= items_.size()) return;
    auto hold = shared_from_this();
    close();
    if (auto d = delegate_.lock())
        d->gridMenuWillDismissWithSelectedItem(*this, items_[index], index);
}

void GridMenu::close() {
    removeFromSuperview();
}

}  // namespace pf
