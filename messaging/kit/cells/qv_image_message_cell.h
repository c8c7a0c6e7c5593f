#pragma once
// An image message as its thumbnail, on the left for received and on the
// right for sent messages. While this user's image is being uploaded a dark
// overlay with a spinner and the percentage lies over it and the thumbnail
// takes no touches.
#include <functional>
#include <memory>

#include "messaging/kit/cells/qv_message_cell.h"
#include "messaging/kit/media/qv_image_message_progress_view.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

class QVImageMessageCell : public QVMessageCell {
  public:
    QVImageMessageCell();
    explicit QVImageMessageCell(pf::Rect frame);

    void setDataModel(std::shared_ptr<QVMessageModel> model) override;
    void setAutoLayout() {}
    // The thumbnail as the row shows it (the row's height follows it).
    static pf::Size thumbnailDisplaySize(const QVImageMessage& image);
    void sendingStatusChanged(const std::string& action) override;
    void imageMessageSendProgressing(int64_t progress) override;

    pf::ImageView& pictureView() { return *pictureView_; }
    QVImageMessageProgressView& progressView() { return *progressView_; }
    // True while the overlay lies over the thumbnail.
    bool isShowingProgress() const { return progressView_->superview() != nullptr; }

  private:
    void initialize();
    void showProgress();
    void hideProgress();
    // Runs `change` on the main queue if the cell still shows this message.
    void onMainForThisMessage(std::function<void(QVImageMessageCell&)> change);

    std::shared_ptr<pf::ImageView> pictureView_;
    std::shared_ptr<QVImageMessageProgressView> progressView_;
    // The message whose upload the overlay's percentage belongs to.
    int64_t progressMessageId_ = 0;
};
