#pragma once
// Rows with only a centred label: a notice of the conversation, a content
// the screen cannot show, and the marker above the first unread message.
// They take no delegate and report no taps.
#include <memory>

#include "messaging/kit/cells/qv_message_base_cell.h"

class QVTipMessageCell : public QVMessageBaseCell {
  public:
    QVTipMessageCell();
    explicit QVTipMessageCell(pf::Rect frame);
    void setDataModel(std::shared_ptr<QVMessageModel> model) override;
    QVTipLabel& tipMessageLabel() { return *tipMessageLabel_; }

  private:
    std::shared_ptr<QVTipLabel> tipMessageLabel_;
};

class QVUnknownMessageCell : public QVMessageBaseCell {
  public:
    QVUnknownMessageCell();
    explicit QVUnknownMessageCell(pf::Rect frame);
    void setDataModel(std::shared_ptr<QVMessageModel> model) override;
    QVTipLabel& messageLabel() { return *messageLabel_; }

  private:
    std::shared_ptr<QVTipLabel> messageLabel_;
};

class QVOldMessageNotificationMessageCell : public QVMessageBaseCell {
  public:
    QVOldMessageNotificationMessageCell();
    explicit QVOldMessageNotificationMessageCell(pf::Rect frame);
    void setDataModel(std::shared_ptr<QVMessageModel> model) override;
    // The width the label's text takes on one line at font 14.
    double labelWiden(const pf::Label& label) const;
    QVTipLabel& tipMessageLabel() { return *tipMessageLabel_; }
    pf::View& leftLine() { return *leftLine_; }
    pf::View& rightLine() { return *rightLine_; }

  private:
    std::shared_ptr<QVTipLabel> tipMessageLabel_;
    pf::ViewPtr leftLine_;
    pf::ViewPtr rightLine_;
};
