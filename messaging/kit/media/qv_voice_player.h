#pragma once
// Plays the audio of one voice message at a time for the voice cells, keeps
// which message plays, and moves the sound to the earpiece while the phone
// is held to the ear. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/foundation/notification_center.h"
#include "platform/media/audio.h"

// Posted by the chat screen when it disappears; the voice cells stop.
inline constexpr const char* kNotificationStopVoicePlayer = "kNotificationStopVoicePlayer";

class QVVoicePlayerObserver {
  public:
    virtual ~QVVoicePlayerObserver() = default;
    virtual void PlayerDidFinishPlaying(bool successfully) = 0;
    virtual void audioPlayerDecodeErrorDidOccur(int error) = 0;
};

class QVVoicePlayer : public pf::AudioPlayerDelegate,
                      public std::enable_shared_from_this<QVVoicePlayer> {
  public:
    static QVVoicePlayer& defaultPlayer();

    // True when playback started. The caller stops an earlier playback first.
    bool playVoice(const std::string& messageId, std::span<const uint8_t> voiceData,
                   std::weak_ptr<QVVoicePlayerObserver> observer);
    // Stops whatever plays; the observer is not told.
    void stopPlayVoice();

    void setDefaultAudioSession();
    bool startPlayVoice(std::span<const uint8_t> voiceData);
    void enableProximityMonitoring();
    void disableProximityMonitoring();
    void sensorStateChange();

    bool isPlaying = false;
    std::optional<std::string> messageId;
    std::shared_ptr<pf::AudioPlayer> audioPlayer;
    std::weak_ptr<QVVoicePlayerObserver> voicePlayerObserver;

    void audioPlayerDidFinishPlaying(pf::AudioPlayer&, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(pf::AudioPlayer&, int code) override;

    QVVoicePlayer() = default;
    ~QVVoicePlayer() override;

  private:
    // The end of the audio, as it came: the observer is told, then let go.
    void ended(const std::function<void(QVVoicePlayerObserver&)>& tell);
    pf::ObserverToken proximityObserver_;
};
