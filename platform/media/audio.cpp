/*
 * Reads and writes PCM audio as WAV and CAF, and models recording and playback with clocks and
 * files instead of a sound device. AudioInput holds the sound a recorder hears: captured() cuts
 * out the stretch that matches the elapsed time, and stop() writes it as CAF. A player waits on a
 * timer for the length of its audio, then adds an entry to the list behind AudioOutput. Input,
 * permission and that list are shared by the whole process under one mutex.
 */
#include "platform/media/audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/media/audio_session.h"

namespace pf {
namespace {

// Does not check the length: the caller makes sure four bytes are there. Each byte is widened
// before the shift so that the top one cannot run into the sign bit of an int. The bytes 44 AC 00
// 00 (hex) give 44100.
uint32_t le32(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
           (uint32_t{b[at + 3]} << 24);
}
uint16_t le16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint64_t be64(std::span<const uint8_t> b, size_t at) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) v = (v << 8) | b[at + i];
    return v;
}
// Copying the bits with memcpy is the well-defined way to view an integer as a double; reading
// through a cast pointer would break the aliasing rules.
double beDouble(std::span<const uint8_t> b, size_t at) {
    uint64_t bits = be64(b, at);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
           uint32_t{b[at + 3]};
}
// Checks the length itself, so it may be asked at any offset near the end; fewer than four
// remaining bytes give false.
bool tagAt(std::span<const uint8_t> b, size_t at, const char* tag) {
    return at + 4 <= b.size() && std::memcmp(b.data() + at, tag, 4) == 0;
}

// Writes the lowest `bytes` bytes, least significant first: 44100 in four bytes becomes 44 AC 00
// 00 (hex). putBE() writes the same bytes in the opposite order.
void putLE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putBE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putTag(std::vector<uint8_t>& out, const char* tag) {
    // Byte by byte: gcc 12 at -O2 warns falsely about a range insert here.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// Headers come from files anybody may have written: a rate and a channel
// count are taken only when they fit a PcmAudio, and when every figure made
// from them (bytes per second in a WAV header) fits too.
constexpr double kMaxSampleRate = 1'000'000;
// At both limits a second of 16-bit audio takes 1,000,000 * 1024 * 2 = 2,048,000,000 bytes, just
// below the 2,147,483,647 an int holds. encodeWAV() does this multiplication in int, so raising
// either limit means widening it there.
constexpr uint64_t kMaxChannels = 1024;

bool formatFits(double rate, uint64_t channels) {
    return std::isfinite(rate) && rate >= 1 && rate <= kMaxSampleRate && channels >= 1 &&
           channels <= kMaxChannels;
}

// Walks the chunks, each a four-byte tag, a four-byte size and a body, and skips unknown ones. The
// format must come before the samples, and the first "data" chunk ends the search.
std::optional<PcmAudio> decodeWAV(std::span<const uint8_t> b) {
    if (b.size() < 12 || !tagAt(b, 0, "RIFF") || !tagAt(b, 8, "WAVE")) return std::nullopt;
    uint32_t rate = 0, channels = 0, bits = 0;
    bool haveFormat = false;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        uint32_t size = le32(b, at + 4);
        size_t body = at + 8;
        // A size larger than the rest of the file is cut to what is there, so a truncated
        // recording still yields its samples. The loop condition guarantees that body is not past
        // the end, so the subtraction cannot wrap.
        size_t avail = std::min<size_t>(size, b.size() - body);
        if (tagAt(b, at, "fmt ") && avail >= 16) {
            if (le16(b, body) != 1) return std::nullopt;  // only integer PCM
            channels = le16(b, body + 2);
            rate = le32(b, body + 4);
            bits = le16(b, body + 14);
            haveFormat = true;
        } else if (tagAt(b, at, "data")) {
            if (!haveFormat || !formatFits(rate, channels) || (bits != 8 && bits != 16)) {
                return std::nullopt;
            }
            PcmAudio audio{static_cast<int>(rate), static_cast<int>(channels), {}};
            if (bits == 16) {
                // Testing i + 1 drops half a sample at the end: 5 bytes give 2 samples.
                for (size_t i = 0; i + 1 < avail; i += 2) {
                    audio.samples.push_back(static_cast<int16_t>(le16(b, body + i)));
                }
            } else {
                for (size_t i = 0; i < avail; ++i) {
                    // 8-bit WAV samples are unsigned with silence at 128. The byte 0 becomes
                    // -32768, 128 becomes 0 and 255 becomes 32512.
                    audio.samples.push_back(static_cast<int16_t>((b[body + i] - 128) * 256));
                }
            }
            return audio;
        }
        // Chunks start at even offsets, so an odd size is followed by one padding byte: a body of
        // 5 bytes takes up 6.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

// Headers here are big-endian with eight-byte sizes, so a chunk header takes 12 bytes, yet the
// samples accepted are little-endian. As in decodeWAV(), the description has to precede the data.
std::optional<PcmAudio> decodeCAF(std::span<const uint8_t> b) {
    if (b.size() < 8 || !tagAt(b, 0, "caff")) return std::nullopt;
    std::optional<PcmAudio> audio;
    size_t at = 8;
    while (at + 12 <= b.size()) {
        uint64_t size = be64(b, at + 4);
        size_t body = at + 12;
        uint64_t avail = std::min<uint64_t>(size, b.size() - body);
        if (tagAt(b, at, "desc")) {
            // The description is 32 bytes long: rate at 0, format tag at 8, flags at 12, channels
            // at 24, bits at 28. encodeCAF() writes the same layout.
            if (avail < 32 || !tagAt(b, body + 8, "lpcm")) return std::nullopt;
            uint32_t flags = be32(b, body + 12);
            uint32_t channels = be32(b, body + 24);
            uint32_t bits = be32(b, body + 28);
            double rate = beDouble(b, body);
            // Little-endian integer samples only (flag 1 float, flag 2 little-endian).
            if ((flags & 1) || !(flags & 2) || bits != 16 || !formatFits(rate, channels)) {
                return std::nullopt;
            }
            // A fractional rate loses its fraction here, as PcmAudio is given a whole number.
            audio = PcmAudio{static_cast<int>(rate), static_cast<int>(channels), {}};
        } else if (tagAt(b, at, "data")) {
            if (!audio || avail < 4) return std::nullopt;
            // The chunk begins with an edit count; a size of -1 runs to the end.
            uint64_t bytes = size == UINT64_MAX ? b.size() - body : avail;
            // Starts behind the four bytes of the edit count. A chunk holding just that count
            // gives valid audio without samples, which is what prepareToRecord() leaves on disk.
            for (uint64_t i = 4; i + 1 < bytes; i += 2) {
                audio->samples.push_back(static_cast<int16_t>(le16(b, body + i)));
            }
            return audio;
        }
        // Checked before the addition below, since a huge size could wrap the offset around and
        // send the loop backwards. An open-ended size makes sense for the data chunk, which has
        // returned by now.
        if (size == UINT64_MAX || size > b.size()) return std::nullopt;
        // Unlike in WAV, no padding byte follows an odd size.
        at = body + size;
    }
    return std::nullopt;
}

// Allocated once and deliberately not destroyed, so threads or destructors running at process exit
// can still use it. The three accessors below follow the same pattern, and their callers hold this
// mutex.
std::mutex& audioMu() {
    static auto* mu = new std::mutex;
    return *mu;
}
std::shared_ptr<const PcmAudio>& inputAudio() {
    static auto* input = new std::shared_ptr<const PcmAudio>;
    return *input;
}
std::vector<PlayedAudio>& playedAudio() {
    static auto* played = new std::vector<PlayedAudio>;
    return *played;
}
// Permission starts as granted, so request() reaches its asking branch after setState() has chosen
// Undetermined. `answer` is the reply given then.
struct Permissions {
    RecordPermission state = RecordPermission::Granted;
    bool answer = true;
};
Permissions& permissions() {
    static auto* p = new Permissions;
    return *p;
}

double secondsSince(TimePoint t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

// Each decoder checks its own leading tag, so data that is not WAV goes on to the CAF decoder, and
// data that is neither gives nothing.
std::optional<PcmAudio> decodeAudio(std::span<const uint8_t> bytes) {
    if (auto wav = decodeWAV(bytes)) return wav;
    return decodeCAF(bytes);
}

// Writes a header of 44 bytes and then the samples. The size in the RIFF field leaves out the
// first 8 bytes, hence 36 plus the data: 100 mono samples make 200 data bytes, a field of 236 and
// a file of 244 bytes.
std::vector<uint8_t> encodeWAV(const PcmAudio& audio) {
    std::vector<uint8_t> out;
    uint32_t dataBytes = static_cast<uint32_t>(audio.samples.size() * 2);
    putTag(out, "RIFF");
    putLE(out, 36 + dataBytes, 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putLE(out, 16, 4);
    putLE(out, 1, 2);
    putLE(out, static_cast<uint64_t>(audio.channels), 2);
    putLE(out, static_cast<uint64_t>(audio.sampleRate), 4);
    // Bytes per second, followed by bytes per frame: 44100 Hz stereo gives 176400 and 4.
    putLE(out, static_cast<uint64_t>(audio.sampleRate * audio.channels * 2), 4);
    putLE(out, static_cast<uint64_t>(audio.channels * 2), 2);
    putLE(out, 16, 2);
    putTag(out, "data");
    putLE(out, dataBytes, 4);
    for (int16_t s : audio.samples) putLE(out, static_cast<uint16_t>(s), 2);
    return out;
}

std::vector<uint8_t> encodeCAF(const PcmAudio& audio) {
    std::vector<uint8_t> out;
    putTag(out, "caff");
    putBE(out, 1, 2);  // version
    putBE(out, 0, 2);  // flags
    putTag(out, "desc");
    putBE(out, 32, 8);
    double rate = audio.sampleRate;
    uint64_t rateBits;
    // The format stores the rate as a big-endian double, so its bits are moved into an integer
    // that putBE() can write; beDouble() does the reverse.
    std::memcpy(&rateBits, &rate, sizeof rate);
    putBE(out, rateBits, 8);
    putTag(out, "lpcm");
    putBE(out, 2, 4);                                          // little-endian integers
    putBE(out, static_cast<uint64_t>(2 * audio.channels), 4);  // bytes per packet
    putBE(out, 1, 4);                                          // frames per packet
    putBE(out, static_cast<uint64_t>(audio.channels), 4);
    putBE(out, 16, 4);
    // Padding that lets a recorder rewrite the header in place.
    constexpr size_t kFree = 4052;
    putTag(out, "free");
    putBE(out, kFree, 8);
    out.insert(out.end(), kFree, 0);
    putTag(out, "data");
    // The size counts the four bytes of the edit count as well as the samples. Leaving them out
    // would make decodeCAF() lose the last two samples.
    putBE(out, 4 + audio.samples.size() * 2, 8);
    putBE(out, 0, 4);  // edit count
    for (int16_t s : audio.samples) putLE(out, static_cast<uint16_t>(s), 2);
    return out;
}

// ---- microphone and permission ----

bool AudioInput::setInputFile(const std::filesystem::path& wav) {
    // Takes whatever decodeAudio() accepts, CAF included. If the file cannot be opened or decoded,
    // the earlier input stays in use.
    std::ifstream in(wav, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto audio = decodeAudio(bytes);
    if (!audio) return false;
    setInput(std::move(audio));
    return true;
}

void AudioInput::setInput(std::optional<PcmAudio> audio) {
    // The shared copy is built before the lock is taken, and an empty optional clears the input.
    // Audio with samples must have at least one channel, because captured() divides by the channel
    // count.
    auto shared = audio ? std::make_shared<const PcmAudio>(std::move(*audio)) : nullptr;
    std::lock_guard hold(audioMu());
    inputAudio() = std::move(shared);
}

// Hands out shared ownership of constant audio, so a recorder can go on reading its copy of the
// pointer after another thread has set a new input.
std::shared_ptr<const PcmAudio> AudioInput::input() {
    std::lock_guard hold(audioMu());
    return inputAudio();
}

void AudioInput::reset() {
    setInput(std::nullopt);
}

RecordPermission RecordPermissions::state() {
    std::lock_guard hold(audioMu());
    return permissions().state;
}

void RecordPermissions::setState(RecordPermission state) {
    std::lock_guard hold(audioMu());
    permissions().state = state;
}

void RecordPermissions::setAnswerWhenAsked(bool granted) {
    std::lock_guard hold(audioMu());
    permissions().answer = granted;
}

void RecordPermissions::request(std::function<void(bool)> response) {
    // Once decided, the answer is given right here on the caller's thread, before request()
    // returns. An undecided state is answered from the main queue instead, so callers must cope
    // with both orders.
    RecordPermission now = state();
    if (now != RecordPermission::Undetermined) {
        response(now == RecordPermission::Granted);
        return;
    }
    mainQueue().async([response = std::move(response)] {
        bool granted;
        {
            // The lock covers the state change and ends before response() runs. The response may
            // well call state() or request(), which take the same mutex and would deadlock.
            std::lock_guard hold(audioMu());
            // Read when the queued block runs, so setAnswerWhenAsked() still has an effect after
            // request(). Storing the outcome lets later requests be answered at once.
            granted = permissions().answer;
            permissions().state = granted ? RecordPermission::Granted : RecordPermission::Denied;
        }
        response(granted);
    });
}

void RecordPermissions::reset() {
    std::lock_guard hold(audioMu());
    permissions() = Permissions{};
}

// ---- recorder ----

std::shared_ptr<AudioRecorder> AudioRecorder::make(std::filesystem::path url,
                                                   const AudioRecordSettings& settings,
                                                   int* error) {
    // Accepts just what encodeCAF() can write: interleaved 16-bit little-endian integers. The
    // channel count is tested for at least 1 before the cast, which would turn a negative number
    // into a huge one.
    bool supported = settings.formatId == "lpcm" && settings.bitDepth == 16 && !settings.isFloat &&
                     !settings.bigEndian && !settings.nonInterleaved && settings.channels >= 1 &&
                     formatFits(settings.sampleRate, static_cast<uint64_t>(settings.channels));
    if (!supported || url.empty()) {
        if (error) *error = kAudioErrorUnsupportedFormat;
        return nullptr;
    }
    if (error) *error = 0;
    // The recorder has to live in a shared_ptr, because stop() calls shared_from_this().
    return std::shared_ptr<AudioRecorder>(new AudioRecorder(std::move(url), settings));
}

AudioRecorder::AudioRecorder(std::filesystem::path url, AudioRecordSettings settings)
    : url_(std::move(url)), settings_(settings) {}

AudioRecorder::~AudioRecorder() = default;

bool AudioRecorder::prepareToRecord() {
    // While recording, the file is already prepared and is left alone.
    if (recording_) return true;
    std::error_code ec;
    std::filesystem::create_directories(url_.parent_path(), ec);
    // Leaves a complete file without samples, so the path holds readable audio before stop()
    // writes the real recording. A folder that could not be created shows up as a failed stream
    // below.
    auto empty =
        encodeCAF(PcmAudio{static_cast<int>(settings_.sampleRate), settings_.channels, {}});
    std::ofstream out(url_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(empty.data()),
              static_cast<std::streamsize>(empty.size()));
    return static_cast<bool>(out);
}

bool AudioRecorder::record() {
    if (recording_) return true;
    // Tested before prepareToRecord(), which truncates the file: a refusal for want of an active
    // session keeps an earlier recording intact.
    if (!AudioSession::sharedInstance().isActive()) return false;
    if (!prepareToRecord()) return false;
    recording_ = true;
    // The clock starts after the file has been written, so time spent on the disk does not count
    // as recorded sound.
    started_ = Clock::now();
    averagePower_ = -160;
    return true;
}

PcmAudio AudioRecorder::captured(double seconds, double fromSeconds) const {
    PcmAudio out{static_cast<int>(settings_.sampleRate), settings_.channels, {}};
    auto first =
        static_cast<size_t>(std::llround(std::max(0.0, fromSeconds) * settings_.sampleRate));
    auto last = static_cast<size_t>(std::llround(seconds * settings_.sampleRate));
    if (last <= first) return out;
    auto channels = static_cast<size_t>(settings_.channels);
    // Filled with silence first; without an input, or past its end, the zeros simply remain and
    // the length still matches the elapsed time.
    out.samples.assign((last - first) * channels, 0);
    auto input = AudioInput::input();
    if (!input || input->samples.empty()) return out;
    // The microphone hears the input resampled to the recording's rate.
    double step = static_cast<double>(input->sampleRate) / settings_.sampleRate;
    // Counts whole frames; samples of an incomplete last frame are ignored.
    size_t inFrames = input->samples.size() / static_cast<size_t>(input->channels);
    for (size_t f = first; f < last; ++f) {
        // Picks the input frame at or before the wanted moment, without interpolation. With input
        // at 44100 Hz and a recording at 22050 Hz the step is 2, so frame 10 takes input frame 20.
        auto src = static_cast<size_t>(static_cast<double>(f) * step);
        if (src >= inFrames) break;
        // Takes the first channel of the input and copies it to every channel of the recording.
        int16_t s = input->samples[src * static_cast<size_t>(input->channels)];
        for (size_t c = 0; c < channels; ++c) out.samples[(f - first) * channels + c] = s;
    }
    return out;
}

void AudioRecorder::stop() {
    if (!recording_) return;
    // Measured before anything is encoded, so the time spent writing does not lengthen the
    // recording.
    lastLength_ = secondsSince(started_);
    recording_ = false;
    // No sound was collected along the way: the whole recording is made here from the input set at
    // this moment and the elapsed time.
    auto bytes = encodeCAF(captured(lastLength_));
    std::ofstream out(url_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    bool ok = static_cast<bool>(out);
    out.close();
    // The block holds the recorder strongly, so it lives until the delegate has been told even if
    // its owner lets go right after stop().
    mainQueue().async([self = shared_from_this(), ok] {
        if (auto d = self->delegate_.lock()) d->audioRecorderDidFinishRecording(*self, ok);
    });
}

// Refuses while recording, as stop() will write the file again. It also gives false when there was
// no file to delete.
bool AudioRecorder::deleteRecording() {
    if (recording_) return false;
    std::error_code ec;
    return std::filesystem::remove(url_, ec);
}

double AudioRecorder::currentTime() const {
    return recording_ ? secondsSince(started_) : 0;
}

// Measures the last 50 milliseconds each time it is called; between calls the level stays as it
// was. With metering off or no recording running it falls to the floor of -160 dB.
void AudioRecorder::updateMeters() {
    if (!metering_ || !recording_) {
        averagePower_ = -160;
        return;
    }
    double now = secondsSince(started_);
    // During the first 50 milliseconds the start is negative; captured() raises it to 0 and the
    // window is just shorter.
    PcmAudio heard = captured(now, now - 0.05);
    size_t from = 0;
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < heard.samples.size(); ++i, ++n) {
        double v = heard.samples[i] / 32768.0;
        sum += v * v;
    }
    // Right after the start the window may round to no frames at all, and dividing by n would then
    // fail.
    double rms = n ? std::sqrt(sum / static_cast<double>(n)) : 0;
    // Full scale is 0 dB: a steady sample value of 16384 gives an rms of 0.5 and about -6 dB.
    // Silence is handled apart because the logarithm of 0 is minus infinity.
    averagePower_ = rms > 0 ? std::clamp(20 * std::log10(rms), -160.0, 0.0) : -160;
}

// The channel does not matter, since captured() gives all channels the same samples.
double AudioRecorder::averagePowerForChannel(int /*channel*/) const {
    return metering_ ? averagePower_ : -160;
}

// ---- player and output ----

std::shared_ptr<AudioPlayer> AudioPlayer::make(std::span<const uint8_t> bytes, int* error) {
    // The whole sound is decoded up front, so unreadable data is reported here and not during
    // play().
    auto audio = decodeAudio(bytes);
    if (!audio) {
        if (error) *error = kAudioErrorUnreadableData;
        return nullptr;
    }
    if (error) *error = 0;
    return std::shared_ptr<AudioPlayer>(new AudioPlayer(std::move(*audio)));
}

AudioPlayer::~AudioPlayer() {
    if (endTimer_) endTimer_->invalidate();
}

// Calling it while playing changes nothing; after the end or a stop, playback begins again from
// the start.
bool AudioPlayer::play() {
    if (playing_) return true;
    playing_ = true;
    started_ = Clock::now();
    // Kept from the start of playback, so a later change of the session's category does not alter
    // the entry recorded at the end.
    category_ = AudioSession::sharedInstance().category();
    // The player owns the timer, so a strong pointer in the callback would keep both alive. A
    // player released while playing therefore adds no entry to the output list.
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    auto length = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(duration()));
    endTimer_ = Timer::schedule(length, false, mainQueue(), [weak] {
        if (auto self = weak.lock()) self->finish();
    });
    return true;
}

void AudioPlayer::finish() {
    // A timer callback that was already under way when stop() ran finds playing_ false and must
    // not record a second entry.
    if (!playing_) return;
    playing_ = false;
    endTimer_.reset();
    recordOutput(duration(), true);
    // Comes last, with the state already cleared, so the delegate can call play() again from
    // inside this call.
    if (auto d = delegate_.lock()) d->audioPlayerDidFinishPlaying(*this, true);
}

void AudioPlayer::stop() {
    if (!playing_) return;
    // The timer may fire late, so the elapsed time can exceed the length and is capped. Stopping
    // adds an entry marked as not played to the end, and the delegate is not called.
    double heard = std::min(secondsSince(started_), duration());
    playing_ = false;
    if (endTimer_) endTimer_->invalidate();
    endTimer_.reset();
    recordOutput(heard, false);
}

double AudioPlayer::currentTime() const {
    return playing_ ? std::min(secondsSince(started_), duration()) : 0;
}

void AudioPlayer::recordOutput(double seconds, bool toEnd) {
    // The volume is the one in force when playback ends, while the category dates from its start.
    AudioOutput::record({audio_, seconds, toEnd, category_, volume_});
}

std::vector<PlayedAudio> AudioOutput::played() {
    std::lock_guard hold(audioMu());
    // Returns a copy made under the lock, so the caller can walk it while other players add
    // entries.
    return playedAudio();
}

void AudioOutput::reset() {
    std::lock_guard hold(audioMu());
    playedAudio().clear();
}

void AudioOutput::record(PlayedAudio played) {
    std::lock_guard hold(audioMu());
    // Entries are in the order in which playback ended, not started.
    playedAudio().push_back(std::move(played));
}

}  // namespace pf
