#pragma once
// Rows that show a picture with a caption: a location as its map thumbnail
// with the place's name on a dark strip at the bottom, and an article link
// as a white card with a bold title, a small picture and a digest.
#include <memory>

#include "messaging/kit/cells/qv_attributed_label.h"
#include "messaging/kit/cells/qv_message_cell.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/remote_image_view.h"

class QVLocationMessageCell : public QVMessageCell {
  public:
    QVLocationMessageCell();
    explicit QVLocationMessageCell(pf::Rect frame);

    void setDataModel(std::shared_ptr<QVMessageModel> model) override;
    void setAutoLayout() {}

    pf::ImageView& pictureView() { return *pictureView_; }
    pf::Label& locationNameLabel() { return *locationNameLabel_; }

  private:
    void initialize();

    std::shared_ptr<pf::ImageView> pictureView_;
    std::shared_ptr<pf::Label> locationNameLabel_;
};

class QVRichContentMessageCell : public QVMessageCell {
  public:
    QVRichContentMessageCell();
    explicit QVRichContentMessageCell(pf::Rect frame);

    void setDataModel(std::shared_ptr<QVMessageModel> model) override;
    // A tap anywhere on the row: the link (or the picture's address when
    // there is none) goes to the delegate, else the row itself.
    void tapBubbleBackgroundViewEvent();

    pf::ImageView& bubbleBackgroundView() { return *bubbleBackgroundView_; }
    QVAttributedLabel& titleLabel() { return *titleLabel_; }
    QVAttributedLabel& digestLabel() { return *digestLabel_; }
    pf::RemoteImageView& richContentImageView() { return *richContentImageView_; }

  private:
    void initialize();

    std::shared_ptr<pf::ImageView> bubbleBackgroundView_;
    std::shared_ptr<QVAttributedLabel> titleLabel_;
    std::shared_ptr<QVAttributedLabel> digestLabel_;
    std::shared_ptr<pf::RemoteImageView> richContentImageView_;
};
