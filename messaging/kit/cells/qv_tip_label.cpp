/*
 * Gives a label margins by enlarging the size it asks for and drawing the text inside the inset
 * bounds, with the same margins used in both places.
 */
#include "messaging/kit/cells/qv_tip_label.h"

#include "platform/media/canvas.h"

std::shared_ptr<QVTipLabel> QVTipLabel::greyTipLabel() {
    auto label = std::make_shared<QVTipLabel>();
    label->setMarginInsets({5, 5, 5, 5});
    label->setTextColor(pf::Color::white());
    label->setNumberOfLines(0);
    label->setLineBreakMode(pf::LineBreakMode::CharWrap);
    label->setTextAlignment(pf::TextAlignment::Center);
    label->setFont(pf::Font::system(12.5));
    label->layer().cornerRadius = 5;
    label->setClipsToBounds(true);
    label->setBackgroundColor(pf::Color::rgb255(187, 187, 187));
    return label;
}

// The margins are part of the intrinsic size, so a change asks for a new layout.
void QVTipLabel::setMarginInsets(pf::EdgeInsets insets) {
    marginInsets_ = insets;
    setNeedsLayout();
}

pf::Size QVTipLabel::intrinsicContentSize() const {
    pf::Size s = pf::Label::intrinsicContentSize();
    return {s.width + marginInsets_.left + marginInsets_.right,
            s.height + marginInsets_.top + marginInsets_.bottom};
}

void QVTipLabel::draw(pf::Canvas& canvas) const {
    if (text().empty()) return;
    pf::Rect inner = pf::insetRect(bounds(), marginInsets_);
    // Centred on the inner rectangle even when taller than it (the margins
    // then take the overflow), as a label draws into a small rectangle.
    pf::Rect r = textRectForBounds(pf::Rect(inner.origin, {inner.width(), 1e6}), numberOfLines());
    // In bounds 30 high with margins of 5 the inner height is 20: text 16 high starts at 5 + (20 -
    // 16) / 2 = 7, while text 30 high starts at 5 - 5 = 0.
    canvas.drawText(text(),
                    pf::Rect(inner.x(), inner.y() + (inner.height() - r.height()) / 2,
                             inner.width(), r.height()),
                    textStyle());
}
