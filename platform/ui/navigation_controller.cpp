/*
 * Keeps a stack of view controllers and shows the last of them under a bar built from its titles
 * and buttons. Pushes, pops and replacements change the stack first, then call transition(), which
 * swaps the views through installTop(), refills the bar through refreshBar() and tells the
 * controllers and the delegate. The bar pulls as well: its layout asks its owner for fresh titles
 * before placing anything. Stack changes asked for while a transition between shown screens runs
 * wait in pending_ and are replayed at its end. The removed controllers must stay alive until
 * transition() returns, as installed_ and the bar's item pointers are raw.
 */
#include "platform/ui/navigation_controller.h"

#include <algorithm>

#include "platform/media/canvas.h"
#include "platform/ui/animation.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture.h"
#include "platform/ui/label.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

namespace pf {

// ---- NavigationBar ----

NavigationBarAppearance& NavigationBar::appearance() {
    // One object for all bars, made on first use. A change to it notifies nobody: a bar reads it
    // at its next layout or drawing.
    static NavigationBarAppearance a;
    return a;
}

// An item may have been handed to another bar since, so its link is cleared only if it still
// points here.
NavigationBar::~NavigationBar() {
    if (top_ && top_->bar_ == this) top_->bar_ = nullptr;
    if (previous_ && previous_->bar_ == this) previous_->bar_ = nullptr;
}

void NavigationBar::setBackgroundImage(ImagePtr image) {
    backgroundImage_ = std::move(image);
}

void NavigationBar::setTitleFont(std::optional<Font> f) {
    // Without a font here layout falls back to the shared appearance's, then to bold 17. The
    // colour goes the same way and ends at black.
    titleFont_ = f;
    setNeedsLayout();
}

void NavigationBar::setTitleColor(std::optional<Color> c) {
    titleColor_ = c;
    setNeedsLayout();
}

Label& NavigationBar::titleLabel() {
    // Made on first use and kept. Layout rewrites its text, font and colour whenever the label
    // serves as the title, so those set directly on it do not last, while the alignment set here
    // does.
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setTextAlignment(TextAlignment::Center);
    }
    return *titleLabel_;
}

Button* NavigationBar::backButton() {
    // The button object is kept between layouts even when it is not shown, so having one proves
    // nothing: only its superview, after pending layout has run, tells whether it shows now.
    layoutIfNeeded();
    return backButton_ && backButton_->superview() == this ? backButton_.get() : nullptr;
}

void NavigationBar::setItems(NavigationItem* top, NavigationItem* previous,
                             const std::string& title, std::optional<std::string> backTitle) {
    // Both items tell the bar of their changes (the previous one names the
    // back button).
    for (NavigationItem* old : {top_, previous_}) {
        // An item that leaves the bar stops reporting to it, unless another bar has already
        // claimed it. One that merely changes places, such as the top item becoming the previous
        // one after a push, keeps its link. This reads the old items, so they must still exist
        // here.
        if (old && old != top && old != previous && old->bar_ == this) old->bar_ = nullptr;
    }
    top_ = top;
    previous_ = previous;
    if (top_) top_->bar_ = this;
    if (previous_) previous_->bar_ = this;
    title_ = title;
    backTitle_ = std::move(backTitle);
    // layoutSubviews() itself gets here through refreshBar(). Asking for layout then would have
    // each layout request the next one.
    if (!inLayout_) setNeedsLayout();
}

bool NavigationBar::isManaged(const View* v) const {
    return std::any_of(managed_.begin(), managed_.end(),
                       [v](const std::weak_ptr<View>& w) { return w.lock().get() == v; });
}

void NavigationBar::layoutSubviews() {
    View::layoutSubviews();
    if (owner_) {
        // Titles may have changed since the last transition.
        inLayout_ = true;
        owner_->refreshBar();
        inLayout_ = false;
    }
    for (auto& w : managed_) {
        // A view that has since moved elsewhere, to another bar for instance, is left where it is.
        // The weak references keep no item's view alive after the item drops it.
        if (auto v = w.lock(); v && v->superview() == this) v->removeFromSuperview();
    }
    managed_.clear();
    const double W = bounds().width(), H = bounds().height();
    size_t insertAt = 0;
    // Sets one view at an edge, centred vertically, and returns the edge for the next one, 8
    // further in. In a bar 320 wide a left button of 60 sits at 8 and returns 76; a right one of
    // 40 sits at 272 and returns 264. The rising index puts these views at the back in order,
    // beneath subviews added by others.
    auto place = [&](const ViewPtr& v, double x, bool fromRight) {
        // A button nobody has sized would otherwise be placed with no extent; a size already given
        // is respected.
        if (auto* b = dynamic_cast<Button*>(v.get()); b && v->frame().size.isEmpty())
            b->sizeToFit();
        Rect f = v->frame();
        double left = fromRight ? x - f.width() : x;
        v->setFrame(Rect(left, (H - f.height()) / 2, f.width(), f.height()));
        insertSubview(v, insertAt++);
        managed_.push_back(v);
        return fromRight ? left - 8 : left + f.width() + 8;
    };

    double leftEdge = 8, rightEdge = W - 8;
    // Left items take the place of the back button. It appears only without them, when there is a
    // previous screen to name it and the top item does not hide it.
    if (top_ && !top_->left_.empty()) {
        for (auto& item : top_->left_) leftEdge = place(item->view(), leftEdge, false);
    } else if (backTitle_ && !(top_ && top_->hidesBack_)) {
        if (!backButton_) {
            backButton_ = std::make_shared<Button>(ButtonType::System);
            backButton_->titleLabel().setFont(Font::system(17));
            backButton_->addTarget(kTouchUpInside, [this](Control&) {
                if (owner_) owner_->goBack();
            });
        }
        backButton_->setTitle(*backTitle_);
        // Without a tint of its own the button takes the bar's as it changes.
        backButton_->setTintColor(tintColor() ? std::nullopt : appearance().tintColor);
        backButton_->sizeToFit();
        leftEdge = place(backButton_, leftEdge, false);
    }
    if (top_) {
        for (auto& item : top_->right_) rightEdge = place(item->view(), rightEdge, true);
    }

    ViewPtr titleView = top_ ? top_->titleView_ : nullptr;
    if (!titleView) {
        Label& label = titleLabel();
        label.setText(title_);
        label.setFont(titleFont_.value_or(appearance().titleFont.value_or(Font::boldSystem(17))));
        label.setTextColor(titleColor_.value_or(appearance().titleColor.value_or(Color::black())));
        titleView = titleLabel_;
        // Measured afresh: the label's old size belongs to another screen's title.
        Size fits = label.sizeThatFits({0, 0});
        label.setFrame(Rect(label.frame().origin, fits));
    }
    Rect f = titleView->frame();
    // The title stays centred in the whole bar, so the wider side's margin is kept free on both
    // sides. With edges at 76 and 264 in a width of 320 the margins are 76 and 56, which leaves
    // 320 - 2 * 76 = 168: a title of 200 is cut to 168 and starts at 76.
    double w = std::min(f.width(), std::max(0.0, W - 2 * std::max(leftEdge, W - rightEdge)));
    if (w <= 0) w = std::min(f.width(), std::max(0.0, rightEdge - leftEdge));
    double x = (W - w) / 2;
    titleView->setFrame(Rect(x, (H - f.height()) / 2, w, f.height()));
    insertSubview(titleView, insertAt++);
    managed_.push_back(titleView);
}

void NavigationBar::draw(Canvas& canvas) const {
    Rect b({0, 0}, bounds().size);
    ImagePtr bg = backgroundImage_ ? backgroundImage_ : appearance().backgroundImage;
    // The bar's background also lies under the status bar above it.
    Rect under(0, -Screen::kStatusBarHeight, b.width(), b.height() + Screen::kStatusBarHeight);
    if (bg) {
        // A picture taller than the bar is taken as meant for the status bar too. For a bar of 44,
        // one of 64 is stretched over both and one of 44 covers the bar alone. Either way neither
        // the tint nor the bottom line is drawn.
        canvas.drawImage(*bg, bg->size().height > b.height() ? under : b);
        return;
    }
    canvas.fillRect(under,
                    barTint_.value_or(appearance().barTintColor.value_or(Color::white(0.97))));
    canvas.fillRect(Rect(0, b.height() - 0.5, b.width(), 0.5), Color::white(0.7));
}

// ---- NavigationController ----

NavigationController::NavigationController(ViewControllerPtr root) {
    if (root) setViewControllers({std::move(root)});
}

NavigationController::~NavigationController() {
    // The bar is shared with the view tree and can outlive its controller. Its layout and back
    // button both test owner_ before using it.
    if (bar_) bar_->owner_ = nullptr;
}

NavigationBar& NavigationController::navigationBar() {
    // Made on first use, so the bar can be styled before the view is loaded. The screen's width is
    // provisional: layoutContent() later fits the bar to the container.
    if (!bar_) {
        bar_ = std::make_shared<NavigationBar>();
        bar_->owner_ = this;
        bar_->setFrame(
            Rect(0, Screen::kStatusBarHeight, Screen::bounds().width(), NavigationBar::kHeight));
    }
    return *bar_;
}

GestureRecognizer& NavigationController::interactivePopGestureRecognizer() {
    if (!popGesture_) {
        popGesture_ = std::make_shared<GestureRecognizer>();
        popGesture_->setDelaysTouchesBegan(true);
        // Whichever comes second does the attaching: this line if the view is already loaded,
        // loadView() if the recogniser was made first.
        if (isViewLoaded()) viewIfLoaded()->addGestureRecognizer(popGesture_);
    }
    return *popGesture_;
}

void NavigationController::loadView() {
    auto v = std::make_shared<View>(Screen::bounds());
    v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    // Must come before installTop(), which returns at once while there is no loaded view to act as
    // container.
    setView(v);
    v->addSubview(navigationBar().shared_from_this());
    if (popGesture_) v->addGestureRecognizer(popGesture_);
    installTop();
    refreshBar();
}

ViewController* NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back().get();
}

ViewController* NavigationController::visibleViewController() const {
    // Follows the presentations to the last one: if this controller presents one screen and that
    // presents another, the second is returned.
    if (ViewController* p = presentedViewController()) {
        while (p->presentedViewController()) p = p->presentedViewController();
        return p;
    }
    return topViewController();
}

std::vector<ViewController*> NavigationController::appearanceChildren() const {
    // Covered screens are left out, since installTop() takes their views out of the container.
    if (ViewController* top = topViewController()) return {top};
    return {};
}

// Makes the top screen's view the one in the container. It runs on every layout pass too, so each
// step is skipped when already done. installed_ remembers whose view is in, because the stack has
// already changed by now and no longer tells.
void NavigationController::installTop() {
    View* container = viewIfLoaded();
    if (!container) return;
    ViewController* top = topViewController();
    if (installed_ != top) {
        if (installed_) {
            // The old top may already be gone from the stack.
            View* old = installed_->viewIfLoaded();
            if (old && old->superview() == container) old->removeFromSuperview();
        }
        installed_ = top;
    }
    if (top) {
        ViewPtr v = top->view();
        // Index 0 puts the screen beneath the bar.
        if (v->superview() != container) container->insertSubview(v, 0);
    }
    layoutContent();
}

// Gives the top screen its frame and scroll insets. An edge the screen extends under keeps the
// full frame and gets an inset instead; otherwise the frame itself stops at the bar. Were the
// status bar 20 high, the bar would end at 64: an extending screen starts at 0 with a top inset of
// 64, another starts at 64 with none. A hidden bar gives 0 for both.
void NavigationController::layoutContent() {
    View* container = viewIfLoaded();
    if (!container) return;
    Rect b = container->bounds();
    NavigationBar& bar = navigationBar();
    bar.setHidden(barHidden_);
    bar.setFrame(Rect(0, Screen::kStatusBarHeight, b.width(), NavigationBar::kHeight));
    if (bar.superview() != container) container->addSubview(bar.shared_from_this());
    container->bringSubviewToFront(&bar);
    ViewController* top = topViewController();
    // A screen not loaded yet is not loaded just to be measured; installTop() loads it before
    // coming here.
    if (!top || !top->isViewLoaded()) return;
    double y0 = 0, bottom = b.height();
    double insetTop = 0, insetBottom = 0;
    bool tabShown = false;
    if (TabBarController* tab = tabBarController()) tabShown = tab->isTabBarShown();
    if (!barHidden_) {
        if (top->edgesForExtendedLayout() & kRectEdgeTop) {
            insetTop = bar.frame().maxY();
        } else {
            y0 = bar.frame().maxY();
        }
    }
    if (tabShown) {
        if (top->edgesForExtendedLayout() & kRectEdgeBottom) {
            insetBottom = TabBar::kHeight;
        } else {
            bottom -= TabBar::kHeight;
        }
    }
    top->viewIfLoaded()->setFrame(Rect(0, y0, b.width(), std::max(0.0, bottom - y0)));
    top->adjustScrollViewInsets(insetTop, insetBottom);
}

void NavigationController::refreshBar() {
    ViewController* top = topViewController();
    if (!top) {
        navigationBar().setItems(nullptr, nullptr, "", std::nullopt);
        return;
    }
    // The navigation item's title wins over the controller's own.
    std::string title = top->navigationItem().title().value_or(top->title().value_or(""));
    std::optional<std::string> back;
    NavigationItem* prevItem = nullptr;
    if (stack_.size() > 1) {
        ViewController* prev = stack_[stack_.size() - 2].get();
        prevItem = &prev->navigationItem();
        // The back button is named by the screen it leads to: the title of that screen's back
        // item, else its own title, else a fixed word. With a single screen `back` stays unset and
        // no button is shown.
        if (auto item = prev->navigationItem().backBarButtonItem(); item && item->title()) {
            back = *item->title();
        } else {
            std::string t = prev->navigationItem().title().value_or(prev->title().value_or(""));
            back = t.empty() ? "返回" : t;
        }
    }
    navigationBar().setItems(&top->navigationItem(), prevItem, title, back);
}

void NavigationController::viewWillLayoutSubviews() {
    installTop();
    refreshBar();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    // Before the view is loaded this does nothing, and the flag takes effect when loadView()
    // installs the top screen.
    layoutContent();
}

// Brings the display in line with a stack the caller has already changed; `from` is the top before
// that change. The callers detach removed controllers from their parent only afterwards, so they
// are still children during their disappearance calls.
void NavigationController::transition(ViewControllerPtr from, bool animated) {
    ViewController* to = topViewController();
    // Handlers called below may drop the last outside reference to this controller or to the new
    // top. In the constructor no shared pointer exists yet and this is simply null.
    auto hold = weak_from_this().lock();
    ViewControllerPtr toHold = stack_.empty() ? nullptr : stack_.back();
    bool shown = appearance() == Appearance::Appeared;
    // With the same top as before, or while not on screen, the views are exchanged quietly: no
    // slide, no appearance calls, no word to the delegate.
    if (from.get() == to || !shown || !isViewLoaded()) {
        if (isViewLoaded()) installTop();
        refreshBar();
    } else {
        inTransition_ = true;
        // Loaded ahead of the delegate's call, so the delegate meets a screen that has its view.
        // The flag is already up, so a push made while loading is queued.
        if (to) to->view();
        if (auto d = delegate_.lock(); d && to)
            d->navigationControllerWillShow(*this, *to, animated);
        if (from) from->beginAppearanceTransition(false, animated);
        View* container = viewIfLoaded();
        // Taken before installTop(), which removes this view from the container; the slide still
        // needs it.
        ViewPtr leaving = from && from->isViewLoaded() ? from->view() : nullptr;
        if (leaving && leaving->superview() != container) leaving = nullptr;
        installTop();
        refreshBar();
        if (animated && to && to->isViewLoaded()) {
            // A pushed screen comes in from the right over the one it covers;
            // a pop slides the top one away to the right.
            bool popping = std::find(stack_.begin(), stack_.end(), from) == stack_.end();
            double w = container->bounds().width();
            if (popping) {
                slideScreens(*container, to->view(), {-w * 0.3, 0}, leaving, {w, 0}, true);
            } else {
                slideScreens(*container, to->view(), {w, 0}, leaving, {-w * 0.3, 0}, false);
            }
        }
        if (to) to->beginAppearanceTransition(true, animated);
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
        if (auto d = delegate_.lock(); d && to)
            d->navigationControllerDidShow(*this, *to, animated);
        inTransition_ = false;
    }
    if (TabBarController* tab = tabBarController()) {
        if (View* v = tab->viewIfLoaded()) v->setNeedsLayout();
    }
    // Moved out first, because a replayed change may run a transition of its own that adds to and
    // empties pending_ during this loop.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& p : pending) p();
}

void NavigationController::pushViewController(ViewControllerPtr vc, bool animated) {
    if (!vc) return;
    if (inTransition_) {
        // The null test comes before queuing, the duplicate test after it, so the latter is made
        // against the stack as it stands at replay. The captured pointer keeps the screen alive
        // until then.
        pending_.push_back([this, vc, animated] { pushViewController(vc, animated); });
        return;
    }
    if (std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) return;
    ViewControllerPtr from = stack_.empty() ? nullptr : stack_.back();
    addChildViewController(vc);
    stack_.push_back(vc);
    transition(from, animated);
}

ViewControllerPtr NavigationController::popViewController(bool animated) {
    if (inTransition_) {
        pending_.push_back([this, animated] { popViewController(animated); });
        // A queued pop reports nothing, though a screen may still leave later.
        return nullptr;
    }
    if (stack_.size() <= 1) return nullptr;
    ViewControllerPtr popped = stack_.back();
    stack_.pop_back();
    transition(popped, animated);
    popped->removeFromParentViewController();
    return popped;
}

std::vector<ViewControllerPtr> NavigationController::popToViewController(const ViewController* vc,
                                                                         bool animated) {
    if (inTransition_) {
        pending_.push_back([this, vc, animated] { popToViewController(vc, animated); });
        return {};
    }
    // The target is only compared by address. One that is not in the stack, or is already on top,
    // changes nothing.
    auto it = std::find_if(stack_.begin(), stack_.end(),
                           [vc](const ViewControllerPtr& p) { return p.get() == vc; });
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    // From a stack of 1, 2, 3, 4, popping to 2 returns 3 and 4 in that order. Only 4, the old top,
    // takes part in the transition; 3 is merely detached.
    std::vector<ViewControllerPtr> popped(it + 1, stack_.end());
    ViewControllerPtr from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    transition(from, animated);
    for (auto& p : popped) p->removeFromParentViewController();
    return popped;
}

std::vector<ViewControllerPtr> NavigationController::popToRootViewController(bool animated) {
    if (stack_.empty()) return {};
    // The root is picked now, so a queued call aims at the present root even if the stack changes
    // first.
    return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<ViewControllerPtr> vcs, bool animated) {
    if (inTransition_) {
        pending_.push_back([this, vcs, animated] { setViewControllers(vcs, animated); });
        return;
    }
    ViewControllerPtr from = stack_.empty() ? nullptr : stack_.back();
    // Keeps dropped screens alive through the transition and tells afterwards which ones to
    // detach.
    std::vector<ViewControllerPtr> old = stack_;
    stack_.clear();
    for (auto& vc : vcs) {
        // Nulls are skipped and a repeated screen keeps its first place: 1, 1, 2 becomes 1, 2.
        if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) continue;
        addChildViewController(vc);
        stack_.push_back(vc);
    }
    transition(from, animated);
    for (auto& o : old) {
        if (std::find(stack_.begin(), stack_.end(), o) == stack_.end())
            o->removeFromParentViewController();
    }
}

void NavigationController::goBack() {
    // Shares the rules of any pop: the root stays, and a tap during a transition is queued.
    popViewController(true);
}

}  // namespace pf
