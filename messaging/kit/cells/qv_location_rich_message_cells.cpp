/*
 * Lays out two kinds of row whose views are built once in initialize and refilled by setDataModel
 * for each message. The location row has a fixed size, with the name strip placed inside the
 * picture. The rich content row is computed from its text: the measured title height decides where
 * the digest and the picture begin, and so how tall the card gets. Its taps are not reported
 * through reportTap but handled by tapBubbleBackgroundViewEvent, which offers a link to the
 * delegate first.
 */
#include "messaging/kit/cells/qv_location_rich_message_cells.h"

#include <algorithm>

#include "messaging/kit/cells/qv_cell_metrics.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "platform/ui/gesture.h"

// ---- location

QVLocationMessageCell::QVLocationMessageCell() : QVLocationMessageCell(pf::Rect()) {}

QVLocationMessageCell::QVLocationMessageCell(pf::Rect frame) : QVMessageCell(frame) {
    initialize();
}

void QVLocationMessageCell::initialize() {
    pictureView_ = std::make_shared<pf::ImageView>();
    pictureView_->setContentMode(pf::ContentMode::ScaleAspectFill);
    pictureView_->setClipsToBounds(true);
    pictureView_->layer().cornerRadius = 2;
    pictureView_->setUserInteractionEnabled(true);
    messageContentView().addSubview(pictureView_);
    locationNameLabel_ = std::make_shared<pf::Label>();
    locationNameLabel_->setBackgroundColor(pf::Color{0, 0, 0, 0.6});
    locationNameLabel_->setTextAlignment(pf::TextAlignment::Center);
    locationNameLabel_->setTextColor(pf::Color::white());
    locationNameLabel_->setFont(pf::Font::system(12));
    // As a child of the picture the strip is clipped by its rounded corners, and its frame is in
    // the picture's coordinates.
    pictureView_->addSubview(locationNameLabel_);
    reportLongPress(*pictureView_);
    reportTap(*pictureView_);
}

void QVLocationMessageCell::setDataModel(std::shared_ptr<QVMessageModel> model) {
    QVMessageCell::setDataModel(std::move(model));
    if (!model_) return;
    if (auto* location = dynamic_cast<QVLocationMessage*>(model_->content.get())) {
        // A message without a name sets empty text, which also clears the name left by the row's
        // previous message.
        locationNameLabel_->setText(location->locationName.value_or(""));
        pictureView_->setImage(location->thumbnailImage);
        setMessageContentWidth(180);
        pictureView_->setFrame(pf::Rect(0, 0, 180, 103.5));
        // 83.5 + 20 = 103.5, so the strip ends at the picture's bottom edge; change the two frames
        // together.
        locationNameLabel_->setFrame(pf::Rect(0, 83.5, 180, 20));
    }
    setAutoLayout();
}

// ---- rich content

QVRichContentMessageCell::QVRichContentMessageCell() : QVRichContentMessageCell(pf::Rect()) {}

QVRichContentMessageCell::QVRichContentMessageCell(pf::Rect frame) : QVMessageCell(frame) {
    initialize();
}

void QVRichContentMessageCell::initialize() {
    bubbleBackgroundView_ = std::make_shared<pf::ImageView>();
    bubbleBackgroundView_->setBackgroundColor(pf::Color::white());
    bubbleBackgroundView_->layer().cornerRadius = 4;
    bubbleBackgroundView_->setClipsToBounds(true);
    bubbleBackgroundView_->setUserInteractionEnabled(true);
    messageContentView().addSubview(bubbleBackgroundView_);
    // Only the long press is tied to the card; the tap recognizer below sits on the whole content
    // view.
    reportLongPress(*bubbleBackgroundView_);

    titleLabel_ = std::make_shared<QVAttributedLabel>();
    titleLabel_->setFont(pf::Font::boldSystem(16));
    titleLabel_->setNumberOfLines(3);
    // Links in the card are coloured; the card takes the taps.
    titleLabel_->setUserInteractionEnabled(false);
    bubbleBackgroundView_->addSubview(titleLabel_);

    digestLabel_ = std::make_shared<QVAttributedLabel>();
    digestLabel_->setFont(pf::Font::system(12));
    // The digest is limited by height in setDataModel, not by a line count as the title is.
    digestLabel_->setNumberOfLines(0);
    digestLabel_->setUserInteractionEnabled(false);
    bubbleBackgroundView_->addSubview(digestLabel_);

    richContentImageView_ = std::make_shared<pf::RemoteImageView>(pf::Rect(0, 0, 60, 60));
    richContentImageView_->setContentMode(pf::ContentMode::ScaleAspectFill);
    richContentImageView_->layer().cornerRadius = 2;
    richContentImageView_->setClipsToBounds(true);
    if (auto placeholder = QVKitUtility::imageNamed("qv_richcontentmsg_placeholder"))
        richContentImageView_->setPlaceholderImage(
            placeholder->resizableImageWithCapInsets({1, 1, 1, 1}));
    bubbleBackgroundView_->addSubview(richContentImageView_);

    contentView().setUserInteractionEnabled(true);
    contentView().addGestureRecognizer(
        std::make_shared<pf::TapGestureRecognizer>([this](pf::GestureRecognizer& g) {
            // The lambda holds a plain this, so the recognizer must not outlive the cell.
            if (g.state() == pf::GestureState::Ended) tapBubbleBackgroundViewEvent();
        }));
}

void QVRichContentMessageCell::setDataModel(std::shared_ptr<QVMessageModel> model) {
    QVMessageCell::setDataModel(std::move(model));
    if (!model_) return;
    auto* rich = dynamic_cast<QVRichContentMessage*>(model_->content.get());
    if (!rich) return;
    // Read after the base call; position and width are kept from here, and only the height is
    // replaced below.
    pf::Rect C = messageContentView().frame();
    // The card shows three lines of title and 60 points of digest: only
    // those are measured and drawn.
    std::string title(QVShownText(rich->title.value_or(""), 16, C.width() - 8, 0, 3));
    // The 60 + 16 is the picture plus margins: 4 left of it, 8 between picture and digest, 4 at
    // the right edge. At a width of 240 the digest gets 164 points, from 72 to 236.
    std::string digest(QVShownText(rich->digest.value_or(""), 12, C.width() - 60 - 16, 60));
    titleLabel_->setText(title);
    digestLabel_->setText(digest);
    // Measured in the regular font although the title shows bold.
    double t = QVMeasureText(title, 16, {C.width() - 8, kQVUnlimitedHeight}, 3).height;
    pf::Size d = QVMeasureText(digest, 12, {C.width() - 60 - 16, kQVUnlimitedHeight});
    // Keeps the digest no taller than the picture beside it: 84 becomes 60, while 30 stays 30.
    double dh = std::min(d.height, 60.0);
    richContentImageView_->setImageURL(rich->imageURL);
    // Title height plus a margin of 4 above and 4 below; digest and picture both start here. A
    // title 20 high gives 28.
    double top = t + 4 + 4;
    messageContentView().setFrame(pf::Rect(C.x(), C.y(), C.width(), top + dh + 4));
    titleLabel_->setFrame(pf::Rect(4, 4, C.width() - 8, t));
    digestLabel_->setFrame(pf::Rect(72, top, d.width, dh));
    richContentImageView_->setFrame(pf::Rect(4, top, 60, 60));
    // The card's height follows the picture, not the digest, so a short or empty digest does not
    // shrink it: with top at 28 it is 98.
    bubbleBackgroundView_->setFrame(pf::Rect(0, 0, C.width(), top + 60 + 10));
}

void QVRichContentMessageCell::tapBubbleBackgroundViewEvent() {
    if (!model_) return;
    auto d = delegate();
    if (!d) return;
    std::string link;
    if (auto* rich = dynamic_cast<QVRichContentMessage*>(model_->content.get())) {
        link = rich->url.value_or("");
        // A missing and an empty url count the same; both fall back to the picture's address.
        if (link.empty()) link = rich->imageURL.value_or("");
    }
    // The delegate's answer decides: true means it handled the link and the tap ends here. On
    // false, or with no link at all, the tap is reported as one on the message.
    if (!link.empty() && d->didTapUrlInMessageCell(link, model_)) return;
    d->didTapMessageCell(model_);
}
