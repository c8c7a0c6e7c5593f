#pragma once
// The hold-to-talk overlay: while the person holds the voice button it
// records through the shared voice recorder, shows a microphone that
// follows the input level, counts down the last ten seconds, offers
// release-to-cancel, and stops by itself at 60 seconds. Main thread.
#include <memory>
#include <optional>

#include "messaging/kit/media/qv_voice_recorder.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/text.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

class QVVoiceCaptureControlDelegate {
  public:
    virtual ~QVVoiceCaptureControlDelegate() = default;
    // The limit ended the recording: the recorder's success flag, 60.0 and the bytes.
    virtual void QVVoiceCaptureControlTimeout(bool finished, double duration,
                                              const std::optional<pf::Bytes>& wavData) = 0;
};

class QVVoiceCaptureControl : public pf::View, public QVVoiceRecorderDelegate {
  public:
    explicit QVVoiceCaptureControl(pf::Rect frame);
    ~QVVoiceCaptureControl() override;

    // Asks for the microphone; with it granted at once, shows the overlay
    // in the key window and records.
    void startRecord();
    // Stops the tick and the recorder; keeps and returns the recording.
    std::optional<pf::Bytes> stopRecord();
    // Cancels the recording and removes the overlay.
    void cancelRecord();
    void showCancelView();
    void hideCancelView();
    // Puts one more too-short panel on top.
    void showMsgShortView();
    // Whole seconds elapsed: the countdown shows in the last ten.
    void setEscapeTime(int seconds);
    void handleAppSuspend() { cancelRecord(); }

    double duration() const { return duration_; }
    const std::optional<pf::Bytes>& wavAudioData() const { return wavAudioData_; }
    bool isCalled = false;
    float seconds = 0;
    std::weak_ptr<QVVoiceCaptureControlDelegate> delegate;

    std::shared_ptr<pf::View> contentView;
    std::shared_ptr<pf::ImageView> microPhoneView;
    std::shared_ptr<pf::Label> escapeTimeLabel;
    std::shared_ptr<pf::Label> TextLabel;
    std::shared_ptr<pf::View> recordCancelView;

    void QVVoiceAudioRecorderDidFinishRecording(bool successfully) override;
    void QVVoiceAudioRecorderEncodeErrorDidOccur(int) override {}

    // The microphone image for an input level; none leaves it unchanged.
    static std::optional<std::string> volumeImageName(float level);

  private:
    void scheduleOperarion();
    void stopTimer();

    QVVoiceRecorder& myRecorder_;
    std::shared_ptr<pf::Timer> timer_;
    double duration_ = 0;
    std::optional<pf::Bytes> wavAudioData_;
    // Which microphone image shows (for reading the screen).
    std::string microphoneImage_ = "voice_volume0";
};
