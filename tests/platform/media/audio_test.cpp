// Audio files as the recorder writes them and the player reads them, and
// what the player reports on the program's clock.
#include "platform/media/audio.h"

#include <gtest/gtest.h>

#include "platform/media/audio_session.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

PcmAudio ramp(int rate, int channels, size_t frames) {
    PcmAudio a{rate, channels, {}};
    for (size_t i = 0; i < frames * static_cast<size_t>(channels); ++i) {
        a.samples.push_back(static_cast<int16_t>(i * 37 - 20000));
    }
    return a;
}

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
    ASSERT_GE(caf.size(), 8u + 12 + 32 + 12);
    EXPECT_EQ(std::string(caf.begin(), caf.begin() + 4), "caff");
    EXPECT_EQ(std::string(caf.begin() + 8, caf.begin() + 12), "desc");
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

std::vector<uint8_t> truncated(std::vector<uint8_t> b, size_t n) {
    b.resize(n);
    return b;
}

std::vector<uint8_t> floatWav() {
    auto b = encodeWAV(ramp(8000, 1, 4));
    b[20] = 3;  // IEEE float
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, BadAudioTest,
    ::testing::Values(BadCase{"Empty", {}}, BadCase{"Text", {'h', 'e', 'l', 'l', 'o'}},
                      BadCase{"WavWithoutData", truncated(encodeWAV(ramp(8000, 1, 4)), 36)},
                      BadCase{"FloatWav", floatWav()},
                      BadCase{"CafCutInTheHeader", truncated(encodeCAF(ramp(8000, 1, 4)), 30)}),
    [](const auto& info) { return std::string(info.param.name); });

class AudioPlayerTest : public test::VirtualTimeTest {
  protected:
    void SetUp() override { AudioOutput::reset(); }
    void TearDown() override { AudioOutput::reset(); }
};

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
    advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(ends->finished.empty());
    advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(ends->finished, std::vector<bool>{true});
    auto played = AudioOutput::played();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_DOUBLE_EQ(played[0].seconds, 1.0);
    EXPECT_TRUE(played[0].toEnd);
}

TEST_F(AudioPlayerTest, UnreadableBytesMakeNoPlayer) {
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
    EXPECT_EQ(error, 0);
}

}  // namespace
}  // namespace pf
