#pragma once
// The row of a voice message: a bubble that grows with the recording's
// length, a speaker that animates while it plays, the length beside it and,
// for a received message not yet listened to, an unread dot. A tap plays
// through the shared voice player; one message plays in the whole process.
#include <memory>
#include <optional>

#include "messaging/kit/cells/qv_message_cell.h"
#include "messaging/kit/media/qv_voice_player.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

// Reuse identifier of the chat screen's voice rows.
inline constexpr const char* kQVVoiceMessageCellIdentifier = "qvvoiceCellIndentifier";

class QVVoiceMessageCell : public QVMessageCell, public QVVoicePlayerObserver {
  public:
    QVVoiceMessageCell();
    explicit QVVoiceMessageCell(pf::Rect frame);
    ~QVVoiceMessageCell() override;

    void setDataModel(std::shared_ptr<QVMessageModel> model) override;

    void tapBubbleBackgroundViewEvent();
    void longPressed();
    void startPlayingVoiceData();
    void stopPlayingVoiceData();
    void enableCurrentAnimationTimer();
    void scheduleAnimationOperation();
    void disableCurrentAnimationTimer();
    static void disablePreviousAnimationTimer();
    void resetActiveEventInBackgroundMode();

    void PlayerDidFinishPlaying(bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(int error) override;

    // Bubble width for a length in whole seconds: 60 points and 2 per second.
    static double bubbleWidth(int64_t duration) {
        return static_cast<double>(duration) * 120 / 60 + 60;
    }

    std::shared_ptr<pf::ImageView> bubbleBackgroundView;
    std::shared_ptr<pf::ImageView> playVoiceView;
    std::shared_ptr<pf::Label> voiceDurationLabel;
    std::shared_ptr<pf::ImageView> voiceUnreadTagView;
    std::optional<pf::Bytes> voiceData;
    int64_t duration = 0;
    std::shared_ptr<pf::Timer> animationTimer;
    int32_t animationIndex = 0;

  private:
    void initialize();
    std::shared_ptr<QVVoiceMessageCell> self();
    std::string restingImage() const;

    QVVoicePlayer& voicePlayer_;
};
