#pragma once
// A text message as a speech bubble: on the left for received messages, on
// the right for sent ones, with links and phone numbers coloured and
// tappable.
#include <memory>

#include "messaging/kit/cells/qv_attributed_label.h"
#include "messaging/kit/cells/qv_message_cell.h"
#include "platform/ui/image_view.h"

class QVTextMessageCell : public QVMessageCell, public QVAttributedLabelDelegate {
  public:
    QVTextMessageCell();
    explicit QVTextMessageCell(pf::Rect frame);

    void setDataModel(std::shared_ptr<QVMessageModel> model) override;
    void setAutoLayout();

    // Links and phone numbers in blue, plain and highlighted alike.
    static QVTextAttributeDictionary attributeDictionary();
    static QVTextAttributeDictionary highlightedAttributeDictionary();

    bool attributedLabelDidSelectLinkWithURL(QVAttributedLabel&, const std::string& url) override;
    bool attributedLabelDidSelectLinkWithPhoneNumber(QVAttributedLabel&,
                                                     const std::string& phoneNumber) override;
    bool attributedLabelDidTapLabel(QVAttributedLabel&, const std::string& text) override;

    pf::ImageView& bubbleBackgroundView() { return *bubbleBackgroundView_; }
    QVAttributedLabel& textLabel() { return *textLabel_; }

  private:
    void initialize();

    std::shared_ptr<pf::ImageView> bubbleBackgroundView_;
    std::shared_ptr<QVAttributedLabel> textLabel_;
    // The row whose long text is being laid out elsewhere, to be laid out
    // again when it is ready.
    std::shared_ptr<QVMessageModel> waitingFor_;
};
