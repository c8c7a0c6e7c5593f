/*
 * Lays out rows that hold nothing but a centred label, with a thin line on either side in the
 * history marker. Each constructor builds the views once, and each setDataModel lets the base
 * class take the model, sets the text, measures it and places the label from the result. That
 * order matters, because the measuring reads the row width and the text just set. The measuring
 * font size, 12.5, has to match the label's own font, or the frames no longer fit the text.
 */
#include "messaging/kit/cells/qv_tip_message_cells.h"

#include "messaging/kit/cells/qv_cell_metrics.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/lib/content/qv_notification_messages.h"

namespace {

// The rows add as little as 5 to the measured text width. Margins of 0.5 use 1 of that and leave 4
// spare, whereas the grey label's usual 5 on each side would use 10 and make the text wrap again
// in a narrower space.
std::shared_ptr<QVTipLabel> tipLabelWithSmallMargins() {
    auto label = QVTipLabel::greyTipLabel();
    label->setMarginInsets({0.5, 0.5, 0.5, 0.5});
    return label;
}

// Centred at y 10 in a row `Bw` wide.
pf::Rect centred(double Bw, double width, double height) {
    return pf::Rect((Bw - width) / 2, 10, width, height);
}

}  // namespace

QVTipMessageCell::QVTipMessageCell() : QVTipMessageCell(pf::Rect()) {}

QVTipMessageCell::QVTipMessageCell(pf::Rect frame) : QVMessageBaseCell(frame) {
    tipMessageLabel_ = tipLabelWithSmallMargins();
    baseContentView().addSubview(tipMessageLabel_);
}

void QVTipMessageCell::setDataModel(std::shared_ptr<QVMessageModel> model) {
    QVMessageBaseCell::setDataModel(std::move(model));
    if (!model_) return;
    const auto* cls = model_->content ? &model_->content->getClass() : nullptr;
    // Classes are told apart by the address of their class object, so a content of a derived class
    // with its own class object does not match.
    if (cls == &QVDiscussionNotificationMessage::contentClass() ||
        cls == &QVInformationNotificationMessage::contentClass()) {
        tipMessageLabel_->setText(QVKitUtility::formatMessage(model_->content).value_or(""));
    }
    double Bw = baseContentView().bounds().width();
    // In a row 320 wide the text wraps at 260, so the label is at most 270 wide and keeps 25 free
    // on each side.
    pf::Size s = QVMeasureText(tipMessageLabel_->text(), 12.5, {Bw - 60, kQVUnlimitedHeight});
    tipMessageLabel_->setFrame(centred(Bw, QVCeil(s.width) + 10, QVCeil(s.height) + 6));
}

QVUnknownMessageCell::QVUnknownMessageCell() : QVUnknownMessageCell(pf::Rect()) {}

QVUnknownMessageCell::QVUnknownMessageCell(pf::Rect frame) : QVMessageBaseCell(frame) {
    messageLabel_ = tipLabelWithSmallMargins();
    baseContentView().addSubview(messageLabel_);
}

void QVUnknownMessageCell::setDataModel(std::shared_ptr<QVMessageModel> model) {
    QVMessageBaseCell::setDataModel(std::move(model));
    messageLabel_->setText(QVKitLocalizedString("unknown_message_cell_tip"));
    double Bw = baseContentView().bounds().width();
    pf::Size s = QVMeasureText(messageLabel_->text(), 12.5, {Bw - 60, kQVUnlimitedHeight});
    messageLabel_->setFrame(centred(Bw, QVCeil(s.width) + 5, QVCeil(s.height) + 5));
}

QVOldMessageNotificationMessageCell::QVOldMessageNotificationMessageCell()
    : QVOldMessageNotificationMessageCell(pf::Rect()) {}

QVOldMessageNotificationMessageCell::QVOldMessageNotificationMessageCell(pf::Rect frame)
    : QVMessageBaseCell(frame) {
    tipMessageLabel_ = std::make_shared<QVTipLabel>();
    pf::Color grey = pf::Color::rgb255(187, 187, 187);
    tipMessageLabel_->setTextColor(grey);
    tipMessageLabel_->setNumberOfLines(0);
    tipMessageLabel_->setLineBreakMode(pf::LineBreakMode::CharWrap);
    tipMessageLabel_->setTextAlignment(pf::TextAlignment::Center);
    tipMessageLabel_->setFont(pf::Font::system(12.5));
    tipMessageLabel_->layer().cornerRadius = 5;
    tipMessageLabel_->setClipsToBounds(true);
    tipMessageLabel_->setMarginInsets({0.5, 0.5, 0.5, 0.5});
    baseContentView().addSubview(tipMessageLabel_);
    // The two lines are made once and moved on each configuration, so a
    // reused row never piles up lines.
    for (auto* line : {&leftLine_, &rightLine_}) {
        *line = std::make_shared<pf::View>();
        (*line)->setBackgroundColor(grey);
        (*line)->setAlpha(0.5);
        baseContentView().addSubview(*line);
    }
}

// The width limit of 2000 keeps a short marker text from wrapping, so the result is its natural
// width.
double QVOldMessageNotificationMessageCell::labelWiden(const pf::Label& label) const {
    if (label.text().empty()) return 0;
    return pf::measureText(label.text(), pf::Font::system(14), {2000, label.bounds().height()},
                           pf::kMeasureLineFragmentOrigin)
        .width;
}

void QVOldMessageNotificationMessageCell::setDataModel(std::shared_ptr<QVMessageModel> model) {
    QVMessageBaseCell::setDataModel(std::move(model));
    std::string text = QVKitLocalizedString("HistoryMessageTip");
    // The marker's text fits on one line: measured within the width it
    // takes at font 14 (its own text, since the previous one of a fresh row
    // is empty and would squeeze it into a column).
    tipMessageLabel_->setText(text);
    // Read after setText, since labelWiden measures the label's current text. The width at font 14
    // leaves room to spare for the same text at 12.5.
    double m = labelWiden(*tipMessageLabel_);
    pf::Size s = QVMeasureText(text, 12.5, {m, kQVUnlimitedHeight});
    double Bw = baseContentView().bounds().width();
    pf::Rect f = centred(Bw, QVCeil(s.width) + 10, QVCeil(s.height) + 6);
    tipMessageLabel_->setFrame(f);
    double y = f.midY() - 0.5;
    leftLine_->setFrame(pf::Rect(10, y, f.minX() - 17, 1));
    rightLine_->setFrame(pf::Rect(f.maxX() + 7, y, (Bw - 7) - f.maxX() - 10, 1));
}
