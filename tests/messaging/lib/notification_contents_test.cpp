/*
 * Pins down the JSON bodies and the archived form of the notification messages. Messages are built
 * by their factories and encoded, or filled by decodeWithData from a body, and several tests chain
 * the two to show that fields survive the trip. Optional fields stay nullopt when absent, and a
 * body that is not an object is kept in rawJSONData. The discussion message follows rules of its
 * own for its type number and for empty fields.
 */
#include <gtest/gtest.h>

#include <string>

#include "messaging/lib/content/qv_notification_messages.h"
#include "platform/foundation/keyed_archive.h"

#include "content_bytes.h"

namespace {

using contenttest::body;
using contenttest::parsed;

TEST(QVNotificationMessagesTest, NamesAndFlags) {
    struct Case {
        const QVMessageContentClass& cls;
        const char* objectName;
    };
    const Case cases[] = {
        {QVInformationNotificationMessage::contentClass(), "QV:InfoNtf"},
        {QVContactNotificationMessage::contentClass(), "QV:ContactNtf"},
        {QVProfileNotificationMessage::contentClass(), "QV:ProfileNtf"},
        {QVCommandNotificationMessage::contentClass(), "QV:CmdNtf"},
        {QVDiscussionNotificationMessage::contentClass(), "QV:DizNtf"},
        {QVGroupNotificationMessage::contentClass(), "QV:GrpNtf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cls.getObjectName(), c.objectName);
        // The object name is streamed so that a failure tells which class of the table it belongs
        // to.
        EXPECT_EQ(c.cls.persistentFlag(), 1u) << c.objectName;
    }
}

TEST(QVNotificationMessagesTest, OnlySetMembersAreWritten) {
    auto info = QVInformationNotificationMessage::notificationWithMessage("joined", std::nullopt);
    EXPECT_EQ(parsed(info->encode()), nlohmann::json::parse(R"({"message":"joined"})"));

    // The nullopt argument is the message, so that key is left out instead of being written as
    // null. The data argument is already JSON text and is written as a string with its quotes
    // escaped, not as a nested object.
    auto group = QVGroupNotificationMessage::notificationWithOperation("Add", "u1", R"({"a":1})",
                                                                       std::nullopt, "x");
    EXPECT_EQ(parsed(group->encode()),
              nlohmann::json::parse(
                  R"({"operation":"Add","operatorUserId":"u1","data":"{\"a\":1}","extra":"x"})"));

    auto command = QVCommandNotificationMessage::notificationWithName("refresh", std::nullopt);
    EXPECT_EQ(parsed(command->encode()), nlohmann::json::parse(R"({"name":"refresh"})"));

    auto profile =
        QVProfileNotificationMessage::notificationWithOperation("Update", "d", std::nullopt);
    EXPECT_EQ(parsed(profile->encode()),
              nlohmann::json::parse(R"({"operation":"Update","data":"d"})"));
}

TEST(QVNotificationMessagesTest, StructuredDataReachesTheApplicationAsJsonText) {
    QVGroupNotificationMessage group;
    group.decodeWithData(
        body(R"({"operation":"Rename","data":{"name":"Cats","n":2},"message":"m"})"));
    EXPECT_EQ(group.operation, "Rename");
    // An object under "data" is turned back into compact text. nlohmann::json sorts keys, so "n"
    // comes before "name" although the body has them the other way round.
    EXPECT_EQ(group.data, R"({"n":2,"name":"Cats"})");
    EXPECT_EQ(group.message, "m");
    // The same object is decoded again on purpose, to show that old values do not linger. The
    // number 12 is neither text nor an object, so data becomes nullopt.
    group.decodeWithData(body(R"({"operation":"Rename","data":12})"));
    EXPECT_EQ(group.data, std::nullopt);
    EXPECT_EQ(group.message, std::nullopt);  // missing members clear their fields
}

TEST(QVNotificationMessagesTest, BodiesThatAreNotObjectsAreKeptRaw) {
    QVContactNotificationMessage contact;
    // This body is valid JSON, but its root is a string, so there are no members to read and the
    // bytes are kept as they came.
    contact.decodeWithData(body(R"("just a text")"));
    EXPECT_EQ(contact.operation, std::nullopt);
    EXPECT_EQ(contact.sourceUserId, std::nullopt);
    EXPECT_EQ(contact.rawJSONData, body(R"("just a text")"));

    QVInformationNotificationMessage info;
    info.decodeWithData(std::nullopt);
    EXPECT_EQ(info.rawJSONData, std::nullopt);
    info.decodeWithData(body("{broken"));
    EXPECT_EQ(info.rawJSONData, body("{broken"));
}

TEST(QVNotificationMessagesTest, ContactRequestsCarryTheirSender) {
    auto request = QVContactNotificationMessage::notificationWithOperation("Request", "u1", "u2",
                                                                           "hello", std::nullopt);
    // The factory takes no user info, so it is set afterwards and has to be in place before encode
    // runs.
    request->senderUserInfo = QVUserInfo::initWithUserId("u1", "Ann", std::nullopt);
    QVContactNotificationMessage received;
    received.decodeWithData(request->encode());
    EXPECT_EQ(received.operation, "Request");
    EXPECT_EQ(received.targetUserId, "u2");
    ASSERT_TRUE(received.senderUserInfo);
    EXPECT_EQ(received.senderUserInfo->name(), "Ann");

    // Archiving is a separate path from encode and needs its own check. The unset extra must come
    // back as nullopt, not as an empty string.
    auto back = pf::unarchiveObject<QVContactNotificationMessage>(pf::archivedData(*request));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sourceUserId, "u1");
    EXPECT_EQ(back->message, "hello");
    EXPECT_EQ(back->extra, std::nullopt);
}

TEST(QVDiscussionNotificationMessageTest, TypeIsAlwaysWritten) {
    // Missing texts passed to the factory are written as empty strings. After decoding, a missing
    // operator stays nullopt and is left out again, as the next case shows, so a received body
    // encodes back to the same JSON.
    auto blank =
        QVDiscussionNotificationMessage::notificationWithType(2, std::nullopt, std::nullopt);
    EXPECT_EQ(parsed(blank->encode()),
              nlohmann::json::parse(R"({"type":2,"operator":"","extension":""})"));

    QVDiscussionNotificationMessage received;
    received.decodeWithData(body(R"({"type":1,"extension":"u2,u3"})"));
    EXPECT_EQ(received.type, 1);
    EXPECT_EQ(received.operatorId, std::nullopt);
    EXPECT_EQ(parsed(received.encode()),
              nlohmann::json::parse(R"({"type":1,"extension":"u2,u3"})"));

    // Type is read strictly: the text "3" gives 0 and not 3, while the other members of the same
    // body are still read.
    received.decodeWithData(body(R"({"type":"3","operator":"u1","extension":"New"})"));
    EXPECT_EQ(received.type, 0);  // not a number: matches no event
    EXPECT_EQ(received.operatorId, "u1");

    auto rename = QVDiscussionNotificationMessage::notificationWithType(3, "u1", "Ward 2");
    auto back = pf::unarchiveObject<QVDiscussionNotificationMessage>(pf::archivedData(*rename));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, 3);
    EXPECT_EQ(back->operatorId, "u1");
    EXPECT_EQ(back->extension, "Ward 2");
}

}  // namespace
