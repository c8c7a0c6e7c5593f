/*
 * Builds a bar of buttons from the current items, places it near a target rectangle and takes it
 * down again. The bar pointer is the menu's whole visible state: it is set while the menu shows
 * and null otherwise. Items and target must be set before setMenuVisible(true), since the bar is
 * built and placed from them at that moment. A tap on a button goes through performItem, while
 * touches, scrolling and departing screens end in setMenuVisible(false).
 */
#include "platform/ui/edit_menu.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/application.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/media/text.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

constexpr double kBarHeight = 36;
constexpr double kItemPadding = 12;
constexpr double kArrowGap = 6;
Font itemFont() {
    return Font::system(14);
}

class MenuBar : public View {
  public:
    std::string kind() const override { return "EditMenu"; }
};

}  // namespace

MenuController::MenuController() {
    // The shared controller lives as long as the process: the observer stays.
    NotificationCenter::defaultCenter().addObserver(
        kApplicationWillResignActiveNotification, nullptr, DispatchQueue::main(),
        [this](const Notification&) { setMenuVisible(false); }, this);
}

MenuController& MenuController::sharedMenuController() {
    static MenuController shared;
    return shared;
}

void MenuController::setTargetRect(Rect rect, View* view) {
    // Converted to window coordinates now, so the rectangle does not follow the view if it moves
    // later.
    target_ = view ? view->convertRect(rect, nullptr) : rect;
    targetView_ = view ? view->weak_from_this() : std::weak_ptr<View>();
    // An empty weak pointer alone could mean either that no view was given or that the view has
    // died; relatesToTarget needs to tell these apart.
    hasTargetView_ = view != nullptr;
}

bool MenuController::relatesToTarget(const View& v) const {
    // Without a view the rectangle belongs to the whole window; a view that
    // went away took its screen with it.
    if (!hasTargetView_) return true;
    auto target = targetView_.lock();
    // Both directions count: the given view may contain the target, or lie inside it.
    return !target || target->isDescendantOf(&v) || v.isDescendantOf(target.get());
}

bool MenuController::dismissForTouch(const View* hit) {
    // A touch in another window (a view a test holds outside any) is no
    // touch near the menu.
    if (!bar_ || !hit || hit->window() != bar_->window() || hit->isDescendantOf(bar_.get()))
        return false;
    setMenuVisible(false);
    return true;
}

void MenuController::contentDidScroll(const View& scrollView) {
    if (bar_ && relatesToTarget(scrollView)) setMenuVisible(false);
}

void MenuController::screenWillGo(const View& screenView) {
    if (bar_ && relatesToTarget(screenView)) setMenuVisible(false);
}

void MenuController::setMenuVisible(bool visible, bool /*animated*/) {
    // An old bar goes first in every case, so showing again rebuilds it from the current items,
    // and a call that cannot show anything leaves the menu hidden.
    if (bar_) {
        bar_->removeFromSuperview();
        bar_.reset();
    }
    Window* window = Window::keyWindow();
    if (!visible || !window || items_.empty()) return;
    bar_ = std::make_shared<MenuBar>();
    bar_->setBackgroundColor(Color::rgb255(34, 34, 34));
    bar_->layer().cornerRadius = 7;
    bar_->setClipsToBounds(true);
    double x = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        // A title 27.3 points wide is rounded up to 28 and gets 12 on either side, so 52. Two such
        // items with the divider make a bar 105 wide.
        double w =
            std::ceil(measureText(items_[i].title, itemFont(), {1000, kBarHeight}, kMeasureStandard)
                          .width) +
            2 * kItemPadding;
        if (i > 0) {
            auto line = std::make_shared<View>(Rect(x, 8, 1, kBarHeight - 16));
            line->setBackgroundColor(Color::white(0.4));
            bar_->addSubview(line);
            x += 1;
        }
        auto button = std::make_shared<Button>(Rect(x, 0, w, kBarHeight));
        button->setTitle(items_[i].title);
        button->setTitleColor(Color::white());
        button->titleLabel().setFont(itemFont());
        // The button keeps the title, not an index or the action, and performItem looks it up at
        // the time of the tap. With equal titles the first item wins.
        std::string title = items_[i].title;
        button->addTarget(kTouchUpInside, [title](Control&) {
            MenuController::sharedMenuController().performItem(title);
        });
        bar_->addSubview(button);
        x += w;
    }
    Rect screen = window->bounds();
    double width = std::min(x, screen.width() - 10);
    // Keeps 5 points free at both sides. On a 375-point screen a bar 105 wide aimed at x = 20
    // would start at -32.5 and is moved to 5. The width limit above keeps the upper bound from
    // falling below 5.
    double left = std::clamp(target_.midX() - width / 2, 5.0, screen.width() - 5 - width);
    double top = target_.minY() - kArrowGap - kBarHeight;
    if (top < Screen::kStatusBarHeight)
        top = std::min(target_.maxY() + kArrowGap, screen.height() - kBarHeight);
    bar_->setFrame(Rect(left, top, width, kBarHeight));
    window->addOverlay(bar_, Window::OverlayFit::OwnFrame);
}

bool MenuController::performItem(const std::string& title) {
    if (!bar_) return false;
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&title](const MenuItem& m) { return m.title == title; });
    if (it == items_.end()) return false;
    // The action may set new items; it runs on a copy.
    std::function<void()> action = it->action;
    // Hidden before the action runs, so a menu that the action itself shows stays up.
    setMenuVisible(false);
    if (action) action();
    return true;
}

Pasteboard& Pasteboard::generalPasteboard() {
    static Pasteboard shared;
    return shared;
}

}  // namespace pf
