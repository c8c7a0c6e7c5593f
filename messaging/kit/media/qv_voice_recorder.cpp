/*
 * Records the microphone into a temporary file and hands its contents back as bytes. Starting
 * takes the delegate, activates the session and makes a platform recorder if none is held.
 * updateMeters polls that recorder while it runs. stopRecord reads the file and releases the
 * recorder, so the next start makes a new one. Both platform callbacks clear the delegate, so it
 * hears of one end per start.
 */
#include "messaging/kit/media/qv_voice_recorder.h"

#include <fstream>
#include <iterator>

#include "platform/foundation/paths.h"
#include "platform/media/audio_session.h"

QVVoiceRecorder& QVVoiceRecorder::defaultVoiceRecorder() {
    // Shared ownership so the platform recorder can hold its delegate weakly.
    static std::shared_ptr<QVVoiceRecorder> shared = std::make_shared<QVVoiceRecorder>();
    return *shared;
}

QVVoiceRecorder::QVVoiceRecorder() {
    recordSettings.formatId = "lpcm";
    recordSettings.sampleRate = 8000.0;
    recordSettings.channels = 1;
    recordSettings.bitDepth = 16;
    recordSettings.nonInterleaved = false;
    recordSettings.isFloat = false;
    recordSettings.bigEndian = false;
    recordTempFileURL = pf::temporaryDirectory() / "tempAC.caf";
}

bool QVVoiceRecorder::startRecordWithObserver(std::weak_ptr<QVVoiceRecorderDelegate> observer) {
    voiceRecorderDelegate = std::move(observer);
    auto& session = pf::AudioSession::sharedInstance();
    session.setCategory(pf::kAudioSessionCategoryRecord);
    session.setActive(true);
    // A recorder still held from an earlier start is used again, with the file it was made for.
    if (!recorder) {
        // The temporary folder follows the home, which tests change between cases.
        recordTempFileURL = pf::temporaryDirectory() / "tempAC.caf";
        recorder = pf::AudioRecorder::make(recordTempFileURL, recordSettings);
        if (!recorder) return false;
        recorder->setDelegate(weak_from_this());
        recorder->setMeteringEnabled(true);
    }
    recorder->prepareToRecord();
    return recorder->record();
}

double QVVoiceRecorder::updateMeters() {
    if (!recorder) return 0;
    recorder->updateMeters();
    // The factor is 1/160: -160 dB gives 0, -80 dB gives 0.5 and 0 dB gives 1.0.
    return (recorder->averagePowerForChannel(0) + 160.0) * 0.00625;
}

void QVVoiceRecorder::stopRecord(const std::function<void(const pf::Bytes&, double)>& completion) {
    if (!recorder || recorder->url().empty()) return;
    // Taken before stop, while the recording is still running.
    double seconds = recorder->currentTime();
    recorder->stop();
    // Read after stop, so that the recorder has finished writing. A file that cannot be opened
    // gives empty data, and the completion still runs.
    std::ifstream in(recorder->url(), std::ios::binary);
    pf::Bytes data((std::istreambuf_iterator<char>(in)), {});
    recorder.reset();
    pf::AudioSession::sharedInstance().setActive(false, true);
    if (completion) completion(data, seconds);
}

bool QVVoiceRecorder::cancelRecord() {
    // The delegate goes first, and the platform recorder's own delegate before its stop, so that
    // the cancelled recording is reported to nobody.
    voiceRecorderDelegate.reset();
    if (recorder && recorder->isRecording()) {
        recorder->setDelegate({});
        recorder->stop();
        recorder->deleteRecording();
        recorder.reset();
        return true;
    }
    pf::AudioSession::sharedInstance().setActive(false, true);
    return false;
}

void QVVoiceRecorder::audioRecorderDidFinishRecording(pf::AudioRecorder&, bool successfully) {
    if (auto observer = voiceRecorderDelegate.lock()) {
        observer->QVVoiceAudioRecorderDidFinishRecording(successfully);
    }
    voiceRecorderDelegate.reset();
}

void QVVoiceRecorder::audioRecorderEncodeErrorDidOccur(pf::AudioRecorder&, int code) {
    if (auto observer = voiceRecorderDelegate.lock()) {
        observer->QVVoiceAudioRecorderEncodeErrorDidOccur(code);
    }
    voiceRecorderDelegate.reset();
}
