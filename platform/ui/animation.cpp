/*
 * Moves what is drawn of a view towards values that are already final. animate() opens a block,
 * and willChange() records in it the drawn value of a property about to change. Once the changes
 * have run, a record that differs from the new value becomes, given a duration, a track holding
 * both ends. drawn() mixes the two by the clock at the moment of drawing, so no intermediate value
 * is stored. step() removes ended tracks and runs completions, and arm() keeps one timer going
 * while tracks exist. Tracks of one animate() call share a group, which holds their completion
 * until the last ends.
 */
#include "platform/ui/animation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/detail/animator.h"
#include "platform/ui/render.h"

namespace pf {

namespace detail {

namespace {

using Value = std::variant<Rect, Point, double, std::optional<Color>, Transform>;

// One block's motions together: its completion runs when the last ends.
struct Group {
    AnimationCompletion completion;
    int live = 0;
    // Once set it stays set: one cut track out of several makes the whole group report finished as
    // false.
    bool cut = false;
};

// One property of one view moving.
struct Track {
    // Not owned. viewGone() must remove the track before the view dies, since stale() reads
    // through this pointer.
    View* view;
    int property;
    Value from;
    Value to;
    TimePoint begin;
    Duration length;
    AnimationCurve curve;
    std::shared_ptr<Group> group;
};

struct Block {
    Duration length;
    Duration delay;
    AnimationCurve curve;
    AnimationCompletion completion;
    std::vector<std::tuple<View*, int, Value>> from;
};

struct State {
    std::vector<Track> tracks;
    std::vector<Block> blocks;
    std::shared_ptr<Timer> timer;
    TimePoint timerAt;
    uint64_t step = 0;
};

State& state() {
    static auto* s = new State;  // views may still go at exit
    return *s;
}

// A phone's screen refreshes 60 times a second.
constexpr Duration kFrameInterval = std::chrono::microseconds(16667);

Value modelValue(const View& v, int property) {
    switch (property) {
        case kAnimatesFrame:
            return v.frame();
        case kAnimatesBoundsOrigin:
            return v.bounds().origin;
        case kAnimatesAlpha:
            return v.alpha();
        case kAnimatesBackground:
            return v.backgroundColor();
        default:
            return v.transform();
    }
}

double mix(double a, double b, double f) {
    return a + (b - a) * f;
}

// From no colour to opaque red, the start becomes red with alpha 0, and halfway the result is red
// with alpha 0.5. Starting from a clear black instead would darken the red on the way.
Color mixColor(const std::optional<Color>& a, const std::optional<Color>& b, double f) {
    // No colour fades like a clear one of the other's hue.
    Color ca = a.value_or(b.value_or(Color::clear()).withAlpha(0));
    Color cb = b.value_or(ca.withAlpha(0));
    return {mix(ca.r, cb.r, f), mix(ca.g, cb.g, f), mix(ca.b, cb.b, f), mix(ca.a, cb.a, f)};
}

Value mixValue(const Value& a, const Value& b, double f) {
    // The ends are returned as they are, not computed: a background fading to no colour ends as an
    // empty optional, not as a clear colour. Between the ends both values must hold the same type,
    // or std::get throws.
    if (f >= 1) return b;
    if (f <= 0) return a;
    if (auto* r = std::get_if<Rect>(&a)) {
        const Rect& e = std::get<Rect>(b);
        return Rect(mix(r->x(), e.x(), f), mix(r->y(), e.y(), f), mix(r->width(), e.width(), f),
                    mix(r->height(), e.height(), f));
    }
    if (auto* p = std::get_if<Point>(&a)) {
        const Point& e = std::get<Point>(b);
        return Point{mix(p->x, e.x, f), mix(p->y, e.y, f)};
    }
    if (auto* d = std::get_if<double>(&a)) return mix(*d, std::get<double>(b), f);
    if (auto* c = std::get_if<std::optional<Color>>(&a)) {
        return std::optional<Color>(mixColor(*c, std::get<std::optional<Color>>(b), f));
    }
    const Transform& t = std::get<Transform>(a);
    const Transform& e = std::get<Transform>(b);
    return Transform{mix(t.a, e.a, f), mix(t.b, e.b, f),   mix(t.c, e.c, f),
                     mix(t.d, e.d, f), mix(t.tx, e.tx, f), mix(t.ty, e.ty, f)};
}

double progress(const Track& t, TimePoint now) {
    // A track still waiting out its delay gives 0, so the view stays drawn at its old value
    // although the model already has the new one.
    if (now <= t.begin) return 0;
    if (t.length <= Duration::zero() || now >= t.begin + t.length) return 1;
    double f =
        std::chrono::duration<double>(now - t.begin) / std::chrono::duration<double>(t.length);
    return animationCurveValue(t.curve, f);
}

// A track whose end is no longer the view's value was overtaken by a change
// made without animation: the view is drawn at its value.
bool stale(const Track& t) {
    return modelValue(*t.view, t.property) != t.to;
}

void apply(View::Presentation& p, int property, const Value& v) {
    switch (property) {
        case kAnimatesFrame:
            p.frame = std::get<Rect>(v);
            break;
        case kAnimatesBoundsOrigin:
            p.bounds.origin = std::get<Point>(v);
            break;
        case kAnimatesAlpha:
            p.alpha = std::get<double>(v);
            break;
        case kAnimatesBackground:
            p.backgroundColor = std::get<std::optional<Color>>(v);
            break;
        default:
            p.transform = std::get<Transform>(v);
            break;
    }
}

Value drawnValue(const View& v, int property) {
    View::Presentation p = v.presentation();
    switch (property) {
        case kAnimatesFrame:
            return p.frame;
        case kAnimatesBoundsOrigin:
            return p.bounds.origin;
        case kAnimatesAlpha:
            return p.alpha;
        case kAnimatesBackground:
            return p.backgroundColor;
        default:
            return p.transform;
    }
}

bool known(const View* v) {
    auto& s = state();
    for (const auto& t : s.tracks)
        if (t.view == v) return true;
    for (const auto& b : s.blocks)
        for (const auto& f : b.from)
            if (std::get<0>(f) == v) return true;
    return false;
}

void queueCompletion(const std::shared_ptr<Group>& g, bool finished) {
    if (!g->completion) return;
    // Queued, not run on the spot, so a completion does not run in the middle of animate()'s loop
    // or while a view is going away. The lambda's copy of g keeps it alive until then.
    DispatchQueue::main().async([g, finished] { g->completion(finished); });
}

// Takes a track out; its group learns whether it was the last.
std::shared_ptr<Group> endTrack(size_t i, bool cut) {
    auto& s = state();
    std::shared_ptr<Group> g = s.tracks[i].group;
    // The later tracks move down one place, so a caller that loops on must look at index i again
    // rather than advance.
    s.tracks.erase(s.tracks.begin() + static_cast<long>(i));
    if (cut) g->cut = true;
    return --g->live == 0 ? g : nullptr;
}

void arm();

void step() {
    auto& s = state();
    s.timer.reset();
    TimePoint now = Clock::now();
    // Read before any track is removed, so the step that ends the last motion is counted too and
    // the view is drawn once more at rest.
    bool moving = !s.tracks.empty();
    std::vector<std::shared_ptr<Group>> done;
    std::vector<View*> touched;
    for (size_t i = 0; i < s.tracks.size();) {
        const Track& t = s.tracks[i];
        bool cut = stale(t);
        if (!cut && now < t.begin + t.length) {
            ++i;
            continue;
        }
        touched.push_back(t.view);
        if (auto g = endTrack(i, cut)) done.push_back(g);
    }
    for (View* v : touched)
        if (!known(v)) Animator::forget(*v);
    if (moving) ++s.step;
    arm();
    // Last, when tracks and timer are consistent again: a completion may call animate() or destroy
    // views.
    for (auto& g : done)
        if (g->completion) g->completion(!g->cut);
}

void arm() {
    auto& s = state();
    if (s.tracks.empty()) {
        if (s.timer) s.timer->invalidate();
        s.timer.reset();
        return;
    }
    TimePoint now = Clock::now();
    // The next step is due a frame from now, or sooner if a track ends first: with one ending in 5
    // ms the timer is set to 5 ms, so its completion does not wait the full 16.667 ms.
    TimePoint next = now + kFrameInterval;
    for (const auto& t : s.tracks) {
        TimePoint end = t.begin + t.length;
        if (end > now) next = std::min(next, end);
    }
    if (s.timer && s.timer->isValid() && s.timerAt <= next) return;
    if (s.timer) s.timer->invalidate();
    s.timerAt = next;
    s.timer = Timer::schedule(std::max(next - now, Duration::zero()), false, DispatchQueue::main(),
                              [] { step(); });
}

}  // namespace

void Animator::willChange(View& view, int property) {
    auto& s = state();
    if (s.blocks.empty()) return;
    auto& from = s.blocks.back().from;
    // Only the first change counts: alpha going from 1 to 0.5 and then to 0 in one block moves
    // straight from 1 to 0.
    for (const auto& f : from)
        if (std::get<0>(f) == &view && std::get<1>(f) == property) return;
    // The drawn value, not the model's, so a motion interrupted halfway goes on from where it is
    // seen. It must be read before the setter stores the new value, after which the old track is
    // stale and no longer drawn.
    from.emplace_back(&view, property, drawnValue(view, property));
    view.animated_ = true;
}

void Animator::drawn(const View& view, View::Presentation& p) {
    TimePoint now = Clock::now();
    for (const auto& t : state().tracks) {
        if (t.view != &view || stale(t)) continue;
        apply(p, t.property, mixValue(t.from, t.to, progress(t, now)));
    }
    p.bounds.size = p.frame.size;
}

void Animator::viewGone(View& view) {
    auto& s = state();
    for (auto& b : s.blocks) {
        // animate() will read through the pointers left in its block, so a view destroyed inside
        // `changes` has to be removed here.
        std::erase_if(b.from, [&view](const auto& f) { return std::get<0>(f) == &view; });
    }
    for (size_t i = 0; i < s.tracks.size();) {
        if (s.tracks[i].view != &view) {
            ++i;
            continue;
        }
        if (auto g = endTrack(i, true)) queueCompletion(g, false);
    }
    view.animated_ = false;
    arm();
}

void Animator::forget(View& view) {
    view.animated_ = false;
}

}  // namespace detail

using detail::state;

void animate(double seconds, double delaySeconds, AnimationCurve curve,
             const std::function<void()>& changes, AnimationCompletion completion) {
    if (!isMainThread()) {
        log("animate() called off the main thread: the changes are made without motion");
        if (changes) changes();
        return;
    }
    auto& s = state();
    auto toDuration = [](double v) {
        return std::isfinite(v) && v > 0
                   ? std::chrono::duration_cast<Duration>(std::chrono::duration<double>(v))
                   : Duration::zero();
    };
    s.blocks.push_back({toDuration(seconds), toDuration(delaySeconds), curve, {}, {}});
    ++detail::Animator::blocks_;
    try {
        if (changes) changes();
    } catch (...) {
        --detail::Animator::blocks_;
        s.blocks.pop_back();
        throw;
    }
    --detail::Animator::blocks_;
    detail::Block block = std::move(s.blocks.back());
    s.blocks.pop_back();

    auto group = std::make_shared<detail::Group>();
    group->completion = std::move(completion);
    // Taken after `changes` has run, so slow changes do not use up part of the duration.
    TimePoint begin = Clock::now() + block.delay;
    for (auto& [view, property, from] : block.from) {
        detail::Value to = detail::modelValue(*view, property);
        // The motion under way for this property ends here, cut short.
        for (size_t i = 0; i < s.tracks.size(); ++i) {
            if (s.tracks[i].view != view || s.tracks[i].property != property) continue;
            if (auto g = detail::endTrack(i, true)) detail::queueCompletion(g, false);
            break;
        }
        // The old track is gone even if no new one replaces it. Since from is where the view is
        // drawn, going back to the old value in mid-motion still moves, while a value equal to the
        // drawn one does not.
        if (block.length > Duration::zero() && from != to) {
            s.tracks.push_back({view, property, from, to, begin, block.length, block.curve, group});
            ++group->live;
        }
    }
    for (auto& [view, property, from] : block.from)
        if (!detail::known(view)) detail::Animator::forget(*view);
    if (group->live == 0) {
        detail::queueCompletion(group, true);
    } else {
        ++s.step;
    }
    detail::arm();
}

bool animationsRunning() {
    return !state().tracks.empty();
}

void finishAnimations() {
    auto& s = state();
    // Completions may start more motion; that too ends here (within reason).
    for (int round = 0; round < 100 && !s.tracks.empty(); ++round) {
        // Emptying the state first makes known() see only open blocks and stops the old tracks
        // from being drawn.
        std::vector<detail::Track> tracks = std::move(s.tracks);
        s.tracks.clear();
        std::vector<std::shared_ptr<detail::Group>> done;
        for (auto& t : tracks) {
            if (!detail::known(t.view)) detail::Animator::forget(*t.view);
            if (detail::stale(t)) t.group->cut = true;
            if (--t.group->live == 0) done.push_back(t.group);
        }
        ++s.step;
        detail::arm();
        // Run after the loop over `tracks`, whose view pointers a completion could leave dangling.
        // Motion started here lands in s.tracks for the next round; what is left after 100 rounds
        // runs on by timer.
        for (auto& g : done)
            if (g->completion) g->completion(!g->cut);
    }
}

uint64_t motionStep() {
    return state().step;
}

double animationCurveValue(AnimationCurve curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    double x1 = 0, x2 = 1;
    switch (curve) {
        case AnimationCurve::Linear:
            return t;
        case AnimationCurve::EaseIn:
            x1 = 0.42, x2 = 1;
            break;
        case AnimationCurve::EaseOut:
            x1 = 0, x2 = 0.58;
            break;
        case AnimationCurve::EaseInOut:
            x1 = 0.42, x2 = 0.58;
            break;
    }
    // The cubic from (0,0) to (1,1) with control points (x1,0) and (x2,1):
    // find the parameter whose x is t, then read its y.
    auto bez = [](double p1, double p2, double u) {
        double v = 1 - u;
        return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
    };
    double lo = 0, hi = 1, u = t;
    // x grows with u, so halving the interval closes in on the wanted parameter; 60 halvings leave
    // a width of 2^-60. EaseIn at t = 0.5 finds u near 0.374 and returns about 0.315.
    for (int i = 0; i < 60; ++i) {
        u = (lo + hi) / 2;
        if (bez(x1, x2, u) < t) {
            lo = u;
        } else {
            hi = u;
        }
    }
    return bez(0, 1, u);
}

DepartingView::DepartingView(ViewPtr leaving) : leaving_(std::move(leaving)) {
    setUserInteractionEnabled(false);
}

void DepartingView::draw(Canvas& canvas) const {
    if (!leaving_ || leaving_->superview() || leaving_->isHidden()) return;
    drawViewTree(*leaving_, canvas);
}

void slideScreens(View& container, const ViewPtr& arriving, Point arriveFrom,
                  const ViewPtr& leaving, Point leaveBy, bool leavingAbove) {
    std::shared_ptr<DepartingView> ghost;
    if (leaving && !leaving->superview() && !leaving->isHidden()) {
        ghost = std::make_shared<DepartingView>(leaving);
        // presentation() rather than frame(), so a screen caught in mid-slide leaves from where it
        // is seen.
        ghost->setFrame(leaving->presentation().frame);
        if (arriving && arriving->superview() == &container) {
            if (leavingAbove) {
                container.insertSubviewAbove(ghost, arriving.get());
            } else {
                container.insertSubviewBelow(ghost, arriving.get());
            }
        } else {
            container.insertSubview(ghost, leavingAbove ? container.subviews().size() : 0);
        }
    }
    Rect end = arriving ? arriving->frame() : Rect();
    // Set before the block opens, so it becomes the start of the motion. With an end x of 0 and
    // arriveFrom.x of 390 the view is drawn from 390 to 0, while frame() is back at 0 once
    // animate() returns.
    if (arriving) arriving->setFrame(end.offsetBy(arriveFrom.x, arriveFrom.y));
    animate(
        kScreenTransitionSeconds, 0, AnimationCurve::EaseInOut,
        [&] {
            if (arriving) arriving->setFrame(end);
            if (ghost) ghost->setFrame(ghost->frame().offsetBy(leaveBy.x, leaveBy.y));
        },
        [ghost](bool) {
            if (ghost) ghost->removeFromSuperview();
        });
}

}  // namespace pf
