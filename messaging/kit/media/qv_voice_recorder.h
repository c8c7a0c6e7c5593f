#pragma once
// The voice of the person while the hold-to-talk overlay is up, recorded
// into one temporary file ("tempAC.caf": 8 kHz, 16-bit, mono linear PCM)
// and handed out as the file's bytes with the recorded length. Main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/text.h"
#include "platform/media/audio.h"

class QVVoiceRecorderDelegate {
  public:
    virtual ~QVVoiceRecorderDelegate() = default;
    virtual void QVVoiceAudioRecorderDidFinishRecording(bool successfully) = 0;
    virtual void QVVoiceAudioRecorderEncodeErrorDidOccur(int error) = 0;
};

class QVVoiceRecorder : public pf::AudioRecorderDelegate,
                        public std::enable_shared_from_this<QVVoiceRecorder> {
  public:
    static QVVoiceRecorder& defaultVoiceRecorder();

    // The recorder's answer to "record".
    bool startRecordWithObserver(std::weak_ptr<QVVoiceRecorderDelegate> observer);
    // True when a running recording was cancelled (its file is deleted).
    bool cancelRecord();
    // The file's bytes and the recorded seconds; never called when nothing
    // was recording.
    void stopRecord(const std::function<void(const pf::Bytes& data, double seconds)>& completion);
    // The input level, 0.0 (-160 dB) to 1.0 (0 dB).
    double updateMeters();

    pf::AudioRecordSettings recordSettings;
    std::filesystem::path recordTempFileURL;
    std::shared_ptr<pf::AudioRecorder> recorder;
    std::weak_ptr<QVVoiceRecorderDelegate> voiceRecorderDelegate;

    void audioRecorderDidFinishRecording(pf::AudioRecorder&, bool successfully) override;
    void audioRecorderEncodeErrorDidOccur(pf::AudioRecorder&, int code) override;

    QVVoiceRecorder();
};
