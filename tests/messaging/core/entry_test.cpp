// The entry functions without a server: set-up, argument checks, refusals
// (each answered exactly once) and the store operations.
#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "messaging/core/entry.h"
#include "messaging/core/qvnet_client.h"
#include "messaging/core/store/message_store.h"
#include "tests/messaging/core/answers.h"
#include "tests/messaging/core/client_fixture.h"
#include "tests/support/test_support.h"

using client_test::Answers;
using client_test::Files;

// With no client made, an entry function must still call its listener once, with 33001 in the
// shape that listener takes: a bare ack, an error, or a biz answer that also carries a status of
// 0. A caller waiting for its callback would otherwise hang.
TEST(EntryWithoutClientTest, EveryRequestIsAnsweredOnceWithNoClient) {
    // Everything below depends on this. A client left behind by another test in the same process
    // would change every answer, so the run stops here if one exists.
    ASSERT_EQ(QVnetClient::Instance(), nullptr);
    Answers a;
    Files files;
    TargetEntry group = MakeTargetEntry("g1", "G");

    msgcore_connect("token", &a);
    msgcore_set_quiet_hours("22:00:00", 60, &a);
    msgcore_remove_quiet_hours(&a);
    msgcore_get_quiet_hours(&a);
    msgcore_get_user_info("u2", &a);
    msgcore_get_conversation_notification_status("u2", 1, &a);
    msgcore_set_conversation_notification_status("u2", 1, 1, &a);
    msgcore_create_discussion("d", nullptr, 0, &a);
    msgcore_get_discussion_info("d1", 2, &a);
    msgcore_quit_discussion("d1", &a);
    msgcore_get_blacklist(&a);
    msgcore_join_group(group, &a);
    msgcore_search_public_service("k", 0, 0, &a);
    msgcore_get_user_data(&a);
    msgcore_send_message("u2", 1, 3, "QV:TxtMsg", "{}", nullptr, nullptr, 0, &a);
    // The answers are compared in call order, fifteen for fifteen calls, so a missing, doubled or
    // late answer shifts the list and fails. Take also empties the recorder: the next Take sees
    // only the two subscriptions.
    EXPECT_EQ(a.Take(),
              (std::vector<std::string>{"connect 33001 (null)", "ack 33001", "ack 33001",
                                        "error 33001", "error 33001", "biz 33001 0", "biz 33001 0",
                                        "error 33001", "error 33001", "ack 33001", "error 33001",
                                        "ack 33001", "error 33001", "error 33001", "ack 33001"}));

    // The type test of a subscription comes before the client test.
    msgcore_subscribe_public_service("mc1", 1, 1, &a);
    // Type 7 passes the type test and so gets as far as the missing client, 33001, while type 1
    // above stops at 33003.
    msgcore_subscribe_public_service("mc1", 7, 1, &a);
    EXPECT_EQ(a.Take(), (std::vector<std::string>{"ack 33003", "ack 33001"}));

    // A file result is the code, a space and a text. The text is empty for 33001, hence the
    // trailing space in the expected string.
    msgcore_upload_file("u2", 1, 1, "x", 1, &files);
    EXPECT_EQ(files.results, std::vector<std::string>{"33001 "});

    // Those that answer by their result.
    EXPECT_EQ(msgcore_register_message_type("QV:TxtMsg", 3), 0);
    EXPECT_EQ(msgcore_get_remote_history_messages("u2", 1, 0, 10, nullptr), 0);
    // The refusal value differs by function: this count gives -1, but the count by types gives 0,
    // which a caller can't tell from having no unread messages.
    EXPECT_EQ(msgcore_store_get_total_unread_count(), -1);
    int32_t types[] = {1, 2};
    EXPECT_EQ(msgcore_store_get_unread_count_by_types(types, 2), 0);
    EXPECT_EQ(msgcore_store_get_unread_count("u2", 1), -1);
    EXPECT_EQ(msgcore_store_save_outgoing_message("u2", 1, "QV:TxtMsg", "me", "{}", "", ""), -1);
    EXPECT_EQ(msgcore_store_save_outgoing_media_message("u2", 1, "QV:ImgMsg", "me", "{}", "", ""),
              -1);
    EXPECT_EQ(msgcore_store_insert_message("u2", 1, "QV:TxtMsg", "{}", 10), -1);
    // Nothing to do, nothing to crash.
    msgcore_disconnect(2);
    msgcore_set_device_token("t");
    // A null list is paired with a count of 0 here, and the listener may be null too.
    msgcore_notify_environment_change(102, nullptr, 0, nullptr);
}

TEST(EntryInitTest, InitNeedsExistingFoldersAndThenAlwaysGivesTheSameClient) {
    // In this style the child process runs the test binary anew up to the death statement instead
    // of going on from a bare fork, which matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto home = pf::test::testHome();
    // The child's expectations would not reach the parent, so each check is folded into ok and
    // reported as the exit code. The order counts: init must first fail while the folders are
    // missing, without creating them, then fail on a null app key with the folders there, and only
    // then succeed. After that, different arguments and bad paths still return the first client,
    // whose key stays "k". The parent never gets a client, which keeps Instance() null for the
    // tests that need it so.
    EXPECT_EXIT(
        {
            // The one client lives as long as its process, so it is made in
            // a process of its own.
            bool ok = msgcore_init("k", "b", "d", (home / "Caches").c_str(),
                                   (home / "Documents").c_str()) == nullptr;
            ok = ok && !std::filesystem::exists(home / "Documents");
            std::filesystem::create_directories(home / "Caches");
            std::filesystem::create_directories(home / "Documents");
            ok = ok && msgcore_init(nullptr, "b", "d", (home / "Caches").c_str(),
                                    (home / "Documents").c_str()) == nullptr;
            QVnetClient* first = msgcore_init("k", "b", "d", (home / "Caches").c_str(),
                                              (home / "Documents").c_str());
            ok = ok && first != nullptr && first == QVnetClient::Instance();
            ok = ok && msgcore_init("other", "x", "y", "/nowhere", "/nowhere") == first;
            ok = ok && first->appKey() == "k";
            ok = ok && msgcore_register_message_type("QV:TxtMsg", 3) == 1;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Gives each test its own client and store, set up but neither connected nor with a user's store
// open. Tests that need those states call SetConnected and OpenUserStore themselves.
class EntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitInTestHome(client_, "appkey", "device");
        // The loop is stopped straight after set-up, so the tests change the client's state by
        // direct calls.
        client_.StopLoop();
    }
    // This is a second stop after the one in SetUp, so StopLoop has to accept a client that is
    // already stopped.
    void TearDown() override { client_.StopLoop(); }

    Answers a_;
    // Declared before the client, which holds a pointer to it: members are destroyed in reverse
    // order, so the store outlives the client.
    CMessageStore store_;
    QVnetClient client_{&store_};
};

// The client is not connected here, and a well-formed request would answer 30001. Getting 33003
// therefore shows that the arguments are tested before any request is made.
TEST_F(EntryTest, ParameterChecksAnswer33003AtOnce) {
    Files files;
    msgcore_get_user_info(nullptr, &a_);
    msgcore_get_conversation_notification_status("", 1, &a_);
    msgcore_get_conversation_notification_status(nullptr, 3, &a_);
    msgcore_set_quiet_hours(nullptr, 60, &a_);
    // 0 and 1440 are the values just outside the accepted span of 1 to 1439; the next test takes
    // both ends from the inside.
    msgcore_set_quiet_hours("22:00:00", 0, &a_);
    msgcore_set_quiet_hours("22:00:00", 1440, &a_);
    msgcore_subscribe_public_service("mc1", 2, 1, &a_);
    msgcore_add_to_blacklist(nullptr, &a_);
    msgcore_send_message("u2", 1, 3, nullptr, "{}", nullptr, nullptr, 0, &a_);
    EXPECT_EQ(a_.Take(), (std::vector<std::string>{"error 33003", "biz 33003 0", "biz 33003 0",
                                                   "ack 33003", "ack 33003", "ack 33003",
                                                   "ack 33003", "ack 33003", "ack 33003"}));

    // Each call has a single bad argument: null data with a length, data with length 0, no target,
    // an empty address, and no target again. Each is refused with the same code and text.
    msgcore_upload_file("u2", 1, 1, nullptr, 4, &files);
    msgcore_upload_file("u2", 1, 1, "data", 0, &files);
    msgcore_upload_file(nullptr, 1, 1, "data", 4, &files);
    msgcore_download_file("u2", 1, 1, "", &files);
    msgcore_download_file(nullptr, 1, 1, "http://h/x.jpg", &files);
    EXPECT_EQ(files.results, std::vector<std::string>(5, "33003 Parameter error!"));

    // A chat room never blocks pushes: answered at once, nothing asked.
    msgcore_get_conversation_notification_status("r1", 4, &a_);
    // The first number is the code, 0 for success, and the second the status. With no connection,
    // a request would have given 30001 instead.
    EXPECT_EQ(a_.Take(), std::vector<std::string>{"biz 0 0"});
}

TEST_F(EntryTest, QuietHourSpansFrom1To1439GoToTheServer) {
    // Without a connection the request itself fails with 30001: it was made.
    msgcore_set_quiet_hours("22:00:00", 1, &a_);
    msgcore_set_quiet_hours("22:00:00", 1439, &a_);
    EXPECT_EQ(a_.Take(), (std::vector<std::string>{"ack 30001", "ack 30001"}));
}

TEST_F(EntryTest, StoreOperationsNeedAnOpenStore) {
    // A client exists now but no user's store is open, and the results are the same as with no
    // client at all: -1 for the total, 0 for the others.
    EXPECT_EQ(msgcore_store_get_total_unread_count(), -1);
    int32_t types[] = {1};
    EXPECT_EQ(msgcore_store_get_unread_count_by_types(types, 1), 0);
    EXPECT_EQ(msgcore_store_clear_messages("u2", 1), 0);

    ASSERT_TRUE(client_.OpenUserStore("me"));
    EXPECT_EQ(msgcore_store_get_total_unread_count(), 0);
    // Saved while disconnected: failed at once; while connected: sending.
    // Saved for a sender who is not the user of the open store: nowhere.
    int64_t offline = msgcore_store_save_outgoing_message("u2", 1, "QV:TxtMsg", "me",
                                                          "{\"content\":\"a\"}", "", "");
    // The connection state at the moment of saving decides the first status of the row, so this
    // has to come between the two saves.
    client_.SetConnected(true);
    // A null sender stands for the user of the open store; the loop below reads the row back with
    // "me" as its sender.
    int64_t online = msgcore_store_save_outgoing_message("u2", 1, "QV:TxtMsg", nullptr,
                                                         "{\"content\":\"b\"}", "p", "d");
    EXPECT_EQ(msgcore_store_save_outgoing_message("u2", 1, "QV:TxtMsg", "someone",
                                                  "{\"content\":\"c\"}", "", ""),
              -1);
    EXPECT_EQ(msgcore_store_save_outgoing_media_message("u2", 1, "QV:ImgMsg", "someone",
                                                        "{\"content\":\"d\"}", "", ""),
              -1);
    ASSERT_GT(offline, 0);
    ASSERT_GT(online, 0);
    std::vector<CMessageInfo> rows;
    // Starts at a value no count can have, so the check for 2 proves that the call wrote it.
    int32_t found = -1;
    ASSERT_EQ(msgcore_store_get_history_messages("u2", 1, -1, 10, rows, found), 1);
    ASSERT_EQ(found, 2);
    for (const auto& row : rows) {
        EXPECT_EQ(row.senderUserId.View(), "me") << "the current user sends";
        EXPECT_EQ(row.messageDirection, 0);
        // The row saved while connected has 10, the one saved before that has 20.
        EXPECT_EQ(row.sentStatus, row.messageId == online ? 10 : 20);
    }
    EXPECT_EQ(msgcore_store_save_outgoing_message(nullptr, 1, "QV:TxtMsg", "", "{}", "", ""), -1);

    EXPECT_EQ(msgcore_store_set_message_extra(online, "x"), 1);
    // Ids of 0 and below name no row, so these updates report 0.
    EXPECT_EQ(msgcore_store_set_message_extra(0, "x"), 0);
    EXPECT_EQ(msgcore_store_set_sent_status(-1, 30), 0);
    // The row exists, but null content is refused.
    EXPECT_EQ(msgcore_store_set_message_content(online, nullptr), 0);
    int64_t ids[] = {offline};
    // A count of 0 deletes nothing even though the array holds a real id. Only the next call
    // removes the row, leaving one of the two.
    EXPECT_EQ(msgcore_store_delete_messages(ids, 0), 0);
    EXPECT_EQ(msgcore_store_delete_messages(ids, 1), 1);
    EXPECT_EQ(msgcore_store_get_history_messages("u2", 1, -1, 10, rows, found), 1);
    EXPECT_EQ(found, 1);

    // Nothing stored for the conversation: the caller's value stays.
    uint32_t status = 12345;
    EXPECT_EQ(msgcore_store_get_conversation_notification_status("nobody", 1, status), 0);
    EXPECT_EQ(status, 12345u);
    CAccountInfo account;
    EXPECT_EQ(msgcore_store_get_public_service("mc1", 9, account), 0);
    // Type 7 gives 1 although no account has been stored, as the empty list below confirms. The
    // result tells that the query was accepted, not that an account was found.
    EXPECT_EQ(msgcore_store_get_public_service("mc1", 7, account), 1);
    std::vector<CAccountInfo> accounts;
    EXPECT_EQ(msgcore_store_get_public_service_list(accounts, found), 1);
    EXPECT_EQ(found, 0);

    EXPECT_EQ(msgcore_store_save_draft("u2", 1, "draft"), 1);
    CDataBuffer draft;
    EXPECT_EQ(msgcore_store_get_draft("u2", 1, draft), 1);
    EXPECT_EQ(draft.View(), "draft");
    std::vector<CConversationInfo> conversations;
    EXPECT_EQ(msgcore_store_get_conversation_list(types, 1, conversations, found), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(msgcore_store_get_conversation_list(types, 0, conversations, found), 0);
    EXPECT_EQ(msgcore_store_clear_conversations(types, 1), 1);
    // Unlike the public service list, which returns 1 with a count of 0, an empty conversation
    // list returns 0.
    EXPECT_EQ(msgcore_store_get_conversation_list(types, 1, conversations, found), 0);
    client_.SetConnected(false);
}

// A send or an upload given a sender other than the user signed in goes
// nowhere and touches no row of the user signed in: its row, in its own
// user's store, waits for that user.
TEST_F(EntryTest, ASendOrUploadOfAnotherSenderIsRefusedAndWritesNothing) {
    ASSERT_TRUE(client_.OpenUserStore("me"));
    client_.SetConnected(true);
    const int64_t mine = msgcore_store_save_outgoing_media_message(
        "u2", 1, "QV:ImgMsg", "me", "{\"imageUri\":\"/mine/Image_1\"}", "", "");
    ASSERT_GT(mine, 0);
    // Flushes the save above, so that HasPending further down can only be true if one of the
    // refused calls wrote something.
    ASSERT_TRUE(store_.CommitPending());
    // The id of the user's own row is passed on purpose: the differing sender must stop the call
    // before that row is touched. The answer is 30001 even though the client is connected.
    msgcore_send_message("u2", 1, 3, "QV:ImgMsg", "{\"imageUri\":\"http://h/a.jpg\"}", nullptr,
                         nullptr, mine, &a_, "someone");
    EXPECT_EQ(a_.Take(), std::vector<std::string>{"ack 30001"});
    Files files;
    msgcore_upload_file("u2", 1, 1, "data", 4, &files, "someone");
    EXPECT_EQ(files.results, std::vector<std::string>{"30001 "});
    EXPECT_FALSE(store_.HasPending());
    const auto left = store_.SendingMessages();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].messageId, mine);
    EXPECT_EQ(left[0].sendMark, CMessageStore::kUploadFirst);
    EXPECT_EQ(left[0].content, "{\"imageUri\":\"/mine/Image_1\"}")
        << "no body kept for another's send";
    client_.SetConnected(false);
}

// An inserted message keeps the status given and is no send's: no start
// sends it, and no lost connection fails it. An image waits for its upload,
// which answers for it (a lost connection does not fail it either).
TEST_F(EntryTest, InsertedMessagesKeepTheirStatusAndImagesWaitForTheirUpload) {
    ASSERT_TRUE(client_.OpenUserStore("me"));
    client_.SetConnected(true);
    // An empty sender works like a null one and means the user of the open store.
    const int64_t text =
        msgcore_store_save_outgoing_message("u3", 1, "QV:TxtMsg", "", "{}", "", "");
    // Has status 10, the same as a message being sent, yet must not appear among the sending
    // messages. Status alone does not make a row a send.
    const int64_t inserted = msgcore_store_insert_message("u3", 1, "QV:TxtMsg", "{}", 10);
    const int64_t image =
        msgcore_store_save_outgoing_media_message("u3", 1, "QV:ImgMsg", "", "{}", "", "");
    const auto left = store_.SendingMessages();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].messageId, text);
    EXPECT_EQ(left[0].sendMark, CMessageStore::kSendAsKept);
    EXPECT_EQ(left[1].messageId, image);
    EXPECT_EQ(left[1].sendMark, CMessageStore::kUploadFirst);
    // Dropping the connection turns the text from 10 to 20, while the inserted message and the
    // image stay at 10.
    client_.SetConnected(false);
    // Two alike, both kept: a message made here is no delivery to tell apart.
    const int64_t note = msgcore_store_insert_message("u3", 1, "QV:TxtMsg", "{}", 30);
    const int64_t again = msgcore_store_insert_message("u3", 1, "QV:TxtMsg", "{}", 30);
    EXPECT_EQ(msgcore_store_insert_message(nullptr, 1, "QV:TxtMsg", "{}", 10), -1);
    std::vector<CMessageInfo> rows;
    int32_t found = 0;
    ASSERT_EQ(msgcore_store_get_history_messages("u3", 1, -1, 10, rows, found), 1);
    std::vector<std::string> statuses;
    for (const auto& row : rows) {
        statuses.push_back(std::to_string(row.messageId) + " " + std::to_string(row.sentStatus));
    }
    // Each entry is the id and the status, so two alike messages still count as two rows.
    std::vector<std::string> expected{
        std::to_string(text) + " 20", std::to_string(inserted) + " 10",
        std::to_string(image) + " 10", std::to_string(note) + " 30", std::to_string(again) + " 30"};
    // Both lists are sorted as text, so the order in which the history returns its rows plays no
    // part.
    std::sort(statuses.begin(), statuses.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(statuses, expected);
}
