#pragma once
// Audio files, the microphone, a recorder and a player. Headless: the
// microphone hears a WAV file that a test or the demo names (from its first
// sample when a recording starts, silence after its end); the loudspeaker
// keeps a record of what was played and for how long. Both follow the
// program's clock, so a virtual clock decides how long a recording lasts.
// Recorder and player are for the main thread; their end reports come on
// the main queue, never inside the call that caused them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"

namespace pf {

// Mono or interleaved 16-bit samples.
struct PcmAudio {
    int sampleRate = 8000;
    int channels = 1;
    std::vector<int16_t> samples;
    double seconds() const {
        return sampleRate > 0 && channels > 0
                   ? static_cast<double>(samples.size()) / channels / sampleRate
                   : 0;
    }
};

// Linear PCM in a RIFF "WAVE" file (8 or 16 bits) or a "caff" file (16
// bits, little-endian); none for anything else or a damaged file.
std::optional<PcmAudio> decodeAudio(std::span<const uint8_t> bytes);
std::vector<uint8_t> encodeWAV(const PcmAudio& audio);
// A "caff" file with the chunks "desc", "free" and "data", as a recorder writes it.
std::vector<uint8_t> encodeCAF(const PcmAudio& audio);

// The microphone.
class AudioInput {
  public:
    // What the microphone hears from now on; false (and the input
    // unchanged) when the file holds no audio it can read.
    static bool setInputFile(const std::filesystem::path& wav);
    static void setInput(std::optional<PcmAudio> audio);
    static std::shared_ptr<const PcmAudio> input();
    // Silence again.
    static void reset();
};

enum class RecordPermission { Undetermined, Denied, Granted };

// Whether the person lets the program use the microphone. While
// undetermined, a request asks the person: the answer comes later, on the
// main queue, with the scripted `answerWhenAsked`, and stays.
class RecordPermissions {
  public:
    static RecordPermission state();
    static void setState(RecordPermission state);
    static void setAnswerWhenAsked(bool granted);
    // The answer: at once when decided, later when the person is asked.
    static void request(std::function<void(bool granted)> response);
    static void reset();  // granted
};

struct AudioRecordSettings {
    std::string formatId = "lpcm";
    double sampleRate = 8000;
    int channels = 1;
    int bitDepth = 16;
    bool nonInterleaved = false;
    bool isFloat = false;
    bool bigEndian = false;
};

class AudioRecorder;
class AudioRecorderDelegate {
  public:
    virtual ~AudioRecorderDelegate() = default;
    virtual void audioRecorderDidFinishRecording(AudioRecorder&, bool /*successfully*/) {}
    virtual void audioRecorderEncodeErrorDidOccur(AudioRecorder&, int /*code*/) {}
};

inline constexpr int kAudioErrorUnsupportedFormat = 1718449215;  // 'fmt?'
inline constexpr int kAudioErrorUnreadableData = 1954115647;     // 'typ?'

class AudioRecorder : public std::enable_shared_from_this<AudioRecorder> {
  public:
    // None, with `error` set, for settings other than 16-bit integer
    // little-endian interleaved linear PCM.
    static std::shared_ptr<AudioRecorder> make(std::filesystem::path url,
                                               const AudioRecordSettings& settings,
                                               int* error = nullptr);
    ~AudioRecorder();

    void setDelegate(std::weak_ptr<AudioRecorderDelegate> d) { delegate_ = std::move(d); }
    const std::filesystem::path& url() const { return url_; }
    bool isMeteringEnabled() const { return metering_; }
    void setMeteringEnabled(bool on) { metering_ = on; }

    // Creates the file; false when it cannot be written.
    bool prepareToRecord();
    // Starts (again from the input's first sample); false when the file
    // cannot be written or the audio session is not active.
    bool record();
    // Writes the whole file; the delegate hears of the end afterwards.
    void stop();
    // Only while not recording.
    bool deleteRecording();
    bool isRecording() const { return recording_; }
    // Seconds recorded so far (the last recording's length once stopped).
    double currentTime() const;

    void updateMeters();
    // Decibels, -160 (silence) to 0 (full scale), over the last 50 ms
    // before the latest updateMeters(); -160 with metering off.
    double averagePowerForChannel(int channel) const;

  private:
    AudioRecorder(std::filesystem::path url, AudioRecordSettings settings);
    // What the microphone heard between the two moments of the recording.
    PcmAudio captured(double seconds, double fromSeconds = 0) const;

    std::filesystem::path url_;
    AudioRecordSettings settings_;
    std::weak_ptr<AudioRecorderDelegate> delegate_;
    bool metering_ = false;
    bool recording_ = false;
    TimePoint started_{};
    double lastLength_ = 0;
    double averagePower_ = -160;
};

class AudioPlayer;
class AudioPlayerDelegate {
  public:
    virtual ~AudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(AudioPlayer&, bool /*successfully*/) {}
    virtual void audioPlayerDecodeErrorDidOccur(AudioPlayer&, int /*code*/) {}
};

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
  public:
    // None, with `error` set, for bytes that hold no audio it can read.
    static std::shared_ptr<AudioPlayer> make(std::span<const uint8_t> bytes, int* error = nullptr);
    ~AudioPlayer();

    void setDelegate(std::weak_ptr<AudioPlayerDelegate> d) { delegate_ = std::move(d); }
    double volume() const { return volume_; }
    void setVolume(double v) { volume_ = v; }
    bool prepareToPlay() { return true; }
    // Plays to the end on the program's clock, then tells the delegate.
    bool play();
    // Stops without telling the delegate.
    void stop();
    bool isPlaying() const { return playing_; }
    double duration() const { return audio_.seconds(); }
    double currentTime() const;
    const PcmAudio& audio() const { return audio_; }

  private:
    explicit AudioPlayer(PcmAudio audio) : audio_(std::move(audio)) {}
    void finish();
    void recordOutput(double seconds, bool toEnd);

    PcmAudio audio_;
    std::weak_ptr<AudioPlayerDelegate> delegate_;
    double volume_ = 1;
    bool playing_ = false;
    TimePoint started_{};
    std::string category_;
    std::shared_ptr<Timer> endTimer_;
};

// What the loudspeaker (or the earpiece) gave out.
struct PlayedAudio {
    PcmAudio audio;
    double seconds = 0;    // how long it sounded
    bool toEnd = false;    // played to its end (not stopped)
    std::string category;  // the audio session's category when it started
    double volume = 1;
};

class AudioOutput {
  public:
    static std::vector<PlayedAudio> played();
    static void reset();
    static void record(PlayedAudio played);
};

}  // namespace pf
