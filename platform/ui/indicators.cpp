/*
 * Draws a spinner and a progress bar from their stored state. Starting and stopping the spinner
 * changes a flag and its visibility; no timer runs here, and draw paints the same spokes for the
 * same state. The bar fills its track from the left in proportion to the clamped progress.
 */
#include "platform/ui/indicators.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/media/canvas.h"

namespace pf {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : style_(style) {
    // Depends on style_, which the initialiser list has already set.
    Size s = sizeThatFits({});
    setFrame(Rect({0, 0}, s));
    setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool on) {
    hidesWhenStopped_ = on;
    // Takes effect at once on a stopped indicator: switching it off reveals the still spokes. A
    // running one stays visible.
    if (!animating_) setHidden(on);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
    return style_ == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::draw(Canvas& canvas) const {
    Color c =
        color_.value_or(style_ == ActivityIndicatorStyle::Gray ? Color::gray() : Color::white());
    Rect b = bounds();
    double r = std::min(b.width(), b.height()) / 2;
    Point mid = b.center();
    // Twelve spokes, fading around the circle.
    for (int i = 0; i < 12; ++i) {
        // Spokes are 30 degrees apart. Opacity rises evenly from 0.25 of the colour's own at i = 0
        // to the full value at i = 11.
        double a = i * M_PI / 6;
        Point p0{mid.x + std::cos(a) * r * 0.45, mid.y + std::sin(a) * r * 0.45};
        Point p1{mid.x + std::cos(a) * r * 0.95, mid.y + std::sin(a) * r * 0.95};
        canvas.strokeLine(p0, p1, c.withAlpha(c.a * (0.25 + 0.75 * i / 11.0)), r * 0.18);
    }
}

ProgressView::ProgressView() : View(Rect(0, 0, 150, 2)) {}

ProgressView::ProgressView(Rect frame) : View(frame) {}

void ProgressView::setProgress(double p, bool) {
    progress_ = std::clamp(p, 0.0, 1.0);
}

void ProgressView::draw(Canvas& canvas) const {
    Rect b = bounds();
    canvas.fillRect(b, trackTint_.value_or(Color::white(0.85)));
    canvas.fillRect(Rect(b.x(), b.y(), b.width() * progress_, b.height()),
                    progressTint_.value_or(Color::rgb255(0, 122, 255)));
}

std::string ProgressView::dumpText() const {
    char buf[32];
    // Rounded to a whole percent: 0.456 reads "46%".
    std::snprintf(buf, sizeof buf, "%.0f%%", progress_ * 100);
    return buf;
}

}  // namespace pf
