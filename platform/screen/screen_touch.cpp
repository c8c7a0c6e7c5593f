#include "platform/screen/screen_touch.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/foundation/dispatch.h"
#include "platform/ui/act.h"
#include "platform/ui/control.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/gesture.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

// A finger that stays this close to where it went down has not moved.
constexpr double kSlop = 8;
// How long a finger rests on a row before the row shows pressed.
constexpr double kHighlightDelayMs = 150;
constexpr unsigned kHeldEvents = kTouchDown | kTouchDragEnter | kTouchDragExit | kTouchCancel;

// What the touch at `hit` reaches first, as a tap would: a tap recogniser
// ends the search, a control that acts while held is the answer.
Control* heldControl(View* hit) {
    for (View* v = hit; v; v = v->superview()) {
        for (const auto& g : v->gestureRecognizers()) {
            if (dynamic_cast<TapGestureRecognizer*>(g.get()) && g->isEnabled()) return nullptr;
        }
        if (auto* c = dynamic_cast<Control*>(v))
            return c->isEnabled() && c->hasActions(kHeldEvents) ? c : nullptr;
    }
    return nullptr;
}

// The row a touch at `hit` would select, as a tap would find it: a tap
// recogniser or a control on the way takes the touch for itself.
TableViewCell* rowAt(View* hit) {
    for (View* v = hit; v; v = v->superview()) {
        for (const auto& g : v->gestureRecognizers()) {
            if (dynamic_cast<TapGestureRecognizer*>(g.get()) && g->isEnabled()) return nullptr;
        }
        if (dynamic_cast<Control*>(v)) return nullptr;
        if (auto* cell = dynamic_cast<TableViewCell*>(v)) return cell;
    }
    return nullptr;
}

const LongPressGestureRecognizer* longPressAt(View* hit) {
    for (View* v = hit; v; v = v->superview()) {
        for (const auto& g : v->gestureRecognizers()) {
            auto* press = dynamic_cast<const LongPressGestureRecognizer*>(g.get());
            if (press && press->isEnabled()) return press;
        }
    }
    return nullptr;
}

}  // namespace

bool LiveTouch::down(Window& window, Point at, std::optional<double> atMs) {
    if (active_) cancel();
    ++touch_;
    active_ = true;
    moved_ = pressed_ = false;
    drag_ = Drag::None;
    start_ = last_ = at;
    downAt_ = atMs;
    highlightAfter_.reset();
    longPressAfter_.reset();
    window_ = std::static_pointer_cast<Window>(window.shared_from_this());
    control_.reset();
    scroll_.reset();
    window.layoutIfNeeded();
    View* hit = window.hitTest(at);
    hit_ = hit ? hit->weak_from_this() : std::weak_ptr<View>();
    if (Control* c = heldControl(hit)) {
        // A touch beside the open edit menu only closes it.
        if (MenuController::sharedMenuController().dismissForTouch(hit)) {
            active_ = false;
            return true;
        }
        control_ = std::static_pointer_cast<Control>(c->shared_from_this());
        inside_ = true;
        c->touchDown();
        return true;
    }
    // As on a phone, a row shows pressed only once the finger has rested a
    // moment: a quick drag never lights it.
    if (rowAt(hit)) highlightAfter_ = kHighlightDelayMs;
    if (auto* press = longPressAt(hit)) longPressAfter_ = press->minimumPressDuration * 1000;
    // Timed by arrival: the moments come by the main queue's clock.
    if (!downAt_) {
        for (double ms : holdMoments()) {
            auto delay =
                std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::milli>(ms));
            DispatchQueue::main().after(delay, [self = weak_from_this(), touch = touch_, ms] {
                auto live = self.lock();
                if (live && live->touch_ == touch) live->rested(ms);
            });
        }
    }
    return hit != nullptr;
}

std::vector<double> LiveTouch::holdMoments() const {
    std::vector<double> moments;
    if (!active_) return moments;
    for (const auto& after : {highlightAfter_, longPressAfter_})
        if (after) moments.push_back(*after);
    std::sort(moments.begin(), moments.end());
    return moments;
}

bool LiveTouch::hold(double atMs) {
    if (!active_ || !downAt_) return false;
    rested(atMs - *downAt_);
    return true;
}

void LiveTouch::rested(double ms) {
    if (!active_ || moved_) return;
    if (highlightAfter_ && ms >= *highlightAfter_) {
        highlightAfter_.reset();
        highlight();
    }
    if (longPressAfter_ && ms >= *longPressAfter_) {
        longPressAfter_.reset();
        pressLong();
    }
}

void LiveTouch::highlight() {
    auto hit = hit_.lock();
    if (pressed_ || !hit) return;
    TableViewCell* cell = rowAt(hit.get());
    auto* table = cell ? dynamic_cast<TableView*>(cell->superview()) : nullptr;
    auto row = table ? table->indexPathForCell(*cell) : std::nullopt;
    if (!row || !table->allowsSelection()) return;
    highlighted_ = std::static_pointer_cast<TableView>(table->shared_from_this());
    table->highlightRow(row);
}

void LiveTouch::unhighlight() {
    if (auto table = highlighted_.lock()) table->highlightRow(std::nullopt);
    highlighted_.reset();
}

void LiveTouch::pressLong() {
    auto window = window_.lock();
    if (!window) return;
    unhighlight();
    try {
        pressed_ = act::longPress(*window, start_);
    } catch (const ActError&) {
        // Covered or gone meanwhile: the release decides what it was.
    }
}

void LiveTouch::beginDrag(Point at) {
    drag_ = Drag::AtRelease;
    auto hit = hit_.lock();
    if (!hit) return;
    double dx = at.x - start_.x, dy = at.y - start_.y;
    bool sideways = dx < 0 && -dx > 2 * std::abs(dy);
    for (View* v = hit.get(); v; v = v->superview()) {
        auto* c = dynamic_cast<Control*>(v);
        if (c && c->isEnabled() && c->tracksDrags()) return;
        // A row swiped aside may reveal its delete button: the release says.
        if (sideways && dynamic_cast<TableViewCell*>(v)) return;
        auto* scroll = dynamic_cast<ScrollView*>(v);
        if (!scroll || !scroll->isScrollEnabled()) continue;
        // A drag beside the open edit menu closes it and still moves what it drags.
        MenuController::sharedMenuController().dismissForTouch(hit.get());
        scroll_ = std::static_pointer_cast<ScrollView>(scroll->shared_from_this());
        drag_ = Drag::Scroll;
        last_ = start_;
        scroll->beginDragging();
        return;
    }
}

void LiveTouch::layOut() {
    if (auto window = window_.lock()) window->layoutIfNeeded();
}

void LiveTouch::endScroll() {
    drag_ = Drag::None;
    if (auto scroll = scroll_.lock()) {
        scroll_.reset();
        scroll->endDragging();
        layOut();
    }
}

bool LiveTouch::move(Point at, std::optional<double> atMs) {
    if (!active_) return false;
    bool wasMoved = moved_;
    bool inPlace = std::hypot(at.x - start_.x, at.y - start_.y) < kSlop;
    // Still in its place at that moment: it rested until then.
    if (inPlace && atMs && downAt_) rested(*atMs - *downAt_);
    if (!inPlace) moved_ = true;
    if (auto c = control_.lock()) {
        bool inside = c->bounds().contains(c->convertFromWindow(at));
        if (inside != inside_) {
            inside_ = inside;
            inside ? c->touchDragEnter() : c->touchDragExit();
        }
        return true;
    }
    // A touch that turns into a drag takes back the row it pressed.
    if (moved_ && !wasMoved) unhighlight();
    if (moved_ && !wasMoved && !pressed_) beginDrag(at);
    if (drag_ == Drag::Scroll) {
        if (auto scroll = scroll_.lock()) {
            // The content follows the finger: a finger moving down shows what is above.
            scroll->dragBy(-(at.x - last_.x), -(at.y - last_.y));
            last_ = at;
            layOut();
        }
    }
    return true;
}

bool LiveTouch::up(Point at, std::optional<double> atMs) {
    if (!move(at, atMs)) return false;
    active_ = false;
    // A tap selects the row instead.
    unhighlight();
    if (auto c = control_.lock()) {
        control_.reset();
        c->touchUp(inside_);
        return true;
    }
    if (drag_ == Drag::Scroll) {
        endScroll();
        return true;
    }
    auto window = window_.lock();
    if (pressed_ || !window) return pressed_;
    return moved_ ? act::swipe(*window, start_, at) : act::tap(*window, start_);
}

void LiveTouch::cancel() {
    active_ = false;
    unhighlight();
    if (auto c = control_.lock()) {
        control_.reset();
        c->touchCancel();
    }
    if (drag_ == Drag::Scroll) endScroll();
    drag_ = Drag::None;
}

}  // namespace pf
