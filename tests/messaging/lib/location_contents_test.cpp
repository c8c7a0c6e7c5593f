/*
 * Checks the real-time location messages: their object names, flags and summaries, the JSON they
 * write and what they take from JSON they read. Encoded bodies are parsed before they are
 * compared, so the order of members does not matter. Decoding runs on objects that already hold
 * values, which shows what unusable input leaves untouched.
 */
#include <gtest/gtest.h>

#include <string>

#include "messaging/lib/content/qv_real_time_location_messages.h"

#include "content_bytes.h"

namespace {

using contenttest::body;
using contenttest::parsed;

TEST(QVRealTimeLocationMessagesTest, NamesFlagsAndSummaries) {
    EXPECT_EQ(QVRealTimeLocationStartMessage::getObjectName(), "QV:RLStart");
    EXPECT_EQ(QVRealTimeLocationStartMessage::persistentFlag(), 3u);
    EXPECT_EQ(QVRealTimeLocationJoinMessage::getObjectName(), "QV:RLJoin");
    EXPECT_EQ(QVRealTimeLocationJoinMessage::persistentFlag(), 0u);
    EXPECT_EQ(QVRealTimeLocationQuitMessage::getObjectName(), "QV:RLQuit");
    EXPECT_EQ(QVRealTimeLocationQuitMessage::persistentFlag(), 0u);
    EXPECT_EQ(QVRealTimeLocationEndMessage::getObjectName(), "QV:RLEnd");
    EXPECT_EQ(QVRealTimeLocationEndMessage::persistentFlag(), 3u);
    EXPECT_EQ(QVRealTimeLocationStatusMessage::getObjectName(), "QV:RL");
    EXPECT_EQ(QVRealTimeLocationStatusMessage::persistentFlag(), 0u);

    EXPECT_EQ(QVRealTimeLocationStartMessage().conversationDigest(), "开始位置共享");
    EXPECT_EQ(QVRealTimeLocationQuitMessage().conversationDigest(), "退出位置共享");
    EXPECT_EQ(QVRealTimeLocationEndMessage().conversationDigest(), "结束位置共享");
    // Join and status messages have no summary at all, which differs from an empty string.
    EXPECT_EQ(QVRealTimeLocationJoinMessage().conversationDigest(), std::nullopt);
    EXPECT_EQ(QVRealTimeLocationStatusMessage().conversationDigest(), std::nullopt);
}

TEST(QVRealTimeLocationMessagesTest, Encoding) {
    // Without an extra or a sender the body is an empty object: unset members are left out, not
    // written as null.
    EXPECT_EQ(parsed(QVRealTimeLocationStartMessage::messageWithExtra(std::nullopt)->encode()),
              nlohmann::json::object());
    auto quit = QVRealTimeLocationQuitMessage::messageWithExtra("bye");
    quit->senderUserInfo = QVUserInfo::initWithUserId("u1", "Ann", "http://p");
    EXPECT_EQ(parsed(quit->encode()),
              nlohmann::json::parse(
                  R"({"extra":"bye","user":{"id":"u1","name":"Ann","icon":"http://p"}})"));
    // A missing location is still written, as two zero coordinates, while the unset extra and user
    // are left out.
    EXPECT_EQ(parsed(QVRealTimeLocationStatusMessage::messageWithLocation(std::nullopt)->encode()),
              nlohmann::json::parse(R"({"latitude":0,"longitude":0})"));
    auto at = QVRealTimeLocationStatusMessage::messageWithLocation(
        QVLocation::initWithLatitude(30.5, 120.25));
    EXPECT_EQ(parsed(at->encode()),
              nlohmann::json::parse(R"({"latitude":30.5,"longitude":120.25})"));
}

TEST(QVRealTimeLocationMessagesTest, DecodingTakesOnlyMembersOfTheRightKind) {
    auto join = QVRealTimeLocationJoinMessage::messageWithExtra("kept");
    join->senderUserInfo = QVUserInfo::initWithUserId("u0", std::nullopt, std::nullopt);
    auto sender = join->senderUserInfo;
    // Both members have the wrong type, a number for extra and a string for user. Each is skipped,
    // so the old text and the very same sender object stay.
    join->decodeWithData(body(R"({"extra":5,"user":"u9"})"));
    EXPECT_EQ(join->extra, "kept");
    EXPECT_EQ(join->senderUserInfo, sender);

    // A user of the right kind replaces the sender as a whole, so the new one has no name or
    // portrait. The absent extra does not clear the old one.
    join->decodeWithData(body(R"({"user":{"id":"u7"}})"));
    ASSERT_TRUE(join->senderUserInfo);
    EXPECT_EQ(join->senderUserInfo->userId, "u7");
    // storedName() gives the raw value; name() would hide the absence behind a fallback built from
    // the id.
    EXPECT_EQ(join->senderUserInfo->storedName(), std::nullopt);
    EXPECT_EQ(join->senderUserInfo->portraitUri, std::nullopt);
    EXPECT_EQ(join->extra, "kept");

    // One body is not JSON, the other two are valid JSON but not objects. Even the coordinate must
    // survive, not fall back to zero.
    for (std::string_view bad : {"not json", "[1]", "\"x\""}) {
        auto status = QVRealTimeLocationStatusMessage::messageWithLocation(
            QVLocation::initWithLatitude(1, 2));
        status->extra = "e";
        status->decodeWithData(body(bad));
        ASSERT_TRUE(status->location);
        EXPECT_EQ(status->location->coordinate, (QVLocationCoordinate{1, 2}));
        EXPECT_EQ(status->extra, "e");
    }
}

TEST(QVRealTimeLocationMessagesTest, PositionUpdatesCarryTheExactCoordinate) {
    QVRealTimeLocationStatusMessage status;
    status.decodeWithData(body(R"({"latitude":30.5,"longitude":120.25})"));
    ASSERT_TRUE(status.location);
    EXPECT_EQ(status.location->coordinate, (QVLocationCoordinate{30.5, 120.25}));
    EXPECT_EQ(status.location->altitude, 0);
    // An object with one coordinate still counts as an update. The missing latitude becomes 0 and
    // does not keep the earlier 30.5.
    status.decodeWithData(body(R"({"longitude":8})"));
    EXPECT_EQ(status.location->coordinate, (QVLocationCoordinate{0, 8}));
}

}  // namespace
