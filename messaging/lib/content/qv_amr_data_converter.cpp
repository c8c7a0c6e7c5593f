#include "messaging/lib/content/qv_amr_data_converter.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/foundation/log.h"

namespace {

constexpr std::string_view kAmrMagic = "#!AMR\n";
constexpr size_t kSamplesPerFrame = 160;
constexpr size_t kPcmBytesPerFrame = kSamplesPerFrame * 2;
constexpr size_t kFramesPerSecond = 50;

// Bits per second of the eight speech modes.
constexpr std::array<int, 8> kModeRates = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};

// Frame size in bytes, header included, from the frame's own type: the
// eight speech modes, a silence descriptor (8) and no data (15); 0 for the
// types nobody writes (9 to 14), which end the stream.
size_t frameSize(uint8_t header) {
    size_t type = (header >> 3) & 0x0F;
    if (type < kModeRates.size()) return static_cast<size_t>(kModeRates[type] / 400.0 + 0.5) + 1;
    if (type == 8) return 6;
    if (type == 15) return 1;
    return 0;
}

bool startsWith(std::span<const uint8_t> data, std::string_view prefix) {
    return data.size() >= prefix.size() &&
           std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

uint32_t bigEndian32(std::span<const uint8_t> data, size_t at) {
    return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) |
           (uint32_t{data[at + 2]} << 8) | uint32_t{data[at + 3]};
}

uint64_t bigEndian64(std::span<const uint8_t> data, size_t at) {
    return (uint64_t{bigEndian32(data, at)} << 32) | bigEndian32(data, at + 4);
}

void putLE32(pf::Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putLE16(pf::Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void putText(pf::Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// The AMR stream inside a 3GP file: the payload of the box after "ftyp".
// None when the data is no such file.
std::optional<pf::Bytes> amrFrom3gp(std::span<const uint8_t> data) {
    if (data.size() <= 49 || !startsWith(data.subspan(4), "ftyp")) return std::nullopt;
    uint32_t ftypSize = bigEndian32(data, 0);
    size_t next = std::max<size_t>(16, 4 * static_cast<size_t>(ftypSize / 4));
    if (next + 8 > data.size()) return std::nullopt;
    uint32_t boxSize = bigEndian32(data, next);
    size_t payload = boxSize >= 8 ? boxSize - 8 : 0;
    // A box that claims more than the file holds yields what is there.
    payload = std::min(payload, data.size() - (next + 8));
    pf::Bytes out;
    out.reserve(kAmrMagic.size() + payload);
    putText(out, kAmrMagic);
    out.insert(out.end(), data.begin() + next + 8, data.begin() + next + 8 + payload);
    return out;
}

pf::Bytes wavFile(const pf::Bytes& samples) {
    uint32_t n = static_cast<uint32_t>(samples.size());
    pf::Bytes out;
    out.reserve(48 + samples.size());
    putText(out, "RIFF");
    putLE32(out, n + 40);
    putText(out, "WAVE");
    putText(out, "fmt ");
    putLE32(out, 20);
    putLE16(out, 1);      // linear PCM
    putLE16(out, 1);      // channels
    putLE32(out, 8000);   // samples per second
    putLE32(out, 16000);  // bytes per second
    putLE16(out, 2);      // bytes per sample frame
    putLE16(out, 16);     // bits per sample
    putLE32(out, 0);
    putText(out, "data");
    putLE32(out, n);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

struct DecoderState {
    void* state = Decoder_Interface_init();
    ~DecoderState() {
        if (state) Decoder_Interface_exit(state);
    }
};

struct EncoderState {
    void* state = Encoder_Interface_init(0);
    ~EncoderState() {
        if (state) Encoder_Interface_exit(state);
    }
};

void decodeFrame(DecoderState& decoder, const uint8_t* frame, pf::Bytes& samples) {
    std::array<int16_t, kSamplesPerFrame> pcm{};
    Decoder_Interface_Decode(decoder.state, frame, pcm.data(), 0);
    for (int16_t s : pcm) putLE16(samples, static_cast<uint16_t>(s));
}

// Where the samples of a recording begin: after the header of the "data"
// chunk of a "caff" file whose first chunks are "desc", "free" and "data";
// at the first byte of anything else.
size_t samplesOffset(std::span<const uint8_t> data) {
    // A WAV file: its header is no sound; the samples are its "data" chunk.
    if (startsWith(data, "RIFF") && data.size() >= 12 && startsWith(data.subspan(8), "WAVE")) {
        uint64_t at = 12;
        while (at + 8 <= data.size()) {
            uint64_t size = data[at + 4] | (uint32_t{data[at + 5]} << 8) |
                            (uint32_t{data[at + 6]} << 16) | (uint32_t{data[at + 7]} << 24);
            if (startsWith(data.subspan(at), "data")) return static_cast<size_t>(at + 8);
            at += 8 + size + (size & 1);
        }
        return data.size();
    }
    if (!startsWith(data, "caff")) return 0;
    static constexpr std::string_view kChunks[] = {"desc", "free", "data"};
    uint64_t at = 8;
    for (std::string_view type : kChunks) {
        if (at + 12 > data.size()) return 0;
        if (!startsWith(data.subspan(at), type)) return 0;
        uint64_t size = bigEndian64(data, at + 4);
        if (size == 0) return 0;
        if (type == "data") return static_cast<size_t>(at + 12);
        if (size > data.size()) return 0;
        at += 12 + size;
    }
    return 0;
}

int16_t readLE16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

}  // namespace

QVAMRDataConverter& QVAMRDataConverter::sharedAMRDataConverter() {
    static QVAMRDataConverter* converter = new QVAMRDataConverter;
    return *converter;
}

std::optional<pf::Bytes> QVAMRDataConverter::dcodeAMRToWAVE(std::span<const uint8_t> input) const {
    if (input.empty()) return std::nullopt;
    std::optional<pf::Bytes> extracted;
    std::span<const uint8_t> amr = input;
    if (!startsWith(input, kAmrMagic)) {
        extracted = amrFrom3gp(input);
        if (!extracted) return std::nullopt;
        amr = *extracted;
    }
    if (!startsWith(amr, kAmrMagic)) return std::nullopt;

    DecoderState decoder;
    if (!decoder.state) return std::nullopt;
    // Each frame is walked by its own type, so a stream that changes mode
    // or carries no-data frames keeps every frame and its timing.
    constexpr size_t kMaxFrames = kMaxWAVESeconds * kFramesPerSecond;
    pf::Bytes samples;
    size_t frames = 0;
    size_t at = kAmrMagic.size();
    while (at < amr.size()) {
        size_t size = frameSize(amr[at]);
        if (size == 0 || at + size > amr.size()) break;
        if (frames == kMaxFrames) {
            pf::log("voice longer than %zu s: its last %zu bytes not converted", kMaxWAVESeconds,
                    amr.size() - at);
            break;
        }
        decodeFrame(decoder, amr.data() + at, samples);
        ++frames;
        at += size;
    }
    // Nothing readable is no sound: never hand the AMR bytes on as a WAV.
    if (samples.empty()) return std::nullopt;
    return wavFile(samples);
}

std::optional<pf::Bytes> QVAMRDataConverter::ecodeWAVEToAMR(std::span<const uint8_t> data,
                                                            int channel, int nBitsPerSample) const {
    bool known = (channel == 1 || channel == 2) && (nBitsPerSample == 8 || nBitsPerSample == 16);
    if (!known) return std::nullopt;
    size_t at = samplesOffset(data);
    if (at >= data.size()) return std::nullopt;

    size_t frameBytes = static_cast<size_t>(channel) * (nBitsPerSample / 8) * kSamplesPerFrame;
    EncoderState encoder;
    if (!encoder.state) return std::nullopt;
    pf::Bytes out;
    putText(out, kAmrMagic);
    std::array<int16_t, kSamplesPerFrame> pcm{};
    std::array<unsigned char, 64> frame{};
    while (data.size() - at >= kPcmBytesPerFrame && data.size() - at >= frameBytes) {
        const uint8_t* in = data.data() + at;
        for (size_t i = 0; i < kSamplesPerFrame; ++i) {
            if (channel == 1 && nBitsPerSample == 16) {
                pcm[i] = readLE16(in + 2 * i);
            } else if (channel == 1) {
                pcm[i] = static_cast<int16_t>(in[i] * 128);
            } else if (nBitsPerSample == 8) {
                pcm[i] = static_cast<int16_t>(in[2 * i] * 128);
            } else {
                auto sum = static_cast<int16_t>(
                    static_cast<uint16_t>(readLE16(in + 4 * i) + readLE16(in + 4 * i + 2)));
                pcm[i] = static_cast<int16_t>(sum >> 1);
            }
        }
        int written = Encoder_Interface_Encode(encoder.state, MR122, pcm.data(), frame.data(), 0);
        if (written > 0) out.insert(out.end(), frame.begin(), frame.begin() + written);
        at += frameBytes;
    }
    return out;
}
