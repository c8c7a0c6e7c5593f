// The hold-to-talk overlay over a shown window: its panels, countdown,
// level images, time limit and cancelling.
#include <gtest/gtest.h>

#include <filesystem>

#include "messaging/kit/media/qv_voice_capture_control.h"
#include "platform/foundation/application.h"
#include "platform/foundation/paths.h"
#include "platform/ui/dump.h"
#include "tests/messaging/kit/media/media_fixture.h"

namespace {

using media_test::MediaTest;

// Notes each timeout call with the size of its recording; a call without data is noted as 0 bytes.
struct TimeoutHeard : QVVoiceCaptureControlDelegate {
    void QVVoiceCaptureControlTimeout(bool finished, double duration,
                                      const std::optional<pf::Bytes>& data) override {
        calls.push_back({finished, duration, data ? data->size() : 0});
    }
    struct Call {
        bool finished;
        double duration;
        size_t bytes;
    };
    std::vector<Call> calls;
};

// Puts the overlay over a plain key window. The window has to be key and visible before a test
// starts recording, since the overlay adds itself to it then. Time moves by `advance`, so a
// minute's recording need not take a minute.
class CaptureTest : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        window = std::make_shared<pf::Window>();
        auto root = std::make_shared<pf::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->view()->setBackgroundColor(pf::Color::rgb255(235, 235, 235));
        auto screen = pf::Screen::bounds();
        overlay = std::make_shared<QVVoiceCaptureControl>(
            pf::Rect(0, 20, screen.width(), screen.height()));
        overlay->delegate = heard;
    }
    void TearDown() override {
        overlay.reset();
        window.reset();
        MediaTest::TearDown();
    }
    std::shared_ptr<pf::Window> window;
    std::shared_ptr<QVVoiceCaptureControl> overlay;
    std::shared_ptr<TimeoutHeard> heard = std::make_shared<TimeoutHeard>();
};

TEST_F(CaptureTest, OverlayShowsMicrophoneHintThenCountdownAndCancelPanel) {
    // A loud voice keeps the microphone at its top level.
    pf::AudioInput::setInput(pf::PcmAudio{8000, 1, std::vector<int16_t>(8000 * 60, 30000)});
    overlay->startRecord();
    ASSERT_EQ(overlay->superview(), window.get());
    // Centred on the screen: (375 - 160) / 2 = 107.5 across, and 253.5 down leaves as much below
    // on a height of 667.
    EXPECT_EQ(overlay->contentView->frame(), pf::Rect(107.5, 253.5, 160, 160));
    EXPECT_EQ(overlay->TextLabel->text(), "手指上滑，取消发送");
    advance(std::chrono::seconds(2));
    EXPECT_EQ(pf::describeImage(overlay->microPhoneView->image()), "[voice_volume4]");
    EXPECT_TRUE(overlay->escapeTimeLabel->isHidden());
    auto shot = media_test::writeShot(*window, "hold_to_talk");
    ASSERT_TRUE(shot);

    // 55.5 seconds in all with the 2 above, so 4.5 are left and the label reads "5".
    advance(std::chrono::milliseconds(53500));
    EXPECT_FALSE(overlay->escapeTimeLabel->isHidden());
    EXPECT_EQ(overlay->escapeTimeLabel->text(), "5");
    ASSERT_TRUE(media_test::writeShot(*window, "hold_to_talk_countdown"));

    overlay->showCancelView();
    EXPECT_TRUE(overlay->recordCancelView->isVisibleInTree());
    ASSERT_TRUE(media_test::writeShot(*window, "hold_to_talk_cancel"));
    overlay->hideCancelView();
    EXPECT_FALSE(overlay->recordCancelView->isVisibleInTree());
}

// One point in time and the label expected there. The texts fit the seconds left rounded to the
// nearest: 9.9 gives "10", 0.5 gives "1" and 0.01 gives "0".
struct CountdownCase {
    const char* name;
    int elapsedMs;
    const char* shown;  // null: hidden
};

class CountdownTest : public CaptureTest, public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(CountdownTest, CountsDownTheLastTenSecondsOnTheTick) {
    overlay->startRecord();
    advance(std::chrono::milliseconds(GetParam().elapsedMs));
    if (!GetParam().shown) {
        EXPECT_TRUE(overlay->escapeTimeLabel->isHidden());
    } else {
        EXPECT_FALSE(overlay->escapeTimeLabel->isHidden());
        EXPECT_EQ(overlay->escapeTimeLabel->text(), GetParam().shown);
    }
    // Ends the recording so that none is still running when the fixture is taken down.
    overlay->cancelRecord();
}

INSTANTIATE_TEST_SUITE_P(Elapsed, CountdownTest,
                         ::testing::Values(CountdownCase{"Under50s", 49900, nullptr},
                                           CountdownCase{"Just50s", 50100, "10"},
                                           CountdownCase{"HalfPast59s", 59500, "1"},
                                           CountdownCase{"At60s", 59990, "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A level and the image it selects. Below the lowest step and above 1.0 there is no image name,
// and the control then leaves the one it shows.
struct LevelImageCase {
    const char* name;
    float level;
    const char* image;  // null: unchanged
};

// Needs no window or recording, as the choice is a static function of the level.
class LevelImageTest : public ::testing::TestWithParam<LevelImageCase> {};

TEST_P(LevelImageTest, PicksTheMicrophoneImage) {
    auto name = QVVoiceCaptureControl::volumeImageName(GetParam().level);
    if (!GetParam().image) {
        EXPECT_FALSE(name);
    } else {
        EXPECT_EQ(name, GetParam().image);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelImageTest,
                         ::testing::Values(LevelImageCase{"Silence", 0.1f, nullptr},
                                           LevelImageCase{"Quiet", 0.5f, "voice_volume0"},
                                           LevelImageCase{"Level1", 0.7f, "voice_volume1"},
                                           LevelImageCase{"Level2", 0.75f, "voice_volume2"},
                                           LevelImageCase{"Level3", 0.85f, "voice_volume3"},
                                           LevelImageCase{"Top", 1.0f, "voice_volume4"},
                                           LevelImageCase{"AboveTop", 1.01f, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// At the limit the control stops by itself, with no call to stopRecord. Its own duration may run a
// little past 60, but the delegate is told exactly 60.0, with the same number of bytes as the
// control holds.
TEST_F(CaptureTest, LimitStopsTheRecordingAndHandsItOverAsSixtySeconds) {
    overlay->startRecord();
    advance(std::chrono::milliseconds(60100));
    EXPECT_TRUE(overlay->isCalled);
    EXPECT_GE(overlay->duration(), 60.0);
    ASSERT_TRUE(overlay->wavAudioData());
    // The delegate is told later than the recording stops, hence the wait.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !heard->calls.empty(); }));
    ASSERT_EQ(heard->calls.size(), 1u);
    EXPECT_TRUE(heard->calls[0].finished);
    EXPECT_EQ(heard->calls[0].duration, 60.0);
    EXPECT_EQ(heard->calls[0].bytes, overlay->wavAudioData()->size());
    // The finger lifted afterwards finds nothing left to stop.
    EXPECT_FALSE(overlay->stopRecord());
    EXPECT_EQ(overlay->duration(), 0);
}

struct LengthCase {
    const char* name;
    int heldMs;
    bool longEnough;  // what the chat screen's "more than 1 second" test says
};

class LengthTest : public CaptureTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LengthTest, ShortRecordingsReachNoTimeoutAndReportTheirLength) {
    overlay->startRecord();
    advance(std::chrono::milliseconds(GetParam().heldMs));
    auto data = overlay->stopRecord();
    ASSERT_TRUE(data);
    EXPECT_DOUBLE_EQ(overlay->duration(), GetParam().heldMs / 1000.0);
    // The comparison is strict: 1000 ms gives exactly 1.0 and counts as too short, 1100 ms passes.
    EXPECT_EQ(overlay->duration() > 1, GetParam().longEnough);
    // A little more time, in which a timer left running after the stop could still report a
    // timeout.
    advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(heard->calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Held, LengthTest,
                         ::testing::Values(LengthCase{"OneSecondIsTooShort", 1000, false},
                                           LengthCase{"OnePointOneIsSent", 1100, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureTest, TooShortPanelStacksOnTop) {
    overlay->startRecord();
    advance(std::chrono::milliseconds(400));
    overlay->stopRecord();
    overlay->showMsgShortView();
    // A reference to the live list, so the size is copied into `before` ahead of the second call.
    // The last subview is the one drawn in front.
    auto& panels = overlay->contentView->subviews();
    ASSERT_FALSE(panels.empty());
    EXPECT_NE(pf::dumpViewTree(*panels.back()).find("说话时间太短"), std::string::npos);
    ASSERT_TRUE(media_test::writeShot(*window, "hold_to_talk_too_short"));
    size_t before = panels.size();
    // A second call adds another panel and does not reuse the first.
    overlay->showMsgShortView();
    EXPECT_EQ(overlay->contentView->subviews().size(), before + 1);
}

TEST_F(CaptureTest, GoingToTheBackgroundCancelsAndRemovesTheOverlay) {
    overlay->startRecord();
    advance(std::chrono::milliseconds(800));
    // The effects are checked straight after, without pumping: the overlay is off the window, the
    // temporary recording is deleted, and nothing is left for stopRecord to return.
    pf::Application::shared().enterBackground();
    EXPECT_EQ(overlay->superview(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(pf::temporaryDirectory() / "tempAC.caf"));
    EXPECT_FALSE(overlay->stopRecord());
    // The application object is shared by the tests of this program, so it is brought back to the
    // foreground for the next one.
    pf::Application::shared().enterForeground();
}

TEST_F(CaptureTest, RefusedMicrophoneShowsTheAccessAlertAndRecordsNothing) {
    pf::RecordPermissions::setState(pf::RecordPermission::Denied);
    overlay->startRecord();
    // Checked before the queue is pumped for the alert: a refused press does not put the overlay
    // up even for a moment.
    EXPECT_EQ(overlay->superview(), nullptr);
    ASSERT_TRUE(pf::test::pumpUntil([] { return pf::AlertLog::visible().has_value(); }));
    EXPECT_EQ(pf::AlertLog::visible()->title, "没有访问权限");
    EXPECT_FALSE(overlay->stopRecord());
    EXPECT_EQ(overlay->duration(), 0);

    // Not asked yet: this press shows nothing; the answer counts for the next.
    pf::AlertLog::reset();
    pf::RecordPermissions::setState(pf::RecordPermission::Undetermined);
    overlay->startRecord();
    EXPECT_EQ(overlay->superview(), nullptr);
    // The answer to the permission request arrives through the main queue. Without this drain the
    // next press would still find the permission undecided.
    pf::drainMainQueue();
    overlay->startRecord();
    EXPECT_EQ(overlay->superview(), window.get());
    overlay->cancelRecord();
}

}  // namespace
