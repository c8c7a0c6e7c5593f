/*
 * Checks the byte buffer that message and conversation records are built from, and the fixed-size
 * entries used for sorted target lists. The buffer tests cover null against empty, assignment from
 * its own bytes, and ownership through copies, moves and vector growth.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "messaging/core/base/records.h"

namespace {

TEST(DataBufferTest, NullTextKeepsContentsAndZeroLengthGivesEmptyText) {
    CDataBuffer buffer;
    EXPECT_EQ(buffer.Get(), nullptr);
    EXPECT_EQ(buffer.length(), 0);

    buffer.Assign("kept");
    buffer.Assign(static_cast<const char*>(nullptr));
    EXPECT_STREQ(buffer.Get(), "kept");
    EXPECT_EQ(buffer.length(), 4);

    // Length 0 gives an empty string, not null, so callers can tell "set to nothing" from "never
    // set".
    buffer.Assign("ignored", 0);
    ASSERT_NE(buffer.Get(), nullptr);
    EXPECT_STREQ(buffer.Get(), "");
    EXPECT_EQ(buffer.length(), 0);

    buffer.Clear();
    EXPECT_EQ(buffer.Get(), nullptr);
}

TEST(DataBufferTest, AssignsFromPartsOfItselfAndCopiesDeeply) {
    CDataBuffer buffer("hello world");
    // The source lies inside the buffer's own storage: offset 6 of "hello world", 5 bytes.
    // Releasing the old block before copying would read freed memory.
    buffer.Assign(buffer.Get() + 6, 5);
    EXPECT_STREQ(buffer.Get(), "world");

    // Bytes after a zero are kept: the length, not the terminator, counts.
    buffer.Assign("a\0b", 3);
    EXPECT_EQ(buffer.length(), 3);
    // Compares four bytes: the three assigned and the terminator the buffer adds.
    EXPECT_EQ(std::memcmp(buffer.Get(), "a\0b", 4), 0);

    CDataBuffer copy = buffer;
    buffer.Assign("changed");
    EXPECT_EQ(copy.View(), std::string_view("a\0b", 3));

    CDataBuffer moved = std::move(copy);
    EXPECT_EQ(copy.Get(), nullptr);
    EXPECT_EQ(moved.length(), 3);
}

TEST(DataBufferTest, RecordsOwnTheirBuffersInArrays) {
    std::vector<CMessageInfo> messages(3);
    for (auto& message : messages) message.content.Assign("{\"a\":1}");
    messages.resize(50);  // moves the first three
    EXPECT_STREQ(messages[2].content.Get(), "{\"a\":1}");
    CConversationInfo conversation;
    EXPECT_EQ(conversation.targetId.Get(), nullptr);
    EXPECT_EQ(conversation.latestMessage.content.Get(), nullptr);
}

// "g10" comes before "g2" because '1' is less than '2'. The byte 0xC3 sorts last only if bytes
// compare as unsigned; as a signed char it would be negative and come first.
TEST(TargetEntryTest, OrdersByIdByteByByteWithEqualIdsSideBySide) {
    std::vector<TargetEntry> groups = {
        MakeTargetEntry("g2", "second"),          MakeTargetEntry("g10", "tenth"),
        MakeTargetEntry("g2", "again"),           MakeTargetEntry("G1", "upper"),
        MakeTargetEntry("\xc3\xa9", "high byte"),
    };
    std::sort(groups.begin(), groups.end());
    std::vector<std::string> ids;
    for (const auto& group : groups) ids.push_back(group.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"G1", "g10", "g2", "g2", "\xc3\xa9"}));
}

TEST(TargetEntryTest, CutsTextsToTheirFields) {
    TargetEntry entry = MakeTargetEntry(std::string(100, 'x'), std::string(300, 'y'));
    // A longer text is cut, not refused, with one byte left for the terminator.
    EXPECT_EQ(std::strlen(entry.id), 63u);
    EXPECT_EQ(std::strlen(entry.name), 255u);
}

}  // namespace
