/*
 * Makes the row's labels, arrow and hairlines once in the constructor and places them again on
 * each layout pass, since their frames follow the row's current size.
 */
#include "app/practice/work/ld_work_message_item_view.h"

#include <algorithm>

#include "app/core/ui/ld_base_table_view_cell.h"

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
    // The loop goes over the members' addresses, so each new view lands in the field that
    // layoutSubviews uses.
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
    ldLayoutArrowRow(w, h, *leftLabel, *rightView, *rightLabel, 0);
    topLine_->setFrame(pf::Rect(0, 0, w, 0.5));
    // At a height of 50 this line covers y 49 to 49.5.
    bottomLine_->setFrame(pf::Rect(0, h - 1, w, 0.5));
}

void LDWorkMessageItemView::setRightText(std::optional<std::string> text) {
    // The label shows none and an empty text alike, so the optional is kept as well.
    rightLabel->setText(text.value_or(""));
    setNeedsLayout();
    rightText_ = std::move(text);
}
