/*
 * Checks how messages, conversations, users, groups and discussions are built from native records,
 * from JSON and from archives. The content of a message is found in two steps: the object name
 * picks a class from the shared mapper, then the body fills an object of that class. The fixture
 * therefore registers the content types before its tests run. Two helpers supply complete records,
 * and tests change or clear single fields to reach the edge cases. Archive tests write an object,
 * read it back and compare the properties.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/content/qv_message_mapper.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "messaging/lib/qv_conversation.h"
#include "messaging/lib/qv_group.h"
#include "messaging/lib/qv_message.h"
#include "messaging/lib/qv_user_data.h"
#include "messaging/lib/qv_user_info.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/keyed_archive.h"

namespace {

// The library's types as its start-up registers them.
class ModelsTest : public ::testing::Test {
  protected:
    // Runs once, before the first test of the suite. Without it "QV:TxtMsg" and "QV:DizNtf" would
    // not lead to a class, and the tests that cast the content would find null.
    static void SetUpTestSuite() {
        auto& mapper = QVMessageMapper::sharedMapper();
        for (const QVMessageContentClass* cls :
             {&QVTextMessage::contentClass(), &QVImageMessage::contentClass(),
              &QVDiscussionNotificationMessage::contentClass()}) {
            mapper.registerMessageType(*cls, cls->getObjectName());
        }
    }
};

// A complete text message whose direction is the one thing a caller chooses. The extra field is
// left unassigned, and the tests on extra depend on that.
CMessageInfo record(uint8_t direction = 0) {
    CMessageInfo r;
    r.targetId.Assign("u2");
    r.senderUserId.Assign("u1");
    r.objectName.Assign("QV:TxtMsg");
    r.content.Assign(R"({"content":"hi"})");
    r.pushContent.Assign("push");
    r.conversationType = 1;
    r.messageId = 42;
    r.messageDirection = direction;
    r.receivedStatus = 1;
    r.sentStatus = 30;
    r.sentTime = 1700000000123;
    r.receivedTime = 1700000000456;
    return r;
}

TEST_F(ModelsTest, RecordDirectionBecomesSendOrReceive) {
    // The record counts from 0 and the message from 1: 0 becomes 1 (send), and a nonzero value
    // becomes 2 (receive). The 7 shows that the test is for nonzero, not for exactly 1.
    for (uint8_t direction : {0, 1, 7}) {
        auto message =
            QVMessage::messageWithRecord(record(direction), QVMessage::RecordUse::Receive);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->messageDirection, direction == 0 ? 1u : 2u);
    }
}

TEST_F(ModelsTest, RecordFieldsCarryOver) {
    auto message = QVMessage::messageWithRecord(record(), QVMessage::RecordUse::LocalHistory);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->targetId, "u2");
    EXPECT_EQ(message->senderUserId, "u1");
    EXPECT_EQ(message->conversationType, 1u);
    EXPECT_EQ(message->messageId, 42);
    EXPECT_EQ(message->receivedStatus, 1u);
    EXPECT_EQ(message->sentStatus, 30u);
    EXPECT_EQ(message->sentTime, 1700000000123);
    EXPECT_EQ(message->receivedTime, 1700000000456);
    EXPECT_EQ(message->objectName, "QV:TxtMsg");
    // The record has no extra, and the local history reader reports that as absent. The Receive
    // reader gives an empty string for the same record.
    EXPECT_EQ(message->extra, std::nullopt);
    // The cast succeeds only if the object name led to the text class; the next check shows that
    // the body was decoded into it.
    auto text = std::dynamic_pointer_cast<QVTextMessage>(message->content);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->content, "hi");
}

TEST_F(ModelsTest, TheThreeReadersDifferInExtraAndEmptyBodies) {
    CMessageInfo withExtra = record();
    withExtra.extra.Assign("note");
    EXPECT_EQ(QVMessage::messageWithRecord(withExtra, QVMessage::RecordUse::Receive)->extra,
              "note");
    EXPECT_EQ(QVMessage::messageWithRecord(withExtra, QVMessage::RecordUse::LocalHistory)->extra,
              "note");
    // Remote history drops the extra even when the record carries one.
    EXPECT_EQ(QVMessage::messageWithRecord(withExtra, QVMessage::RecordUse::RemoteHistory)->extra,
              std::nullopt);
    EXPECT_EQ(QVMessage::messageWithRecord(record(), QVMessage::RecordUse::Receive)->extra, "");

    CMessageInfo noBody = record();
    noBody.content.Clear();
    // Without a body both history readers return no message at all, so their callers have to
    // handle null. Receive still builds a message.
    EXPECT_EQ(QVMessage::messageWithRecord(noBody, QVMessage::RecordUse::LocalHistory), nullptr);
    EXPECT_EQ(QVMessage::messageWithRecord(noBody, QVMessage::RecordUse::RemoteHistory), nullptr);
    EXPECT_NE(QVMessage::messageWithRecord(noBody, QVMessage::RecordUse::Receive), nullptr);

    // Received without an object name: a plain content keeps the body.
    CMessageInfo unnamed = record();
    unnamed.objectName.Clear();
    auto received = QVMessage::messageWithRecord(unnamed, QVMessage::RecordUse::Receive);
    ASSERT_TRUE(received && received->content);
    EXPECT_EQ(received->content->getClass().name(), "QVMessageContent");
    EXPECT_EQ(received->content->rawJSONData, pf::toBytes(R"({"content":"hi"})"));
    // The same unnamed record read as local history gives a message without content, so content
    // may be null even when the message is not.
    EXPECT_EQ(QVMessage::messageWithRecord(unnamed, QVMessage::RecordUse::LocalHistory)->content,
              nullptr);

    // A name nobody registered gives no content but keeps the name.
    CMessageInfo foreign = record();
    foreign.objectName.Assign("App:Custom");
    auto custom = QVMessage::messageWithRecord(foreign, QVMessage::RecordUse::Receive);
    EXPECT_EQ(custom->content, nullptr);
    EXPECT_EQ(custom->objectName, "App:Custom");
}

// A content class that the mapper is not told about. It reports its own class, but no object name
// can be found for it.
class NeverRegistered : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass() {
        return QVMessageContentClass::of<NeverRegistered>("NeverRegistered");
    }
    const QVMessageContentClass& getClass() const override { return contentClass(); }
};

TEST_F(ModelsTest, NewMessagesTakeTheirObjectNameAndTheTime) {
    // Taken before the message is made, so that sentTime can be held between two clock readings.
    // The clock gives seconds as a double and the message keeps whole milliseconds: 12.3456 s
    // becomes 12345. Both bounds are cut the same way, so rounding cannot fail the test.
    double before = pf::nowSecondsSince1970();
    auto message = QVMessage::initWithType(3, "g1", 1, 0, QVTextMessage::messageWithContent("x"));
    EXPECT_EQ(message->objectName, "QV:TxtMsg");
    EXPECT_GE(message->sentTime, static_cast<int64_t>(before * 1000));
    EXPECT_LE(message->sentTime, static_cast<int64_t>(pf::nowSecondsSince1970() * 1000));
    EXPECT_EQ(message->receivedTime, 0);
    EXPECT_EQ(message->senderUserId, std::nullopt);

    auto unknown = QVMessage::initWithType(1, "u2", 1, 0, std::make_shared<NeverRegistered>());
    // An unknown class leaves the object name unset, but the message is still made and gets its
    // time.
    EXPECT_EQ(unknown->objectName, std::nullopt);
    EXPECT_GT(unknown->sentTime, 0);
}

TEST_F(ModelsTest, MessageFromStoreColumns) {
    // The content column is a string that itself holds JSON, so it is parsed a second time to fill
    // the text message. Here the direction is a boolean: false becomes 1 and true becomes 2.
    auto message = QVMessage::messageWithJSON(nlohmann::json::parse(R"({
        "conversation_category":3,"target_id":"g1","id":7,"message_direction":false,
        "sender_user_id":"u1","read_status":1,"send_status":30,"receive_time":5,
        "send_time":6,"object_name":"QV:TxtMsg","extra":"e","content":"{\"content\":\"hi\"}"})"));
    EXPECT_EQ(message->conversationType, 3u);
    EXPECT_EQ(message->messageId, 7);
    EXPECT_EQ(message->messageDirection, 1u);
    EXPECT_EQ(message->receivedTime, 5);
    EXPECT_EQ(message->sentTime, 6);
    EXPECT_EQ(message->extra, "e");
    auto text = std::dynamic_pointer_cast<QVTextMessage>(message->content);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->content, "hi");

    // A row with a single column is enough. Columns that are missing leave the property unset and
    // the content null.
    auto received =
        QVMessage::messageWithJSON(nlohmann::json::parse(R"({"message_direction":true})"));
    EXPECT_EQ(received->messageDirection, 2u);
    EXPECT_EQ(received->targetId, std::nullopt);
    EXPECT_EQ(received->content, nullptr);
}

TEST_F(ModelsTest, CopiesShareTheContent) {
    auto source = QVMessage::initWithType(1, "u2", 1, 9, QVTextMessage::messageWithContent("a"));
    // The copy is a new message but points to the same content object.
    auto copy = source->copyWithZone();
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->messageId, 9);
    // Written through the copy and seen through the source. Code that needs a separate content has
    // to copy it itself.
    std::static_pointer_cast<QVTextMessage>(copy->content)->content = "changed";
    EXPECT_EQ(std::static_pointer_cast<QVTextMessage>(source->content)->content, "changed");
    // Plain properties belong to each message, so changing the id of the copy leaves the source at
    // 9.
    copy->messageId = 10;
    EXPECT_EQ(source->messageId, 9);
}

TEST_F(ModelsTest, MessageArchiveKeepsEveryProperty) {
    auto message = QVMessage::messageWithRecord(record(1), QVMessage::RecordUse::Receive);
    // 2^31 + 5 = 2147483653 does not fit in a signed 32-bit integer, so an archive that narrowed
    // the id would fail here.
    message->messageId = (int64_t{1} << 31) + 5;
    message->extra = "x";
    auto back = pf::unarchiveObject<QVMessage>(pf::archivedData(*message));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->messageId, (int64_t{1} << 31) + 5);
    // Direction 1 in the record became 2 when the message was built. The archive keeps that 2 and
    // does not translate it again.
    EXPECT_EQ(back->messageDirection, 2u);
    EXPECT_EQ(back->conversationType, 1u);
    EXPECT_EQ(back->targetId, "u2");
    EXPECT_EQ(back->senderUserId, "u1");
    EXPECT_EQ(back->receivedStatus, 1u);
    EXPECT_EQ(back->sentStatus, 30u);
    EXPECT_EQ(back->sentTime, 1700000000123);
    EXPECT_EQ(back->receivedTime, 1700000000456);
    EXPECT_EQ(back->objectName, "QV:TxtMsg");
    EXPECT_EQ(back->extra, "x");
    auto text = std::dynamic_pointer_cast<QVTextMessage>(back->content);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->content, "hi");

    // A content that does not archive is left out, not fatal.
    message->content = std::make_shared<QVRichContentMessage>();
    // The content comes back null while the target id survives, so a reader of archives must
    // expect messages without content.
    back = pf::unarchiveObject<QVMessage>(pf::archivedData(*message));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->content, nullptr);
    EXPECT_EQ(back->targetId, "u2");
}

// A pinned discussion whose latest message is a notice. It starts from the text record and
// replaces both name and body, because the name decides how the body is decoded.
CConversationInfo conversationRecord() {
    CConversationInfo r;
    r.targetId.Assign("d1");
    r.conversationTitle.Assign("Ward");
    r.draft.Assign("half a sentence");
    r.conversationType = 2;
    // Any nonzero value would do; 5 shows that the flag is not compared with 1.
    r.isTop = 5;
    r.unreadMessageCount = 3;
    r.latestMessage = record(1);
    r.latestMessage.objectName.Assign("QV:DizNtf");
    r.latestMessage.content.Assign(R"({"type":3,"operator":"u1","extension":"Ward"})");
    return r;
}

TEST_F(ModelsTest, ConversationFromRecord) {
    auto c = QVConversation::conversationWithRecord(conversationRecord());
    EXPECT_EQ(c->targetId, "d1");
    EXPECT_EQ(c->conversationTitle, "Ward");
    EXPECT_EQ(c->draft, "half a sentence");
    EXPECT_EQ(c->conversationType, 2u);
    EXPECT_TRUE(c->isTop);
    EXPECT_EQ(c->unreadMessageCount, 3);
    // From here on the values come from the nested latest message, not from the conversation's own
    // fields: sender, id 42, time and object name.
    EXPECT_EQ(c->senderUserId, "u1");
    EXPECT_EQ(c->lastestMessageId, 42);
    EXPECT_EQ(c->sentTime, 1700000000123);
    EXPECT_EQ(c->objectName, "QV:DizNtf");
    EXPECT_EQ(c->senderUserName, std::nullopt);
    ASSERT_TRUE(c->jsonDict);
    // Holds the parsed body of the latest message, next to the decoded object in lastestMessage.
    EXPECT_EQ((*c->jsonDict)["extension"], "Ward");
    auto notice = std::dynamic_pointer_cast<QVDiscussionNotificationMessage>(c->lastestMessage);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->type, 3);

    // An empty body does not stop the conversation from being built, unlike a message read from
    // history. Just the last message and its dictionary are missing.
    CConversationInfo empty = conversationRecord();
    empty.latestMessage.content.Clear();
    auto bare = QVConversation::conversationWithRecord(empty);
    EXPECT_EQ(bare->lastestMessage, nullptr);
    EXPECT_EQ(bare->jsonDict, std::nullopt);
}

TEST_F(ModelsTest, ConversationFromProperties) {
    auto props = nlohmann::json::parse(R"({"conversation_category":1,"target_id":"u2",
        "conversation_title":"Ann","unread_count":4,"is_top":1,"read_status":1,"send_status":30,
        "receive_time":10,"send_time":11,"draft_message":"d","object_name":"QV:TxtMsg",
        "sender_user_id":"u2","last_message_id":99,"content":"{\"content\":\"yo\"}"})");
    auto c = QVConversation::conversationWithProperties(props);
    // Built from properties, the dictionary is the whole input object. Built from a record, it
    // holds the members of the latest message's body.
    EXPECT_EQ(c->jsonDict, props);
    EXPECT_EQ(c->unreadMessageCount, 4);
    // The column holds the number 1, not a JSON boolean, and is still read as true.
    EXPECT_TRUE(c->isTop);
    EXPECT_EQ(c->lastestMessageId, 99);
    EXPECT_EQ(c->draft, "d");
    auto text = std::dynamic_pointer_cast<QVTextMessage>(c->lastestMessage);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->content, "yo");

    // The content column is still there, but without an object name no class can be chosen for it,
    // so there is no last message.
    props.erase("object_name");
    EXPECT_EQ(QVConversation::conversationWithProperties(props)->lastestMessage, nullptr);
}

TEST_F(ModelsTest, ConversationDescriptionLeavesOutOnlyAbsentValues) {
    QVConversation c;
    c.targetId = "u2";
    c.unreadMessageCount = 2;
    c.lastestMessageId = 8;
    c.senderUserId = "u1";
    // The text is compared exactly, so the order of members counts. Numbers are written even when
    // they are 0, as both times are here, while unset strings are left out.
    EXPECT_EQ(c.description(),
              R"({"targetId":"u2","unreadMessageCount":2,"receivedTime":0,"sentTime":0,)"
              R"("lastestMessageId":8,"senderUserId":"u1"})");
    // Set last but written first: the place of a member does not depend on when it was assigned.
    c.conversationTitle = "Ann";
    c.objectName = "QV:TxtMsg";
    EXPECT_EQ(c.description(),
              R"({"conversationTitle":"Ann","targetId":"u2","unreadMessageCount":2,)"
              R"("receivedTime":0,"sentTime":0,"lastestMessageId":8,"objectName":"QV:TxtMsg",)"
              R"("senderUserId":"u1"})");
}

TEST_F(ModelsTest, ConversationArchive) {
    auto c = QVConversation::conversationWithRecord(conversationRecord());
    // The record gave no sender name, so one is set here to bring this property into the archive
    // as well.
    c->senderUserName = "Ann";
    auto back = pf::unarchiveObject<QVConversation>(pf::archivedData(*c));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->targetId, "d1");
    EXPECT_EQ(back->conversationTitle, "Ward");
    EXPECT_EQ(back->unreadMessageCount, 3);
    EXPECT_TRUE(back->isTop);
    EXPECT_EQ(back->senderUserId, "u1");
    EXPECT_EQ(back->senderUserName, "Ann");
    EXPECT_EQ(back->lastestMessageId, 42);
    EXPECT_EQ(back->jsonDict, c->jsonDict);
    // The cast shows that the archive restores the real content class, not just the fields of its
    // base.
    auto notice = std::dynamic_pointer_cast<QVDiscussionNotificationMessage>(back->lastestMessage);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->extension, "Ward");
}

TEST(QVUserInfoTest, NameFallsBackToTheId) {
    QVUserInfo user("u1", std::nullopt, std::nullopt);
    EXPECT_EQ(user.name(), "user<u1>");
    auto back = pf::unarchiveObject<QVUserInfo>(pf::archivedData(user));
    ASSERT_TRUE(back);
    // The archive stores the fallback name, not its absence. After one round trip "user<u1>" is a
    // stored name like any other, so the two cases can no longer be told apart.
    EXPECT_EQ(back->storedName(), "user<u1>");
    EXPECT_EQ(back->userId, "u1");
    EXPECT_EQ(back->portraitUri, std::nullopt);
    // An empty name counts as set. The fallback is used when there is no name, not when the name
    // is blank.
    EXPECT_EQ(QVUserInfo("u1", "", std::nullopt).name(), "");
}

TEST(QVGroupTest, Archives) {
    QVGroup group("g1", "Cats", "http://p");
    auto back = pf::unarchiveObject<QVGroup>(pf::archivedData(group));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->groupId, "g1");
    EXPECT_EQ(back->groupName, "Cats");
    EXPECT_EQ(back->portraitUri, "http://p");
}

TEST(QVDiscussionTest, MembersFromTheRecordsLines) {
    CDiscussionInfo info;
    info.discussionId.Assign("d1");
    info.discussionName.Assign("Ward");
    info.creatorId.Assign("u1");
    // One string holds the members, separated by line breaks. The list keeps their order.
    info.memberIdList.Assign("u1\nu2\nu3");
    info.conversationType = 2;
    info.inviteStatus = 1;
    info.pushMessageNotificationStatus = 1;
    auto d = QVDiscussion::initWithRecord(info);
    EXPECT_EQ(d->memberIdList, (std::vector<std::string>{"u1", "u2", "u3"}));
    EXPECT_EQ(d->discussionName, "Ward");
    EXPECT_EQ(d->inviteStatus, 1);
    EXPECT_EQ(d->pushMessageNotificationStatus, 1);

    info.memberIdList.Clear();
    // An empty string must give an empty list, not a list with one empty id as a plain split
    // would.
    EXPECT_TRUE(QVDiscussion::initWithRecord(info)->memberIdList.empty());
}

TEST(QVUserDataTest, EncodesOnlyWhatIsSet) {
    QVUserData data;
    // The contact info has no fields set, but the object exists, so it is written as {}. Whether a
    // part appears depends on the pointer, not on what is inside.
    data.contactInfo = std::make_shared<QVContactInfo>();
    EXPECT_EQ(data.encode(), R"({"contactInfo":{}})");
    data.accountInfo = std::make_shared<QVAccountInfo>();
    data.accountInfo->nickName = "Doc";
    data.clientInfo = std::make_shared<QVClientInfo>();
    data.clientInfo->os = "Linux";
    data.appVersion = "1.0";
    auto back = QVUserData::decodeWithJsonString(data.encode());
    ASSERT_TRUE(back->accountInfo && back->clientInfo && back->contactInfo);
    EXPECT_EQ(back->accountInfo->nickName, "Doc");
    EXPECT_EQ(back->clientInfo->os, "Linux");
    EXPECT_EQ(back->appVersion, "1.0");
    // This part was not set before encoding, so it comes back null and not as an empty object.
    EXPECT_EQ(back->personalInfo, nullptr);
}

TEST(QVUserDataTest, DecodesWhatIsThere) {
    // Unreadable text still gives an object, with nothing set in it. The same holds when there is
    // no text at all, so callers of these two cases get no null.
    auto empty = QVUserData::decodeWithJsonString("not json");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->personalInfo || empty->accountInfo || empty->contactInfo ||
                 empty->clientInfo || empty->appVersion || empty->extra);
    EXPECT_TRUE(QVUserData::decodeWithJsonString(std::nullopt));

    auto account = QVUserData::decodeWithJsonString(R"({"accountInfo":{"nickName":"Doc"}})");
    ASSERT_TRUE(account->accountInfo);
    EXPECT_EQ(account->accountInfo->nickName, "Doc");
    // Inside a part that is present, a missing field stays unset. Parts that are missing
    // altogether stay null.
    EXPECT_EQ(account->accountInfo->userName, std::nullopt);
    EXPECT_EQ(account->personalInfo, nullptr);
    EXPECT_EQ(account->contactInfo, nullptr);

    auto loose = QVUserData::decodeWithJsonString(R"({"personalInfo":{"age":7},"extra":"x"})");
    ASSERT_TRUE(loose->personalInfo);
    // The age is a JSON number but is kept as text: 7 becomes "7". The location messages are
    // stricter and skip a number given for extra.
    EXPECT_EQ(loose->personalInfo->age, "7");
    EXPECT_EQ(loose->extra, "x");
}

}  // namespace
