/*
 * Keeps one button checked per group by having each button register itself with a group object
 * that the buttons share. A tap or a call from code sets the button's own selected state first,
 * then the group clears the others. Layout and drawing each work out the same centred position for
 * mark and title.
 */
#include "platform/ui/widgets/radio_button.h"

#include <algorithm>

#include "platform/media/canvas.h"
#include "platform/ui/label.h"

namespace pf {

namespace {

const Color kMarkColor = Color::rgb255(70, 158, 202);
constexpr double kGap = 4;

}  // namespace

// Null until a button is checked, and again after the checked one is unchecked by code.
RadioButton* RadioGroup::checkedButton() const {
    for (RadioButton* b : buttons_) {
        if (b->isChecked()) return b;
    }
    return nullptr;
}

std::vector<RadioButton*> RadioGroup::buttons() const {
    return buttons_;
}

void RadioGroup::add(RadioButton* b) {
    buttons_.push_back(b);
}

void RadioGroup::remove(RadioButton* b) {
    buttons_.erase(std::remove(buttons_.begin(), buttons_.end(), b), buttons_.end());
}

void RadioGroup::checked(RadioButton* b) {
    for (RadioButton* other : buttons_) {
        if (other != b) other->setSelected(false);
    }
}

RadioButton::RadioButton(std::shared_ptr<RadioGroup> group, Rect frame)
    : Button(frame, ButtonType::Custom), group_(std::move(group)) {
    // A null group is replaced by a new one, so group_ is set for the button's whole life.
    if (!group_) group_ = std::make_shared<RadioGroup>();
    group_->add(this);
    setTitleColor(Color::black());
}

RadioButton::~RadioButton() {
    // The group holds bare pointers and can outlive the button, so the button must take itself
    // out.
    group_->remove(this);
}

void RadioButton::setChecked(bool on) {
    Button::setSelected(on);
    // Unchecking does not involve the group, so a group can be left with none checked.
    if (on) group_->checked(this);
    setNeedsLayout();
}

void RadioButton::touchUp(bool inside) {
    if (!isEnabled()) return;
    if (inside) setChecked(true);
    Button::touchUp(inside);
}

void RadioButton::layoutSubviews() {
    Button::layoutSubviews();
    // The mark at the left of the title, the two centred together.
    Label& title = titleLabel();
    Size t = currentTitle().empty() ? Size{0, 0} : title.sizeThatFits({0, 0});
    const double w = bounds().width(), h = bounds().height();
    // The title gives way first: at a width of 120 a title 50 wide makes 16 + 4 + 50 = 70, so the
    // mark starts at 25 and the title at 45.
    t.width = std::min(t.width, std::max(0.0, w - kMarkSize - kGap));
    double x = std::max(0.0, (w - (kMarkSize + kGap + t.width)) / 2);
    title.setFrame(Rect(x + kMarkSize + kGap, (h - t.height) / 2, t.width, t.height));
}

void RadioButton::draw(Canvas& canvas) const {
    Button::draw(canvas);
    const double w = bounds().width(), h = bounds().height();
    double textWidth = 0;
    for (const auto& v : subviews()) {
        if (auto* l = dynamic_cast<const Label*>(v.get())) textWidth = l->frame().width();
    }
    // Must stay the same formula as in layoutSubviews, fed with the label's laid-out width, or the
    // mark drifts from its title.
    double x = std::max(0.0, (w - (kMarkSize + kGap + textWidth)) / 2);
    Rect mark(x, (h - kMarkSize) / 2, kMarkSize, kMarkSize);
    canvas.strokeRect(mark, kMarkColor, 1.5, kMarkSize / 2);
    if (isChecked()) canvas.fillEllipse(mark.insetBy(4, 4), kMarkColor);
}

std::string RadioButton::dumpText() const {
    return (isChecked() ? "(•) " : "( ) ") + currentTitle();
}

}  // namespace pf
