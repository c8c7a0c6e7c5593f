/*
 * Runs the life of a screen: its view is made on first use, its bar items feed the navigation bar,
 * and it is shown, covered and dismissed with matching callbacks. Presentation is recorded on the
 * topmost parent, so a whole container is covered at once. Each appearance change has a begin and
 * an end call, with the view tree changed in between, and both reach the children whose views are
 * inside this one. Links back to parents, presenters and bars are plain pointers that must be
 * cleared when their target goes. The callbacks can release a controller, so several methods hold
 * a reference to it while they run.
 */
#include "platform/ui/view_controller.h"

#include <algorithm>
#include <map>

#include "platform/foundation/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/control.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

namespace pf {

// ---- BarButtonItem ----

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonStyle style,
                                                        Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->title_ = std::move(title);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(ImagePtr image, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->image_ = std::move(image);
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(ViewPtr view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

void BarButtonItem::setTitle(std::optional<std::string> t) {
    title_ = std::move(t);
    updateButton();
}

void BarButtonItem::setEnabled(bool on) {
    enabled_ = on;
    updateButton();
}

void BarButtonItem::setTintColor(std::optional<Color> c) {
    tint_ = c;
    updateButton();
}

void BarButtonItem::trigger() {
    if (!enabled_ || !action_) return;
    Action a = action_;  // the action may replace itself
    a();
}

// Pushes the whole state into the button, so the setters need not know which part changed; before
// a button exists there is nothing to do. The size is fitted after title, image and font, which it
// depends on, and the superview then places the button anew.
void BarButtonItem::updateButton() {
    if (!button_) return;
    button_->setTitle(title_);
    button_->setImage(image_);
    button_->setEnabled(enabled_);
    button_->titleLabel().setFont(style_ == BarButtonStyle::Done ? Font::boldSystem(17)
                                                                 : Font::system(17));
    button_->setTintColor(tint_);
    button_->sizeToFit();
    if (button_->superview()) button_->superview()->setNeedsLayout();
}

// A custom view wins over title and image. Otherwise the button is made on the first call and the
// same one is returned from then on.
ViewPtr BarButtonItem::view() {
    if (customView_) return customView_;
    if (!button_) {
        // The handler holds the item weakly because the item owns the button; a strong reference
        // would keep both alive for good. The item must itself be held by a shared_ptr, or the
        // handler finds nothing to trigger.
        button_ = std::make_shared<Button>(ButtonType::System);
        // The item may go away before its button; the button then does nothing.
        button_->addTarget(kTouchUpInside, [weak = weak_from_this()](Control&) {
            if (auto self = weak.lock()) self->trigger();
        });
        updateButton();
    }
    return button_;
}

// ---- NavigationItem ----

NavigationItem::~NavigationItem() {
    if (auto* bar = dynamic_cast<NavigationBar*>(bar_)) {
        if (bar->top_ == this) bar->top_ = nullptr;
        if (bar->previous_ == this) bar->previous_ = nullptr;
    }
}

// The bar is only marked, so several changes in a row cost one layout.
void NavigationItem::changed() {
    if (bar_) bar_->setNeedsLayout();
}

void NavigationItem::setTitle(std::optional<std::string> t) {
    title_ = std::move(t);
    changed();
}

void NavigationItem::setTitleView(ViewPtr v) {
    // The old view is taken out of the bar unless it is set again, in which case it stays where it
    // is.
    if (titleView_ && titleView_ != v) titleView_->removeFromSuperview();
    titleView_ = std::move(v);
    changed();
}

BarButtonItemPtr NavigationItem::leftBarButtonItem() const {
    return left_.empty() ? nullptr : left_.front();
}

// Replaces the whole list; null empties it.
void NavigationItem::setLeftBarButtonItem(BarButtonItemPtr item) {
    setLeftBarButtonItems(item ? std::vector<BarButtonItemPtr>{item}
                               : std::vector<BarButtonItemPtr>{});
}

void NavigationItem::setLeftBarButtonItems(std::vector<BarButtonItemPtr> items) {
    // The old views leave the bar before the list that leads to them is replaced. An item in both
    // lists is taken out too and is placed again by the layout that changed() asks for. Entries
    // must not be null.
    for (auto& old : left_) {
        if (auto v = old->view()) v->removeFromSuperview();
    }
    left_ = std::move(items);
    changed();
}

BarButtonItemPtr NavigationItem::rightBarButtonItem() const {
    return right_.empty() ? nullptr : right_.front();
}

void NavigationItem::setRightBarButtonItem(BarButtonItemPtr item) {
    setRightBarButtonItems(item ? std::vector<BarButtonItemPtr>{item}
                                : std::vector<BarButtonItemPtr>{});
}

void NavigationItem::setRightBarButtonItems(std::vector<BarButtonItemPtr> items) {
    // As on the left: the old views have to leave while the list still names them.
    for (auto& old : right_) {
        if (auto v = old->view()) v->removeFromSuperview();
    }
    right_ = std::move(items);
    changed();
}

void NavigationItem::setBackBarButtonItem(BarButtonItemPtr item) {
    back_ = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool on) {
    hidesBack_ = on;
    changed();
}

// ---- ViewController ----

namespace {
// A static inside the function is built on first use, so observers can be added even while other
// globals are being set up.
std::map<int, ViewController::AppearanceObserver>& observers() {
    static std::map<int, ViewController::AppearanceObserver> m;
    return m;
}
// Ids count up and are not given out again after a removal, so an old id cannot remove a newer
// observer.
int gNextObserver = 1;
}  // namespace

ViewController::ViewController() = default;

// The view, the children and the presented controller are shared and may live on, so their links
// back are cleared. The view's link is left alone if it has since been given to another
// controller.
ViewController::~ViewController() {
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    for (auto& c : children_) c->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
}

// viewDidLoad runs once view_ is set, so it can call view() freely. An override of loadView must
// call setView before it asks for view(), or it would start loading again.
ViewPtr ViewController::view() {
    if (!view_) {
        loadView();
        // For an override of loadView that sets no view: callers still get one.
        if (!view_) setView(std::make_shared<View>(Screen::bounds()));
        viewDidLoad();
    }
    return view_;
}

// A view names one controller. The old view is released only if it still names this one, as
// another controller may have taken it over.
void ViewController::setView(ViewPtr view) {
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    view_ = std::move(view);
    if (view_) view_->controller_ = this;
}

void ViewController::loadView() {
    auto v = std::make_shared<View>(Screen::bounds());
    v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    setView(v);
}

void ViewController::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    titleChanged();
}

void ViewController::setTabBarItem(TabBarItem item) {
    tabBarItem_ = std::move(item);
    titleChanged();
}

// The tab bar may be several levels up, for example above a navigation controller, so the whole
// chain of parents is searched.
void ViewController::titleChanged() {
    navigationItem_.changed();
    for (ViewController* p = parent_; p; p = p->parent_) {
        if (auto* tab = dynamic_cast<TabBarController*>(p)) tab->tabBar().setNeedsLayout();
    }
}

// Uses view_ and not view(), so it never loads a screen. The scroll view is either the root view
// or its lowest subview.
void ViewController::adjustScrollViewInsets(double top, double bottom) {
    if (!adjustsInsets_ || !view_) return;
    auto* sv = dynamic_cast<ScrollView*>(view_.get());
    if (!sv && !view_->subviews().empty())
        sv = dynamic_cast<ScrollView*>(view_->subviews().front().get());
    if (!sv) return;
    EdgeInsets in = sv->contentInset();
    if (in.top == top && in.bottom == bottom) return;
    // Content resting at its top stays at its top.
    bool atTop = sv->contentOffset().y <= -in.top + 0.5;
    double oldTop = in.top;
    in.top = top;
    in.bottom = bottom;
    sv->setContentInset(in);
    if (atTop && oldTop != top) sv->setContentOffset({sv->contentOffset().x, -top});
}

std::string ViewController::className() const {
    return dynamicClassName(typeid(*this));
}

// The search starts at the parent, so a navigation controller does not find itself, and the
// nearest one wins.
NavigationController* ViewController::navigationController() const {
    for (ViewController* p = parent_; p; p = p->parent_) {
        if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
    }
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (ViewController* p = parent_; p; p = p->parent_) {
        if (auto* tab = dynamic_cast<TabBarController*>(p)) return tab;
    }
    return nullptr;
}

// A child has one parent, so it leaves the old one first. Only the controllers are linked here:
// adding the child's view and running its appearance calls is up to the caller.
void ViewController::addChildViewController(ViewControllerPtr child) {
    if (!child || child.get() == this || child->parent_ == this) return;
    if (child->parent_) child->removeFromParentViewController();
    children_.push_back(child);
    child->parent_ = this;
}

void ViewController::removeFromParentViewController() {
    ViewController* p = parent_;
    if (!p) return;
    // The parent's list may hold the last reference, and parent_ is still written after the erase.
    auto self = weak_from_this().lock();
    auto& c = p->children_;
    c.erase(std::remove_if(c.begin(), c.end(),
                           [this](const ViewControllerPtr& x) { return x.get() == this; }),
            c.end());
    parent_ = nullptr;
}

// Follows parents only and does not step from a presented controller to its presenter.
ViewController* ViewController::rootAncestor() {
    ViewController* v = this;
    while (v->parent_) v = v->parent_;
    return v;
}

// The topmost parent does the presenting, whichever child was asked. It can present one controller
// at a time; the next has to be presented from that one. When the request is refused, the
// completion is not called.
void ViewController::presentViewController(ViewControllerPtr vc, bool animated,
                                           std::function<void()> completion) {
    ViewController* host = rootAncestor();
    if (!vc || vc.get() == host) return;
    if (host->presented_) {
        log("Refused to present %s: %s already presents %s", vc->className().c_str(),
            host->className().c_str(), host->presented_->className().c_str());
        return;
    }
    if (vc->presenting_ || vc->parent_) {
        log("Refused to present %s: it is already shown elsewhere", vc->className().c_str());
        return;
    }
    auto hold = weak_from_this().lock();
    Window* win = host->view_ ? host->view_->window() : nullptr;
    if (!win) win = Window::keyWindow();
    // Both links are set before vc->view(), which may run viewDidLoad, so that code already sees
    // the presentation.
    host->presented_ = vc;
    vc->presenting_ = host;
    ViewPtr v = vc->view();
    v->setFrame(win ? win->bounds() : Screen::bounds());
    bool covers = vc->modalStyle_ == ModalPresentationStyle::FullScreen;
    // Read before the transitions start, because they change appearance_.
    bool hostShown = host->appearance_ == Appearance::Appeared;
    // Even a screen that leaves the host in sight comes between it and its menu.
    if (host->view_) MenuController::sharedMenuController().screenWillGo(*host->view_);
    // The will calls come before the view tree changes and the did calls after it, with the
    // leaving screen ahead of the arriving one in both.
    if (covers && hostShown) host->beginAppearanceTransition(false, animated);
    vc->beginAppearanceTransition(true, animated);
    if (win) win->addPresentedView(v);
    ViewPtr covered;
    if (covers && host->view_ && host->view_->superview()) {
        // The covered screen leaves the window until the dismissal.
        vc->coveredParent_ = host->view_->superview()->weak_from_this();
        vc->coveredView_ = host->view_;
        covered = host->view_;
        host->view_->removeFromSuperview();
    }
    // The new screen rises from the bottom over the one it covers.
    if (animated && win && v->superview() == win)
        slideScreens(*win, v, {0, win->bounds().height()}, covered, {0, 0}, false);
    // Tells the dismissal whether the host was sent away with callbacks and so needs them to come
    // back.
    vc->coveredAppeared_ = covers && hostShown;
    if (covers && hostShown) host->endAppearanceTransition();
    vc->endAppearanceTransition();
    if (completion) completion();
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    ViewController* host = rootAncestor();
    // If the topmost parent presents something, that goes; otherwise it is itself the one to be
    // dismissed. With A presenting B and B presenting C, both B and C dismiss C, while A dismisses
    // C and then B.
    ViewController* presenter = host->presented_ ? host : host->presenting_;
    if (!presenter || !presenter->presented_) {
        // Nothing is presented, but the caller still gets its completion.
        if (completion) completion();
        return;
    }
    // Keeps the dismissed controller alive after the presenter lets go of it below.
    ViewControllerPtr vc = presenter->presented_;
    auto holdPresenter = presenter->weak_from_this().lock();
    // Whatever the dismissed one presents goes first.
    if (vc->presented_) vc->dismissViewController(false);
    bool reappear = vc->coveredAppeared_;
    vc->beginAppearanceTransition(false, animated);
    if (reappear) presenter->beginAppearanceTransition(true, animated);
    ViewPtr covered = vc->coveredView_.lock();
    ViewPtr parent = vc->coveredParent_.lock();
    // The covered view goes back only if it and its old parent still exist and nobody has placed
    // it elsewhere. It is put just below the leaving view, or at the bottom when that view is no
    // longer in the same parent.
    if (covered && parent && !covered->superview()) {
        if (vc->view_ && vc->view_->superview() == parent.get()) {
            parent->insertSubviewBelow(covered, vc->view_.get());
        } else {
            parent->insertSubview(covered, 0);
        }
    }
    ViewPtr leaving = vc->view_;
    // Has to be read before the removal clears it; the slide needs the container.
    View* container = leaving ? leaving->superview() : nullptr;
    if (leaving) leaving->removeFromSuperview();
    // The dismissed screen sinks to the bottom, above the one it uncovers.
    if (animated && container && leaving) {
        ViewPtr below = covered && covered->superview() == container ? covered : nullptr;
        slideScreens(*container, below, {0, 0}, leaving, {0, container->bounds().height()}, true);
    }
    // The links are cleared before the did calls and the completion, so a new presentation made
    // from them is not refused on account of this one.
    presenter->presented_ = nullptr;
    vc->presenting_ = nullptr;
    vc->coveredView_.reset();
    vc->coveredParent_.reset();
    vc->coveredAppeared_ = false;
    vc->endAppearanceTransition();
    if (reappear) presenter->endAppearanceTransition();
    if (completion) completion();
}

// Leaves out children whose view is not loaded or is outside this view, such as screens a
// container keeps but does not show.
std::vector<ViewController*> ViewController::appearanceChildren() const {
    std::vector<ViewController*> out;
    if (!view_) return out;
    for (auto& c : children_) {
        if (c->view_ && c->view_->isDescendantOf(view_.get())) out.push_back(c.get());
    }
    return out;
}

void ViewController::notifyObservers(AppearanceEvent e) {
    // The copy lets an observer add or remove observers while it is called. One removed in this
    // round may still get the current event.
    auto copy = observers();
    for (auto& [id, fn] : copy) fn(*this, e);
}

// Repeating the current direction does nothing, so begin calls need not be guarded. A change of
// direction midway is accepted: a controller that is disappearing can start to appear without a
// did-disappear in between.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    auto hold = weak_from_this().lock();
    if (appearing) {
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
        view();
        // Set before the callbacks, so a begin call made from inside them returns at once.
        appearance_ = Appearance::Appearing;
        transitionAnimated_ = animated;
        viewWillAppear(animated);
        notifyObservers(AppearanceEvent::WillAppear);
    } else {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing)
            return;
        appearance_ = Appearance::Disappearing;
        transitionAnimated_ = animated;
        if (view_) MenuController::sharedMenuController().screenWillGo(*view_);
        viewWillDisappear(animated);
        notifyObservers(AppearanceEvent::WillDisappear);
    }
    // The list is made after the callbacks, so a child added in viewWillAppear is included.
    for (ViewController* c : appearanceChildren())
        c->beginAppearanceTransition(appearing, animated);
}

// Finishes whatever begin call is open, with the animated flag stored then. With none open it
// stops here and does not reach the children. The state is settled before the callback, which can
// therefore start the next transition.
void ViewController::endAppearanceTransition() {
    auto hold = weak_from_this().lock();
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(transitionAnimated_);
        notifyObservers(AppearanceEvent::DidAppear);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(transitionAnimated_);
        notifyObservers(AppearanceEvent::DidDisappear);
    } else {
        return;
    }
    for (ViewController* c : appearanceChildren()) c->endAppearanceTransition();
}

int ViewController::addAppearanceObserver(AppearanceObserver observer) {
    int id = gNextObserver++;
    observers()[id] = std::move(observer);
    return id;
}

void ViewController::removeAppearanceObserver(int id) {
    observers().erase(id);
}

// False when there is no storyboard to look the segue up in; otherwise the storyboard decides the
// result.
bool ViewController::performSegue(const std::string& identifier, std::any sender) {
    if (!storyboard_) {
        log("No segue \"%s\": %s does not come from a storyboard", identifier.c_str(),
            className().c_str());
        return false;
    }
    return storyboard_->performSegue(*this, identifier, std::move(sender));
}

}  // namespace pf
