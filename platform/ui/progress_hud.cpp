/*
 * Shows one indicator for the whole program, with a ring and an optional text over the key window.
 * The showing calls move to the main thread and meet in display(), which records the state, sets
 * up the shared view and brings it to the front. A success or an error also starts a timer that
 * dismisses it, while progress stays until something else replaces or dismisses it. A generation
 * number, raised at every change of what is shown, lets a late timer see that its message is gone.
 */
#include "platform/ui/progress_hud.h"

#include <cmath>
#include <memory>

#include "platform/foundation/dispatch.h"
#include "platform/media/canvas.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

// The indicator's look, covering the window.
class HUDView : public View {
  public:
    HUDView() {
        setFrame(Screen::bounds());
        label_ = std::make_shared<Label>();
        label_->setNumberOfLines(0);
        label_->setTextAlignment(TextAlignment::Center);
        addSubview(label_);
    }

    // Takes a copy of the appearance, so what is on screen keeps its look until the next display.
    void configure(ProgressHUDState state, const std::optional<std::string>& status,
                   const ProgressHUDAppearance& a, Point offset) {
        state_ = state;
        offset_ = offset;
        appearance_ = a;
        label_->setText(status.value_or(""));
        label_->setFont(a.statusFont);
        label_->setTextColor(a.statusColor);
        // With no text the label is hidden, and layout then leaves out both its height and the gap
        // above it.
        label_->setHidden(!status || status->empty());
        // The screen behind stays in sight: only the box itself is tinted.
        setBackgroundColor(std::nullopt);
        // Only work under way holds touches off; a success or an error is
        // done and only reports, so the screen takes the next tap at once.
        setUserInteractionEnabled(state == ProgressHUDState::Progress);
        setNeedsLayout();
    }

    void layoutSubviews() override {
        View::layoutSubviews();
        Rect b = bounds();
        // The box grows with its text, up to 220 or the view's width less 40. With a ring of 60
        // and a text of 80 by 20 in a view 320 wide, the box is max(100, 120) = 120 wide and 20 +
        // 60 + 12 + 20 + 20 = 132 high, starting at x = 100 before the offset is added.
        double w = std::min(b.width() - 40, 220.0);
        Size ts = label_->isHidden() ? Size{0, 0} : label_->sizeThatFits({w - 20, 0});
        double ring = appearance_.circleSize;
        double h = 20 + ring + (ts.height > 0 ? 12 + ts.height : 0) + 20;
        double boxW = std::max(ring + 40, label_->isHidden() ? 0.0 : std::min(w, ts.width + 40));
        box_ = Rect((b.width() - boxW) / 2 + offset_.x, (b.height() - h) / 2 + offset_.y, boxW, h);
        ringRect_ = Rect(box_.midX() - ring / 2, box_.y() + 20, ring, ring);
        label_->setFrame(Rect(box_.x() + 10, ringRect_.maxY() + 12, box_.width() - 20, ts.height));
    }

    void draw(Canvas& canvas) const override {
        const ProgressHUDAppearance& a = appearance_;
        canvas.fillRect(box_, a.backgroundTintColor, 10);
        canvas.fillRect(box_, a.backgroundFillColor, 10);
        // A faint edge keeps a white box apart from a white screen.
        canvas.strokeRect(box_, Color::black().withAlpha(0.12), 1, 10);
        Point c = ringRect_.center();
        // Half the line width comes off, so a stroke centred on this radius ends at the ring's
        // edge: a ring of 60 with a line of 4 gives 28, and 28 + 2 = 30.
        double r = ringRect_.width() / 2 - a.lineWidth / 2;
        canvas.fillEllipse(ringRect_, a.circleFillBackgroundColor);
        switch (state_) {
            case ProgressHUDState::Progress:
                // The full circle goes down first, as the partial arc is drawn over it.
                canvas.strokeArc(c, r, 0, 2 * M_PI, a.circleStrokeBackgroundColor, a.lineWidth);
                canvas.strokeArc(c, r, -M_PI / 2, M_PI / 4, a.circleStrokeForegroundColor,
                                 a.lineWidth);
                break;
            case ProgressHUDState::Success: {
                canvas.strokeArc(c, r, 0, 2 * M_PI, a.successColor, a.lineWidth);
                // The tick scales with the ring. At radius 28, s is 12.6: it starts 12.6 left of
                // the centre, dips to 3.8 left and 8.8 below, then rises to 12.6 right and 7.6
                // above.
                double s = r * 0.45;
                canvas.strokeLine({c.x - s, c.y}, {c.x - s * 0.3, c.y + s * 0.7}, a.successColor,
                                  a.lineWidth);
                canvas.strokeLine({c.x - s * 0.3, c.y + s * 0.7}, {c.x + s, c.y - s * 0.6},
                                  a.successColor, a.lineWidth);
                break;
            }
            case ProgressHUDState::Error: {
                canvas.strokeArc(c, r, 0, 2 * M_PI, a.errorColor, a.lineWidth);
                double s = r * 0.4;
                canvas.strokeLine({c.x - s, c.y - s}, {c.x + s, c.y + s}, a.errorColor,
                                  a.lineWidth);
                canvas.strokeLine({c.x + s, c.y - s}, {c.x - s, c.y + s}, a.errorColor,
                                  a.lineWidth);
                break;
            }
            case ProgressHUDState::Hidden:
                break;
        }
    }

    std::string kind() const override { return "ProgressHUD"; }
    std::string dumpText() const override {
        switch (state_) {
            case ProgressHUDState::Progress:
                return "[progress]";
            case ProgressHUDState::Success:
                return "[success]";
            case ProgressHUDState::Error:
                return "[error]";
            default:
                return {};
        }
    }

    void setOffset(Point offset) {
        offset_ = offset;
        setNeedsLayout();
    }
    Rect box() {
        // box_ is worked out only in layoutSubviews(), so a pending change of text or offset must
        // be laid out before it is read.
        layoutIfNeeded();
        return convertRect(box_, nullptr);
    }

  private:
    ProgressHUDState state_ = ProgressHUDState::Hidden;
    ProgressHUDAppearance appearance_;
    Point offset_;
    std::shared_ptr<Label> label_;
    Rect box_;
    Rect ringRect_;
};

struct HUDState {
    ProgressHUDAppearance appearance;
    Point offset;
    ProgressHUDState state = ProgressHUDState::Hidden;
    std::optional<std::string> status;
    // Grows with each display and each effective dismissal, and is emptied only by reset().
    std::vector<ProgressHUDEvent> history;
    std::shared_ptr<HUDView> view;
    // Counts displays, dismissals and resets; a timer acts only if the number it noted is still
    // the current one.
    uint64_t generation = 0;
};

HUDState& hud() {
    static HUDState s;
    return s;
}

// Runs `fn` on the main thread: at once there, queued from elsewhere.
template <class F>
bool onMain(F&& fn) {
    // On the main thread `fn` is not run: false tells the caller to carry on itself. Elsewhere
    // `fn` is queued and true tells the caller to return. The queued function calls the same
    // public method again, which then takes the first path, so whatever it needs must be captured
    // by value.
    if (isMainThread()) return false;
    DispatchQueue::main().async(std::forward<F>(fn));
    return true;
}

// Expects to be on the main thread already. The state and history change even when there is no key
// window to show the view in.
void display(ProgressHUDState state, std::optional<std::string> status) {
    HUDState& h = hud();
    h.state = state;
    h.status = status;
    h.history.push_back({state, status});
    uint64_t gen = ++h.generation;
    if (!h.view) h.view = std::make_shared<HUDView>();
    h.view->configure(state, status, h.appearance, h.offset);
    Window* w = Window::keyWindow();
    // The key window may have changed since the last display, so the one view moves over to it. If
    // it is already there it is only raised above overlays added meanwhile.
    if (w && h.view->superview() != w) {
        h.view->removeFromSuperview();
        w->addOverlay(h.view);
    } else if (w) {
        w->bringSubviewToFront(h.view.get());
    }
    if (state == ProgressHUDState::Success || state == ProgressHUDState::Error) {
        Duration d = state == ProgressHUDState::Success ? h.appearance.successDisplayTime
                                                        : h.appearance.errorDisplayTime;
        DispatchQueue::main().after(d, [gen] {
            // If a success is number 5 and new progress makes it 6 before the time is up, the
            // timer finds 6 and leaves the progress alone.
            if (hud().generation == gen) ProgressHUD::dismiss();
        });
    }
}

}  // namespace

void ProgressHUD::show(std::optional<std::string> status) {
    if (onMain([status] { show(status); })) return;
    display(ProgressHUDState::Progress, status);
}

void ProgressHUD::showSuccess(std::optional<std::string> status) {
    if (onMain([status] { showSuccess(status); })) return;
    display(ProgressHUDState::Success, status);
}

void ProgressHUD::showError(std::optional<std::string> status) {
    if (onMain([status] { showError(status); })) return;
    display(ProgressHUDState::Error, status);
}

void ProgressHUD::dismiss() {
    if (onMain([] { dismiss(); })) return;
    HUDState& h = hud();
    // Raised even when nothing is showing. A repeated dismissal then stops at the next line and
    // adds nothing to the history.
    ++h.generation;
    if (h.state == ProgressHUDState::Hidden) return;
    h.state = ProgressHUDState::Hidden;
    h.status.reset();
    h.history.push_back({ProgressHUDState::Hidden, std::nullopt});
    // The view itself is kept for the next display.
    if (h.view) h.view->removeFromSuperview();
}

bool ProgressHUD::isVisible() {
    return hud().state != ProgressHUDState::Hidden;
}

ProgressHUDState ProgressHUD::state() {
    return hud().state;
}

std::optional<std::string> ProgressHUD::status() {
    return hud().status;
}

ProgressHUDAppearance ProgressHUD::appearance() {
    return hud().appearance;
}

void ProgressHUD::setAppearance(const ProgressHUDAppearance& a) {
    if (onMain([a] { setAppearance(a); })) return;
    // Applies from the next display on, unlike the offset, which is passed to the existing view at
    // once.
    hud().appearance = a;
}

void ProgressHUD::setOffsetFromCenter(Point offset) {
    if (onMain([offset] { setOffsetFromCenter(offset); })) return;
    HUDState& h = hud();
    h.offset = offset;
    if (h.view) h.view->setOffset(offset);
}

std::optional<Rect> ProgressHUD::boxFrame() {
    HUDState& h = hud();
    // A display made without a key window can leave the state set while the view is in no window,
    // so both are tested.
    if (h.state == ProgressHUDState::Hidden || !h.view || !h.view->superview()) return std::nullopt;
    return h.view->box();
}

std::vector<ProgressHUDEvent> ProgressHUD::history() {
    return hud().history;
}

void ProgressHUD::reset() {
    HUDState& h = hud();
    // The number goes on rising and is not set back to zero: after a restart, later displays could
    // reach the number an old timer still holds, and that timer would dismiss the wrong message.
    ++h.generation;
    if (h.view) h.view->removeFromSuperview();
    // Dropped here, so the next display builds a fresh view.
    h.view.reset();
    h.state = ProgressHUDState::Hidden;
    h.status.reset();
    h.history.clear();
    h.appearance = ProgressHUDAppearance{};
    h.offset = {};
}

}  // namespace pf
