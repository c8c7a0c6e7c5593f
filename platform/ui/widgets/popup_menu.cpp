/*
 * Covers the visible part of the host view with a clear view that catches taps beside the panel,
 * and stacks the entries as rows in a panel inside it. A static weak pointer remembers which menu
 * shows without owning it. Layout works out the panel's side, its frame and the arrow's tip, and
 * drawing relies on those results. A tap on a row goes through the choice, which closes the menu
 * before the entry's action runs.
 */
#include "platform/ui/widgets/popup_menu.h"

#include <algorithm>

#include "platform/media/canvas.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace pf {

namespace {

constexpr double kImageSide = 20;
constexpr double kPadding = 10;
constexpr double kMinPanelWidth = 120;
const Font kTitleFont = Font::system(16);

// Weak, so a menu that went away with its host is not kept alive here; locking then gives null.
std::weak_ptr<PopupMenu>& shown() {
    static std::weak_ptr<PopupMenu> menu;
    return menu;
}

std::optional<Color>& sharedTint() {
    static std::optional<Color> tint;
    return tint;
}

Color panelColor() {
    return sharedTint().value_or(Color::rgb255(70, 70, 70));
}

}  // namespace

// ---- PopupMenuItemView ----

PopupMenuItemView::PopupMenuItemView(const PopupMenuItem& item) {
    imageView_ = std::make_shared<ImageView>(item.image);
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    // The hidden flag also steers the layout: a row without a picture starts its title at the left
    // padding.
    imageView_->setHidden(!item.image);
    addSubview(imageView_);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setText(item.title);
    titleLabel_->setFont(kTitleFont);
    titleLabel_->setTextColor(Color::white());
    titleLabel_->setTextAlignment(item.alignment);
    addSubview(titleLabel_);
}

void PopupMenuItemView::layoutSubviews() {
    Control::layoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    double x = kPadding;
    if (!imageView_->isHidden()) {
        imageView_->setFrame(Rect(x, (h - kImageSide) / 2, kImageSide, kImageSide));
        x += kImageSide + kPadding;
    }
    // In a row 120 wide, a picture puts the title at 10 + 20 + 10 = 40 with 70 left for it;
    // without one it starts at 10 and gets 100.
    titleLabel_->setFrame(Rect(x, 0, std::max(0.0, w - x - kPadding), h));
}

std::string PopupMenuItemView::dumpText() const {
    return titleLabel_->text();
}

// ---- PopupMenu ----

std::shared_ptr<PopupMenu> PopupMenu::showMenuInView(View& view, Rect fromRect,
                                                     std::vector<PopupMenuItem> items) {
    dismissMenu();
    auto menu = std::make_shared<PopupMenu>(std::move(items));
    // The menu covers what shows of `view`, also when it is scrolled.
    Rect visible = view.bounds();
    // The menu's own coordinates start at the visible corner, so the scroll offset comes off: with
    // the view scrolled by 300, a rectangle at y 340 lies at 40 in the menu.
    menu->fromRect_ = fromRect.offsetBy(-visible.x(), -visible.y());
    menu->setFrame(visible);
    view.addSubview(menu);
    menu->setNeedsLayout();
    shown() = menu;
    return menu;
}

void PopupMenu::dismissMenu() {
    if (auto menu = shown().lock()) menu->close();
    shown().reset();
}

// A caller may still hold a menu that was taken out of its host, so a live pointer is not enough;
// it must also have a superview.
std::shared_ptr<PopupMenu> PopupMenu::shownMenu() {
    auto menu = shown().lock();
    return menu && menu->isShown() ? menu : nullptr;
}

std::optional<Color> PopupMenu::tintColor() {
    return sharedTint();
}

void PopupMenu::setTintColor(std::optional<Color> c) {
    sharedTint() = c;
}

PopupMenu::PopupMenu(std::vector<PopupMenuItem> items) : items_(std::move(items)) {
    setBackgroundColor(Color::clear());
    setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    // A tap beside the panel closes the menu without a choice.
    addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) {
        if (g.state() == GestureState::Ended) close();
    }));

    panel_ = std::make_shared<View>();
    panel_->setBackgroundColor(panelColor());
    panel_->layer().cornerRadius = 6;
    panel_->setClipsToBounds(true);
    // Taps on the panel between the entries are no taps beside it.
    panel_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>());
    addSubview(panel_);

    for (size_t i = 0; i < items_.size(); ++i) {
        auto v = std::make_shared<PopupMenuItemView>(items_[i]);
        // The index fits both items_ and itemViews_, since the two are filled in the same order.
        v->addTarget(kTouchUpInside, [this, i](Control&) { choose(i); });
        panel_->addSubview(v);
        itemViews_.push_back(v);
    }
}

// The widest entry decides, never below the minimum: a title 100 wide with a picture needs 100 +
// 20 + 30 = 150, while one 60 wide without a picture leaves the panel at 120. The sums must match
// the spacing in the row's layout.
Size PopupMenu::panelSize() const {
    double width = kMinPanelWidth;
    for (const PopupMenuItem& item : items_) {
        double w = measureText(item.title, kTitleFont, {1e6, 1e6}).width + 2 * kPadding;
        if (item.image) w += kImageSide + kPadding;
        width = std::max(width, ceilPoint(w));
    }
    return {width, kRowHeight * static_cast<double>(items_.size())};
}

void PopupMenu::layoutSubviews() {
    View::layoutSubviews();
    const Rect b = bounds();
    const Size size = panelSize();
    // Below the rectangle when the panel fits there, else above it.
    pointsUp_ = fromRect_.maxY() + kArrowSize + size.height <= b.height() - kMargin ||
                fromRect_.minY() - kArrowSize - size.height < kMargin;
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // requires; a panel too wide for the view starts at the margin.
    double x = std::clamp(fromRect_.midX() - size.width / 2, kMargin,
                          std::max(kMargin, b.width() - kMargin - size.width));
    // When neither side has room the panel stays below. In a view 480 high, two rows (88) under a
    // rectangle from 400 to 440 would end at 538, past 472, so the panel goes above, at 302.
    double y =
        pointsUp_ ? fromRect_.maxY() + kArrowSize : fromRect_.minY() - kArrowSize - size.height;
    panel_->setFrame(Rect(x, y, size.width, size.height));
    // The tip stays an arrow's height in from the panel's sides, because the arrow's base spreads
    // about that far each way.
    arrowTip_ = {std::clamp(fromRect_.midX(), x + kArrowSize, x + size.width - kArrowSize),
                 pointsUp_ ? fromRect_.maxY() : fromRect_.minY()};
    for (size_t i = 0; i < itemViews_.size(); ++i) {
        itemViews_[i]->setFrame(
            Rect(0, kRowHeight * static_cast<double>(i), size.width, kRowHeight));
    }
    panel_->setBackgroundColor(panelColor());
}

void PopupMenu::draw(Canvas& canvas) const {
    // The arrow, one line per point of its height, widening towards the panel.
    for (double d = 0; d < kArrowSize; d += 0.5) {
        double y = pointsUp_ ? arrowTip_.y + d : arrowTip_.y - d;
        canvas.strokeLine({arrowTip_.x - d, y}, {arrowTip_.x + d, y}, panelColor(), 0.6);
    }
}

void PopupMenu::choose(size_t index) {
    if (!isShown() || index >= items_.size()) return;
    // Closing drops the host's reference, so this one keeps the menu alive until the action
    // returns.
    auto hold = shared_from_this();
    std::function<void()> action = items_[index].action;
    close();
    // Runs last, when no menu is registered any more, so the action can open another one.
    if (action) action();
}

void PopupMenu::close() {
    // Forgets the registered menu only if it is this one, so closing an older menu leaves a newer
    // one registered.
    if (shown().lock().get() == this) shown().reset();
    removeFromSuperview();
}

}  // namespace pf
