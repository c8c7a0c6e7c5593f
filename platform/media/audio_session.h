#pragma once
// The program's audio session: how its sounds mix with other audio and
// which output they take. Headless: nothing sounds; the session keeps its
// state and a line per change, so tests read what the program asked for.
// Safe from any thread.
#include <mutex>
#include <string>
#include <vector>

namespace pf {

inline constexpr const char* kAudioSessionCategoryPlayAndRecord = "PlayAndRecord";
inline constexpr const char* kAudioSessionCategoryPlayback = "Playback";
inline constexpr const char* kAudioSessionCategoryRecord = "Record";
inline constexpr const char* kAudioSessionCategoryAmbient = "Ambient";
// Output port overrides: the loudspeaker, or back to the route's own.
inline constexpr const char* kAudioSessionPortOverrideSpeaker = "spkr";
inline constexpr const char* kAudioSessionPortOverrideNone = "none";

class AudioSession {
  public:
    static AudioSession& sharedInstance();

    // Each returns false when the change was refused (and changes nothing).
    bool setCategory(const std::string& category);
    bool overrideOutputAudioPort(const std::string& port);
    // `notifyOthers`: on deactivation, tell other audio it may resume.
    bool setActive(bool active, bool notifyOthers = false);

    std::string category() const;
    std::string outputPortOverride() const;
    bool isActive() const;

    // Lines "category <c>", "port <p>", "active", "inactive",
    // "inactive notify-others", "refused active", oldest first.
    std::vector<std::string> events() const;
    // Activation is refused while set (another app holds the audio).
    void setActivationRefused(bool refused);
    // Inactive, no category or override, nothing recorded, nothing refused.
    void reset();

  private:
    AudioSession() = default;

    mutable std::mutex mu_;
    std::string category_;
    std::string port_ = kAudioSessionPortOverrideNone;
    bool active_ = false;
    bool refuseActivation_ = false;
    std::vector<std::string> events_;
};

}  // namespace pf
