/*
 * Shows one child controller at a time above a bar of tab items. A tap on an item goes through
 * tapTab(), which consults the delegate and then calls setSelectedIndex(); selection by code
 * enters at setSelectedIndex() directly. Both end in install(), which swaps the child's view in
 * the container and places or removes the bar, and which also runs before each layout. The bar
 * holds a plain pointer back to its controller and rebuilds its items from the controller's tabs
 * whenever it is laid out.
 */
#include "platform/ui/tab_bar_controller.h"

#include <algorithm>
#include <functional>

#include "platform/media/canvas.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

// One tab in the bar: its picture above its title; tapping selects the tab.
class TabBarItemView : public Control {
  public:
    static constexpr double kImageTopInset = 4;
    static constexpr double kImageLeastTopInset = 1;
    static constexpr double kTitleBottomInset = 1;

    TabBarItemView() {
        image_ = std::make_shared<ImageView>();
        title_ = std::make_shared<Label>();
        title_->setTextAlignment(TextAlignment::Center);
        badge_ = std::make_shared<Label>();
        badge_->setTextAlignment(TextAlignment::Center);
        badge_->setFont(Font::system(13));
        badge_->setTextColor(Color::white());
        badge_->setBackgroundColor(Color::red());
        badge_->setClipsToBounds(true);
        addSubview(image_);
        addSubview(title_);
        addSubview(badge_);
    }

    std::function<void()> onTap;

    // Runs for every tab on each layout of the bar, so it sets every property afresh instead of
    // relying on earlier state. Shared appearance settings win over the built-in defaults. A
    // selected tab falls back from selectedTitleFont to the normal title font, but its color falls
    // back to the tint color and then blue, not to titleColor.
    void configure(const TabBarItem& item, const std::string& title, bool selected) {
        const TabBarAppearance& a = TabBar::appearance();
        setSelected(selected);
        ImagePtr img = selected && item.selectedImage ? item.selectedImage : item.image;
        image_->setImage(img);
        title_->setText(title);
        Font f = a.titleFont.value_or(Font::system(10));
        Color c = a.titleColor.value_or(Color::gray());
        if (selected) {
            f = a.selectedTitleFont.value_or(f);
            c = a.selectedTitleColor.value_or(a.tintColor.value_or(Color::rgb255(0, 122, 255)));
        }
        title_->setFont(f);
        title_->setTextColor(c);
        badge_->setText(item.badgeValue.value_or(""));
        badge_->setHidden(!item.badgeValue);
        setEnabled(item.enabled);
        setNeedsLayout();
    }

    void layoutSubviews() override {
        Control::layoutSubviews();
        Rect b = bounds();
        Size is = image_->image() ? image_->image()->size() : Size{0, 0};
        Size ts = title_->sizeThatFits({b.width(), 0});
        // As a phone lays a tab out: the title stands on the bar's bottom
        // edge, the picture hangs from near its top, both inside the bar
        // whatever the title's size.
        ts.height = std::min(ts.height, b.height());
        // With a 49-point bar and a 12-point title, titleTop is 49 - 1 - 12 = 36. A 30-point
        // picture would then start at 6 and is held at 4; a 34-point one starts at 2; a 40-point
        // one would start at -4 and is held at 1.
        double titleTop = b.height() - kTitleBottomInset - ts.height;
        title_->setFrame(Rect(0, titleTop, b.width(), ts.height));
        // A title tall enough to reach the picture lifts it up to the edge.
        double imageTop = std::clamp(titleTop - is.height, kImageLeastTopInset, kImageTopInset);
        image_->setFrame(Rect((b.width() - is.width) / 2, imageTop, is.width, is.height));
        Size bs = badge_->sizeThatFits({0, 0});
        // The badge is a pill at least as wide as it is high: 18 points for a short text,
        // otherwise the text's width plus 10.
        double bw = std::max(18.0, bs.width + 10);
        badge_->setFrame(Rect(b.width() / 2 + 6, 2, bw, 18));
        badge_->layer().cornerRadius = 9;
    }

    void touchUp(bool inside) override {
        Control::touchUp(inside);
        // Calls a copy because selecting a tab can lay the bar out again, which assigns a new
        // onTap to this view while the old one is still running.
        if (inside && onTap) {
            auto tap = onTap;
            tap();
        }
    }

    std::string kind() const override { return "TabBarItem"; }
    std::string dumpText() const override {
        return title_->text() + (isSelected() ? " (selected)" : "");
    }

  private:
    std::shared_ptr<ImageView> image_;
    std::shared_ptr<Label> title_;
    std::shared_ptr<Label> badge_;
};

}  // namespace

// ---- TabBar ----

TabBarAppearance& TabBar::appearance() {
    static TabBarAppearance a;
    return a;
}

// Matches the number of item views to the number of tabs, reusing those that exist, then
// configures each from its controller. The bar must be marked for layout whenever tabs, selection
// or items change, since nothing is pushed to the item views directly.
void TabBar::layoutSubviews() {
    View::layoutSubviews();
    if (!owner_) return;
    const auto& tabs = owner_->viewControllers();
    while (itemViews_.size() > tabs.size()) {
        itemViews_.back()->removeFromSuperview();
        itemViews_.pop_back();
    }
    while (itemViews_.size() < tabs.size()) {
        auto v = std::make_shared<TabBarItemView>();
        itemViews_.push_back(v);
        addSubview(v);
    }
    // Tabs share the width equally: four tabs in 320 points are 80 wide, so the third starts at
    // 160. The empty case avoids a division by zero.
    double w = tabs.empty() ? 0 : bounds().width() / static_cast<double>(tabs.size());
    for (size_t i = 0; i < tabs.size(); ++i) {
        // The cast holds because itemViews_ is filled only by the loop above, with TabBarItemView
        // objects.
        auto* v = static_cast<TabBarItemView*>(itemViews_[i].get());
        const TabBarItem& item = tabs[i]->tabBarItem();
        std::string title = item.title.value_or(tabs[i]->title().value_or(""));
        v->configure(item, title, i == owner_->selectedIndex());
        v->onTap = [this, i] {
            if (owner_) owner_->tapTab(i);
        };
        v->setFrame(Rect(w * static_cast<double>(i), 0, w, bounds().height()));
    }
}

void TabBar::hiddenChanged() {
    // Out of the tree while hidden: the controller puts it back.
    if (owner_) {
        if (View* v = owner_->viewIfLoaded()) v->setNeedsLayout();
    }
}

void TabBar::draw(Canvas& canvas) const {
    Rect b({0, 0}, bounds().size);
    if (background_) {
        canvas.drawImage(*background_, b);
    } else {
        // The bar's own tint wins over the shared appearance, which wins over the near-white
        // default. A background image replaces all three.
        canvas.fillRect(b,
                        barTint_.value_or(appearance().barTintColor.value_or(Color::white(0.97))));
    }
    canvas.fillRect(Rect(0, 0, b.width(), 0.5), Color::white(0.7));
}

// ---- TabBarController ----

TabBarController::TabBarController() = default;

// The bar is shared and may outlive its controller, so its back pointer is cleared; the bar's
// methods check owner_ before using it.
TabBarController::~TabBarController() {
    if (tabBar_) tabBar_->owner_ = nullptr;
}

// Creates the bar on first request. Until then isTabBarShown() is false, whatever the tabs
// contain.
TabBar& TabBarController::tabBar() {
    if (!tabBar_) {
        tabBar_ = std::make_shared<TabBar>();
        tabBar_->owner_ = this;
        Rect s = Screen::bounds();
        tabBar_->setFrame(Rect(0, s.height() - TabBar::kHeight, s.width(), TabBar::kHeight));
    }
    return *tabBar_;
}

ViewController* TabBarController::selectedViewController() const {
    return selected_ < tabs_.size() ? tabs_[selected_].get() : nullptr;
}

// A controller that is not among the tabs leaves the selection as it is.
void TabBarController::setSelectedViewController(const ViewController* vc) {
    for (size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].get() == vc) setSelectedIndex(i);
    }
}

// Starts at index 1 because the root screen was not pushed. One hiding screen anywhere above the
// root is enough, even when another screen covers it.
bool TabBarController::hiddenByPush() const {
    auto* nav = dynamic_cast<NavigationController*>(selectedViewController());
    if (!nav) return false;
    const auto& stack = nav->viewControllers();
    for (size_t i = 1; i < stack.size(); ++i) {
        if (stack[i]->hidesBottomBarWhenPushed()) return true;
    }
    return false;
}

bool TabBarController::isTabBarShown() const {
    return tabBar_ && !tabBar_->isHidden() && !hiddenByPush();
}

std::vector<ViewController*> TabBarController::appearanceChildren() const {
    if (ViewController* s = selectedViewController()) return {s};
    return {};
}

void TabBarController::loadView() {
    auto v = std::make_shared<View>(Screen::bounds());
    v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    setView(v);
    install();
}

void TabBarController::viewWillLayoutSubviews() {
    install();
}

// Brings the view tree in line with the selection and the bar's visibility. It can be called
// repeatedly, as views already in place are only given their frames again, and it does nothing
// until the controller's own view is loaded.
void TabBarController::install() {
    View* container = viewIfLoaded();
    if (!container) return;
    ViewController* sel = selectedViewController();
    if (installed_ != sel) {
        if (installed_) {
            View* old = installed_->viewIfLoaded();
            if (old && old->superview() == container) old->removeFromSuperview();
        }
        installed_ = sel;
    }
    Rect b = container->bounds();
    // Must come before isTabBarShown(), which reports false while no bar exists.
    TabBar& bar = tabBar();
    bool shown = isTabBarShown();
    bar.setFrame(Rect(0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight));
    if (sel) {
        ViewPtr v = sel->view();
        // Index 0 puts the child's view beneath the bar.
        if (v->superview() != container) container->insertSubview(v, 0);
        double h = b.height();
        // A navigation controller gets the full height. Another child is shortened by the bar
        // unless it extends under the bottom edge: in a 568-point container its view is 568 - 49 =
        // 519 high.
        bool nav = dynamic_cast<NavigationController*>(sel) != nullptr;
        if (!nav && shown && !(sel->edgesForExtendedLayout() & kRectEdgeBottom))
            h -= TabBar::kHeight;
        v->setFrame(Rect(0, 0, b.width(), h));
        v->setNeedsLayout();
    }
    if (shown) {
        if (bar.superview() != container) container->addSubview(bar.shared_from_this());
        container->bringSubviewToFront(&bar);
    } else if (bar.superview() == container) {
        bar.removeFromSuperview();
    }
    bar.setNeedsLayout();
}

// Null and repeated controllers are dropped, and controllers present in both lists stay children.
// The selection is kept by index, not by controller: with tab 2 selected, a new list of two tabs
// falls back to tab 0.
void TabBarController::setViewControllers(std::vector<ViewControllerPtr> vcs, bool animated) {
    ViewControllerPtr old = selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
    // Also keeps dropped controllers alive until install() has read installed_, a plain pointer
    // that may still name one of them.
    std::vector<ViewControllerPtr> previous = tabs_;
    tabs_.clear();
    for (auto& vc : vcs) {
        if (!vc || std::find(tabs_.begin(), tabs_.end(), vc) != tabs_.end()) continue;
        addChildViewController(vc);
        tabs_.push_back(vc);
    }
    for (auto& p : previous) {
        if (std::find(tabs_.begin(), tabs_.end(), p) == tabs_.end())
            p->removeFromParentViewController();
    }
    if (selected_ >= tabs_.size()) selected_ = 0;
    ViewController* sel = selectedViewController();
    bool shown = appearance() == Appearance::Appeared;
    // Same order as in setSelectedIndex(): load the new view, start the old one's disappearance,
    // swap views, start the new one's appearance, then end both. Either side may be null here,
    // when the tabs were or become empty.
    if (shown && old.get() != sel) {
        if (sel) sel->view();
        if (old) old->beginAppearanceTransition(false, animated);
        install();
        if (sel) sel->beginAppearanceTransition(true, animated);
        if (old) old->endAppearanceTransition();
        if (sel) sel->endAppearanceTransition();
    } else {
        install();
    }
    if (tabBar_) tabBar_->setNeedsLayout();
}

// An index out of range, or the one already selected, changes nothing and sends no appearance
// calls.
void TabBarController::setSelectedIndex(size_t index) {
    if (index >= tabs_.size() || index == selected_) return;
    // Keeps the controller alive while the children's appearance callbacks run.
    auto hold = weak_from_this().lock();
    ViewControllerPtr old = selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
    selected_ = index;
    ViewController* sel = selectedViewController();
    if (appearance() == Appearance::Appeared) {
        sel->view();  // loads before the old one starts to go
        if (old) old->beginAppearanceTransition(false, false);
        install();
        sel->beginAppearanceTransition(true, false);
        if (old) old->endAppearanceTransition();
        sel->endAppearanceTransition();
    } else {
        install();
    }
    tabBar().setNeedsLayout();
}

void TabBarController::tapTab(size_t index) {
    if (index >= tabs_.size()) return;
    auto hold = weak_from_this().lock();
    ViewControllerPtr target = tabs_[index];
    if (auto d = delegate_.lock(); d && !d->tabBarControllerShouldSelect(*this, *target)) return;
    if (index == selected_) {
        // Tapping the shown tab again goes back to its first screen.
        if (auto* nav = dynamic_cast<NavigationController*>(target.get()))
            nav->popToRootViewController(true);
    } else {
        setSelectedIndex(index);
    }
    // The delegate is locked again because selecting may have released or replaced it. It is told
    // about a repeated tap on the selected tab too.
    if (auto d = delegate_.lock()) d->tabBarControllerDidSelect(*this, *target);
}

}  // namespace pf
