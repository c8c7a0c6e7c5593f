/*
 * Keeps a tree of rectangles consistent while views are moved, resized, restacked, focused and
 * taken out. The animatable setters first let the animator note the old value, then store the new
 * one; a change of size is shared out among the subviews and marks the view for layout. A view
 * joins a parent in insertSubview and leaves in detachFromParent, and both pass the new window
 * down the subtree. Layout waits until layoutIfNeeded walks the tree. Keyboard focus is one
 * pointer shared by all views, so whatever ends a view's time in a window must also give that
 * pointer up.
 */
#include "platform/ui/view.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

#include "platform/ui/detail/animator.h"
#include "platform/ui/gesture.h"
#include "platform/ui/layout.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace pf {

namespace {
// The view that has the keyboard focus; cleared when it goes away.
View* gFirstResponder = nullptr;
// True just while the old holder of the focus is asked to resign in favour of a new one.
bool gSwitchingFocus = false;
void (*gFocusObserver)() = nullptr;

// For focus that ends without its holder being asked, so no resign hook runs. The pointer is
// emptied first, and the observer already finds no first responder.
void focusLost() {
    gFirstResponder = nullptr;
    if (gFocusObserver) gFocusObserver();
}
}  // namespace

// The order of the two cuts matters: pf::Box<pf::Label> becomes pf::Box and then Box. Cutting at
// the last :: first would leave "Label>".
std::string dynamicClassName(const std::type_info& type) {
    int status = 0;
    // The demangler returns malloc'd text or null, so it is copied into a string and then freed by
    // hand. If it fails, the raw type name is used.
    char* raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && raw) ? raw : type.name();
    std::free(raw);
    // Drop template arguments and namespaces.
    if (auto lt = name.find('<'); lt != std::string::npos) name.erase(lt);
    if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

View::View() = default;

View::View(Rect frame) : frame_(frame), bounds_(Rect({0, 0}, frame.size)) {}

// The animator, the focus, the recognizers and the subviews refer back to this view without owning
// it. Recognizers and subviews are shared and may outlive it, so their links are cleared here.
View::~View() {
    if (animated_) detail::Animator::viewGone(*this);
    if (gFirstResponder == this) focusLost();
    for (auto& g : gestures_) g->view_ = nullptr;
    for (auto& s : subviews_) {
        // Subviews that live on are out of this tree and of its window.
        s->superview_ = nullptr;
        s->notifyWindowChange();
    }
}

// Must run before the field is written, because afterwards the old value is gone.
void View::willChange(int property) {
    if (detail::Animator::capturing()) detail::Animator::willChange(*this, property);
}

// The fields take their new values at once, even inside an animation. The animator is asked for
// the values to draw only when it keeps state for this view.
View::Presentation View::presentation() const {
    Presentation p{frame_, bounds_, alpha_, backgroundColor_, transform_};
    if (animated_) detail::Animator::drawn(*this, p);
    return p;
}

void View::setTransform(Transform t) {
    willChange(detail::kAnimatesTransform);
    transform_ = t;
}

void View::setBackgroundColor(std::optional<Color> c) {
    willChange(detail::kAnimatesBackground);
    backgroundColor_ = c;
}

void View::setAlpha(double a) {
    willChange(detail::kAnimatesAlpha);
    alpha_ = a < 0 ? 0 : (a > 1 ? 1 : a);
}

// The bounds take the new size but keep their origin, so scrolled content stays scrolled. A plain
// move neither resizes subviews nor asks for layout. The size hook comes last, when the subviews
// already have their new frames.
void View::setFrame(Rect frame) {
    willChange(detail::kAnimatesFrame);
    Size old = bounds_.size;
    frame_ = frame;
    bounds_.size = frame.size;
    if (old != frame.size) {
        resizeSubviews(old);
        setNeedsLayout();
        boundsSizeChanged();
    }
}

// Resizes about the centre. A frame of (10, 10, 100, 50) has its centre at (60, 35), so bounds of
// 200 by 100 give the frame (-40, -15, 200, 100). The frame is written directly, so an override of
// setFrame is not called.
void View::setBounds(Rect bounds) {
    willChange(detail::kAnimatesFrame);
    willChange(detail::kAnimatesBoundsOrigin);
    Size old = bounds_.size;
    Point c = frame_.center();
    bounds_ = bounds;
    frame_ =
        Rect(c.x - bounds.width() / 2, c.y - bounds.height() / 2, bounds.width(), bounds.height());
    if (old != bounds.size) {
        resizeSubviews(old);
        setNeedsLayout();
        boundsSizeChanged();
    }
}

void View::setCenter(Point c) {
    willChange(detail::kAnimatesFrame);
    frame_.origin = {c.x - frame_.width() / 2, c.y - frame_.height() / 2};
}

// Each axis is shared out on its own. With an old width of 100, a new one of 140 and a subview at
// x 20, width 60, flexible left margin and width weigh 20 and 60: the margin gains 10, the width
// 30, and the right margin stays 20. Call it after bounds_ has changed, with the size from before.
void View::resizeSubviews(Size old) {
    double dw = bounds_.width() - old.width, dh = bounds_.height() - old.height;
    for (auto& s : subviews_) {
        unsigned m = s->autoresizing_;
        if (m == kAutoresizingNone) continue;
        Rect f = s->frame_;
        auto share = [](double delta, bool a, bool b, bool c, double va, double vb, double vc,
                        double& oa, double& ob) {
            // Spread the change over the flexible parts in proportion.
            double total = (a ? va : 0) + (b ? vb : 0) + (c ? vc : 0);
            int n = a + b + c;
            if (n == 0) return;
            double da = 0, db = 0;
            if (total > 0) {
                da = a ? delta * va / total : 0;
                db = b ? delta * vb / total : 0;
            } else {
                // With all flexible parts at zero there is no proportion to follow, so they get
                // equal shares. The third part is counted in n but not returned; it takes what is
                // left over.
                da = a ? delta / n : 0;
                db = b ? delta / n : 0;
            }
            oa = da;
            ob = db;
        };
        double dx = 0, dwid = 0;
        share(dw, m & kAutoresizingFlexibleLeftMargin, m & kAutoresizingFlexibleWidth,
              m & kAutoresizingFlexibleRightMargin, f.x(), f.width(), old.width - f.maxX(), dx,
              dwid);
        double dy = 0, dhei = 0;
        share(dh, m & kAutoresizingFlexibleTopMargin, m & kAutoresizingFlexibleHeight,
              m & kAutoresizingFlexibleBottomMargin, f.y(), f.height(), old.height - f.maxY(), dy,
              dhei);
        // Going through setFrame makes the subview resize its own subviews in turn.
        s->setFrame(Rect(f.x() + dx, f.y() + dy, f.width() + dwid, f.height() + dhei));
    }
}

// Runs once the view is in the parent's list. The window is settled before the hooks, so
// didMoveToSuperview can already ask for it; the tint comes last because it is looked up through
// the new ancestors.
void View::attach(View* parent) {
    superview_ = parent;
    notifyWindowChange();
    didMoveToSuperview();
    notifyTintChange();
}

void View::setTintColor(std::optional<Color> c) {
    tintColor_ = c;
    notifyTintChange();
}

std::optional<Color> View::inheritedTintColor() const {
    for (const View* v = this; v; v = v->superview_) {
        if (v->tintColor_) return v->tintColor_;
    }
    return std::nullopt;
}

// Stops at subviews with a tint of their own, since nothing below them inherits from here.
void View::notifyTintChange() {
    tintColorDidChange();
    for (auto& s : subviews_) {
        if (!s->tintColor_) s->notifyTintChange();
    }
}

// A root counts as being in a window only when it is a Window itself. If the window is unchanged
// the walk ends here, because the subviews take theirs from this view. A view that leaves its
// window loses the focus before its hook runs.
void View::notifyWindowChange() {
    Window* w = superview_ ? superview_->window_ : dynamic_cast<Window*>(this);
    if (w == window_) return;
    window_ = w;
    if (!w && gFirstResponder == this) focusLost();
    didMoveToWindow();
    for (auto& s : subviews_) s->notifyWindowChange();
}

// The links are cut before any hook runs, so the hooks see the view as already out. The old parent
// is marked for layout because it has one subview less.
void View::detachFromParent() {
    View* parent = superview_;
    if (!parent) return;
    auto& sv = parent->subviews_;
    auto it =
        std::find_if(sv.begin(), sv.end(), [this](const ViewPtr& p) { return p.get() == this; });
    // Keep this view alive while it moves out of the tree.
    ViewPtr self = it != sv.end() ? *it : nullptr;
    if (it != sv.end()) sv.erase(it);
    superview_ = nullptr;
    parent->setNeedsLayout();
    notifyWindowChange();
    didMoveToSuperview();
}

void View::addSubview(ViewPtr view) {
    insertSubview(std::move(view), subviews_.size());
}

// Later entries lie above earlier ones, and an index past the end means the top. A null view, or
// the view itself, is ignored.
void View::insertSubview(ViewPtr view, size_t index) {
    if (!view || view.get() == this) return;
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t from = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // The index counts positions before the removal. In [A, B, C], moving A to index 2 erases
        // position 0 and inserts at 1, giving [B, A, C]. A move within the same parent calls no
        // hooks and asks for no layout.
        if (index > from) --index;
        subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())),
                         view);
        return;
    }
    // A view has one parent at a time, so it leaves the old one, with all its hooks, before it
    // joins this one.
    if (view->superview_) view->detachFromParent();
    subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())),
                     view);
    view->attach(this);
    view->setNeedsLayout();
    setNeedsLayout();
}

// If the sibling is not a subview here, the view goes on top.
void View::insertSubviewAbove(ViewPtr view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [sibling](const ViewPtr& p) { return p.get() == sibling; });
    insertSubview(std::move(view), it == subviews_.end()
                                       ? subviews_.size()
                                       : static_cast<size_t>(it - subviews_.begin()) + 1);
}

// If the sibling is not a subview here, the view goes to the bottom.
void View::insertSubviewBelow(ViewPtr view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [sibling](const ViewPtr& p) { return p.get() == sibling; });
    insertSubview(std::move(view),
                  it == subviews_.end() ? 0 : static_cast<size_t>(it - subviews_.begin()));
}

void View::removeFromSuperview() {
    detachFromParent();
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [view](const ViewPtr& p) { return p.get() == view; });
    if (it == subviews_.end()) return;
    // The copy keeps the view alive, as the list may hold its last owner when the entry is erased.
    ViewPtr v = *it;
    subviews_.erase(it);
    subviews_.push_back(v);
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [view](const ViewPtr& p) { return p.get() == view; });
    if (it == subviews_.end()) return;
    ViewPtr v = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), v);
}

bool View::isDescendantOf(const View* ancestor) const {
    for (const View* v = this; v; v = v->superview_) {
        if (v == ancestor) return true;
    }
    return false;
}

Window* View::window() const {
    return window_;
}

// Tags start at 0, so asking for 0 finds the first view that was left untagged, often this one.
View* View::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& s : subviews_) {
        if (View* v = s->viewWithTag(tag)) return v;
    }
    return nullptr;
}

// Setting the same value again does nothing. The superview is laid out again because it may place
// its subviews by which of them are shown.
void View::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    if (superview_) superview_->setNeedsLayout();
    hiddenChanged();
}

// Uses the same alpha limit of 0.01 as hitTest. It does not ask whether the tree is in a window.
bool View::isVisibleInTree() const {
    for (const View* v = this; v; v = v->superview_) {
        if (v->hidden_ || v->alpha_ <= 0.01) return false;
    }
    return true;
}

void View::setNeedsLayout() {
    needsLayout_ = true;
}

// The flag is cleared before the callbacks, so a request made during layout survives for the next
// pass. The walk goes on below a view that needs nothing, because setNeedsLayout marks one view
// and not its ancestors.
void View::layoutIfNeeded() {
    if (needsLayout_) {
        needsLayout_ = false;
        if (controller_) controller_->viewWillLayoutSubviews();
        layoutSubviews();
        if (controller_) controller_->viewDidLayoutSubviews();
    }
    // Subviews may be added or removed by their own layout.
    std::vector<ViewPtr> copy = subviews_;
    for (auto& s : copy) {
        // The copy keeps removed views alive; this check skips those that an earlier sibling's
        // layout took out.
        if (s->superview_ == this) s->layoutIfNeeded();
    }
}

// Constraints are stored with the view they name first, so the subviews' lists count as well as
// this view's own. The solver is not run when all of them are empty.
void View::layoutSubviews() {
    bool any = constraints_ && !constraints_->empty();
    for (auto& s : subviews_) {
        if (any) break;
        any = s->constraints_ && !s->constraints_->empty();
    }
    if (any) detail::solveConstraints(*this);
}

Size View::sizeThatFits(Size) const {
    return bounds_.size;
}

void View::sizeToFit() {
    Size s = sizeThatFits(bounds_.size);
    setFrame(Rect(frame_.origin, s));
}

void View::addConstraint(const LayoutConstraint& c) {
    if (!constraints_) constraints_ = std::make_unique<std::vector<LayoutConstraint>>();
    LayoutConstraint copy = c;
    // Every stored constraint names this view first, whatever the caller passed. The superview is
    // marked too, because its layout is what applies the constraints of its subviews.
    copy.first = this;
    constraints_->push_back(copy);
    setNeedsLayout();
    if (superview_) superview_->setNeedsLayout();
}

// Each constraint goes to the view it names first; one that names none is kept here.
void View::addConstraints(const std::vector<LayoutConstraint>& cs) {
    for (const auto& c : cs) {
        if (c.first && c.first != this) {
            c.first->addConstraint(c);
        } else {
            addConstraint(c);
        }
    }
}

const std::vector<LayoutConstraint>& View::constraints() const {
    static const std::vector<LayoutConstraint> kNone;
    return constraints_ ? *constraints_ : kNone;
}

void View::removeConstraint(const LayoutConstraint& c) {
    if (!constraints_) return;
    // The first view needs no comparison, since the list holds this view's constraints only.
    // Numbers must match exactly, and all equal copies are removed.
    auto same = [&c](const LayoutConstraint& k) {
        return k.firstAttribute == c.firstAttribute && k.relation == c.relation &&
               k.hasSecond == c.hasSecond && k.secondAttribute == c.secondAttribute &&
               k.multiplier == c.multiplier && k.constant == c.constant &&
               k.second.lock() == c.second.lock();
    };
    std::erase_if(*constraints_, same);
    setNeedsLayout();
    if (superview_) superview_->setNeedsLayout();
}

void View::removeAllConstraints() {
    if (constraints_) constraints_->clear();
    setNeedsLayout();
    if (superview_) superview_->setNeedsLayout();
}

LayoutAnchor View::left() {
    return {this, LayoutAttribute::Left};
}
LayoutAnchor View::right() {
    return {this, LayoutAttribute::Right};
}
LayoutAnchor View::top() {
    return {this, LayoutAttribute::Top};
}
LayoutAnchor View::bottom() {
    return {this, LayoutAttribute::Bottom};
}
LayoutAnchor View::width() {
    return {this, LayoutAttribute::Width};
}
LayoutAnchor View::height() {
    return {this, LayoutAttribute::Height};
}
LayoutAnchor View::centerX() {
    return {this, LayoutAttribute::CenterX};
}
LayoutAnchor View::centerY() {
    return {this, LayoutAttribute::CenterY};
}

// Each step up adds the frame origin and takes off the bounds origin. A point (1, 1) in a view at
// (10, 20), inside a root at (0, 100) scrolled to (0, 50), comes out as (11, 71). Transforms play
// no part.
Point View::convertPoint(Point p, const View* to) const {
    // Up to the root, then down into `to`.
    Point root = p;
    for (const View* v = this; v; v = v->superview_) {
        root.x += v->frame_.x() - v->bounds_.x();
        root.y += v->frame_.y() - v->bounds_.y();
    }
    if (!to) return root;
    Point toRoot{0, 0};
    for (const View* v = to; v; v = v->superview_) {
        toRoot.x += v->frame_.x() - v->bounds_.x();
        toRoot.y += v->frame_.y() - v->bounds_.y();
    }
    return {root.x - toRoot.x, root.y - toRoot.y};
}

// The view's own (0, 0) in root coordinates is the whole offset between the two systems, so
// subtracting it reverses the conversion.
Point View::convertFromWindow(Point windowPoint) const {
    Point origin = convertPoint({0, 0}, nullptr);
    return {windowPoint.x - origin.x, windowPoint.y - origin.y};
}

Rect View::convertRect(Rect r, const View* to) const {
    return Rect(convertPoint(r.origin, to), r.size);
}

bool View::pointInside(Point p) const {
    return bounds_.contains(p);
}

// The topmost subview is asked first. Because pointInside is checked before the subviews, a part
// of a subview that sticks out of these bounds gets no touches, whether or not the view clips.
View* View::hitTest(Point p) {
    if (hidden_ || !userInteraction_ || alpha_ <= 0.01) return nullptr;
    if (!pointInside(p)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* s = it->get();
        Point sp{p.x - s->frame_.x() + s->bounds_.x(), p.y - s->frame_.y() + s->bounds_.y()};
        if (View* hit = s->hitTest(sp)) return hit;
    }
    return this;
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> g) {
    if (!g) return;
    // A recognizer serves one view at a time, so its former view drops it first; the argument
    // keeps it alive meanwhile.
    if (g->view() && g->view() != this) g->view()->removeGestureRecognizer(g.get());
    g->view_ = this;
    gestures_.push_back(std::move(g));
}

void View::removeGestureRecognizer(const GestureRecognizer* g) {
    auto it = std::find_if(gestures_.begin(), gestures_.end(),
                           [g](const auto& p) { return p.get() == g; });
    if (it == gestures_.end()) return;
    (*it)->view_ = nullptr;
    gestures_.erase(it);
}

// The present holder must resign first, and if it refuses, the focus stays where it was.
bool View::becomeFirstResponder() {
    if (gFirstResponder == this) return true;
    if (!canBecomeFirstResponder()) return false;
    if (gFirstResponder) {
        gSwitchingFocus = true;
        bool resigned = gFirstResponder->resignFirstResponder();
        gSwitchingFocus = false;
        if (!resigned) return false;
    }
    gFirstResponder = this;
    didBecomeFirstResponder();
    return true;
}

bool View::resignFirstResponder() {
    if (gFirstResponder != this) return true;
    willResignFirstResponder();
    // The hook runs while the view still has the focus and may move it elsewhere, so the pointer
    // is emptied only if it still names this view.
    if (gFirstResponder == this) gFirstResponder = nullptr;
    return true;
}

bool View::isFirstResponder() const {
    return gFirstResponder == this;
}

// True also when the focus is outside this view or there is none, as nothing had to end.
bool View::endEditing() {
    if (gFirstResponder && gFirstResponder->isDescendantOf(this)) {
        return gFirstResponder->resignFirstResponder();
    }
    return true;
}

View* View::currentFirstResponder() {
    return gFirstResponder;
}

bool View::isMovingFocus() {
    return gSwitchingFocus;
}

void View::clearFirstResponder() {
    if (gFirstResponder) focusLost();
}

void View::setFocusObserver(void (*observer)()) {
    gFocusObserver = observer;
}

void View::draw(Canvas&) const {}

std::string View::kind() const {
    // The class is virtual, so typeid gives the type of the actual object.
    return dynamicClassName(typeid(*this));
}

}  // namespace pf
