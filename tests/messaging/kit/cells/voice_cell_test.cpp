// The voice message row: its size by length, the unread dot, playing one
// message at a time with the speaker animation, and stopping when the chat
// screen goes.
#include <gtest/gtest.h>

#include "messaging/kit/cells/qv_voice_message_cell.h"
#include "platform/ui/act.h"
#include "tests/messaging/kit/kit_fixture.h"
#include "tests/messaging/kit/lists/list_fixture.h"
#include "tests/messaging/kit/media/media_fixture.h"

namespace {

// Answers true for every tap and counts it. The tests keep their own pointer to the counter, so
// the count can be read after the cell has reported.
struct TapCounter : QVMessageCellDelegate {
    bool didTapMessageCell(const std::shared_ptr<QVMessageModel>&) override {
        ++taps;
        return true;
    }
    int taps = 0;
};

class VoiceCellTest : public kittest::KitTest {
  protected:
    // Media state is cleared before the input file is set, because the wav is encoded from that
    // input. A failed ASSERT here keeps the test body from running, so no test plays an empty
    // recording.
    void SetUp() override {
        KitTest::SetUp();
        media_test::resetMedia();
        ASSERT_TRUE(pf::AudioInput::setInputFile(media_test::voiceFixture()));
        wav = pf::encodeWAV(*pf::AudioInput::input());  // 2.4 seconds
    }
    // The player and the animation timer are reached through statics and outlive the cells. They
    // are stopped first, so a test that ends while playing leaves nothing running for the next.
    void TearDown() override {
        QVVoicePlayer::defaultPlayer().stopPlayVoice();
        QVVoiceMessageCell::disablePreviousAnimationTimer();
        media_test::resetMedia();
        KitTest::TearDown();
    }

    // Direction 2 makes a received row and 1 a sent one. The seconds are the length the message
    // states, not the length of the audio: a 60 second row still carries the same 2.4 second wav.
    std::shared_ptr<QVVoiceMessageCell> cell(uint64_t direction, int64_t seconds, int64_t id,
                                             uint64_t receivedStatus = 0) {
        auto message = std::make_shared<QVMessage>();
        message->conversationType = 1;
        message->targetId = "bob";
        message->messageId = id;
        message->messageDirection = direction;
        message->receivedStatus = receivedStatus;
        message->content = QVVoiceMessage::messageWithAudio(wav, seconds);
        auto c = std::make_shared<QVVoiceMessageCell>(pf::Rect(0, 0, 375, 60));
        c->setDataModel(QVMessageModel::initWithMessage(message));
        return c;
    }
    // The picture's name in brackets tells the animation frame: "[to_voice_play]" at rest,
    // "[to_voice_play1]" and "[to_voice_play2]" while playing. Received rows use names that start
    // with "from".
    static std::string speaker(QVVoiceMessageCell& c) {
        return pf::describeImage(c.playVoiceView->image());
    }

    pf::Bytes wav;
};

struct WidthCase {
    const char* name;
    int64_t seconds;
    double bubble;
};

class BubbleWidthTest : public VoiceCellTest, public ::testing::WithParamInterface<WidthCase> {};

// The widths follow 60 + 2 x seconds: 1 gives 62, 10 gives 80 and 60 gives 180. The content view
// is 41 wider than the bubble, so the ten second row is 121 wide.
TEST_P(BubbleWidthTest, BubbleGrowsTwoPointsASecond) {
    auto c = cell(2, GetParam().seconds, 1);
    EXPECT_EQ(c->bubbleBackgroundView->frame().width(), GetParam().bubble);
    EXPECT_EQ(c->messageContentView().frame().width(), GetParam().bubble + 41);
    EXPECT_EQ(c->voiceDurationLabel->text(), std::to_string(GetParam().seconds) + "''");
}

INSTANTIATE_TEST_SUITE_P(Lengths, BubbleWidthTest,
                         ::testing::Values(WidthCase{"OneSecond", 1, 62},
                                           WidthCase{"TenSeconds", 10, 80},
                                           WidthCase{"OneMinute", 60, 180}),
                         [](const auto& info) { return std::string(info.param.name); });

// The 40 x 40 bubble pictures stretch between their caps, the tail's side
// kept whole, as the text bubbles do.
struct BubbleCase {
    const char* name;
    uint64_t direction;
    pf::EdgeInsets caps;
};

class VoiceBubbleTest : public VoiceCellTest, public ::testing::WithParamInterface<BubbleCase> {};

// Sixty seconds makes the bubble 180 wide, far beyond its 40 point picture, so the stretching
// shows in the shot. Status 2 keeps the unread dot out of it.
TEST_P(VoiceBubbleTest, StretchesByItsCapInsets) {
    auto c = cell(GetParam().direction, 60, 1, 2);
    auto image = c->bubbleBackgroundView->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (pf::Size{40, 40}));
    EXPECT_EQ(image->capInsets(), GetParam().caps);
    EXPECT_EQ(c->bubbleBackgroundView->frame().size, (pf::Size{180, 36}));
    EXPECT_FALSE(kittest::shoot(*c, std::string("voice_row_") + GetParam().name).empty());
}

INSTANTIATE_TEST_SUITE_P(Directions, VoiceBubbleTest,
                         ::testing::Values(BubbleCase{"Received", 2, pf::EdgeInsets{32, 32, 8, 8}},
                                           BubbleCase{"Sent", 1, pf::EdgeInsets{32, 8, 8, 32}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first row has status 0 and is received, and it takes both to get a dot. One tap removes the
// dot, reports status 2 for message 41 and starts the player under that id.
TEST_F(VoiceCellTest, UnplayedReceivedMessageShowsTheDotUntilTapped) {
    auto c = cell(2, 3, 41);
    ASSERT_TRUE(c->voiceUnreadTagView);
    pf::Rect label = c->voiceDurationLabel->frame();
    EXPECT_EQ(c->voiceUnreadTagView->frame().x(), label.maxX() + 5);
    c->tapBubbleBackgroundViewEvent();
    EXPECT_FALSE(c->voiceUnreadTagView);
    EXPECT_EQ(core.count("received_status|41|2"), 1u);
    EXPECT_TRUE(QVVoicePlayer::defaultPlayer().isPlaying);
    EXPECT_EQ(QVVoicePlayer::defaultPlayer().messageId, "41");

    // Listened (status 2) and sent messages show no dot.
    EXPECT_FALSE(cell(2, 3, 42, 2)->voiceUnreadTagView);
    EXPECT_FALSE(cell(1, 3, 43)->voiceUnreadTagView);
}

// The end comes from the audio, not from the 3 seconds the message states: 500 ms and then 2000 ms
// make 2.5 seconds, just past the 2.4 second wav.
TEST_F(VoiceCellTest, PlaysToTheEndWithTheSpeakerAnimating) {
    auto c = cell(1, 3, 7);
    auto taps = std::make_shared<TapCounter>();
    c->setDelegate(taps);
    c->tapBubbleBackgroundViewEvent();
    EXPECT_EQ(taps->taps, 1);
    EXPECT_EQ(speaker(*c), "[to_voice_play1]");
    clock_.advance(std::chrono::milliseconds(500));
    // Moving the clock is not enough by itself here; the queue is drained before the speaker
    // picture is read.
    pf::drainMainQueue();
    EXPECT_EQ(speaker(*c), "[to_voice_play2]");
    advance(std::chrono::milliseconds(2000));
    EXPECT_FALSE(QVVoicePlayer::defaultPlayer().isPlaying);
    EXPECT_EQ(speaker(*c), "[to_voice_play]");
    auto played = pf::AudioOutput::played();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_TRUE(played[0].toEnd);
}

// played() lists what has ended, not what is running. After the second tap it holds one entry, the
// first message, with toEnd false because it was cut off.
TEST_F(VoiceCellTest, SecondMessageStopsTheFirstAndTappingThePlayingOneStopsIt) {
    auto first = cell(2, 3, 1, 2), second = cell(2, 3, 2, 2);
    first->tapBubbleBackgroundViewEvent();
    second->tapBubbleBackgroundViewEvent();
    EXPECT_EQ(speaker(*first), "[from_voice_play]");
    EXPECT_EQ(speaker(*second), "[from_voice_play1]");
    EXPECT_EQ(QVVoicePlayer::defaultPlayer().messageId, "2");
    ASSERT_EQ(pf::AudioOutput::played().size(), 1u);  // the first, stopped
    EXPECT_FALSE(pf::AudioOutput::played()[0].toEnd);

    second->tapBubbleBackgroundViewEvent();
    EXPECT_FALSE(QVVoicePlayer::defaultPlayer().isPlaying);
    EXPECT_EQ(speaker(*second), "[from_voice_play]");
}

// The stop is asked for by the notification's name alone, with no object. The checks follow
// without draining the queue, so playback and animation must both have stopped by the time post
// returns.
TEST_F(VoiceCellTest, ChatScreenLeavingStopsPlaybackAndAnimation) {
    auto c = cell(2, 3, 5, 2);
    c->tapBubbleBackgroundViewEvent();
    pf::Notification stop;
    stop.name = kNotificationStopVoicePlayer;
    pf::NotificationCenter::defaultCenter().post(stop);
    EXPECT_FALSE(QVVoicePlayer::defaultPlayer().isPlaying);
    EXPECT_EQ(speaker(*c), "[from_voice_play]");
}

TEST_F(VoiceCellTest, MessageWithoutAudioPlaysNothingButStillReportsTheTap) {
    auto c = cell(2, 3, 9, 2);
    // Dropped after the model was set, so the cell is complete in everything except its audio.
    c->voiceData.reset();
    auto taps = std::make_shared<TapCounter>();
    c->setDelegate(taps);
    c->tapBubbleBackgroundViewEvent();
    EXPECT_FALSE(QVVoicePlayer::defaultPlayer().isPlaying);
    EXPECT_EQ(speaker(*c), "[from_voice_play]");
    EXPECT_EQ(taps->taps, 1);
}

}  // namespace
