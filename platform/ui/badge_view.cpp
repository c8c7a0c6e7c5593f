/*
 * Measures the text to size the pill when it is set, and again on each draw to centre it, in one
 * font.
 */
#include "platform/ui/badge_view.h"

#include <algorithm>
#include <cmath>

#include "platform/media/canvas.h"
#include "platform/media/text.h"

namespace pf {

namespace {
const Font kBadgeFont = Font::system(12);
}

BadgeView::BadgeView() : View(Rect{0, 0, kHeight, kHeight}) {
    setUserInteractionEnabled(false);
    setHidden(true);
}

void BadgeView::setText(std::string text) {
    text_ = std::move(text);
    setHidden(text_.empty());
    if (text_.empty()) return;
    Rect f = frame();
    // With a right edge at 118, a new width of 31 puts x at 87.
    double right = f.x() + f.width();
    Size s = sizeThatFits({});
    setFrame({right - s.width, f.y(), s.width, s.height});
}

Size BadgeView::sizeThatFits(Size) const {
    Size text = measureText(text_, kBadgeFont, {1000, kHeight});
    // Text 20.3 wide gives 21 + 10 = 31; text 6 wide would give 16 and is raised to 18, a full
    // circle.
    return {std::max(kHeight, std::ceil(text.width) + 10), kHeight};
}

void BadgeView::draw(Canvas& canvas) const {
    if (text_.empty()) return;
    Rect b = bounds();
    canvas.fillRect(b, fill_, b.height() / 2);
    TextStyle style;
    style.font = kBadgeFont;
    style.color = Color::white();
    style.alignment = TextAlignment::Center;
    style.numberOfLines = 1;
    Size text = measureText(text_, kBadgeFont, {b.width(), b.height()});
    canvas.drawText(text_, {0, (b.height() - text.height) / 2, b.width(), text.height}, style);
}

}  // namespace pf
