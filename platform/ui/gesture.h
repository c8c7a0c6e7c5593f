#pragma once
// Gesture recognisers attached to views. The person helpers (act.h) deliver
// touches to them; a recogniser calls its handlers as its state changes.
#include <functional>
#include <memory>
#include <vector>

#include "platform/media/geometry.h"

namespace pf {

class View;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
  public:
    using Handler = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Handler handler = {});
    virtual ~GestureRecognizer() = default;

    void addHandler(Handler handler);
    View* view() const { return view_; }
    GestureState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
    void setDelaysTouchesBegan(bool on) { delaysTouchesBegan_ = on; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool on) { cancelsTouchesInView_ = on; }

    // Where the touch is, in `in`'s coordinates (none: window coordinates).
    Point locationInView(const View* in) const;

    // Optional decisions, asked before a gesture begins.
    std::function<bool(GestureRecognizer&)> shouldBegin;
    std::function<bool(GestureRecognizer&, View& touched)> shouldReceiveTouch;

    // Moves to `state` with the touch at `windowPoint` and calls the
    // handlers (the person helpers do this); false when the recogniser is
    // disabled or declined the touch.
    bool deliver(GestureState state, Point windowPoint, View* touched = nullptr);

  private:
    friend class View;
    View* view_ = nullptr;
    GestureState state_ = GestureState::Possible;
    bool enabled_ = true;
    bool delaysTouchesBegan_ = false;
    bool cancelsTouchesInView_ = true;
    Point location_;
    std::vector<Handler> handlers_;
};

class TapGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
};

// A tap recogniser that calls `action` on `target`, while the target lives,
// once a tap has ended.
template <class T>
std::shared_ptr<TapGestureRecognizer> tapCalling(std::weak_ptr<T> target, void (T::*action)()) {
    return std::make_shared<TapGestureRecognizer>([target, action](GestureRecognizer& g) {
        if (g.state() != GestureState::Ended) return;
        if (auto t = target.lock()) ((*t).*action)();
    });
}

class LongPressGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration = 0.5;
};

}  // namespace pf
