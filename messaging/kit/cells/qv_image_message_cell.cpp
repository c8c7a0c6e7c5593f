/*
 * Shows an image message in a reusable row and keeps its upload overlay in step. setDataModel
 * sizes the thumbnail, then shows or hides the overlay by the message's sent status. Later status
 * and progress reports reach the same overlay through onMainForThisMessage, which queues them on
 * the main queue and drops those for a message the cell no longer shows. The overlay view is built
 * once and attached to the picture only while it is shown.
 */
#include "messaging/kit/cells/qv_image_message_cell.h"

#include "messaging/kit/entry/qvim.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/gesture.h"

QVImageMessageCell::QVImageMessageCell() : QVImageMessageCell(pf::Rect()) {}

QVImageMessageCell::QVImageMessageCell(pf::Rect frame) : QVMessageCell(frame) {
    initialize();
}

void QVImageMessageCell::initialize() {
    pictureView_ = std::make_shared<pf::ImageView>();
    pictureView_->layer().cornerRadius = 2;
    pictureView_->setClipsToBounds(true);
    pictureView_->setUserInteractionEnabled(true);
    messageContentView().addSubview(pictureView_);
    reportLongPress(*pictureView_);
    reportTap(*pictureView_);
    progressView_ = std::make_shared<QVImageMessageProgressView>(pf::Rect(0, 0, 100, 100));
    // The overlay tells of the upload; no spinner beside the picture.
    removeActivityIndicator();
}

// A missing thumbnail gives 0 by 0. The halving is no cap: 121 by 90 stays as it is, 240 by 160
// becomes 120 by 80, and 300 by 200 still comes out 150 wide.
pf::Size QVImageMessageCell::thumbnailDisplaySize(const QVImageMessage& image) {
    pf::Size t = image.thumbnailImage ? image.thumbnailImage->size() : pf::Size{0, 0};
    // Thumbnails wider than this are drawn at half their size.
    if (t.width > 121) return {t.width / 2, t.height / 2};
    return t;
}

void QVImageMessageCell::setDataModel(std::shared_ptr<QVMessageModel> model) {
    // The pointer is moved away here, so everything below reads model_.
    QVMessageCell::setDataModel(std::move(model));
    if (!model_) return;
    if (auto* image = dynamic_cast<QVImageMessage*>(model_->content.get())) {
        pictureView_->setImage(image->thumbnailImage);
        pf::Size shown = thumbnailDisplaySize(*image);
        setMessageContentWidth(shown.width);
        pictureView_->setFrame(pf::Rect(0, 0, shown.width, shown.height));
    }
    setAutoLayout();
    // A reused cell may still carry the overlay of the message it showed
    // before: only a message being sent shows one, with its own percentage.
    if (model_->messageId != progressMessageId_) {
        // The same message bound again keeps its percentage: a reload at 40 does not fall back to
        // 0.
        progressView_->updateProgress(0);
        progressMessageId_ = model_->messageId;
    }
    if (model_->sentStatus == 10) {
        updateStatusContentView(model_);
        showProgress();
    } else {
        hideProgress();
    }
}

void QVImageMessageCell::showProgress() {
    // Copies the picture's bounds, so the picture's frame must be set first, as setDataModel does.
    progressView_->setFrame(pictureView_->bounds());
    pictureView_->addSubview(progressView_);
    progressView_->startAnimating();
    pictureView_->setUserInteractionEnabled(false);
}

void QVImageMessageCell::hideProgress() {
    progressView_->stopAnimating();
    // Detaching is what makes isShowingProgress false.
    progressView_->removeFromSuperview();
    pictureView_->setUserInteractionEnabled(true);
}

void QVImageMessageCell::onMainForThisMessage(std::function<void(QVImageMessageCell&)> change) {
    std::weak_ptr<pf::View> weak = weak_from_this();
    // Needs model_ set, as the id is taken at the call, not when the block runs. The weak pointer
    // lets a cell die with changes still queued; they then do nothing.
    pf::DispatchQueue::main().async([weak, id = model_->messageId, change = std::move(change)] {
        auto self = std::static_pointer_cast<QVImageMessageCell>(weak.lock());
        // The cell may show another message by now.
        if (self && self->model_ && self->model_->messageId == id) change(*self);
    });
}

void QVImageMessageCell::sendingStatusChanged(const std::string& action) {
    // Compared before queueing, so the block holds a bool and not a reference to the caller's
    // string.
    bool begins = action == kQVCellStatusSendBegin;
    onMainForThisMessage([begins](QVImageMessageCell& cell) {
        if (begins) {
            cell.showProgress();
        } else {
            cell.hideProgress();
        }
    });
}

void QVImageMessageCell::imageMessageSendProgressing(int64_t progress) {
    onMainForThisMessage(
        [progress](QVImageMessageCell& cell) { cell.progressView_->updateProgress(progress); });
}
