// Recording through the microphone stand-in, the AMR round trip of a voice
// message, and playback with its earpiece switching.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "messaging/kit/media/qv_voice_player.h"
#include "messaging/kit/media/qv_voice_recorder.h"
#include "messaging/lib/content/qv_amr_data_converter.h"
#include "platform/device/proximity.h"
#include "platform/foundation/paths.h"
#include "platform/media/audio.h"
#include "platform/media/audio_session.h"
#include "tests/messaging/kit/media/media_fixture.h"
#include "tests/support/test_support.h"

namespace {

using media_test::MediaTest;

struct RecorderEvents : QVVoiceRecorderDelegate {
    void QVVoiceAudioRecorderDidFinishRecording(bool ok) override { finished.push_back(ok); }
    void QVVoiceAudioRecorderEncodeErrorDidOccur(int) override { ++errors; }
    std::vector<bool> finished;
    int errors = 0;
};

struct PlayerEvents : QVVoicePlayerObserver {
    void PlayerDidFinishPlaying(bool ok) override { finished.push_back(ok); }
    void audioPlayerDecodeErrorDidOccur(int) override { ++errors; }
    std::vector<bool> finished;
    int errors = 0;
};

using media_test::bestCorrelation;

class VoiceTest : public MediaTest {
  protected:
    // Both references lead to shared instances rather than objects made for the test, so a test
    // that starts something also ends it.
    QVVoiceRecorder& recorder = QVVoiceRecorder::defaultVoiceRecorder();
    QVVoicePlayer& player = QVVoicePlayer::defaultPlayer();
};

TEST_F(VoiceTest, RecordingOfTheFixtureSurvivesAmrAndPlaysBackAlike) {
    auto fixture = pf::AudioInput::input();
    ASSERT_TRUE(fixture);
    auto events = std::make_shared<RecorderEvents>();
    ASSERT_TRUE(recorder.startRecordWithObserver(events));
    EXPECT_EQ(pf::AudioSession::sharedInstance().category(), pf::kAudioSessionCategoryRecord);
    advance(std::chrono::milliseconds(2400));

    pf::Bytes data;
    // A negative start value makes the length check below fail if the handler was never run.
    double seconds = -1;
    // The handler runs before stopRecord returns: data and seconds are read straight afterwards,
    // without pumping the queue.
    recorder.stopRecord([&](const pf::Bytes& d, double s) {
        data = d;
        seconds = s;
        // The end report waits until the stop has returned.
        EXPECT_TRUE(events->finished.empty());
    });
    EXPECT_DOUBLE_EQ(seconds, 2.4);
    // An assertion rather than an expectation, because the next line reads four bytes from the
    // start.
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "caff");
    auto path = pf::temporaryDirectory() / "tempAC.caf";
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(pf::Bytes((std::istreambuf_iterator<char>(in)), {}), data);
    // The end report comes through the queue after the stop, so the test has to pump until it is
    // there.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !events->finished.empty(); }));
    EXPECT_EQ(events->finished, std::vector<bool>{true});
    EXPECT_FALSE(pf::AudioSession::sharedInstance().isActive());

    auto amr = QVAMRDataConverter::sharedAMRDataConverter().ecodeWAVEToAMR(data, 1, 16);
    ASSERT_TRUE(amr);
    auto wav = QVAMRDataConverter::sharedAMRDataConverter().dcodeAMRToWAVE(*amr);
    ASSERT_TRUE(wav);

    auto listener = std::make_shared<PlayerEvents>();
    ASSERT_TRUE(player.playVoice("42", *wav, listener));
    EXPECT_TRUE(player.isPlaying);
    EXPECT_EQ(player.messageId, "42");
    EXPECT_TRUE(pf::ProximitySensor::isMonitoringEnabled());
    // The clip lasts about 2.4 s, so 2.5 s carries playback past its end and lets the finish
    // report arrive.
    advance(std::chrono::milliseconds(2500));
    EXPECT_EQ(listener->finished, std::vector<bool>{true});
    EXPECT_FALSE(player.isPlaying);
    EXPECT_FALSE(pf::ProximitySensor::isMonitoringEnabled());

    auto played = pf::AudioOutput::played();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_TRUE(played[0].toEnd);
    EXPECT_EQ(played[0].category, pf::kAudioSessionCategoryPlayback);
    // An AMR frame covers 20 ms, so 2.4 s is 120 frames; the tolerance leaves room for one frame
    // more or less.
    EXPECT_NEAR(played[0].seconds, 2.4, 0.021);
    // AMR is lossy, so the samples can't be compared for equality; the likeness of the two
    // waveforms is measured instead.
    EXPECT_GT(bestCorrelation(fixture->samples, played[0].audio.samples), 0.95);
    // Something else (the fixture reversed) does not match.
    std::vector<int16_t> reversed(fixture->samples.rbegin(), fixture->samples.rend());
    // This is the control for the check above: it shows that a score over 0.95 isn't reached by
    // just any sound with the same sample values.
    EXPECT_LT(bestCorrelation(fixture->samples, reversed), 0.9);
}

struct LevelCase {
    const char* name;
    int16_t sample;  // a constant input
    double level;
};

class LevelTest : public VoiceTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, InputLevelMapsDecibelsOntoZeroToOne) {
    // One second of a constant at 8000 samples a second. For the sample 3, 20*log10(3/32768) is
    // about -80.8 dB; on a linear scale from -160 dB to 0 dB that is 0.495, within 0.01 of the
    // expected 0.5. Full scale uses -32768 because the positive side of int16_t ends at 32767.
    pf::PcmAudio constant{8000, 1, std::vector<int16_t>(8000, GetParam().sample)};
    pf::AudioInput::setInput(constant);
    // Recording also starts without an observer.
    ASSERT_TRUE(recorder.startRecordWithObserver({}));
    advance(std::chrono::milliseconds(200));
    EXPECT_NEAR(recorder.updateMeters(), GetParam().level, 0.01);
    recorder.cancelRecord();
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelTest,
                         ::testing::Values(LevelCase{"Silence", 0, 0.0},
                                           LevelCase{"Minus80dB", 3, 0.5},
                                           LevelCase{"FullScale", -32768, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VoiceTest, CancelDeletesARunningRecordingAndTellsNoOne) {
    // Nothing records: NO, and the session lets other audio resume.
    EXPECT_FALSE(recorder.cancelRecord());
    EXPECT_EQ(pf::AudioSession::sharedInstance().events().back(), "inactive notify-others");

    auto events = std::make_shared<RecorderEvents>();
    ASSERT_TRUE(recorder.startRecordWithObserver(events));
    advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(recorder.cancelRecord());
    EXPECT_FALSE(std::filesystem::exists(pf::temporaryDirectory() / "tempAC.caf"));
    bool called = false;
    // After a cancel there is no recording left to hand out, so stopRecord drops the handler
    // without calling it.
    recorder.stopRecord([&](const pf::Bytes&, double) { called = true; });
    EXPECT_FALSE(called);
    // Gives a late report time to arrive before its absence is checked.
    advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(events->finished.empty());
}

TEST_F(VoiceTest, SecondRecordingOverwritesTheFileButNotTheBytesHandedOut) {
    pf::Bytes first, second;
    ASSERT_TRUE(recorder.startRecordWithObserver({}));
    advance(std::chrono::milliseconds(1000));
    recorder.stopRecord([&](const pf::Bytes& d, double) { first = d; });
    pf::Bytes kept = first;
    ASSERT_TRUE(recorder.startRecordWithObserver({}));
    advance(std::chrono::milliseconds(300));
    recorder.stopRecord([&](const pf::Bytes& d, double) { second = d; });
    EXPECT_EQ(first, kept);
    // 300 ms against 1000 ms: a smaller result shows that the second recording replaced the first
    // and wasn't appended to it.
    EXPECT_LT(second.size(), first.size());
    std::ifstream in(pf::temporaryDirectory() / "tempAC.caf", std::ios::binary);
    EXPECT_EQ(pf::Bytes((std::istreambuf_iterator<char>(in)), {}), second);
}

TEST_F(VoiceTest, UndecodableAudioDoesNotPlayAndTellsNoOne) {
    auto listener = std::make_shared<PlayerEvents>();
    // Refusal is told by the return value alone; neither the finish nor the decode error callback
    // follows.
    EXPECT_FALSE(player.playVoice("1", pf::toBytes("not audio"), listener));
    EXPECT_FALSE(player.isPlaying);
    advance(std::chrono::seconds(1));
    EXPECT_TRUE(listener->finished.empty());
    EXPECT_EQ(listener->errors, 0);
    EXPECT_TRUE(pf::AudioOutput::played().empty());
}

TEST_F(VoiceTest, StopEndsPlaybackSilentlyAndClearsTheMessage) {
    player.stopPlayVoice();  // nothing plays: still clears and deactivates
    EXPECT_FALSE(player.messageId);
    EXPECT_EQ(pf::AudioSession::sharedInstance().events().back(), "inactive notify-others");

    auto listener = std::make_shared<PlayerEvents>();
    auto wav = pf::encodeWAV(*pf::AudioInput::input());
    ASSERT_TRUE(player.playVoice("9", wav, listener));
    advance(std::chrono::milliseconds(700));
    player.stopPlayVoice();
    EXPECT_FALSE(player.isPlaying);
    EXPECT_FALSE(player.messageId);
    EXPECT_FALSE(pf::ProximitySensor::isMonitoringEnabled());
    advance(std::chrono::seconds(3));
    EXPECT_TRUE(listener->finished.empty());
    auto played = pf::AudioOutput::played();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_FALSE(played[0].toEnd);
    // Playback was cut by the test's own clock at 700 ms, so only floating-point rounding has to
    // be allowed for.
    EXPECT_NEAR(played[0].seconds, 0.7, 1e-9);
}

TEST_F(VoiceTest, ProximityBurstSwitchesTheRouteOnceOnItsLastState) {
    auto wav = pf::encodeWAV(*pf::AudioInput::input());
    ASSERT_TRUE(player.playVoice("5", wav, {}));
    auto& session = pf::AudioSession::sharedInstance();
    // Clears the events that starting playback left behind, so that the list below holds route
    // changes only.
    session.reset();
    pf::ProximitySensor::setProximityState(true);
    advance(std::chrono::milliseconds(300));
    pf::ProximitySensor::setProximityState(false);
    advance(std::chrono::milliseconds(300));
    pf::ProximitySensor::setProximityState(true);
    // The changes come at 0, 300 and 600 ms, and each restarts a 400 ms wait. At 999 ms nothing
    // has happened yet; the next millisecond completes the wait that began at 600. Without the
    // restart, the first change would already have switched the route at 400 ms.
    advance(std::chrono::milliseconds(399));
    EXPECT_TRUE(session.events().empty());
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(session.events(), std::vector<std::string>{"category PlayAndRecord"});
    player.stopPlayVoice();
}

}  // namespace
