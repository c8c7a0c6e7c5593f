/*
 * Draws a two-part switch whose highlight slides under the tapped label and reports the choice to
 * a weakly held delegate. Both constructors build the same parts through makeParts and differ only
 * in placing them, by fixed frames or by constraints, with the highlight starting on the right.
 * Taps on either label end in moveMaskTo, which starts the slide and then calls the delegate.
 */
#include "app/comm/ld_conversation_tap_bar_view.h"

#include "app/core/common/ld_common.h"
#include "platform/ui/animation.h"
#include "platform/ui/gesture.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"

namespace {

const pf::Color kMaskColor = pf::Color::rgb255(26, 113, 172, 0.6);

}  // namespace

void LDConversationTapBarView::makeParts() {
    layer().cornerRadius = 15;
    setClipsToBounds(true);
    setBackgroundColor(LDCommon::topBarBackgroundColor());
    maskView_ = std::make_shared<pf::View>();
    maskView_->setClipsToBounds(true);
    maskView_->setBackgroundColor(kMaskColor);
    // Added first, so the labels lie above it.
    addSubview(maskView_);
    leftView_ = std::make_shared<pf::Button>();
    leftView_->setTitle("个人资料");
    leftView_->addGestureRecognizer(std::make_shared<pf::TapGestureRecognizer>(
        [this](pf::GestureRecognizer&) { leftClick(); }));
    rightView_ = std::make_shared<pf::Button>();
    rightView_->setTitle("宠主聊天");
    rightView_->addGestureRecognizer(std::make_shared<pf::TapGestureRecognizer>(
        [this](pf::GestureRecognizer&) { rightClick(); }));
    for (auto* b : {&leftView_, &rightView_}) {
        (*b)->titleLabel().setFont(pf::Font::system(14));
        addSubview(*b);
    }
}

// For a bar of 180 by 30, the highlight is 82 by 22 with radius 11, half its height, which makes
// its ends round. The labels take 90 points each.
LDConversationTapBarView::LDConversationTapBarView(pf::Rect frame) : pf::View(frame) {
    makeParts();
    double w = frame.width(), h = frame.height();
    maskView_->setFrame(pf::Rect(4, 4, w / 2 - 8, h - 8));
    maskView_->layer().cornerRadius = (h - 8) * 0.5;
    leftView_->setFrame(pf::Rect(0, (h - 30) * 0.5, w / 2, 30));
    rightView_->setFrame(pf::Rect(w / 2, (h - 30) * 0.5, w / 2, 30));
    // Needs the right label's frame, so it follows it. Moving the centre keeps the size: in the
    // 180-point bar the highlight now spans 94 to 176.
    maskView_->setCenter(rightView_->center());
    layer().borderWidth = 1;
    layer().borderColor = pf::Color::white();
}

LDConversationTapBarView::LDConversationTapBarView() {
    makeParts();
    // No size is known yet, so the radius is fixed. It gives fully round ends when the bar is 32
    // high and the highlight 24.
    maskView_->layer().cornerRadius = 12;
    maskView_->addConstraints({maskView_->right() == right() - 2, maskView_->centerY() == centerY(),
                               maskView_->width() == width() * 0.5 - 4,
                               maskView_->height() == height() - 8});
    leftView_->addConstraints({leftView_->left() == left(), leftView_->centerY() == centerY(),
                               leftView_->height() == height(),
                               leftView_->width() == width() * 0.5});
    rightView_->addConstraints(
        {rightView_->left() == leftView_->right(), rightView_->centerY() == centerY(),
         rightView_->height() == height(), rightView_->width() == width() * 0.5});
    layer().borderWidth = 1;
    layer().borderColor = pf::Color::white();
}

void LDConversationTapBarView::leftClick() {
    moveMaskTo(*leftView_, 0);
}

void LDConversationTapBarView::rightClick() {
    moveMaskTo(*rightView_, 1);
}

// Labels and highlight are all direct subviews of the bar, so a label's centre serves as the
// target without conversion. A tap on the label already chosen is reported again, so the delegate
// must cope with repeats.
void LDConversationTapBarView::moveMaskTo(const pf::Button& label, int index) {
    // The delegate hears of the change as the slide starts.
    pf::Point to = label.center();
    pf::animate(0.3, [this, to] { maskView_->setCenter(to); });
    if (auto d = delegate_.lock()) d->selectedChangedWithIndex(index);
}
