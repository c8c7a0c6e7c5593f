/*
 * Holds a label's text state and turns it into measured sizes, a drawn font and a text rectangle.
 * Setters that can change the measured size go through contentChanged, which drops the cached
 * fitted font and asks the superview to lay out again. Drawing and hit testing share drawnTextRect
 * and textStyle, so a character is found where it was painted. sizeThatFits instead measures the
 * font as set, so the size a label asks for does not depend on how far its text is currently
 * shrunk.
 */
#include "platform/ui/label.h"

#include <algorithm>
#include <cmath>

#include "platform/media/canvas.h"

namespace pf {

namespace {
constexpr double kUnlimited = 1e7;
}

Label::Label() {
    setUserInteractionEnabled(false);
}

Label::Label(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}

void Label::contentChanged() {
    // The cache is keyed by width alone, so a new text or font at the same width would otherwise
    // be drawn in the old fitted font.
    fitted_.reset();
    // Constraint layouts size labels by their text.
    if (superview()) superview()->setNeedsLayout();
}

void Label::setText(std::string text) {
    // The same text still has work to do while runs are set: they must be dropped.
    if (text == text_ && runs_.empty()) return;
    text_ = std::move(text);
    runs_.clear();
    contentChanged();
}

void Label::setAttributedText(std::string text, std::vector<TextRun> runs) {
    text_ = std::move(text);
    runs_ = std::move(runs);
    contentChanged();
}

void Label::setFont(Font f) {
    font_ = f;
    contentChanged();
}

void Label::setNumberOfLines(int n) {
    numberOfLines_ = std::max(0, n);
    contentChanged();
}

void Label::setPreferredMaxLayoutWidth(double w) {
    preferredMaxWidth_ = w;
    contentChanged();
}

void Label::setAdjustsFontSizeToFitWidth(bool on) {
    adjustsFontSize_ = on;
    // Only drawing changes, not the size asked for, so the superview need not lay out.
    fitted_.reset();
}

void Label::setMinimumScaleFactor(double factor) {
    minimumScale_ = std::clamp(factor, 0.0, 1.0);
    fitted_.reset();
}

Font Label::drawnFont() const {
    const double width = bounds().width();
    if (!adjustsFontSize_ || numberOfLines_ != 1 || text_.empty() || width <= 0) return font_;
    // A resize does not pass through contentChanged; comparing widths is what catches it.
    if (fitted_ && fitted_->width == width) return fitted_->font;
    auto lineWidth = [this](const Font& f) {
        return measureText(text_, f, {kUnlimited, kUnlimited}, 0).width;
    };
    Font f = font_;
    const double natural = lineWidth(font_);
    if (natural > width) {
        // The floor never enlarges a font: at 5 points with no scale factor it is 5, not 6. A
        // 17-point text 200 wide in 100 starts at 8.5; with a factor of 0.75 it stops at 12.75 and
        // is cut.
        const double least = minimumScale_ > 0 ? font_.size * minimumScale_
                                               : std::min(font_.size, kLeastFittedFontSize);
        f.size = std::max(least, font_.size * width / natural);
        // Glyph widths do not scale quite evenly: a few half-point steps more.
        for (int step = 0; step < 8 && f.size > least && lineWidth(f) > width; ++step) {
            f.size = std::max(least, f.size - 0.5);
        }
    }
    fitted_ = Fitted{width, f};
    return f;
}

TextStyle Label::textStyle() const {
    TextStyle s;
    s.font = drawnFont();
    s.color = highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_;
    s.alignment = alignment_;
    s.numberOfLines = numberOfLines_;
    s.lineBreak = lineBreak_;
    s.runs = runs_;
    return s;
}

Rect Label::textRectForBounds(Rect bounds, int lines) const {
    if (text_.empty()) return Rect(bounds.origin, {0, 0});
    Size s = measureText(text_, drawnFont(), bounds.size,
                         kMeasureLineFragmentOrigin | kMeasureTruncateLastLine, lines);
    s.width = std::min(s.width, bounds.width());
    s.height = std::min(s.height, bounds.height());
    return Rect(bounds.origin, s);
}

Rect Label::drawnTextRect() const {
    Rect b = bounds();
    Rect r = textRectForBounds(b, numberOfLines_);
    return Rect(0, (b.height() - r.height()) / 2, b.width(), r.height());
}

std::optional<size_t> Label::characterIndexAtPoint(Point p) const {
    Rect r = drawnTextRect();
    // Empty text has no height and so no character to find.
    if (!bounds().contains(p) || r.height() <= 0) return std::nullopt;
    return pf::characterIndexAtPoint(text_, textStyle(), r.width(), {p.x - r.x(), p.y - r.y()});
}

Size Label::sizeThatFits(Size size) const {
    if (text_.empty()) return {0, 0};
    double w = size.width > 0 ? size.width : kUnlimited;
    double h = size.height > 0 ? size.height : kUnlimited;
    // One line is measured at unlimited width, so a narrow width caps the result below instead of
    // affecting the measurement.
    Size s = measureText(text_, font_, {numberOfLines_ == 1 ? kUnlimited : w, h},
                         kMeasureLineFragmentOrigin | kMeasureTruncateLastLine, numberOfLines_);
    if (numberOfLines_ == 1) s.width = std::min(s.width, w);
    return ceilSize(s);
}

Size Label::intrinsicContentSize() const {
    // The preferred width matters only to text that may wrap; one-line labels ask for their full
    // natural width.
    double w = (numberOfLines_ != 1 && preferredMaxWidth_ > 0) ? preferredMaxWidth_ : kUnlimited;
    return sizeThatFits({w, kUnlimited});
}

void Label::draw(Canvas& canvas) const {
    if (text_.empty()) return;
    canvas.drawText(text_, drawnTextRect(), textStyle());
}

}  // namespace pf
