/*
 * Plays the bytes of one voice message and gives the audio session back afterwards. playVoice
 * notes the observer and the message id, turns on the proximity sensor, activates the session and
 * then starts the audio. A finish or a decode error goes through ended, which tells the observer;
 * stopPlayVoice clears the same state silently. While the sensor is watched, its changes switch
 * the session's category after a delay.
 */
#include "messaging/kit/media/qv_voice_player.h"

#include "platform/device/proximity.h"
#include "platform/media/audio_session.h"

namespace {
// One switch of the route pending for the whole process.
bool gProximitySwitchPending = false;
}  // namespace

QVVoicePlayer& QVVoicePlayer::defaultPlayer() {
    // weak_from_this yields an empty pointer unless a shared_ptr owns the object, and the audio
    // player would then have no delegate to call.
    static std::shared_ptr<QVVoicePlayer> shared = std::make_shared<QVVoicePlayer>();
    return *shared;
}

QVVoicePlayer::~QVVoicePlayer() {
    if (proximityObserver_)
        pf::NotificationCenter::defaultCenter().removeObserver(proximityObserver_);
}

bool QVVoicePlayer::playVoice(const std::string& id, std::span<const uint8_t> voiceData,
                              std::weak_ptr<QVVoicePlayerObserver> observer) {
    voicePlayerObserver = std::move(observer);
    messageId = id;
    enableProximityMonitoring();
    setDefaultAudioSession();
    return startPlayVoice(voiceData);
}

void QVVoicePlayer::setDefaultAudioSession() {
    auto& session = pf::AudioSession::sharedInstance();
    // Playback begins in the loudspeaker category, whatever category was set before;
    // sensorStateChange may switch it later.
    session.setCategory(pf::kAudioSessionCategoryPlayback);
    session.setActive(true);
}

bool QVVoicePlayer::startPlayVoice(std::span<const uint8_t> voiceData) {
    int error = 0;
    audioPlayer = pf::AudioPlayer::make(voiceData, &error);
    bool started = false;
    // Both a missing player and a non-zero error count as failure; nothing is played and the
    // answer is false.
    if (audioPlayer && error == 0) {
        audioPlayer->setDelegate(weak_from_this());
        audioPlayer->setVolume(1.0);
        audioPlayer->prepareToPlay();
        started = audioPlayer->play();
    }
    isPlaying = audioPlayer && audioPlayer->isPlaying();
    return started;
}

void QVVoicePlayer::enableProximityMonitoring() {
    pf::ProximitySensor::setMonitoringEnabled(true);
    // One registration is enough; a second would overwrite the token of the first, which could
    // then no longer be removed through it.
    if (proximityObserver_) return;
    proximityObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        pf::kDeviceProximityStateDidChangeNotification, nullptr,
        [this](const pf::Notification&) { sensorStateChange(); }, this);
}

void QVVoicePlayer::disableProximityMonitoring() {
    pf::ProximitySensor::setMonitoringEnabled(false);
    if (proximityObserver_)
        pf::NotificationCenter::defaultCenter().removeObserver(proximityObserver_);
    proximityObserver_ = {};
}

void QVVoicePlayer::sensorStateChange() {
    // Changes during the pending second are dropped, and the sensor is read when that second is
    // up. Near at 0.0 s and away at 0.4 s gives a single switch at 1.0 s, to the loudspeaker.
    if (gProximitySwitchPending) return;
    gProximitySwitchPending = true;
    pf::mainQueue().after(std::chrono::seconds(1), [] {
        // Near the ear the earpiece takes the sound, else the loudspeaker.
        pf::AudioSession::sharedInstance().setCategory(pf::ProximitySensor::proximityState()
                                                           ? pf::kAudioSessionCategoryPlayAndRecord
                                                           : pf::kAudioSessionCategoryPlayback);
        gProximitySwitchPending = false;
    });
}

void QVVoicePlayer::ended(const std::function<void(QVVoicePlayerObserver&)>& tell) {
    // Brought up to date first, so that the observer finds the current state when it is told.
    isPlaying = audioPlayer && audioPlayer->isPlaying();
    disableProximityMonitoring();
    if (auto observer = voicePlayerObserver.lock()) tell(*observer);
    voicePlayerObserver.reset();
    audioPlayer.reset();
    pf::AudioSession::sharedInstance().setActive(false, true);
}

void QVVoicePlayer::audioPlayerDidFinishPlaying(pf::AudioPlayer&, bool successfully) {
    ended([successfully](QVVoicePlayerObserver& o) { o.PlayerDidFinishPlaying(successfully); });
}

void QVVoicePlayer::audioPlayerDecodeErrorDidOccur(pf::AudioPlayer&, int code) {
    ended([code](QVVoicePlayerObserver& o) { o.audioPlayerDecodeErrorDidOccur(code); });
}

void QVVoicePlayer::stopPlayVoice() {
    if (audioPlayer && audioPlayer->isPlaying()) {
        audioPlayer->stop();
        audioPlayer.reset();
        disableProximityMonitoring();
    }
    // Cleared even when nothing was playing. messageId is emptied here, whereas ended leaves it
    // set.
    messageId.reset();
    isPlaying = false;
    voicePlayerObserver.reset();
    pf::AudioSession::sharedInstance().setActive(false, true);
}
