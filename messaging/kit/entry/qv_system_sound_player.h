#pragma once
// The new-message sound: "sms-received.caf" of the kit's bundle through the
// loudspeaker, never for the conversation on screen, never in the
// background and never twice within 0.9 s (a sound asked for sooner is
// dropped, not queued). Called from the library's threads; the chat screen
// sets the ignored conversation from the main thread.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "messaging/lib/qv_message.h"
#include "platform/media/system_sound.h"

class QVSystemSoundPlayer {
  public:
    static QVSystemSoundPlayer& defaultPlayer();

    // The conversation whose messages make no sound (the one on screen).
    void setIgnoreConversationType(uint64_t conversationType, const std::string& targetId);
    // Clears the ignored target id; the type stays.
    void resetIgnoreConversation();
    // Replaces the sound file; none changes nothing.
    void setSystemSoundPath(const std::optional<std::string>& path);
    void playSoundByMessage(const QVMessagePtr& message);
    // Back to the state at launch: nothing ignored, no sound played yet (tests).
    void reset();

  private:
    QVSystemSoundPlayer() = default;

    std::mutex mu_;
    pf::SystemSoundId soundId_ = 0;
    double startTime_ = 0;  // seconds since 1970 of the last sound played
    double stopTime_ = 0;   // seconds since 1970 of the last sound asked for
    std::string soundFilePath_;
    std::optional<std::string> targetId_;
    uint64_t conversationType_ = 0;
};
