/*
 * Checks the conversion between AMR voice data and WAV or raw PCM in both directions, on byte
 * streams built in memory. The decoding tests join hand-made frames behind the "#!AMR\n" magic or
 * inside a 3gp box, and wavFrames reads the number of decoded frames back from the WAV header. The
 * encoding tests compare a wrapped or differently sampled input with the plain mono samples it
 * should equal, or count the 32-byte frames that come out. One frame is 20 ms, which is 160
 * samples or 320 bytes of 16-bit mono at 8000 Hz, and nearly all the expected sizes follow from
 * that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "messaging/lib/content/qv_amr_data_converter.h"
#include "platform/foundation/log.h"

namespace {

const QVAMRDataConverter& converter() {
    return QVAMRDataConverter::sharedAMRDataConverter();
}

void append(pf::Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// A frame of the given header byte and size whose payload never repeats the
// header byte.
pf::Bytes frame(uint8_t header, size_t size, uint8_t fill) {
    // A payload byte equal to the header could pass for the start of a frame, so the fill moves up
    // by one. The size must be at least 1, since the header is written into the first byte.
    pf::Bytes f(size, fill == header ? static_cast<uint8_t>(fill + 1) : fill);
    f[0] = header;
    return f;
}

// The type sits in bits 3 to 6 of the header byte: 0x3C >> 3 is 7.
constexpr uint8_t kMode7 = 0x3C;  // mode 7 (12.2 kbit/s), 32 bytes
constexpr uint8_t kMode0 = 0x04;  // mode 0 (4.75 kbit/s), 13 bytes

uint32_t le32(const pf::Bytes& b, size_t at) {
    // The top byte is widened first, because as a plain int a value of 0x80 or more would be
    // shifted into the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

uint16_t le16(const pf::Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Frames decoded, from the WAV header; checks the fixed fields on the way.
size_t wavFrames(const pf::Bytes& wav) {
    EXPECT_GE(wav.size(), 48u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    // The format chunk has 20 bytes, not the usual 16, so "data" starts at 12 + 8 + 20 = 40 and
    // the sound at 48. The four extra bytes are the zeros at 36.
    EXPECT_EQ(le32(wav, 16), 20u);
    EXPECT_EQ(le16(wav, 20), 1);
    EXPECT_EQ(le16(wav, 22), 1);
    EXPECT_EQ(le32(wav, 24), 8000u);
    EXPECT_EQ(le32(wav, 28), 16000u);
    EXPECT_EQ(le16(wav, 32), 2);
    EXPECT_EQ(le16(wav, 34), 16);
    EXPECT_EQ(le32(wav, 36), 0u);
    EXPECT_EQ(std::string(wav.begin() + 40, wav.begin() + 44), "data");
    // Despite its name this counts bytes: two frames give 640.
    uint32_t samples = le32(wav, 44);
    // The RIFF size leaves out its own eight-byte head: 48 + samples - 8.
    EXPECT_EQ(le32(wav, 4), samples + 40);
    EXPECT_EQ(wav.size(), 48u + samples);
    EXPECT_EQ(samples % 320, 0u);
    return samples / 320;
}

// A 440 Hz tone at 8000 samples a second, as 16-bit values with the low byte first. The amplitude
// has to stay below 32768 to fit.
pf::Bytes sine(size_t sampleCount, double amplitude = 8000) {
    pf::Bytes pcm;
    for (size_t i = 0; i < sampleCount; ++i) {
        auto s = static_cast<int16_t>(amplitude * std::sin(i * 2 * M_PI * 440 / 8000));
        pcm.push_back(static_cast<uint8_t>(s));
        pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return pcm;
}

TEST(QVAMRDataConverterDecode, DecodesEveryFrameOfTheFirstFramesHeader) {
    pf::Bytes amr;
    append(amr, "#!AMR\n");
    for (int i = 0; i < 2; ++i) {
        auto f = frame(kMode7, 32, 0x11);
        amr.insert(amr.end(), f.begin(), f.end());
    }
    ASSERT_EQ(amr.size(), 70u);
    auto wav = converter().dcodeAMRToWAVE(amr);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->size(), 48u + 640u);
    EXPECT_EQ(wavFrames(*wav), 2u);
}

// Every frame that is read yields 20 ms of sound, whatever its size. In the first case the frames
// start at 0, 32 and 45 after the magic, so a fixed step of 32 would miss the third. A frame that
// is cut off or of unknown length ends the walk, since the next start can't be found, but what was
// decoded before it is kept.
TEST(QVAMRDataConverterDecode, WalksEachFrameByItsOwnType) {
    constexpr uint8_t kSilence = 0x44;  // silence descriptor, 6 bytes
    constexpr uint8_t kNoData = 0x7C;   // no data, the header alone
    struct Case {
        const char* name;
        std::vector<pf::Bytes> frames;
        size_t decoded;
    } cases[] = {
        {"modes change",
         {frame(kMode7, 32, 0x21), frame(kMode0, 13, 0x22), frame(kMode7, 32, 0x23)},
         3},
        {"no-data frames keep their time",
         {frame(kMode0, 13, 0x31), {kNoData}, {kNoData}, frame(kMode0, 13, 0x32)},
         4},
        {"silence between speech",
         {frame(kMode7, 32, 0x41), frame(kSilence, 6, 0x42), frame(kMode7, 32, 0x43)},
         3},
        {"a cut-off last frame ends it", {frame(kMode7, 32, 0x51), frame(kMode7, 9, 0x52)}, 1},
        {"a type nobody writes ends it",
         {frame(kMode0, 13, 0x61), {0x4C, 1, 2, 3}, frame(kMode0, 13, 0x62)},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Bytes amr;
        append(amr, "#!AMR\n");
        for (const auto& f : c.frames) amr.insert(amr.end(), f.begin(), f.end());
        auto wav = converter().dcodeAMRToWAVE(amr);
        ASSERT_TRUE(wav);
        EXPECT_EQ(wavFrames(*wav), c.decoded);
    }
}

TEST(QVAMRDataConverterDecode, StopsAtTwoMinutesAndLogsTheRest) {
    // No-data frames are one byte each: a small message could otherwise
    // claim hours of sound. 50 frames make a second.
    constexpr uint8_t kNoData = 0x7C;
    // The limit is 120 s * 50 = 6000 frames. With one byte per frame the bytes left over equal the
    // frames left over: 2097152 - 6000 = 2091152.
    struct Case {
        const char* name;
        size_t frames;
        size_t decoded;
        const char* logged;
    } cases[] = {
        {"two minutes exactly", 6000, 6000, nullptr},
        {"one frame more", 6001, 6000, "voice longer than 120 s: its last 1 bytes not converted"},
        {"2 MiB of no-data frames", 2 << 20, 6000,
         "voice longer than 120 s: its last 2091152 bytes not converted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Bytes amr;
        append(amr, "#!AMR\n");
        amr.insert(amr.end(), c.frames, kNoData);
        std::vector<std::string> lines;
        pf::setLogSink([&](const std::string& line) { lines.push_back(line); });
        auto wav = converter().dcodeAMRToWAVE(amr);
        // The sink holds a reference to lines, so it must be gone before lines is. It is taken out
        // ahead of the ASSERT, which could leave the test early.
        pf::setLogSink(nullptr);
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->size(), 48u + 320 * c.decoded);
        EXPECT_EQ(wavFrames(*wav), c.decoded);
        if (c.logged) {
            // Comparing the whole list also proves that the message is logged once, not once per
            // frame dropped.
            EXPECT_EQ(lines, std::vector<std::string>{c.logged});
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST(QVAMRDataConverterDecode, UnreadableInputGivesNothing) {
    // Never the AMR bytes as if they were a WAV.
    pf::Bytes truncated;
    append(truncated, "#!AMR\n");
    // Unlike the cut-off frame in the walking test, no whole frame comes before this one, so there
    // is no sound to return.
    auto f = frame(kMode7, 11, 0x11);  // claims 32 bytes
    truncated.insert(truncated.end(), f.begin(), f.end());
    EXPECT_FALSE(converter().dcodeAMRToWAVE(truncated));

    pf::Bytes onlyMagic;
    append(onlyMagic, "#!AMR\n");
    EXPECT_FALSE(converter().dcodeAMRToWAVE(onlyMagic));

    EXPECT_FALSE(converter().dcodeAMRToWAVE(pf::Bytes{}));
    pf::Bytes notAmr;
    append(notAmr, "RIFF....WAVEfmt ");
    EXPECT_FALSE(converter().dcodeAMRToWAVE(notAmr));
}

TEST(QVAMRDataConverterDecode, TakesTheStreamOutOfA3gpFile) {
    // Box sizes are big-endian and count their own eight-byte head: 4 + 8 + 8 = 20 here, and 8 +
    // 64 = 72 for the mdat box. The frames in that box follow directly, without the "#!AMR\n"
    // magic.
    pf::Bytes file = {0, 0, 0, 20};
    append(file, "ftyp3gp4");
    file.insert(file.end(), 8, 0);  // rest of the 20-byte ftyp box
    pf::Bytes payload;
    for (int i = 0; i < 2; ++i) {
        auto f = frame(kMode7, 32, 0x31);
        payload.insert(payload.end(), f.begin(), f.end());
    }
    uint32_t boxSize = 8 + static_cast<uint32_t>(payload.size());
    file.insert(file.end(),
                {0, 0, static_cast<uint8_t>(boxSize >> 8), static_cast<uint8_t>(boxSize)});
    append(file, "mdat");
    file.insert(file.end(), payload.begin(), payload.end());
    auto wav = converter().dcodeAMRToWAVE(file);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wavFrames(*wav), 2u);

    // A box that claims more than there is yields what is there.
    file[22] = 0x7F;
    wav = converter().dcodeAMRToWAVE(file);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wavFrames(*wav), 2u);
}

TEST(QVAMRDataConverterEncode, OneFramePer320BytesTailDropped) {
    struct Case {
        size_t bytes;
        size_t frames;
    };
    // 330 bytes fill one frame and the last 10 are dropped. 319 fill none, yet the result is still
    // a value that holds the six magic bytes alone; only empty input or an unsupported format
    // gives nothing.
    for (Case c : {Case{16000, 50}, Case{330, 1}, Case{320, 1}, Case{319, 0}}) {
        SCOPED_TRACE(c.bytes);
        auto amr = converter().ecodeWAVEToAMR(pf::Bytes(c.bytes, 0x10), 1, 16);
        ASSERT_TRUE(amr);
        EXPECT_EQ(amr->size(), 6 + 32 * c.frames);
        EXPECT_EQ(std::string(amr->begin(), amr->begin() + 6), "#!AMR\n");
        for (size_t i = 0; i < c.frames; ++i) EXPECT_EQ((*amr)[6 + 32 * i], kMode7);
    }
    EXPECT_FALSE(converter().ecodeWAVEToAMR(pf::Bytes{}, 1, 16));
    EXPECT_FALSE(converter().ecodeWAVEToAMR(pf::Bytes(640, 0), 3, 16));
    EXPECT_FALSE(converter().ecodeWAVEToAMR(pf::Bytes(640, 0), 1, 24));
}

pf::Bytes caffChunk(std::string_view type, const pf::Bytes& body) {
    pf::Bytes c;
    append(c, type);
    uint64_t size = body.size();
    // The chunk size is eight bytes, highest first, and does not count the type or itself.
    for (int i = 7; i >= 0; --i) c.push_back(static_cast<uint8_t>(size >> (8 * i)));
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

TEST(QVAMRDataConverterEncode, SkipsTheHeaderOfACaffRecording) {
    pf::Bytes samples = sine(480);  // 960 bytes: three frames
    // Only the type of the second chunk varies; the layout stays the same. The samples start at 8
    // + 44 + 16 + 12 = 80.
    auto caff = [&](std::string_view second) {
        pf::Bytes file;
        append(file, "caff");
        file.insert(file.end(), {0, 1, 0, 0});
        for (const auto& c : {caffChunk("desc", pf::Bytes(32, 1)),
                              caffChunk(second, pf::Bytes(4, 0)), caffChunk("data", samples)}) {
            file.insert(file.end(), c.begin(), c.end());
        }
        return file;
    };
    auto plain = converter().ecodeWAVEToAMR(samples, 1, 16);
    auto wrapped = converter().ecodeWAVEToAMR(caff("free"), 1, 16);
    ASSERT_TRUE(plain && wrapped);
    EXPECT_EQ(*wrapped, *plain);

    // Other chunk layouts are encoded from the first byte, header included.
    pf::Bytes other = caff("kuki");
    auto whole = converter().ecodeWAVEToAMR(other, 1, 16);
    ASSERT_TRUE(whole);
    // 80 header bytes and 960 of samples make 1040, which is three frames with 80 bytes left over.
    EXPECT_EQ(whole->size(), 6 + 32 * (other.size() / 320));
}

TEST(QVAMRDataConverterEncode, SkipsTheHeaderOfAWavFile) {
    pf::Bytes samples = sine(480);
    // Writes a value, lowest byte first, and hides the reading le32 above within this test.
    auto le32 = [](pf::Bytes& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    pf::Bytes wav;
    append(wav, "RIFF");
    le32(wav, 36 + 9 + 1 + static_cast<uint32_t>(samples.size()));
    append(wav, "WAVEfmt ");
    le32(wav, 16);
    // PCM, one channel, 0x1F40 = 8000 samples and 0x3E80 = 16000 bytes a second, two bytes per
    // sample, 16 bits.
    wav.insert(wav.end(), {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0});
    append(wav, "LIST");  // an odd-sized chunk before the samples, padded
    le32(wav, 9);
    // Nine bytes and the pad byte that the size leaves out. A reader that skips only nine would
    // look for "data" one byte too early.
    wav.insert(wav.end(), 10, 'x');
    append(wav, "data");
    le32(wav, static_cast<uint32_t>(samples.size()));
    wav.insert(wav.end(), samples.begin(), samples.end());

    auto plain = converter().ecodeWAVEToAMR(samples, 1, 16);
    auto fromWav = converter().ecodeWAVEToAMR(wav, 1, 16);
    ASSERT_TRUE(plain && fromWav);
    EXPECT_EQ(*fromWav, *plain);

    // A WAV without samples has nothing to encode.
    pf::Bytes empty(wav.begin(), wav.begin() + 36);
    EXPECT_FALSE(converter().ecodeWAVEToAMR(empty, 1, 16));
}

TEST(QVAMRDataConverterEncode, OtherSampleFormatsBecomeTheSameMonoSamples) {
    // Stereo 16-bit with equal channels averages back to the mono signal.
    pf::Bytes mono = sine(1600);
    pf::Bytes stereo;
    // Steps by whole samples, so that the two bytes of each stay together in both channels.
    for (size_t i = 0; i < mono.size(); i += 2) {
        stereo.insert(stereo.end(), {mono[i], mono[i + 1], mono[i], mono[i + 1]});
    }
    EXPECT_EQ(converter().ecodeWAVEToAMR(stereo, 2, 16), converter().ecodeWAVEToAMR(mono, 1, 16));

    // 8-bit stereo reads the left channel only, as 8-bit mono does.
    pf::Bytes mono8(3200), stereo8(6400);
    for (size_t i = 0; i < mono8.size(); ++i) {
        // 8-bit samples are unsigned with silence at 128, and the tone stays between 28 and 228.
        mono8[i] = static_cast<uint8_t>(128 + 100 * std::sin(i * 0.3));
        stereo8[2 * i] = mono8[i];
        // The right channel gets unrelated values, so mixing it in would change the encoded
        // frames.
        stereo8[2 * i + 1] = static_cast<uint8_t>(i * 7);
    }
    auto a = converter().ecodeWAVEToAMR(mono8, 1, 8);
    auto b = converter().ecodeWAVEToAMR(stereo8, 2, 8);
    ASSERT_TRUE(a && b);
    // Mono 8-bit needs 320 bytes left for each 160-byte frame, so it stops one frame earlier.
    EXPECT_EQ(a->size(), 6u + 32 * 19);
    EXPECT_EQ(b->size(), 6u + 32 * 20);
    // The comparison runs over the shorter result, so the extra stereo frame is left out.
    EXPECT_TRUE(std::equal(a->begin(), a->end(), b->begin()));
}

TEST(QVAMRDataConverterRoundTrip, SpeechSurvivesEncodingAndDecoding) {
    pf::Bytes pcm = sine(8000);  // one second
    auto amr = converter().ecodeWAVEToAMR(pcm, 1, 16);
    ASSERT_TRUE(amr);
    auto wav = converter().dcodeAMRToWAVE(*amr);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wavFrames(*wav), 50u);
    double energy = 0;
    for (size_t i = 48; i + 1 < wav->size(); i += 2) {
        // le16 gives an unsigned value; the cast brings back the sign, without which small
        // negative samples would count as loud ones.
        double s = static_cast<int16_t>(le16(*wav, i));
        energy += s * s;
    }
    // 50 frames hold 8000 samples. The tone went in with a root mean square of about 8000 / 1.414
    // = 5657, so the bound leaves ample room for the loss in the codec.
    EXPECT_GT(std::sqrt(energy / 8000), 1000);  // the tone comes back, not silence
}

}  // namespace
