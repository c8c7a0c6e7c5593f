// The server requests of the engine through its entry functions, end to end
// against the sandbox messaging cloud (groups, chat rooms, discussions,
// account, public services, user data) and its object store (files).
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "messaging/core/commands/file_commands.h"
#include "messaging/core/entry.h"
#include "messaging/core/net/channel.h"
#include "messaging/core/net/navigation.h"
#include "messaging/core/qvnet_client.h"
#include "messaging/core/store/message_store.h"
#include "sandbox/msgcloud/account_topics.h"
#include "sandbox/msgcloud/file_store.h"
#include "sandbox/msgcloud/file_topics.h"
#include "sandbox/msgcloud/group_topics.h"
#include "sandbox/msgcloud/message_topics.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "tests/messaging/core/answers.h"
#include "tests/messaging/core/client_fixture.h"
#include "tests/support/test_support.h"

using client_test::Answers;
using client_test::Files;
using sandbox::msgcloud::AccountTopics;
using sandbox::msgcloud::FileTopics;
using sandbox::msgcloud::GroupTopics;
using sandbox::msgcloud::MessageTopics;
using sandbox::msgcloud::MsgCloud;
using sandbox::msgcloud::ObjectStore;
using ::testing::StartsWith;

namespace {

constexpr char kAppKey[] = "pemo-app";

// Binary mode keeps the bytes as written, since the callers compare media content exactly. A file
// that cannot be opened reads as an empty string rather than an error, so a comparison with real
// content fails plainly.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs one client against a cloud and an object store living in the same process. The entry
// functions take no client, yet their effects are read back from client_ and store_. Their
// conversation type argument goes 1 for a private chat, 2 for a discussion, 3 for a group, 4 for a
// chat room, 7 for "mc" accounts and 8 for "mp" ones.
class RequestsTest : public pf::test::VirtualTimeTest {
  protected:
    void SetUp() override {
        // Both servers start first because their addresses are needed further down. A failed
        // ASSERT here skips the test body, but TearDown still runs, so it has to cope with a
        // client that never connected.
        ASSERT_TRUE(cloud_.Start());
        ASSERT_TRUE(objects_.Start());
        cloud_.SetAppKey(kAppKey);
        cloud_.AddUser("token-alice", "alice");
        // Ties the two servers together: the cloud names this address as the upload server, and
        // the upload test expects it in the resulting URL.
        cloud_.SetUploadServerText(objects_.address());
        ASSERT_TRUE(SetNaviAddress(cloud_.naviUrl()));
        home_ = pf::test::testHome();
        InitInTestHome(client_, kAppKey, "alice-device");
        client_.RegisterMessageType("QV:TxtMsg", 3);
        client_.SetMessageListener(&listener_);
        client_.SetExceptionListener(&listener_);
    }

    void TearDown() override {
        // Taken before disconnecting: this shared pointer keeps the channel alive for the wait
        // below, whatever the client does with its own.
        std::shared_ptr<CChannel> channel = client_.channel();
        msgcore_disconnect(2);
        // The channel's thread ends on the program's clock, within a
        // generous real-time bound.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (channel && !channel->finished() && std::chrono::steady_clock::now() < bound) {
            // Each pass moves the program's clock 100 ms and then gives the channel's thread up to
            // 20 ms of real time to act on it. Without the advance a thread waiting on that clock
            // would not move, and the loop would run to its bound.
            advance(std::chrono::milliseconds(100));
            channel->WaitFinished(std::chrono::milliseconds(20));
        }
        // A null channel passes, as there is then no thread to wait for.
        EXPECT_TRUE(!channel || channel->finished());
        client_.StopLoop();
    }

    void Connect() {
        Answers ack;
        msgcore_connect("token-alice", &ack);
        ASSERT_EQ(ack.Next(), "connect 0 alice");
        // The answer and the client's own state are awaited separately, so the requests of a test
        // start only once both agree.
        ASSERT_TRUE(pf::test::pumpUntil([&] { return client_.connected(); }));
    }

    // Connects and waits for the public-service pull that follows.
    void ConnectAndPull() {
        Connect();
        ASSERT_TRUE(pf::test::pumpUntil([&] { return client_.publicServiceListLoaded(); }));
    }

    // Counts over the cloud's whole life, across reconnects. A test that connects twice therefore
    // has to compare with a count taken earlier.
    size_t Requests(const std::string& topic) const {
        size_t n = 0;
        for (const auto& p : cloud_.received()) n += p.topic == topic;
        return n;
    }

    CDiscussionInfo StoredDiscussion(const std::string& id) {
        // The result code is dropped: for an unknown id the caller gets the info as constructed,
        // and its field checks fail.
        CDiscussionInfo info;
        msgcore_store_get_discussion(id.c_str(), 2, info);
        return info;
    }

    // The order of the members matters, as they are destroyed from the last to the first. The
    // client goes before the store and the listener it points to, and the topic handlers go before
    // the cloud and object store they were built on.
    MsgCloud cloud_;
    MessageTopics messages_{cloud_};
    GroupTopics groups_{cloud_};
    AccountTopics accounts_{cloud_};
    ObjectStore objects_;
    FileTopics files_{cloud_, objects_};
    std::filesystem::path home_;
    RecordingListener listener_;
    CMessageStore store_;
    QVnetClient client_{&store_};
};

}  // namespace

TEST_F(RequestsTest, ConnectingPullsTheFollowedAccountsAndFollowingKeepsThemInStep) {
    accounts_.AddAccount({"mc1", "Clinic news", "mc", 100, std::nullopt, "{\"menu\":[]}"});
    accounts_.AddAccount({"mp2", "Pet pharmacy", "mp", 200, "http://img/p.png", std::nullopt});
    accounts_.AddAccount({"mp3", "Grooming", "mp", 300, std::nullopt, std::nullopt});
    // mp3 exists in the cloud but is not followed, which leaves it for the subscribe call further
    // down.
    accounts_.SetFollows("alice", {"mc1", "mp2"});
    ConnectAndPull();

    std::vector<CAccountInfo> list;
    int32_t found = 0;
    ASSERT_EQ(msgcore_store_get_public_service_list(list, found), 1);
    // The return value tells whether the query worked; the number of rows comes back in found. Two
    // here means that mp3 was not stored.
    ASSERT_EQ(found, 2);
    CAccountInfo account;
    ASSERT_EQ(msgcore_store_get_public_service("mp2", 8, account), 1);
    EXPECT_EQ(account.name.View(), "Pet pharmacy");
    EXPECT_EQ(account.portraitUrl.View(), "http://img/p.png");
    ASSERT_EQ(msgcore_store_get_public_service("mc1", 7, account), 1);
    // The stand-in tells a follower so in the account's settings.
    EXPECT_EQ(account.extra.View(), "{\"follow\":true,\"menu\":[]}");

    Answers a;
    msgcore_subscribe_public_service("mp3", 8, 1, &a);
    EXPECT_EQ(a.Next(), "ack 0");
    EXPECT_EQ(accounts_.FollowsOf("alice"), (std::vector<std::string>{"mc1", "mp2", "mp3"}));
    // The name was never passed to the subscribe call, so finding it in the store shows that
    // following also brings in the account's details.
    ASSERT_EQ(msgcore_store_get_public_service("mp3", 8, account), 1);
    EXPECT_EQ(account.name.View(), "Grooming");

    msgcore_subscribe_public_service("mc1", 7, 0, &a);
    EXPECT_EQ(a.Next(), "ack 0");
    ASSERT_EQ(msgcore_store_get_public_service_list(list, found), 1);
    // Still two, but a different two: mc1 and mp2, plus mp3, less mc1.
    EXPECT_EQ(found, 2);

    // A following of an account the cloud does not have is refused.
    msgcore_subscribe_public_service("nope", 7, 1, &a);
    EXPECT_EQ(a.Next(), "ack 404");

    msgcore_search_public_service("P", 2, 0, &a);
    EXPECT_EQ(a.Next(), "accounts mp2:8");
    msgcore_search_public_service("", 0, 0, &a);
    // mc1 is listed although alice has just stopped following it: a search covers the cloud's
    // accounts, not the stored list.
    EXPECT_EQ(a.Next(), "accounts mc1:7 mp2:8 mp3:8");

    // Connecting again: the stored list is the cloud's, so nothing changes.
    size_t pulls = Requests("pullMp");
    msgcore_disconnect(2);
    // The flag has to drop on disconnecting. Left set, it would let the wait in ConnectAndPull
    // pass at once, before the second pull had happened.
    EXPECT_FALSE(client_.publicServiceListLoaded());
    ConnectAndPull();
    EXPECT_EQ(Requests("pullMp"), pulls + 1);
    ASSERT_EQ(msgcore_store_get_public_service_list(list, found), 1);
    EXPECT_EQ(found, 2);
}

TEST_F(RequestsTest, GroupsAreComparedByDigestAndSentOnlyWhenTheyDiffer) {
    Connect();
    Answers a;
    // Given out of order on purpose of the check below, where the cloud's copy is ordered by id.
    std::vector<TargetEntry> groups = {MakeTargetEntry("b", "Birds"), MakeTargetEntry("a", "Cats"),
                                       MakeTargetEntry("c", "Dogs")};
    msgcore_sync_groups(groups.data(), 3, &a);
    EXPECT_EQ(a.Next(), "ack 0");
    using Groups = std::vector<std::pair<std::string, std::string>>;
    // The first sync finds the digests different, so the list follows: one uGcmpr and one pGrps.
    EXPECT_EQ(groups_.GroupsOf("alice"), (Groups{{"a", "Cats"}, {"b", "Birds"}, {"c", "Dogs"}}));
    EXPECT_EQ(Requests("pGrps"), 1u);

    msgcore_sync_groups(groups.data(), 3, &a);
    EXPECT_EQ(a.Next(), "ack 0");
    // The second sync costs only another comparison, which brings uGcmpr to two while pGrps stays
    // at one.
    EXPECT_EQ(Requests("uGcmpr"), 2u);
    EXPECT_EQ(Requests("pGrps"), 1u) << "same digest, no list";

    msgcore_join_group(MakeTargetEntry("d", "Fish"), &a);
    EXPECT_EQ(a.Next(), "ack 0");
    msgcore_quit_group(MakeTargetEntry("a", ""), &a);
    EXPECT_EQ(a.Next(), "ack 0");
    // a, b and c, plus d, less a.
    EXPECT_EQ(groups_.GroupsOf("alice"), (Groups{{"b", "Birds"}, {"c", "Dogs"}, {"d", "Fish"}}));
    CConversationInfo conversation;
    ASSERT_EQ(msgcore_store_get_conversation("d", 3, conversation), 1);
    // Joining also writes the conversation locally, titled with the name from the target entry;
    // after quitting, none is found for the group.
    EXPECT_EQ(conversation.conversationTitle.View(), "Fish");
    EXPECT_EQ(msgcore_store_get_conversation("a", 3, conversation), 0);
}

TEST_F(RequestsTest, JoiningAChatRoomPullsItsRecentMessagesAndQuittingForgetsThem) {
    Connect();
    // All five messages are in the room before alice joins. The join asks for three, so n = 3, 4
    // and 5 are expected, and 1 and 2 stay behind.
    for (int i = 1; i <= 4; ++i) {
        messages_.Inject("bob", "room1", 4, "QV:TxtMsg", "{\"n\":" + std::to_string(i) + "}");
    }
    messages_.Inject("alice", "room1", 4, "QV:TxtMsg", "{\"n\":5}");
    Answers a;
    msgcore_join_chat_room("room1", 4, 3, &a);
    EXPECT_EQ(a.Next(), "ack 0");
    EXPECT_EQ(groups_.RoomOf("alice"), "room1");
    // The messages are awaited apart from the join's ack. The wait is for three to have come; the
    // exact size check after it catches a surplus.
    ASSERT_TRUE(listener_.WaitMessages(3));
    auto got = listener_.messages();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].content, "{\"n\":3}");
    // left is the number still to come in the batch, so it runs 2, 1, 0 over the three messages.
    EXPECT_EQ(got[0].left, 2);
    EXPECT_EQ(got[2].content, "{\"n\":5}");
    EXPECT_EQ(got[2].left, 0);
    EXPECT_EQ(got[2].direction, 0) << "the user's own room message";
    std::vector<CMessageInfo> rows;
    int32_t found = 0;
    ASSERT_EQ(msgcore_store_get_history_messages("room1", 4, -1, 10, rows, found), 1);
    EXPECT_EQ(found, 3);
    EXPECT_EQ(msgcore_store_get_unread_count("room1", 4), 0) << "rooms never count";

    msgcore_quit_chat_room("room1", 4, &a);
    EXPECT_EQ(a.Next(), "ack 0");
    EXPECT_EQ(groups_.RoomOf("alice"), "");
    EXPECT_EQ(client_.currentChatRoomId(), "");
    // Finding nothing is still a success: the call returns 1 and only found drops to 0.
    EXPECT_EQ(msgcore_store_get_history_messages("room1", 4, -1, 10, rows, found), 1);
    EXPECT_EQ(found, 0);
}

TEST_F(RequestsTest, DiscussionLifeFromCreationToLeaving) {
    Connect();
    Answers a;
    std::vector<TargetEntry> members = {MakeTargetEntry("bob"), MakeTargetEntry("carol")};
    msgcore_create_discussion("Night shift", members.data(), 2, &a);
    std::string created = a.Next();
    ASSERT_THAT(created, StartsWith("text diz-"));
    // Drops the five characters of "text ", leaving the id that starts with "diz-".
    std::string id = created.substr(5);
    auto cloud = groups_.DiscussionOf(id);
    ASSERT_TRUE(cloud);
    // Only bob and carol were passed; the creator is made a member as well.
    EXPECT_EQ(cloud->members, (std::vector<std::string>{"alice", "bob", "carol"}));
    CDiscussionInfo stored = StoredDiscussion(id);
    EXPECT_EQ(stored.discussionName.View(), "Night shift");
    // The store keeps the member ids in one string, a newline between them.
    EXPECT_EQ(stored.memberIdList.View(), "alice\nbob\ncarol");

    msgcore_rename_discussion(id.c_str(), "Day shift", &a);
    std::vector<TargetEntry> more = {MakeTargetEntry("dave")};
    msgcore_add_discussion_members(id.c_str(), more.data(), 1, &a);
    msgcore_remove_discussion_member(id.c_str(), "bob", &a);
    msgcore_set_discussion_invite_status(id.c_str(), 1, &a);
    // Four requests are sent without waiting in between. Their acks read the same, so only their
    // number can be checked here, and the stored fields below show that each change took effect.
    ASSERT_TRUE(a.Wait(4));
    EXPECT_EQ(a.Take(), std::vector<std::string>(4, "ack 0"));
    stored = StoredDiscussion(id);
    EXPECT_EQ(stored.discussionName.View(), "Day shift");
    // alice, bob and carol, plus dave, less bob.
    EXPECT_EQ(stored.memberIdList.View(), "alice\ncarol\ndave");
    EXPECT_EQ(stored.inviteStatus, 1);

    msgcore_get_discussion_info(id.c_str(), 2, &a);
    EXPECT_EQ(a.Next(), "discussion " + id + "|Day shift|alice|alice,carol,dave|1|1");

    msgcore_quit_discussion(id.c_str(), &a);
    EXPECT_EQ(a.Next(), "ack 0");
    // The discussion outlives its creator's leaving: the cloud keeps it for the others, and only
    // alice's local conversation goes.
    EXPECT_EQ(groups_.DiscussionOf(id)->members, (std::vector<std::string>{"carol", "dave"}));
    CConversationInfo conversation;
    EXPECT_EQ(msgcore_store_get_conversation(id.c_str(), 2, conversation), 0);

    // A discussion the cloud does not know.
    msgcore_get_discussion_info("diz-404", 2, &a);
    EXPECT_EQ(a.Next(), "error 20407");
}

TEST_F(RequestsTest, AccountSettingsRoundTrip) {
    accounts_.SetUserInfo("bob", "Bob the vet", "http://img/bob.png");
    ConnectAndPull();
    Answers a;

    msgcore_get_user_info("bob", &a);
    EXPECT_EQ(a.Next(), "user bob|Bob the vet|http://img/bob.png");
    msgcore_get_user_info("nobody", &a);
    EXPECT_EQ(a.Next(), "error 404");

    // One at a time: an identical query still waiting would share the
    // earlier answer.
    msgcore_add_to_blacklist("bob", &a);
    EXPECT_EQ(a.Next(), "ack 0");
    msgcore_add_to_blacklist("carol", &a);
    EXPECT_EQ(a.Next(), "ack 0");
    msgcore_get_blacklist_status("bob", &a);
    // The first number is the request's status, the second the value asked for: 101 while bob is
    // on the list, 0 once he is off it.
    EXPECT_EQ(a.Next(), "biz 0 101");
    msgcore_get_blacklist(&a);
    EXPECT_EQ(a.Next(), "text bob,carol");
    msgcore_remove_from_blacklist("bob", &a);
    EXPECT_EQ(a.Next(), "ack 0");
    msgcore_remove_from_blacklist("carol", &a);
    EXPECT_EQ(a.Next(), "ack 0");
    msgcore_get_blacklist_status("bob", &a);
    EXPECT_EQ(a.Next(), "biz 0 0");
    msgcore_get_blacklist(&a);
    // An emptied blacklist is told as "(null)", while user data not yet set comes as blank text
    // further down. A listener has to cope with both.
    EXPECT_EQ(a.Next(), "text (null)");

    msgcore_set_conversation_notification_status("bob", 1, 1, &a);
    EXPECT_EQ(a.Next(), "biz 0 100");
    EXPECT_TRUE(accounts_.PushBlocked("alice", "bob"));
    // Neither of the values expected below, so a call that leaves status untouched cannot pass.
    uint32_t status = 7;
    ASSERT_EQ(msgcore_store_get_conversation_notification_status("bob", 1, status), 1);
    EXPECT_EQ(status, 100u);
    msgcore_set_conversation_notification_status("bob", 1, 0, &a);
    EXPECT_EQ(a.Next(), "biz 0 0");
    msgcore_get_conversation_notification_status("bob", 1, &a);
    EXPECT_EQ(a.Next(), "biz 0 0");
    // status still holds 100 from the earlier read, so seeing 0 proves that the store was updated
    // and read again.
    ASSERT_EQ(msgcore_store_get_conversation_notification_status("bob", 1, status), 1);
    EXPECT_EQ(status, 0u);

    msgcore_get_quiet_hours(&a);
    EXPECT_EQ(a.Next(), "quiet |0");
    msgcore_set_quiet_hours("23:00:00", 420, &a);
    EXPECT_EQ(a.Next(), "ack 0");
    msgcore_get_quiet_hours(&a);
    EXPECT_EQ(a.Next(), "quiet 23:00:00|420");
    msgcore_remove_quiet_hours(&a);
    EXPECT_EQ(a.Next(), "ack 0");
    EXPECT_FALSE(accounts_.QuietHoursOf("alice"));

    msgcore_get_user_data(&a);
    EXPECT_EQ(a.Next(), "text ");
    msgcore_set_user_data("{\"clinic\":\"Nord\"}", &a);
    EXPECT_EQ(a.Next(), "ack 0");
    msgcore_get_user_data(&a);
    EXPECT_EQ(a.Next(), "text {\"clinic\":\"Nord\"}");
}

TEST_F(RequestsTest, UploadedMediaIsCachedAndDownloadsOnlyWhatIsMissing) {
    Connect();
    const std::string image(20000, '\x5a');
    Files upload;
    msgcore_upload_file("bob", 1, 1, image.data(), static_cast<int32_t>(image.size()), &upload);
    std::string result = upload.Result();
    ASSERT_THAT(result, StartsWith("0 http://" + objects_.address() + "/image_jpeg__QV-"));
    // The result is a status, a space and then the URL or path; two characters drop the "0 ".
    std::string url = result.substr(2);
    // The last part of the URL is the object's key, and the cached copy bears the same name.
    std::string key = url.substr(url.rfind('/') + 1);
    EXPECT_EQ(objects_.Get(key), image);
    EXPECT_EQ(upload.progress.back(), 100);
    const std::string cached =
        (home_ / "Caches").string() + "/alice/Cache/private/bob/image/" + key;
    EXPECT_EQ(ReadFile(cached), image);

    // The uploaded file is there already: no request.
    size_t gets = objects_.requests().size();
    Files again;
    msgcore_download_file("bob", 1, 1, url.c_str(), &again);
    // A download answers with the local path, whereas the upload answered with the URL.
    EXPECT_EQ(again.Result(), "0 " + cached);
    EXPECT_EQ(objects_.requests().size(), gets);

    // Someone else's image is fetched and cached.
    const std::string other(7000, '\x11');
    // The key holds an encoded slash. The cached name turns it into an underscore,
    // theirs%2Fphoto.jpg becoming theirs_photo.jpg, so the file lies directly in the image folder.
    objects_.Put("theirs%2Fphoto.jpg", other);
    Files download;
    msgcore_download_file("bob", 1, 1, objects_.UrlOf("theirs%2Fphoto.jpg").c_str(), &download);
    const std::string fetched =
        (home_ / "Caches").string() + "/alice/Cache/private/bob/image/theirs_photo.jpg";
    EXPECT_EQ(download.Result(), "0 " + fetched);
    EXPECT_EQ(ReadFile(fetched), other);

    // A missing one leaves nothing behind.
    Files missing;
    msgcore_download_file("bob", 1, 1, objects_.UrlOf("gone.jpg").c_str(), &missing);
    EXPECT_THAT(missing.Result(), StartsWith("404 "));
    EXPECT_FALSE(std::filesystem::exists((home_ / "Caches").string() +
                                         "/alice/Cache/private/bob/image/gone.jpg"));
}

TEST_F(RequestsTest, TwoDownloadsOfOneFileAtOnceFetchAndWriteItOnce) {
    Connect();
    const std::string image(9000, '\x42');
    objects_.Put("shared.jpg", image);
    const std::string folder = (home_ / "Caches").string() + "/alice/Cache/private/bob/image/";
    auto gets = [&] {
        size_t n = 0;
        for (const auto& r : objects_.requests()) n += r.method == "GET";
        return n;
    };
    struct Case {
        const char* key;
        std::string outcome;  // both downloads hear it
    } cases[] = {{"shared.jpg", "0 " + folder + "shared.jpg"}, {"gone.jpg", "404 "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Requests pile up over both cases, so each one counts from where it starts.
        const size_t before = gets();
        // Holding the replies keeps the first download in flight while the second is asked for.
        // Otherwise the first could finish early, and the second would find the cached file and
        // prove nothing about sharing.
        objects_.SetHoldDownloads(true);
        Files first, second;
        msgcore_download_file("bob", 1, 1, objects_.UrlOf(c.key).c_str(), &first);
        ASSERT_TRUE(pf::test::pumpUntil([&] { return gets() == before + 1; }));
        msgcore_download_file("bob", 1, 1, objects_.UrlOf(c.key).c_str(), &second);
        // Ends either when the second download waits on the first or when it sends a GET of its
        // own. The latter thus fails promptly at the count below instead of running out the wait.
        ASSERT_TRUE(
            pf::test::pumpUntil([&] { return WaitingDownloads() == 1 || gets() == before + 2; }));
        // Released before the results are read, since neither download can finish while the
        // replies are held.
        objects_.SetHoldDownloads(false);
        EXPECT_THAT(first.Result(), StartsWith(c.outcome));
        EXPECT_THAT(second.Result(), StartsWith(c.outcome));
        EXPECT_EQ(gets(), before + 1) << "fetched once";
    }
    EXPECT_EQ(ReadFile(folder + "shared.jpg"), image) << "written once";
    EXPECT_FALSE(std::filesystem::exists(folder + "gone.jpg"));
}

TEST_F(RequestsTest, FailedUploadStepsReportTheLocalPathAndCacheNothing) {
    Connect();
    // "#!AMR" and a newline form the header of an AMR voice file, and the generated name starts
    // with audio_amr to match. Media type 2 is cached under "video".
    const std::string voice = "#!AMR\n" + std::string(500, '\x3c');
    const std::string folder = (home_ / "Caches").string() + "/alice/Cache/group/g1/video/";

    files_.RefuseTopic("fsUrl", 20001);
    Files urlRefused;
    msgcore_upload_file("g1", 3, 2, voice.data(), static_cast<int32_t>(voice.size()), &urlRefused);
    std::string result = urlRefused.Result();
    ASSERT_THAT(result, StartsWith("20001 " + folder + "audio_amr__QV-"));
    // Six characters drop "20001 ", which leaves the path the file would have had.
    EXPECT_FALSE(std::filesystem::exists(result.substr(6)));
    // Status 0 lifts the refusal, so that the next upload gets past this request and fails on the
    // store's reply instead.
    files_.RefuseTopic("fsUrl", 0);

    objects_.SetUploadReply("HTTP/1.1 403 Forbidden");
    Files uploadRefused;
    msgcore_upload_file("g1", 3, 2, voice.data(), static_cast<int32_t>(voice.size()),
                        &uploadRefused);
    EXPECT_THAT(uploadRefused.Result(), StartsWith("403 " + folder));

    // The store would still reply 403. Hearing 20002 instead shows that the token is asked for
    // before anything is uploaded, and that its refusal ends the upload there.
    files_.RefuseTopic("fsTkn", 20002);
    Files tokenRefused;
    msgcore_upload_file("g1", 3, 2, voice.data(), static_cast<int32_t>(voice.size()),
                        &tokenRefused);
    EXPECT_THAT(tokenRefused.Result(), StartsWith("20002 " + folder));
    // Covers all three failures at once. The folder itself has to exist, because is_empty throws
    // for a path that does not.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}
