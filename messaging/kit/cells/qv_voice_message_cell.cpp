/*
 * Shows a voice message as a bubble with a speaker picture and its duration, and plays it on a
 * tap. All cells use the default player and the file-level record of the last animation and
 * message, so a tap in one cell can end what another one started. A tap clears the unread dot,
 * swaps the running animation for its own, then starts or stops the sound. The player's callbacks,
 * a failed start or a stop notification bring the speaker back to its resting picture.
 */
#include "messaging/kit/cells/qv_voice_message_cell.h"

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/qv_im_client.h"
#include "platform/foundation/application.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/gesture.h"

namespace {

// The animation started last and the message whose playing started last,
// shared by every voice cell (main thread only).
std::shared_ptr<pf::Timer> gLastTimer;
// Held weakly so that this record does not keep the view of a destroyed cell alive.
std::weak_ptr<pf::ImageView> gLastSpeaker;
uint64_t gLastDirection = 0;
int64_t gLastMessageId = 0;

std::string restingImageFor(uint64_t direction) {
    return direction == 1 ? "to_voice_play" : "from_voice_play";
}

}  // namespace

QVVoiceMessageCell::QVVoiceMessageCell() : QVVoiceMessageCell(pf::Rect()) {}

QVVoiceMessageCell::QVVoiceMessageCell(pf::Rect frame)
    : QVMessageCell(frame), voicePlayer_(QVVoicePlayer::defaultPlayer()) {
    initialize();
}

void QVVoiceMessageCell::initialize() {
    bubbleBackgroundView = std::make_shared<pf::ImageView>();
    bubbleBackgroundView->setUserInteractionEnabled(true);
    messageContentView().addSubview(bubbleBackgroundView);
    playVoiceView = std::make_shared<pf::ImageView>(pf::Rect(0, 0, 16, 16));
    bubbleBackgroundView->addSubview(playVoiceView);
    voiceDurationLabel = std::make_shared<pf::Label>(pf::Rect(0, 0, 36, 36));
    voiceDurationLabel->setTextAlignment(pf::TextAlignment::Center);
    messageContentView().addSubview(voiceDurationLabel);

    // The recognisers live in the cell's own views, so they never outlive it.
    auto press = std::make_shared<pf::LongPressGestureRecognizer>([this](pf::GestureRecognizer& g) {
        if (g.state() == pf::GestureState::Began) longPressed();
    });
    bubbleBackgroundView->addGestureRecognizer(press);
    bubbleBackgroundView->addGestureRecognizer(
        std::make_shared<pf::TapGestureRecognizer>([this](pf::GestureRecognizer& g) {
            if (g.state() == pf::GestureState::Ended) tapBubbleBackgroundViewEvent();
        }));

    // The callback holds a bare pointer to the cell, and the cell is also the key under which the
    // destructor removes it.
    auto& center = pf::NotificationCenter::defaultCenter();
    for (const char* name :
         {pf::kApplicationDidEnterBackgroundNotification, kNotificationStopVoicePlayer}) {
        center.addObserver(
            name, nullptr, [this](const pf::Notification&) { resetActiveEventInBackgroundMode(); },
            this);
    }
}

QVVoiceMessageCell::~QVVoiceMessageCell() {
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    // The file-level record may still own the timer, so dropping the cell's pointer alone would
    // leave it repeating.
    if (animationTimer) animationTimer->invalidate();
}

// Needs a cell already owned by a shared_ptr, so it cannot be called from the constructor or
// initialize.
std::shared_ptr<QVVoiceMessageCell> QVVoiceMessageCell::self() {
    return std::static_pointer_cast<QVVoiceMessageCell>(shared_from_this());
}

std::string QVVoiceMessageCell::restingImage() const {
    return restingImageFor(model_ ? model_->messageDirection : 0);
}

void QVVoiceMessageCell::setDataModel(std::shared_ptr<QVMessageModel> model) {
    QVMessageCell::setDataModel(std::move(model));
    auto content = model_ ? std::dynamic_pointer_cast<QVVoiceMessage>(model_->content) : nullptr;
    if (content) {
        duration = content->duration;
        voiceData = content->wavAudioData;
        voiceDurationLabel->setText(std::to_string(duration) + "''");
    }
    double b = bubbleWidth(duration);
    // The dot is dropped on each configuration and made again only for an unheard received
    // message, so a reused row does not keep the previous one's dot.
    if (voiceUnreadTagView) {
        voiceUnreadTagView->removeFromSuperview();
        voiceUnreadTagView->setImage(nullptr);
        voiceUnreadTagView->setHidden(true);
        voiceUnreadTagView.reset();
    }
    QVContentView& contentView = messageContentView();
    pf::Rect content_ = contentView.frame();
    if (model_ && model_->messageDirection == 2) {
        // The extra 41 is a gap of 5 and the duration label's 36.
        contentView.setFrame({content_.x(), content_.y(), b + 41, content_.height()});
        bubbleBackgroundView->setFrame({0, 0, b, 36});
        bubbleBackgroundView->setImage(bubbleImage(true));
        playVoiceView->setFrame({20, 10, 16, 16});
        playVoiceView->setImage(QVKitUtility::imageNamed("from_voice_play"));
        voiceDurationLabel->setFrame({b + 5, 0, 36, 36});
        if (model_->receivedStatus != 2) {
            auto dot = QVKitUtility::imageNamed("voice_unread");
            voiceUnreadTagView = std::make_shared<pf::ImageView>(dot);
            voiceUnreadTagView->setBackgroundColor(pf::Color::clear());
            pf::Size s = dot ? dot->size() : pf::Size{};
            pf::Rect label = voiceDurationLabel->frame();
            // The dot starts at b + 46, 5 beyond the content view's right edge at b + 41, so
            // clipping that view would hide it.
            voiceUnreadTagView->setFrame({label.x() + label.width() + 5,
                                          (label.height() - s.height) / 2, s.width, s.height});
            contentView.addSubview(voiceUnreadTagView);
        }
    } else {
        double Bw = baseContentView().bounds().width();
        double Pw = QVIM::sharedQVIM().globalMessagePortraitSize().width;
        // The content ends Pw + 20 from the row's right edge. With Bw 320, Pw 46 and b 100 it
        // starts at 320 - 207 = 113, is 141 wide and ends at 254. The duration label is on the
        // left here, and the bubble follows at 41.
        contentView.setFrame(
            {Bw - (b + 41 + 10 + Pw + 10), content_.y(), b + 41, content_.height()});
        bubbleBackgroundView->setFrame({41, 0, b, 36});
        bubbleBackgroundView->setImage(bubbleImage(false));
        playVoiceView->setFrame({b - 36, 10, 16, 16});
        playVoiceView->setImage(QVKitUtility::imageNamed("to_voice_play"));
        voiceDurationLabel->setFrame({0, 0, 36, 36});
    }
}

void QVVoiceMessageCell::tapBubbleBackgroundViewEvent() {
    if (voiceUnreadTagView && model_) {
        voiceUnreadTagView->removeFromSuperview();
        voiceUnreadTagView.reset();
        if (auto client = QVIM::sharedQVIM().imClient())
            client->setMessageReceivedStatus(model_->messageId, 2);
    }
    // The previous animation must end before the new one overwrites the record, otherwise its
    // timer could no longer be reached from here. This keeps at most one speaker animated.
    disablePreviousAnimationTimer();
    enableCurrentAnimationTimer();
    // A second tap on the message being played stops it. The record now points to the animation
    // started just above, so disabling the "previous" one ends this cell's own and restores its
    // picture.
    if (model_ && model_->messageId == gLastMessageId && voicePlayer_.isPlaying) {
        voicePlayer_.stopPlayVoice();
        disablePreviousAnimationTimer();
    } else {
        startPlayingVoiceData();
    }
    if (auto d = delegate()) d->didTapMessageCell(model_);
}

void QVVoiceMessageCell::longPressed() {
    if (auto d = delegate()) d->didLongTouchMessageCell(model_, *bubbleBackgroundView);
}

void QVVoiceMessageCell::startPlayingVoiceData() {
    // The tap has already started the animation, so each way of failing to play has to end it
    // here. Without data, whatever else was playing is stopped too.
    if (!voiceData || voiceData->empty()) {
        stopPlayingVoiceData();
        disableCurrentAnimationTimer();
        return;
    }
    stopPlayingVoiceData();
    int64_t id = model_ ? model_->messageId : 0;
    if (!voicePlayer_.playVoice(std::to_string(id), *voiceData, self())) {
        stopPlayingVoiceData();
        disableCurrentAnimationTimer();
    }
    gLastMessageId = id;
}

void QVVoiceMessageCell::stopPlayingVoiceData() {
    if (voicePlayer_.isPlaying) voicePlayer_.stopPlayVoice();
}

void QVVoiceMessageCell::enableCurrentAnimationTimer() {
    std::weak_ptr<QVVoiceMessageCell> weak = self();
    animationTimer =
        pf::Timer::schedule(std::chrono::milliseconds(500), true, pf::mainQueue(), [weak] {
            if (auto cell = weak.lock()) cell->scheduleAnimationOperation();
        });
    // Fired at once so that the first picture does not wait half a second.
    animationTimer->fire();
    gLastTimer = animationTimer;
    // The speaker and direction are recorded with the timer, so another cell can restore the right
    // resting picture without access to this cell.
    gLastSpeaker = playVoiceView;
    gLastDirection = model_ ? model_->messageDirection : 0;
}

void QVVoiceMessageCell::scheduleAnimationOperation() {
    ++animationIndex;
    uint64_t direction = model_ ? model_->messageDirection : 0;
    std::string base = direction == 1 ? "to_voice_play" : "from_voice_play";
    // The index is raised before use, so the pictures run 1, 2, 3, 0 and repeat every two seconds;
    // index 5 shows picture 1 again.
    playVoiceView->setImage(QVKitUtility::imageNamed(base + std::to_string(animationIndex % 4)));
}

// The resting picture is set even when no timer runs, so calling this twice does no harm.
// Invalidating the timer also makes the shared record's timer invalid if it is the same one, and
// disablePreviousAnimationTimer then returns early.
void QVVoiceMessageCell::disableCurrentAnimationTimer() {
    if (animationTimer && animationTimer->isValid()) {
        animationTimer->invalidate();
        animationTimer.reset();
        animationIndex = 0;
    }
    playVoiceView->setImage(QVKitUtility::imageNamed(restingImage()));
}

void QVVoiceMessageCell::disablePreviousAnimationTimer() {
    if (!gLastTimer || !gLastTimer->isValid()) return;
    gLastTimer->invalidate();
    gLastTimer.reset();
    if (auto speaker = gLastSpeaker.lock()) {
        speaker->setImage(QVKitUtility::imageNamed(restingImageFor(gLastDirection)));
    }
    gLastSpeaker.reset();
    gLastDirection = 0;
}

// Runs in every living voice cell on either notification, whichever cell started the sound; the
// isPlaying check covers the cells that come after the player has stopped.
void QVVoiceMessageCell::resetActiveEventInBackgroundMode() {
    stopPlayingVoiceData();
    disableCurrentAnimationTimer();
}

void QVVoiceMessageCell::PlayerDidFinishPlaying(bool successfully) {
    if (successfully) disableCurrentAnimationTimer();
}

void QVVoiceMessageCell::audioPlayerDecodeErrorDidOccur(int) {
    disableCurrentAnimationTimer();
}
