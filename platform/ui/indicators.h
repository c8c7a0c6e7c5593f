/*
 * Declares a spinner and a progress bar, both plain views that keep their state in fields and
 * paint it in draw. Colours are optional: while one is unset, draw picks a default. The setters
 * for colours and progress store the value and do not themselves ask for a redraw.
 */
#pragma once
// Busy and progress indicators.
#include <optional>

#include "platform/ui/view.h"

namespace pf {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
  public:
    // The view starts stopped and hidden, at the size its style calls for.
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);

    ActivityIndicatorStyle style() const { return style_; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // When set (the default), the indicator is hidden while stopped.
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool on);
    std::optional<Color> color() const { return color_; }
    void setColor(std::optional<Color> c) { color_ = c; }

    Size sizeThatFits(Size) const override;
    // Size follows the style alone, so layout gets the same answer whether the spinner runs or
    // not.
    Size intrinsicContentSize() const override { return sizeThatFits({}); }
    void draw(Canvas& canvas) const override;
    std::string dumpText() const override { return animating_ ? "animating" : "stopped"; }

  private:
    ActivityIndicatorStyle style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    // Overrides the colour that the style would give.
    std::optional<Color> color_;
};

class ProgressView : public View {
  public:
    ProgressView();
    explicit ProgressView(Rect frame);

    // 0...1 (clamped).
    double progress() const { return progress_; }
    // `animated` has no effect; the new value holds at once.
    void setProgress(double p, bool animated = false);
    std::optional<Color> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<Color> c) { progressTint_ = c; }
    std::optional<Color> trackTintColor() const { return trackTint_; }
    void setTrackTintColor(std::optional<Color> c) { trackTint_ = c; }

    void draw(Canvas& canvas) const override;
    std::string dumpText() const override;

  private:
    double progress_ = 0;
    std::optional<Color> progressTint_;
    std::optional<Color> trackTint_;
};

}  // namespace pf
