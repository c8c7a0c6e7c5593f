// The alert sound: the open conversation, the background, the 0.9 s gap, the
// audio session; and the local notification.
#include <filesystem>
#include <fstream>

#include "messaging/kit/entry/qv_local_notification.h"
#include "messaging/kit/entry/qv_system_sound_player.h"
#include "tests/messaging/kit/kit_fixture.h"

namespace kittest {
namespace {

using ::testing::ElementsAre;

using SoundTest = KitTest;

QVSystemSoundPlayer& player() {
    return QVSystemSoundPlayer::defaultPlayer();
}

TEST_F(SoundTest, NeverTwiceWithinNineTenthsOfASecond) {
    // The first sound after launch always plays.
    player().playSoundByMessage(text(1, "a"));
    // The gap counts from the last sound that played. "b" at 0.5 s is too close to "a" and is
    // dropped. "c" at 1.0 s plays although "b" was tried only 0.5 s before, because a dropped
    // message does not start the gap again.
    advance(std::chrono::milliseconds(500));
    player().playSoundByMessage(text(1, "b"));
    advance(std::chrono::milliseconds(500));
    player().playSoundByMessage(text(1, "c"));
    auto played = pf::SystemSounds::played();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(std::filesystem::path(played[0]).filename(), "sms-received.caf");
    // With no path set, the sound comes from the kit's own bundle.
    EXPECT_EQ(std::filesystem::path(played[0]).parent_path().filename(), "Vessiq.bundle");
}

TEST_F(SoundTest, TheOpenConversationIsSilentUntilItCloses) {
    // The open conversation is known by type and id together; a message must match both to be
    // silenced.
    player().setIgnoreConversationType(1, "bob");
    player().playSoundByMessage(text(1, "open"));
    EXPECT_EQ(sounds(), 0u);
    // Another conversation of the same type, or the same id of another type.
    player().playSoundByMessage(text(1, "other", "carl"));
    EXPECT_EQ(sounds(), 1u);
    // Moves past the 0.9 s gap, so that a missing sound below could only come from the ignored
    // conversation.
    advance(std::chrono::seconds(1));
    player().playSoundByMessage(text(3, "group", "bob"));
    EXPECT_EQ(sounds(), 2u);
    advance(std::chrono::seconds(1));
    player().resetIgnoreConversation();
    player().playSoundByMessage(text(1, "closed"));
    EXPECT_EQ(sounds(), 3u);
}

TEST_F(SoundTest, NothingInTheBackground) {
    enterBackground();
    player().playSoundByMessage(text(1, "a"));
    EXPECT_EQ(sounds(), 0u);
    // No session events at all: the player stops before it touches the audio session.
    EXPECT_TRUE(pf::AudioSession::sharedInstance().events().empty());
}

TEST_F(SoundTest, ARefusedSessionOrABadFileSkipsTheSoundAndReleasesTheSession) {
    auto& session = pf::AudioSession::sharedInstance();
    // Activation fails before there is a sound to play, and the session must still end up
    // inactive.
    session.setActivationRefused(true);
    player().playSoundByMessage(text(1, "a"));
    EXPECT_EQ(sounds(), 0u);
    EXPECT_FALSE(session.isActive());
    session.setActivationRefused(false);

    // The name looks like a sound but the contents are plain text, so the session can be activated
    // and the sound itself then fails.
    auto notASound = pf::test::testHome() / "not-a-sound.caf";
    std::ofstream(notASound) << "text";
    player().setSystemSoundPath(notASound.string());
    player().setSystemSoundPath(std::nullopt);  // changes nothing
    player().playSoundByMessage(text(1, "b"));
    EXPECT_EQ(sounds(), 0u);
    // The release has to follow a failed sound too, or the session would stay active with nothing
    // playing.
    EXPECT_FALSE(session.isActive());
}

TEST_F(SoundTest, TheNotificationIsPresentedAtOnceAndTheObjectReused) {
    auto& center = QVLocalNotification::defaultCenter();
    center.postLocalNotification("Bob:hi", {{"qv", {{"cType", "PR"}}}});
    center.postLocalNotification("Carl:yo", nullptr);
    auto shown = presented();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].alertBody, "Bob:hi");
    EXPECT_EQ(shown[0].userInfo["qv"]["cType"], "PR");
    EXPECT_EQ(shown[0].timeZone, pf::defaultTimeZoneId());
    ASSERT_TRUE(shown[0].fireDate);
    // The fire date is the present moment. One second of tolerance covers the time the test itself
    // takes.
    EXPECT_NEAR(*shown[0].fireDate, pf::nowSecondsSince1970(), 1);
    EXPECT_EQ(shown[1].alertBody, "Carl:yo");
    // The object is shared by both posts, so a null payload has to overwrite the first one.
    // Otherwise Carl's notification would still carry "PR".
    EXPECT_TRUE(shown[1].userInfo.is_null());
    // Presented directly, so nothing is left waiting in the schedule.
    EXPECT_TRUE(pf::LocalNotifications::scheduledLocalNotifications().empty());
}

}  // namespace
}  // namespace kittest
