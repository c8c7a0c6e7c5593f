// Received messages: the dispatch notification for each, and the sound or
// local notification for the last of a batch, by the rules of foreground and
// background, stored kinds, conversation settings and the application's
// wishes; the quiet hours; the connection-status notices.
#include "messaging/kit/entry/qv_local_notification.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "platform/foundation/date_format.h"
#include "tests/messaging/kit/kit_fixture.h"

namespace kittest {
namespace {

using ::testing::ElementsAre;

using DispatchTest = KitTest;

TEST_F(DispatchTest, ABatchIsDispatchedWholeAndSoundsOnceForTheLast) {
    Posted dispatched(kQVKitDispatchMessageNotification);
    // The second argument counts the messages still to come. Running from 4 down to 0 gives five
    // messages, of which the one with 0 closes the batch.
    for (int left = 4; left >= 0; --left) kit().onReceived(text(1, "hi"), left, {});

    ASSERT_EQ(dispatched.posts.size(), 5u);
    std::vector<int> lefts;
    for (const auto& n : dispatched.posts.all()) {
        // The count travels in the notification's userInfo under "left", while the message itself
        // is the object.
        lefts.push_back(n.userInfo["left"].get<int>());
        ASSERT_NE(n.objectAs<QVMessagePtr>(), nullptr);
    }
    EXPECT_THAT(lefts, ElementsAre(4, 3, 2, 1, 0));
    EXPECT_EQ(delegate->received.size(), 5u);
    // Only the message with 0 left reached the sound, though all five went to the delegate and to
    // the listeners.
    EXPECT_EQ(sounds(), 1u);
    // One run of session events for the whole batch. Category and port are set before activation,
    // and the release at the end tells other audio that it may go on.
    EXPECT_THAT(
        pf::AudioSession::sharedInstance().events(),
        ElementsAre("category PlayAndRecord", "port spkr", "active", "inactive notify-others"));
    EXPECT_TRUE(presented().empty()) << "no notification in the foreground";
}

// Messages that are dispatched but neither sound nor notify, in the
// foreground and in the background alike.
struct Silent {
    const char* name;
    std::function<QVMessagePtr()> make;
};

class SilentTest : public KitTest, public ::testing::WithParamInterface<Silent> {};

// Each kind is sent once in the foreground and once after entering the background, hence two
// dispatches. Both use 0 left, so the silence comes from the message and not from its place in a
// batch.
TEST_P(SilentTest, IsDispatchedButNeitherSoundsNorNotifies) {
    Posted dispatched(kQVKitDispatchMessageNotification);
    kit().onReceived(GetParam().make(), 0, {});
    enterBackground();
    kit().onReceived(GetParam().make(), 0, {});
    EXPECT_EQ(dispatched.posts.size(), 2u);
    EXPECT_EQ(sounds(), 0u);
    EXPECT_TRUE(presented().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SilentTest,
    ::testing::Values(
        Silent{"SentByTheUser",
               [] {
                   // text() makes a message that would otherwise sound, so the direction is the
                   // one thing that silences this case.
                   auto m = text(1, "mine");
                   m->messageDirection = QVMessageDirection_SEND;
                   return m;
               }},
        Silent{"HandShake", [] { return received(5, std::make_shared<QVHandShakeMessage>()); }},
        Silent{"Suspend", [] { return received(5, std::make_shared<QVSuspendMessage>()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatchTest, NotTheLastOfABatchStaysSilent) {
    // One message is still to come, which alone holds back the sound here and the notification
    // below.
    kit().onReceived(text(1, "first"), 1, {});
    enterBackground();
    kit().onReceived(text(1, "first"), 1, {});
    EXPECT_EQ(sounds(), 0u);
    EXPECT_TRUE(presented().empty());
}

TEST_F(DispatchTest, AChatRoomSoundsInTheForegroundButNeverNotifies) {
    // Type 4 passes the sound rules in the foreground. Once in the background, the same message
    // raises nothing.
    kit().onReceived(text(4, "room", "room1"), 0, {});
    EXPECT_EQ(sounds(), 1u);
    enterBackground();
    kit().onReceived(text(4, "room", "room1"), 0, {});
    EXPECT_TRUE(presented().empty());
}

TEST_F(DispatchTest, ADiscussionNoticeNeverSounds) {
    // Kind 2 is a member leaving. The ordinary text sent to the same discussion below does sound,
    // so the content decides and not the conversation type.
    auto notice = QVDiscussionNotificationMessage::notificationWithType(2, "bob", "");
    kit().onReceived(received(2, notice, "d1"), 0, {});
    EXPECT_EQ(sounds(), 0u);
    kit().onReceived(text(2, "words", "d1"), 0, {});
    // No time is advanced since the notice, so a message that stayed silent does not start the 0.9
    // s gap between sounds.
    EXPECT_EQ(sounds(), 1u);
}

TEST_F(DispatchTest, ABlockedConversationNeitherSoundsNorNotifies) {
    // With the status in the local store the decision needs no server query, so the sound count
    // can be checked straight away.
    core.storedNotificationStatus = 1;  // blocked
    kit().onReceived(text(1, "quiet"), 0, {});
    enterBackground();
    kit().onReceived(text(1, "quiet"), 0, {});
    EXPECT_EQ(sounds(), 0u);
    EXPECT_TRUE(presented().empty());
}

TEST_F(DispatchTest, AFailedOrUnansweredStatusQueryMeansSilence) {
    core.storedNotificationStatus.reset();  // the server is asked
    kit().onReceived(text(1, "a"), 0, {});
    // The pending query is found by its key, made of the target "bob" and the conversation type 1.
    // The sound has to wait until this listener is answered.
    auto* ask = core.take<BizAckListener>("get_block|bob|1");
    ASSERT_NE(ask, nullptr);
    // The first argument is the error code and the second the status. With 30001 the status 0
    // beside it does not count, and the message stays silent.
    ask->OnAnswer(30001, 0);
    EXPECT_EQ(sounds(), 0u);
    // An answer that comes later still counts.
    kit().onReceived(text(1, "b"), 0, {});
    // A second query is waiting, so the failure was not kept as an answer and the next message
    // asks again.
    ask = core.take<BizAckListener>("get_block|bob|1");
    ASSERT_NE(ask, nullptr);
    // No error and status 0 means not blocked, so the sound waiting on this answer plays now.
    ask->OnAnswer(0, 0);
    EXPECT_EQ(sounds(), 1u);
}

TEST_F(DispatchTest, TheSoundSettingIsKeptAndHonoured) {
    kit().setDisableMessageAlertSound(true);
    // The stored value is true when the sound is off, the reverse of what the key's name suggests.
    // Code reading this key must treat true as silence.
    EXPECT_TRUE(pf::UserDefaults::standard().boolForKey(kQVMessageBeepKey));
    kit().onReceived(text(1, "a"), 0, {});
    EXPECT_EQ(sounds(), 0u);
    kit().setDisableMessageAlertSound(false);
    EXPECT_FALSE(pf::UserDefaults::standard().boolForKey(kQVMessageBeepKey));
}

TEST_F(DispatchTest, TheApplicationMayPlayItsOwnSoundOrRaiseItsOwnNotification) {
    // The delegate is asked before the kit plays. Its yes leaves the sound to the application, so
    // soundAsked grows and sounds() stays at 0.
    delegate->customSound = true;
    kit().onReceived(text(1, "a"), 0, {});
    EXPECT_EQ(delegate->soundAsked.size(), 1u);
    EXPECT_EQ(sounds(), 0u);

    delegate->customNotification = true;
    enterBackground();
    kit().onReceived(text(1, "b"), 0, {});
    // The delegate is handed the sender's name already looked up, "Bob" and not the id "bob".
    EXPECT_THAT(delegate->notificationAsked.all(), ElementsAre("Bob"));
    EXPECT_TRUE(presented().empty());
}

TEST_F(DispatchTest, ABackgroundMessageRaisesOneNotificationWithThePayload) {
    enterBackground();
    // Left counts 2, 1 and 0 make one batch, and only the last raises a notification. In the
    // background that takes the place of the sound.
    for (int left = 2; left >= 0; --left) kit().onReceived(text(1, "see you at 3"), left, {});
    EXPECT_EQ(sounds(), 0u);
    auto shown = presented();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].alertBody, "Bob:see you at 3");
    // In a private conversation the sender is also the target, so fId and tId are both "bob".
    // SenderTest and PayloadOfMessageTest cover types where the target is another id.
    EXPECT_EQ(
        shown[0].userInfo,
        (nlohmann::json{
            {"qv", {{"cType", "PR"}, {"fId", "bob"}, {"oName", "QV:TxtMsg"}, {"tId", "bob"}}}}));
    EXPECT_EQ(shown[0].alertAction, "查看");
    EXPECT_EQ(shown[0].soundName, pf::kLocalNotificationDefaultSound);
    EXPECT_EQ(shown[0].repeatInterval, pf::LocalNotificationRepeat::Day);
}

// The sender name of a background notification by conversation type.
struct Sender {
    const char* name;
    uint32_t type;
    const char* target;
    // The full alert text, normally the name, a colon and the message.
    std::optional<std::string> body;  // none: nothing is raised
};

class SenderTest : public KitTest, public ::testing::WithParamInterface<Sender> {
  protected:
    void SetUp() override {
        // Overriding SetUp replaces the base one, so it is called by hand, and first, because the
        // lines below fill the fixture's groups, core and users.
        KitTest::SetUp();
        groups->groups["g1"] = QVGroup::initWithGroupId("g1", "Vets", std::nullopt);
        CDiscussionInfo discussion;
        discussion.discussionId.Assign("d1");
        discussion.discussionName.Assign("Ward 3");
        // Discussions and public service accounts are named from the library's own store, while
        // groups and users are named by the application's sources.
        core.storedDiscussion = discussion;
        CAccountInfo account;
        account.publicServiceId.Assign("mp1");
        account.name.Assign("Pet News");
        account.conversationType = 8;
        core.storedAccount = account;
        users->add("sys", "System");
    }
};

TEST_P(SenderTest, NamesTheSenderOrRaisesNothing) {
    enterBackground();
    kit().onReceived(text(GetParam().type, "hello", GetParam().target), 0, {});
    auto shown = presented();
    // Returns before shown[0] is read, since a case without a body leaves the list empty.
    if (!GetParam().body) {
        EXPECT_TRUE(shown.empty());
        return;
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].alertBody, *GetParam().body);
}

// An unknown name has two outcomes. For types 1 and 3 nothing is raised, so "nobody" and "g2" give
// no notification, while type 6 falls back to the bare text "hello" with no name or colon. Type 5
// uses a fixed label, so "cs1" needs no entry in any source.
INSTANTIATE_TEST_SUITE_P(Types, SenderTest,
                         ::testing::Values(Sender{"Private", 1, "bob", "Bob:hello"},
                                           Sender{"PrivateUnknownUser", 1, "nobody", std::nullopt},
                                           Sender{"Discussion", 2, "d1", "Ward 3:hello"},
                                           Sender{"Group", 3, "g1", "Vets:hello"},
                                           Sender{"UnknownGroup", 3, "g2", std::nullopt},
                                           Sender{"CustomerService", 5, "cs1", "客服:hello"},
                                           Sender{"System", 6, "sys", "System:hello"},
                                           Sender{"SystemUnknownUser", 6, "nobody", "hello"},
                                           Sender{"PublicService", 8, "mp1", "Pet News:hello"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatchTest, WithoutAUserSourceOnlyTheSystemConversationNotifies) {
    // An empty source leaves the kit with nobody to ask for a user's name.
    kit().setUserInfoDataSource({});
    enterBackground();
    kit().onReceived(text(1, "private"), 0, {});
    EXPECT_TRUE(presented().empty());
    // The system conversation goes ahead without a name, so the body is the plain text "notice".
    kit().onReceived(text(6, "notice", "sys"), 0, {});
    ASSERT_EQ(presented().size(), 1u);
    EXPECT_EQ(presented()[0].alertBody, "notice");
    // One entry only: the private message was dropped before the delegate was asked, and the
    // system one reached it with no name.
    EXPECT_THAT(delegate->notificationAsked.all(), ElementsAre("(none)"));

    // A source without the lookup counts as none.
    users->offersLookup = false;
    kit().setUserInfoDataSource(users);
    kit().onReceived(text(1, "private"), 0, {});
    // Still the single system notification from before, so the private message added nothing.
    EXPECT_EQ(presented().size(), 1u);
}

// ---- quiet hours

struct Quiet {
    const char* name;
    const char* start;
    // Length of the window in minutes: 600 from 22:00:00 reaches to 08:00:00 on the next day.
    int span;
    const char* now;  // "HH:mm:ss" today
    // Whether the moment lies inside the window; nullopt when the start cannot be read as a time.
    std::optional<bool> quiet;
};

class QuietHoursTest : public ::testing::TestWithParam<Quiet> {};

TEST_P(QuietHoursTest, DecidesByTimeOfDay) {
    const Quiet& q = GetParam();
    // The start is a bare time of day, so the moment is built on today's date to put both on the
    // same day.
    const std::string today = pf::formatDate(pf::nowSecondsSince1970(), "yyyy-MM-dd");
    auto now = pf::parseDate(today + " " + q.now, "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(now);
    EXPECT_EQ(QVIM::isInQuietHours(q.start, q.span, *now), q.quiet);
}

// The window is laid out from the start on the day of the moment itself. With 22:00:00 and 600
// minutes, 23:30 is inside, but 07:00 comes before that day's start and is outside. Both ends
// count: 08:00:00 plus 60 minutes takes in 09:00:00 and leaves out 09:00:01.
INSTANTIATE_TEST_SUITE_P(
    Windows, QuietHoursTest,
    ::testing::Values(Quiet{"LateEveningInside", "22:00:00", 600, "23:30:00", true},
                      Quiet{"NextMorningOutside", "22:00:00", 600, "07:00:00", false},
                      Quiet{"StartCountsInside", "22:00:00", 600, "22:00:00", true},
                      Quiet{"EndCountsInside", "08:00:00", 60, "09:00:00", true},
                      Quiet{"JustAfterTheEnd", "08:00:00", 60, "09:00:01", false},
                      Quiet{"BeforeTheStart", "08:00:00", 60, "07:59:59", false},
                      Quiet{"NotATime", "late", 60, "09:00:00", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatchTest, EnteringTheBackgroundAppliesTheQuietHoursOnThePlatformClock) {
    // Zones that make the platform clock's now read 23:30 and 07:00.
    auto zoneAt = [](int hour, int minute) {
        const double now = pf::nowSecondsSince1970();
        // Seconds since midnight UTC, the base from which the zone offset is worked out.
        const double utc = std::fmod(now, 86400);
        // fmod keeps the sign of its first argument, so whole days are added to keep it positive.
        // Example: at 10:00 UTC with 23:30 wanted, 84600 - 36000 + 172800 = 221400, which leaves
        // 48600 seconds, or 13.5 hours.
        double offset = std::fmod(hour * 3600 + minute * 60 - utc + 2 * 86400, 86400);
        // Brings the offset to within 12 hours either way. The 48600 of the example becomes
        // -37800, which is 10.5 hours behind UTC and reads 23:30 on the day before.
        if (offset > 12 * 3600) offset -= 86400;
        // Zones are written in whole minutes, so the clock may be off the wanted time by up to
        // half a minute. Both times used here lie an hour or more from the window's edges.
        int minutes = static_cast<int>(std::lround(offset / 60));
        char zone[32];
        // The sign is written on its own and the digits come from the absolute value. -630 minutes
        // gives GMT-10:30; dividing the negative number directly would put a minus on both parts.
        std::snprintf(zone, sizeof zone, "GMT%c%02d:%02d", minutes < 0 ? '-' : '+',
                      std::abs(minutes) / 60, std::abs(minutes) % 60);
        return std::string(zone);
    };
    // The zone holds for the whole process, so the old one is kept and put back at the end for the
    // tests that follow.
    const std::string zoneBefore = pf::defaultTimeZoneId();
    // Entering the background sends the query, and the switch is set only when this answer
    // arrives, so it has to be called after each enterBackground and before the switch is read.
    auto answerQuietHours = [&] {
        auto* ask = core.take<PushSettingListener>("get_quiet");
        ASSERT_NE(ask, nullptr);
        ask->OnAnswer("22:00:00", 600);
    };

    ASSERT_TRUE(pf::setDefaultTimeZone(zoneAt(23, 30)));
    enterBackground();
    answerQuietHours();
    EXPECT_TRUE(kit().disableMessageNotificaiton);
    kit().onReceived(text(1, "at night"), 0, {});
    EXPECT_TRUE(presented().empty());

    // Back to the foreground first, so that the next enterBackground is a real change and sends a
    // new query.
    pf::Application::shared().enterForeground();
    ASSERT_TRUE(pf::setDefaultTimeZone(zoneAt(7, 0)));
    enterBackground();
    answerQuietHours();
    // The switch was true from the night before. An answer outside the window turns it off again,
    // so each good answer sets it either way.
    EXPECT_FALSE(kit().disableMessageNotificaiton);
    kit().onReceived(text(1, "good morning"), 0, {});
    EXPECT_EQ(presented().size(), 1u);

    // A failed query or an empty start leaves the switch as it is.
    kit().disableMessageNotificaiton = true;
    pf::Application::shared().enterForeground();
    enterBackground();
    auto* failed = core.take<PushSettingListener>("get_quiet");
    ASSERT_NE(failed, nullptr);
    // The switch was set to true by hand just before, so a failure that cleared it would show in
    // the check at the end.
    failed->OnError(30001);
    pf::Application::shared().enterForeground();
    enterBackground();
    auto* empty = core.take<PushSettingListener>("get_quiet");
    ASSERT_NE(empty, nullptr);
    // An empty start gives no time to decide by, so the length of 60 next to it has no effect.
    empty->OnAnswer("", 60);
    EXPECT_TRUE(kit().disableMessageNotificaiton);
    pf::setDefaultTimeZone(zoneBefore);
}

// ---- connection status

class StatusRecorderDelegate : public QVIMConnectionStatusDelegate {
  public:
    // Records each status as it is reported, without the three second wait that the posted
    // notification has.
    void onQVIMConnectionStatusChanged(int32_t status) override { heard.add(status); }
    Heard<int32_t> heard;
};

TEST_F(DispatchTest, AnUnconnectedStatusIsPostedOnlyWhenItLastsThreeSeconds) {
    auto statusDelegate = std::make_shared<StatusRecorderDelegate>();
    kit().setConnectionStatusDelegate(statusDelegate);
    Posted posted(kQVKitDispatchConnectionStatusChangedNotification);
    // The status is the notification's object, an int32_t. Taking it as another type would not
    // find it.
    auto postedStatuses = [&] {
        std::vector<int32_t> out;
        for (const auto& n : posted.posts.all()) out.push_back(*n.objectAs<int32_t>());
        return out;
    };

    // -1, then 0 within 3 s: only 0 is posted; the delegate hears both.
    kit().onConnectionStatusChanged(-1);
    // One second is inside the three that the -1 must last before it is posted.
    advance(std::chrono::seconds(1));
    // The re-check reads the status from the client and not from the earlier report, so the client
    // has to agree with the 0 reported next.
    client->setConnectionStatus(0);
    kit().onConnectionStatusChanged(0);
    // The clock now stands at 4 s, past the moment at 3 s when the -1 fell due. Still only one 0
    // was posted, so the older report added nothing.
    advance(std::chrono::seconds(3));
    EXPECT_THAT(postedStatuses(), ElementsAre(0));
    EXPECT_THAT(statusDelegate->heard.all(), ElementsAre(-1, 0));

    // 11 whose re-check finds 1 posts 1, and only after the 3 s.
    client->setConnectionStatus(1);
    kit().onConnectionStatusChanged(11);
    // 2900 ms and the 100 ms below make exactly 3 s, which pins the wait from both sides.
    advance(std::chrono::milliseconds(2900));
    EXPECT_THAT(postedStatuses(), ElementsAre(0));
    advance(std::chrono::milliseconds(100));
    EXPECT_THAT(postedStatuses(), ElementsAre(0, 1));
    // The delegate gets the reported 11 and not the 1 found by the re-check. The two channels can
    // differ for the same event.
    EXPECT_THAT(statusDelegate->heard.all(), ElementsAre(-1, 0, 11));
}

// A re-check left by one client (a test before, here) never reads the next.
TEST_F(DispatchTest, TheRecheckAsksOnlyTheClientThatReported) {
    Posted posted(kQVKitDispatchConnectionStatusChangedNotification);
    kit().onConnectionStatusChanged(11);
    // The client is replaced while the re-check for 11 is still waiting, so when the 3 s are over
    // the kit holds a different client from the one that reported.
    auto next = std::make_shared<QVIMClient>(core);
    kit().useIMClient(next);
    advance(std::chrono::seconds(3));
    EXPECT_TRUE(posted.posts.all().empty());
    // Hands the kit back the fixture's own client, as it was before this test.
    kit().useIMClient(client);
}

// ---- settings

TEST_F(DispatchTest, SettingsStartAtTheirValuesAndThePortraitKeepsItsHeight) {
    EXPECT_FALSE(kit().enableMessageAttachUserInfo);
    EXPECT_EQ(kit().portraitImageViewCornerRadius, 4);
    EXPECT_EQ(kit().globalNavigationBarTintColor, pf::Color::white());
    EXPECT_EQ(kit().globalMessagePortraitSize(), (pf::Size{46, 46}));
    kit().setGlobalConversationPortraitSize({40, 20});
    // The conversation portrait has a lowest height of 36: a height of 20 is raised to it and the
    // width of 40 is kept. The message portrait below has no such limit and keeps 20.
    EXPECT_EQ(kit().globalConversationPortraitSize(), (pf::Size{40, 36}));
    // The kit is shared between tests, so the size goes back to its starting value once it has
    // been checked.
    kit().setGlobalConversationPortraitSize({46, 46});
    kit().setGlobalMessagePortraitSize({40, 20});
    EXPECT_EQ(kit().globalMessagePortraitSize(), (pf::Size{40, 20}));
    kit().setGlobalMessagePortraitSize({46, 46});
    EXPECT_EQ(kit().refreshConversationListQueue().label(), kQVRefreshConversationListQueue);
}

TEST_F(DispatchTest, StartingRegistersTheKitsContentTypesAndAnnouncesTheKit) {
    EXPECT_TRUE(QVIMClient::isQVIMKitExist());
    for (const char* name : {"QV:HsMsg|0", "QV:SpMsg|0", "QV:OldMsgNtf|0"}) {
        // Exactly one registration for each type. The fixture has started the kit by the time a
        // test body runs, so a second start would show as 2.
        EXPECT_EQ(core.count(std::string("type|") + name), 1u) << name;
    }
    // The current user is the library's.
    kit().setCurrentUserInfo(QVUserInfo::initWithUserId("me", "Me", std::nullopt));
    // The kit passes the user on to the client, so the two cannot hold different current users.
    EXPECT_EQ(client->currentUserInfo()->userId, "me");
    EXPECT_EQ(kit().currentUserInfo(), client->currentUserInfo());
}

}  // namespace
}  // namespace kittest
