#include "app/practice/work/ld_work_message_item_view.h"

#include <algorithm>

LDWorkMessageItemView::LDWorkMessageItemView() {
    leftLabel = std::make_shared<pf::Label>();
    leftLabel->setText("头像");
    addSubview(leftLabel);
    rightView = std::make_shared<pf::ImageView>(pf::Image::named("account_arrow"));
    addSubview(rightView);
    rightLabel = std::make_shared<pf::Label>();
    rightLabel->setTextAlignment(pf::TextAlignment::Right);
    rightLabel->setTextColor(pf::Color::rgb255(189, 189, 189));
    addSubview(rightLabel);
    for (auto* line : {&topLine_, &bottomLine_}) {
        *line = std::make_shared<pf::View>();
        (*line)->setBackgroundColor(pf::Color::rgb255(203, 203, 203));
        addSubview(*line);
    }
}

// Laid out by hand: the row places its parts against its own edges.
void LDWorkMessageItemView::layoutSubviews() {
    pf::View::layoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    double titleWidth = leftLabel->sizeThatFits({0, 0}).width;
    leftLabel->setFrame(pf::Rect(15, (h - 30) / 2, titleWidth, 30));
    rightView->setFrame(pf::Rect(w - 20, (h - 15) / 2, 10, 15));
    double valueLeft = leftLabel->frame().maxX();
    rightLabel->setFrame(
        pf::Rect(valueLeft, (h - 30) / 2, std::max(0.0, rightView->frame().x() - valueLeft), 30));
    topLine_->setFrame(pf::Rect(0, 0, w, 0.5));
    bottomLine_->setFrame(pf::Rect(0, h - 1, w, 0.5));
}

void LDWorkMessageItemView::setRightText(std::optional<std::string> text) {
    rightLabel->setText(text.value_or(""));
    setNeedsLayout();
    rightText_ = std::move(text);
}
