// Audio files as the recorder writes them and the player reads them, and
// what the player reports on the program's clock.
#include "platform/media/audio.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

#include "platform/media/audio_session.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

// Makes frames x channels interleaved samples, each 37 above the one before, so a lost or swapped
// sample shows. The sum is unsigned and wraps when narrowed to 16 bits: sample 0 is -20000, sample
// 800 is 9600, and sample 1601, reached in stereo with 801 frames, turns 39237 into -26299.
PcmAudio ramp(int rate, int channels, size_t frames) {
    PcmAudio a{rate, channels, {}};
    for (size_t i = 0; i < frames * static_cast<size_t>(channels); ++i) {
        a.samples.push_back(static_cast<int16_t>(i * 37 - 20000));
    }
    return a;
}

// The encoder is a plain function pointer, so one test body serves both file formats. The name
// becomes part of the test's name and must be unique, of letters, digits and underscores.
struct RoundTripCase {
    const char* name;
    std::vector<uint8_t> (*encode)(const PcmAudio&);
    int rate;
    int channels;
};

class AudioRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(AudioRoundTripTest, DecodesWhatItEncodes) {
    PcmAudio in = ramp(GetParam().rate, GetParam().channels, 801);
    auto bytes = GetParam().encode(in);
    auto out = decodeAudio(bytes);
    // Stops here when nothing was decoded, since the lines below dereference the result.
    ASSERT_TRUE(out);
    EXPECT_EQ(out->sampleRate, in.sampleRate);
    EXPECT_EQ(out->channels, in.channels);
    EXPECT_EQ(out->samples, in.samples);
}

INSTANTIATE_TEST_SUITE_P(Files, AudioRoundTripTest,
                         ::testing::Values(RoundTripCase{"WavMono8k", encodeWAV, 8000, 1},
                                           RoundTripCase{"WavStereo44k", encodeWAV, 44100, 2},
                                           RoundTripCase{"CafMono8k", encodeCAF, 8000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioFiles, CafIsTheRecordersLayout) {
    auto caf = encodeCAF(ramp(8000, 1, 10));
    // The file header, the header and body of "desc", and the header of the next chunk: 64 bytes,
    // which keeps the reads below, up to byte 56, inside the vector.
    ASSERT_GE(caf.size(), 8u + 12 + 32 + 12);
    EXPECT_EQ(std::string(caf.begin(), caf.begin() + 4), "caff");
    EXPECT_EQ(std::string(caf.begin() + 8, caf.begin() + 12), "desc");
    // 8 + 12 + 32 = 52 is where the chunk after "desc" begins.
    EXPECT_EQ(std::string(caf.begin() + 52, caf.begin() + 56), "free");
}

struct BadCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

class BadAudioTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadAudioTest, IsRefused) {
    EXPECT_FALSE(decodeAudio(GetParam().bytes));
}

// Works on its own copy. n must not pass the size, or resize would pad with zeros instead of
// cutting.
std::vector<uint8_t> truncated(std::vector<uint8_t> b, size_t n) {
    b.resize(n);
    return b;
}

std::vector<uint8_t> floatWav() {
    auto b = encodeWAV(ramp(8000, 1, 4));
    // 12 bytes of RIFF header and 8 of the "fmt " chunk's header put the format tag at byte 20.
    // The rest stays as written, so the tag alone must cause the refusal.
    b[20] = 3;  // IEEE float
    return b;
}

// 36 bytes keep the 12 of the RIFF header and the 24 of the "fmt " chunk, and drop "data" whole.
// 30 bytes of a CAF end 10 bytes into the 32 of the "desc" body.
INSTANTIATE_TEST_SUITE_P(
    Damaged, BadAudioTest,
    ::testing::Values(BadCase{"Empty", {}}, BadCase{"Text", {'h', 'e', 'l', 'l', 'o'}},
                      BadCase{"WavWithoutData", truncated(encodeWAV(ramp(8000, 1, 4)), 36)},
                      BadCase{"FloatWav", floatWav()},
                      BadCase{"CafCutInTheHeader", truncated(encodeCAF(ramp(8000, 1, 4)), 30)}),
    [](const auto& info) { return std::string(info.param.name); });

// Headers written byte by byte: a rate and a channel count as a file may
// hold them, taken only when they fit.
std::vector<uint8_t> bytesOf(std::initializer_list<std::string_view> pieces) {
    // Pieces are copied by their length, so zero bytes inside them are kept.
    std::vector<uint8_t> out;
    for (std::string_view piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// "caff", a "desc" chunk with the given big-endian rate (8 bytes) and
// channel count (4 bytes), then a "data" chunk of two samples, 1 and -1.
std::vector<uint8_t> cafWith(std::string_view rate, std::string_view channels) {
    using namespace std::string_view_literals;
    // The sv suffix matters: a plain literal would end at its first zero byte. The "data" size of
    // 8 counts a 4-byte edit count before the 4 bytes of samples. Bytes per packet stay 2 whatever
    // channel count is passed in.
    return bytesOf({"caff\x00\x01\x00\x00"sv, "desc\x00\x00\x00\x00\x00\x00\x00\x20"sv, rate,
                    "lpcm\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00\x01"sv, channels,
                    "\x00\x00\x00\x10"sv, "data\x00\x00\x00\x00\x00\x00\x00\x08"sv,
                    "\x00\x00\x00\x00\x01\x00\xff\xff"sv});
}

// A RIFF "WAVE" file with the given little-endian channel count (2 bytes)
// and rate (4 bytes), 16 bits, then the same two samples.
std::vector<uint8_t> wavWith(std::string_view channels, std::string_view rate) {
    using namespace std::string_view_literals;
    // The RIFF size 0x28 is 40: 4 for "WAVE", 24 for the "fmt " chunk and 12 for "data". The byte
    // rate is left at zero, and Wav8000 must be read all the same.
    return bytesOf({"RIFF\x28\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00"sv, channels, rate,
                    "\x00\x00\x00\x00\x02\x00\x10\x00"sv, "data\x04\x00\x00\x00"sv,
                    "\x01\x00\xff\xff"sv});
}

// A rate of 0 stands for the verdict, not for a rate in the file; channels is then not looked at.
struct HeaderCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int rate;  // 0: refused
    int channels;
};

class AudioHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(AudioHeaderTest, ValuesAreTakenOnlyWhenTheyFit) {
    auto audio = decodeAudio(GetParam().bytes);
    if (GetParam().rate == 0) {
        EXPECT_FALSE(audio);
        return;
    }
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sampleRate, GetParam().rate);
    EXPECT_EQ(audio->channels, GetParam().channels);
    EXPECT_EQ(audio->samples, (std::vector<int16_t>{1, -1}));
}

using namespace std::string_view_literals;
// CAF rates are big-endian doubles: 40 bf 40 and zeros is 8000, and c0 in front makes it -8000.
// The WAV rate 0x80000000 is one more than a signed 32-bit integer holds. In the last case each
// value fits by itself, but 65,535 channels at 96,000 a second are over six billion samples a
// second.
INSTANTIATE_TEST_SUITE_P(
    Headers, AudioHeaderTest,
    ::testing::Values(
        HeaderCase{"Caf8000", cafWith("\x40\xbf\x40\x00\x00\x00\x00\x00"sv, "\x00\x00\x00\x01"sv),
                   8000, 1},
        HeaderCase{"CafRate1_8e283",
                   cafWith("\x7a\xbe\xfc\xfb\xac\x3f\xc3\x1d"sv, "\x00\x00\x00\x01"sv), 0, 0},
        HeaderCase{"CafRateTwoMillion",
                   cafWith("\x41\x3e\x84\x80\x00\x00\x00\x00"sv, "\x00\x00\x00\x01"sv), 0, 0},
        HeaderCase{"CafRateNaN",
                   cafWith("\x7f\xf8\x00\x00\x00\x00\x00\x00"sv, "\x00\x00\x00\x01"sv), 0, 0},
        HeaderCase{"CafRateInfinite",
                   cafWith("\x7f\xf0\x00\x00\x00\x00\x00\x00"sv, "\x00\x00\x00\x01"sv), 0, 0},
        HeaderCase{"CafRateNegative",
                   cafWith("\xc0\xbf\x40\x00\x00\x00\x00\x00"sv, "\x00\x00\x00\x01"sv), 0, 0},
        HeaderCase{"CafFourBillionChannels",
                   cafWith("\x40\xbf\x40\x00\x00\x00\x00\x00"sv, "\xff\xff\xff\xff"sv), 0, 0},
        HeaderCase{"Wav8000", wavWith("\x01\x00"sv, "\x40\x1f\x00\x00"sv), 8000, 1},
        HeaderCase{"WavRateFourBillion", wavWith("\x01\x00"sv, "\xff\xff\xff\xff"sv), 0, 0},
        HeaderCase{"WavRateTwoBillion", wavWith("\x01\x00"sv, "\x00\x00\x00\x80"sv), 0, 0},
        HeaderCase{"WavManyChannelsAtAHighRate", wavWith("\xff\xff"sv, "\x00\x77\x01\x00"sv), 0,
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

// The output record is reached through static calls and shared by the whole program, so it is
// cleared on both sides: the test below counts exactly one entry.
class AudioPlayerTest : public test::VirtualTimeTest {
  protected:
    void SetUp() override { AudioOutput::reset(); }
    void TearDown() override { AudioOutput::reset(); }
};

// Keeps the flag of each call in order, so one comparison checks both how often the delegate was
// told and with what.
struct Ends : AudioPlayerDelegate {
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool ok) override { finished.push_back(ok); }
    std::vector<bool> finished;
};

TEST_F(AudioPlayerTest, PlaysForItsLengthThenTellsTheDelegateAndRecordsTheOutput) {
    auto bytes = encodeWAV(ramp(8000, 1, 8000));  // one second
    auto player = AudioPlayer::make(bytes);
    ASSERT_TRUE(player);
    auto ends = std::make_shared<Ends>();
    player->setDelegate(ends);
    ASSERT_TRUE(player->play());
    // 8,000 frames at 8,000 a second last 1,000 ms. Stopping at 999 and then adding 1 pins the end
    // to the millisecond.
    advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(ends->finished.empty());
    advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(ends->finished, std::vector<bool>{true});
    auto played = AudioOutput::played();
    // Must hold before played[0] is read.
    ASSERT_EQ(played.size(), 1u);
    EXPECT_DOUBLE_EQ(played[0].seconds, 1.0);
    EXPECT_TRUE(played[0].toEnd);
}

TEST_F(AudioPlayerTest, UnreadableBytesMakeNoPlayer) {
    // Starts at 0 so that the code found below can only have come from make.
    int error = 0;
    EXPECT_FALSE(AudioPlayer::make(std::vector<uint8_t>{1, 2, 3}, &error));
    EXPECT_EQ(error, kAudioErrorUnreadableData);
}

TEST(AudioRecorderSettings, OnlySixteenBitLittleEndianIntegersAreRecorded) {
    int error = 0;
    AudioRecordSettings floats;
    floats.isFloat = true;
    EXPECT_FALSE(AudioRecorder::make("/tmp/x.caf", floats, &error));
    EXPECT_EQ(error, kAudioErrorUnsupportedFormat);
    EXPECT_TRUE(AudioRecorder::make("/tmp/x.caf", AudioRecordSettings{}, &error));
    // error still held the refusal's code from the call before, so success has to set it back to
    // 0.
    EXPECT_EQ(error, 0);
}

}  // namespace
}  // namespace pf
