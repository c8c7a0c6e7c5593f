/*
 * Decides whether a received message may sound and, if so, plays the sound file inside a briefly
 * activated audio session. One mutex guards the ignored conversation, the file path, the sound id
 * and the two times, so a setter on one thread and playback on another see whole values. The
 * checks on the message, the ignored conversation and the running mode come before the audio
 * session is touched.
 */
#include "messaging/kit/entry/qv_system_sound_player.h"

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "platform/foundation/date_format.h"
#include "platform/media/audio_session.h"
#include "platform/media/resources.h"

namespace {
constexpr double kMinimumGap = 0.9;  // seconds
constexpr const char* kSoundFile = "sms-received.caf";
}  // namespace

QVSystemSoundPlayer& QVSystemSoundPlayer::defaultPlayer() {
    static auto* player = new QVSystemSoundPlayer;
    return *player;
}

void QVSystemSoundPlayer::setIgnoreConversationType(uint64_t conversationType,
                                                    const std::string& targetId) {
    std::lock_guard hold(mu_);
    conversationType_ = conversationType;
    targetId_ = targetId;
}

void QVSystemSoundPlayer::resetIgnoreConversation() {
    std::lock_guard hold(mu_);
    // Without a target id the test in playSoundByMessage fails whatever the type, so the type can
    // keep its old value.
    targetId_.reset();
}

void QVSystemSoundPlayer::setSystemSoundPath(const std::optional<std::string>& path) {
    if (!path) return;
    std::lock_guard hold(mu_);
    soundFilePath_ = *path;
}

void QVSystemSoundPlayer::playSoundByMessage(const QVMessagePtr& message) {
    if (!message) return;
    std::lock_guard hold(mu_);
    if (targetId_ && message->conversationType == conversationType_ &&
        message->targetId == targetId_) {
        return;
    }
    if (QVIM::sharedQVIM().imClient()->sdkRunningMode() == 0) return;

    auto& session = pf::AudioSession::sharedInstance();
    session.setCategory(pf::kAudioSessionCategoryPlayAndRecord);
    session.overrideOutputAudioPort(pf::kAudioSessionPortOverrideSpeaker);
    if (!session.setActive(true)) return;

    // The bundle file is looked up at first need and then kept. A failed lookup leaves the path
    // empty, so the next message tries again.
    if (soundFilePath_.empty()) {
        soundFilePath_ =
            pf::resourcePath(std::string(kQVKitBundle) + "/" + kSoundFile).value_or("");
    }
    if (!soundFilePath_.empty()) {
        // Made again for each sound, so a replaced path takes effect at once.
        if (soundId_ != 0) pf::SystemSounds::disposeSystemSoundId(soundId_);
        // Zero stands for no sound held; it is set before the creation below so that a failed one
        // does not leave an id already disposed of.
        soundId_ = 0;
        // A file that makes no sound still releases the session, so other
        // audio is not held back by a sound that never played.
        if (pf::SystemSounds::createSystemSoundId(soundFilePath_, soundId_) == 0) {
            stopTime_ = pf::nowSecondsSince1970();
            // The gap counts from the last sound that played: after one at 100.0 s, a request at
            // 100.5 is dropped and leaves startTime_ alone, so one at 101.0 plays (1.0 > 0.9).
            if (stopTime_ - startTime_ > kMinimumGap) {
                pf::SystemSounds::playSystemSound(soundId_);
                startTime_ = stopTime_;
            }
        }
    }
    session.setActive(false, true);
}

void QVSystemSoundPlayer::reset() {
    std::lock_guard hold(mu_);
    if (soundId_ != 0) pf::SystemSounds::disposeSystemSoundId(soundId_);
    soundId_ = 0;
    startTime_ = 0;
    stopTime_ = 0;
    soundFilePath_.clear();
    targetId_.reset();
    conversationType_ = 0;
}
