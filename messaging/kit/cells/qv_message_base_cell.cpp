/*
 * Lays out what the chat rows share: a time line, shown when the model asks for it, and below it a
 * holder view for the row's own content. A new model enters through setDataModel, which caches its
 * values and then has setBaseAutoLayout place both views.
 */
#include "messaging/kit/cells/qv_message_base_cell.h"

#include "messaging/kit/cells/qv_cell_metrics.h"
#include "messaging/kit/entry/qv_kit_utility.h"

void QVContentView::setFrame(pf::Rect frame) {
    pf::View::setFrame(frame);
    // The base class takes the frame first, so a block that reads this view back sees the new
    // place.
    if (eventBlock_) eventBlock_(frame);
}

QVMessageBaseCell::QVMessageBaseCell() : QVMessageBaseCell(pf::Rect()) {}

QVMessageBaseCell::QVMessageBaseCell(pf::Rect frame) : pf::CollectionViewCell(frame) {
    messageTimeLabel_ = QVTipLabel::greyTipLabel();
    messageTimeLabel_->setHidden(true);
    contentView().addSubview(messageTimeLabel_);
    baseContentView_ = std::make_shared<pf::View>(pf::Rect(0, 0, frame.width(), frame.height()));
    contentView().addSubview(baseContentView_);
    // The cell is not yet owned by a shared pointer here: the observer finds
    // it through a raw pointer and is removed with the cell.
    statusObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        kQVMessageCellUpdateSendingStatusNotification, nullptr,
        [this](const pf::Notification& n) { messageCellUpdateSendingStatusEvent(n); });
}

QVMessageBaseCell::~QVMessageBaseCell() {
    pf::NotificationCenter::defaultCenter().removeObserver(statusObserver_);
}

void QVMessageBaseCell::setDataModel(std::shared_ptr<QVMessageModel> model) {
    model_ = std::move(model);
    // A null model is stored, but the cached direction, the time text and the layout stay those of
    // the last row.
    if (!model_) return;
    messageDirection_ = model_->messageDirection;
    isDisplayMessageTime_ = model_->isDisplayMessageTime;
    messageTimeLabel_->setText(QVKitUtility::ConvertChatMessageTime(model_->sentTime / 1000));
    setBaseAutoLayout();
}

void QVMessageBaseCell::setBaseAutoLayout() {
    double W = bounds().width(), H = bounds().height();
    if (isDisplayMessageTime_) {
        pf::Size s = QVMeasureText(messageTimeLabel_->text(), 12.5, {W, 20});
        // Leaves 5 at each side of the text: measured at 60, the label is 70 wide and, in a row of
        // 320, starts at 125. It ends at y 30, where the holder begins.
        double width = QVCeil(s.width + 10);
        messageTimeLabel_->setHidden(false);
        messageTimeLabel_->setFrame(pf::Rect((W - width) / 2, 10, width, 20));
        baseContentView_->setFrame(pf::Rect(0, 30, W, H - 30));
    } else {
        messageTimeLabel_->setHidden(true);
        baseContentView_->setFrame(pf::Rect(0, 0, W, H));
    }
}

void QVMessageBaseCell::messageCellUpdateSendingStatusEvent(const pf::Notification&) {}
