#include "messaging/kit/cells/qv_text_message_cell.h"

#include <algorithm>

#include "messaging/kit/cells/qv_cell_metrics.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "platform/foundation/url_fetch.h"
#include "platform/ui/gesture.h"

QVTextMessageCell::QVTextMessageCell() : QVTextMessageCell(pf::Rect()) {}

QVTextMessageCell::QVTextMessageCell(pf::Rect frame) : QVMessageCell(frame) {
    initialize();
}

void QVTextMessageCell::initialize() {
    bubbleBackgroundView_ = std::make_shared<pf::ImageView>();
    bubbleBackgroundView_->setUserInteractionEnabled(true);
    messageContentView().addSubview(bubbleBackgroundView_);

    textLabel_ = std::make_shared<QVAttributedLabel>();
    textLabel_->setFont(pf::Font::system(16));
    textLabel_->setNumberOfLines(0);
    textLabel_->setLineBreakMode(pf::LineBreakMode::WordWrap);
    textLabel_->setTextAlignment(pf::TextAlignment::Left);
    textLabel_->setTextColor(pf::Color::black());
    textLabel_->setAttributeDictionary(attributeDictionary());
    textLabel_->setHighlightedAttributeDictionary(highlightedAttributeDictionary());
    textLabel_->setUserInteractionEnabled(true);
    bubbleBackgroundView_->addSubview(textLabel_);

    // Taps on the label go through the label's own recogniser, which knows
    // the link under the finger; the cell only hears its reports.
    reportLongPress(*bubbleBackgroundView_);
}

QVTextAttributeDictionary QVTextMessageCell::attributeDictionary() {
    QVTextAttributes blue{pf::Color::blue(), false, std::nullopt};
    return {{kQVTextCheckingTypeLink, blue}, {kQVTextCheckingTypePhoneNumber, blue}};
}

QVTextAttributeDictionary QVTextMessageCell::highlightedAttributeDictionary() {
    return attributeDictionary();
}

void QVTextMessageCell::setDataModel(std::shared_ptr<QVMessageModel> model) {
    QVMessageCell::setDataModel(std::move(model));
    setAutoLayout();
}

void QVTextMessageCell::setAutoLayout() {
    if (!model_) return;
    // Set once: the label's delegate is this cell, known only once shared.
    if (auto self = weak_from_this().lock()) {
        textLabel_->setDelegate(std::dynamic_pointer_cast<QVAttributedLabelDelegate>(self));
    }
    double Bw = baseContentView().bounds().width();
    double Pw = QVIM::sharedQVIM().globalMessagePortraitSize().width;
    double M = Bw - 2 * (Pw + 10 + 10) - 5 - 35;
    // The bubble holds the whole text, however long: it is laid out once
    // and each update draws only the lines on screen. A long one is laid out
    // on a worker, and the bubble shows its first lines until then.
    std::string text;
    if (model_->content) {
        auto* t = dynamic_cast<QVTextMessage*>(model_->content.get());
        text = t ? t->content.value_or("") : std::string();
    } else {
        text = textLabel_->text();
    }
    std::function<void()> ready;
    if (waitingFor_ != model_) {
        waitingFor_ = model_;
        ready = [weak = weak_from_this(), model = model_] {
            auto self = std::dynamic_pointer_cast<QVTextMessageCell>(weak.lock());
            if (!self || self->model_ != model) return;
            self->waitingFor_ = nullptr;
            self->setAutoLayout();
        };
    }
    std::optional<pf::Size> whole = QVMeasureWholeText(text, 16, M, std::move(ready));
    pf::Size s;
    if (whole) {
        waitingFor_ = nullptr;
        textLabel_->setText(text);
        s = *whole;
    } else {
        textLabel_->setText(std::string(QVShownText(text, 16, M, kQVFirstLinesHeight)));
        s = QVMeasureText(text, 16, {M, kQVFirstLinesHeight});
    }
    textLabel_->setLayoutWidth(M);
    double labelW =
        std::min<double>(static_cast<float>(QVCeil(s.width)), static_cast<float>(M)) + 5;
    double labelH = QVCeil(s.height) + 5;
    double bubbleW = std::max(50.0, labelW + 15 + 20);
    double bubbleH = std::max(35.0, labelH + 5 + 5);
    // Received bubbles point left from the content's own place; sent ones
    // right, the bubble ending Pw + 20 from the row's right edge.
    bool received = model_->messageDirection == QVMessageDirection_RECEIVE;
    setMessageContentWidth(bubbleW);
    bubbleBackgroundView_->setFrame(pf::Rect(0, 0, bubbleW, bubbleH));
    textLabel_->setFrame(pf::Rect(received ? 20 : 15, 5, labelW, labelH));
    bubbleBackgroundView_->setImage(bubbleImage(received));
}

bool QVTextMessageCell::attributedLabelDidSelectLinkWithURL(QVAttributedLabel&,
                                                            const std::string& url) {
    auto d = delegate();
    return d && d->didTapUrlInMessageCell(pf::urlWithDefaultScheme(url), model_);
}

bool QVTextMessageCell::attributedLabelDidSelectLinkWithPhoneNumber(
    QVAttributedLabel&, const std::string& phoneNumber) {
    auto d = delegate();
    return d && d->didTapPhoneNumberInMessageCell("tel://" + phoneNumber, model_);
}

bool QVTextMessageCell::attributedLabelDidTapLabel(QVAttributedLabel&, const std::string&) {
    auto d = delegate();
    return d && d->didTapMessageCell(model_);
}
