/*
 * Runs a long pseudo-random series of operations on the store and checks it against a simple model
 * made of ordinary maps. A step picks a conversation and an operation, calls the store, checks the
 * direct result, and applies the same effect to the model. Compare then holds the store's
 * conversation list and total unread count against the model, so a side effect on another
 * conversation shows up at the step that caused it. Row times are copied from the database through
 * peek_, which must be set before the first insert. The run ends at the first failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "tests/messaging/core/store/store_test_support.h"

namespace store_test {
namespace {

// A plain in-memory account of what the store should hold.
struct Model {
    struct Message {
        std::string target;
        int32_t type;
        int32_t direction;
        std::optional<std::string> content;
        int64_t sentTime;
        std::string sender;
        // Kept apart from readStatus because the two can disagree: setting a status leaves this
        // flag as it was.
        int32_t counted;  // 1: no longer unread
        int32_t readStatus;
    };
    struct Row {
        int32_t isTop = 0;
        // Set when the row is created and again when it is pinned. Later messages do not move it,
        // and it is what the list shows once the conversation has no messages.
        int64_t lastTime = 0;
    };
    using Key = std::pair<std::string, int32_t>;

    // Keyed by id, so iteration runs from oldest to newest insert; Compare relies on this to find
    // the latest message.
    std::map<int64_t, Message> messages;
    std::map<Key, Row> rows;
    // Highest id handed out so far. Deletes never lower it, so after id 7 is deleted the next
    // insert must still get 8.
    int64_t lastId = 0;

    // Read state is left out of the match, so a message that differs only in counted or readStatus
    // is still a repeat. Two messages without content match each other, as optional compares equal
    // when both sides are empty.
    bool IsDuplicate(const Message& m) const {
        for (const auto& [id, s] : messages) {
            if (s.target == m.target && s.type == m.type && s.direction == m.direction &&
                s.content == m.content && s.sentTime == m.sentTime && s.sender == m.sender) {
                return true;
            }
        }
        return false;
    }
    int64_t Unread(const Key& key) const {
        int64_t n = 0;
        for (const auto& [id, m] : messages)
            n += m.target == key.first && m.type == key.second && !m.counted;
        return n;
    }
    // Goes by messages alone, not rows, so unread messages of a removed conversation still add to
    // the total. Types 4 and 5 are left out here although Unread counts them for their own
    // conversation.
    int64_t TotalUnread() const {
        int64_t n = 0;
        for (const auto& [id, m] : messages) n += !m.counted && m.type != 4 && m.type != 5;
        return n;
    }
    // Newest first by (send time, id).
    std::vector<int64_t> History(const Key& key, std::optional<std::pair<int64_t, int64_t>> before,
                                 size_t count) const {
        std::vector<std::pair<int64_t, int64_t>> all;
        for (const auto& [id, m] : messages) {
            if (m.target != key.first || m.type != key.second) continue;
            // Strictly before the cursor, so the cursor message itself is not returned. With equal
            // send times the lower id counts as older: before (5000, 9), the pair (5000, 8) stays
            // and (5000, 9) is dropped.
            if (before && std::make_pair(m.sentTime, id) >= *before) continue;
            all.push_back({m.sentTime, id});
        }
        // Sorting through reverse iterators leaves the vector in descending order.
        std::sort(all.rbegin(), all.rend());
        std::vector<int64_t> ids;
        for (size_t i = 0; i < all.size() && i < count; ++i) ids.push_back(all[i].second);
        return ids;
    }
    // A message with status 0 becomes read and counted. One already at status 1 is left alone, so
    // if its counted flag is 0 it stays unread whichever way the flag is passed. Status 2 is kept,
    // and counts as read only with alsoBeyondRead.
    void MarkRead(const Key& key, bool alsoBeyondRead) {
        for (auto& [id, m] : messages) {
            if (m.target != key.first || m.type != key.second) continue;
            if (m.readStatus == 0) {
                m.readStatus = 1;
                m.counted = 1;
            } else if (alsoBeyondRead && m.readStatus > 1) {
                m.counted = 1;
            }
        }
    }
};

class StoreModelTest : public StoreTest {
  protected:
    int64_t LastTimeOf(const Model::Key& key) {
        return peek_->Int("SELECT last_time FROM QVT_CONVERSATION WHERE target_id = '" + key.first +
                          "' AND category_id = " + std::to_string(key.second));
    }
    // New rows and pins take the store's clock; the model takes what it wrote.
    void SyncRowTime(const Model::Key& key) {
        // The check matters because operator[] would add a row, and pinning a conversation that
        // has no row must not create one.
        if (model_.rows.count(key)) model_.rows[key].lastTime = LastTimeOf(key);
    }

    void Compare(const std::string& step) {
        SCOPED_TRACE(step);
        const int32_t types[] = {1, 2, 3, 4, 5};
        std::vector<CConversationInfo> list;
        store_.GetConversationList(types, list);

        // The map collapses repeated keys, so the size check against list below catches a
        // conversation listed twice. It points into list, which must stay unchanged while the map
        // is used.
        std::map<Model::Key, const CConversationInfo*> listed;
        for (const auto& c : list)
            listed[{std::string(c.targetId.View()), c.conversationType}] = &c;
        std::set<Model::Key> expected;
        for (const auto& [key, row] : model_.rows) {
            // The group list row exists in the model but must not appear in the store's list.
            if (key.first != kGroupList) expected.insert(key);
        }
        ASSERT_EQ(listed.size(), list.size());
        ASSERT_EQ(listed.size(), expected.size());

        std::vector<ConversationOrderKey> order;
        for (const auto& key : expected) {
            ASSERT_TRUE(listed.count(key)) << key.first << "/" << key.second;
            const CConversationInfo& c = *listed[key];
            const Model::Row& row = model_.rows.at(key);
            EXPECT_EQ(c.isTop, row.isTop);
            EXPECT_EQ(c.unreadMessageCount, model_.Unread(key));
            int64_t latest = -1;
            for (const auto& [id, m] : model_.messages) {
                // The last match wins, so this is the highest id and not the newest send time. If
                // id 12 was sent at 3000 and id 11 at 9000, the list must show 12.
                if (m.target == key.first && m.type == key.second) latest = id;
            }
            ASSERT_EQ(c.latestMessage.messageId, latest) << key.first << "/" << key.second;
            EXPECT_EQ(c.latestMessage.sentTime,
                      latest == -1 ? row.lastTime : model_.messages.at(latest).sentTime);
            if (latest != -1) {
                const auto& content = model_.messages.at(latest).content;
                // Missing content is expected to read back as an empty view.
                EXPECT_EQ(c.latestMessage.content.View(), content.value_or(""));
            }
        }
        for (const auto& c : list) {
            order.push_back({c.isTop, c.latestMessage.messageId, c.latestMessage.sentTime,
                             c.latestMessage.sentTime});
        }
        for (size_t i = 1; i < order.size(); ++i) {
            // No entry may sort ahead of the one before it; ties pass in either order.
            EXPECT_FALSE(ConversationOrder(order[i], order[i - 1])) << "out of order at " << i;
        }
        EXPECT_EQ(store_.GetTotalUnreadCount(), model_.TotalUnread());
    }

    Model model_;
    std::unique_ptr<Peek> peek_;
};

TEST_F(StoreModelTest, RandomOperationsAgreeWithAPlainModel) {
    peek_ = std::make_unique<Peek>(Path());
    // The fixed seed repeats the same choices on every run, so a failing step number can be
    // reached again.
    std::mt19937 random(20240611);
    auto pick = [&](int n) { return static_cast<int>(random() % n); };
    const std::vector<Model::Key> conversations = {{"anna", 1}, {"ben", 1},  {"disc", 2}, {"g1", 3},
                                                   {"g2", 3},   {"room", 4}, {"desk", 5}};
    const std::vector<std::optional<std::string>> contents = {"{\"a\":1}", "{\"b\":2}", "hi",
                                                              std::nullopt};
    const int64_t base = NowMillis();
    constexpr int kSteps = 2000;

    for (int step = 0; step < kSteps; ++step) {
        advance(std::chrono::milliseconds(1 + pick(1500)));
        const Model::Key key = conversations[pick(conversations.size())];
        std::string what;
        const int op = pick(100);
        if (op < 45) {
            // A message in or out; small value sets make repeats likely.
            Model::Message m;
            m.target = key.first;
            m.type = key.second;
            m.direction = pick(4) == 0 ? 0 : 1;
            m.content = contents[pick(contents.size())];
            // Only 40 send times, in no relation to insert order, so ids and send times disagree
            // and ties are frequent.
            m.sentTime = base + 1000 * pick(40);
            m.sender = m.direction == 0 ? kUser : (pick(2) ? "vet" : "nurse");
            const int32_t countedRead = pick(3) == 0 ? 1 : 0;
            // Outgoing messages and type 4 start as counted, whatever countedRead says.
            m.counted = m.direction == 0 || m.type == 4 ? 1 : countedRead;
            m.readStatus = 0;
            what = "insert into " + key.first;
            bool created = false;
            const int64_t id = store_.InsertMessage(
                m.target, m.type, "QV:TxtMsg", m.direction == 0 ? "ignored" : m.sender,
                m.content ? StoreText(*m.content) : StoreText(), nullptr, nullptr, m.direction,
                countedRead, 30, 0, m.sentTime, 0, &created);
            // A repeat must change nothing, so a removed conversation does not come back because
            // of one.
            if (model_.IsDuplicate(m)) {
                ASSERT_EQ(id, -1) << what;
                ASSERT_FALSE(created);
            } else {
                ASSERT_EQ(id, model_.lastId + 1) << what;
                model_.lastId = id;
                model_.messages[id] = m;
                // Has to be tested before the next lines add the row.
                bool made = !model_.rows.count(key);
                if (made) {
                    model_.rows[key];
                    SyncRowTime(key);
                }
                // The first type 3 message also creates the group list row. Clearing type 3
                // removes it, and the next insert into g1 or g2 brings it back.
                if (key.second == 3 && !model_.rows.count({kGroupList, 3})) {
                    made = true;
                    model_.rows[{kGroupList, 3}];
                }
                ASSERT_EQ(created, made) << what;
            }
        } else if (op < 55) {
            what = "read newest of " + key.first;
            std::vector<CMessageInfo> page;
            const int32_t count = 1 + pick(6);
            ASSERT_TRUE(store_.GetHistoryMessages(key.first, key.second, -1, count, page));
            std::vector<int64_t> ids;
            for (const auto& m : page) ids.push_back(m.messageId);
            ASSERT_EQ(ids, model_.History(key, std::nullopt, count)) << what;
            // Reading from the newest marks the whole conversation, not just the returned page.
            // MarkRead would not do here, since it leaves messages at status 1 uncounted.
            for (auto& [id, m] : model_.messages) {
                if (m.target == key.first && m.type == key.second) {
                    m.counted = 1;
                    if (m.readStatus == 0) m.readStatus = 1;
                }
            }
        } else if (op < 62) {
            what = "page back in " + key.first;
            auto newest = model_.History(key, std::nullopt, 1 + pick(8));
            if (newest.empty()) continue;
            // The oldest of up to eight newest messages serves as the cursor. Paging back from it
            // leaves the read state alone, so the model is not changed.
            const int64_t from = newest.back();
            const int32_t count = 1 + pick(6);
            std::vector<CMessageInfo> page;
            ASSERT_TRUE(store_.GetHistoryMessages(key.first, key.second, from, count, page));
            std::vector<int64_t> ids;
            for (const auto& m : page) ids.push_back(m.messageId);
            ASSERT_EQ(ids, model_.History(
                               key, std::make_pair(model_.messages.at(from).sentTime, from), count))
                << what;
        } else if (op < 70) {
            what = "clear unread of " + key.first;
            ASSERT_TRUE(store_.ClearUnreadStatus(key.first, key.second));
            model_.MarkRead(key, true);
        } else if (op < 76) {
            // pick takes a remainder, so it must not be called with zero.
            if (model_.messages.empty()) continue;
            auto it = model_.messages.begin();
            std::advance(it, pick(model_.messages.size()));
            what = "status of " + std::to_string(it->first);
            const int32_t status = pick(3);
            ASSERT_TRUE(store_.SetReceivedStatus(it->first, status));
            // Only the status moves. Going back to 0 does not make a counted message unread, and
            // going to 1 does not count it.
            it->second.readStatus = status;
        } else if (op < 83) {
            if (model_.messages.empty()) continue;
            std::vector<int64_t> ids;
            for (int i = 0, n = 1 + pick(3); i < n; ++i) {
                auto it = model_.messages.begin();
                std::advance(it, pick(model_.messages.size()));
                // Picks are independent, so one id may occur twice in the call; erasing it again
                // from the model does nothing.
                ids.push_back(it->first);
            }
            what = "delete";
            ASSERT_TRUE(store_.DeleteMessages(ids));
            for (int64_t id : ids) model_.messages.erase(id);
        } else if (op < 86) {
            what = "clear messages of " + key.first;
            ASSERT_TRUE(store_.ClearMessages(key.first, key.second));
            // The row stays, so the conversation must still be listed, with latest id -1 and its
            // row time.
            std::erase_if(model_.messages, [&](const auto& entry) {
                return entry.second.target == key.first && entry.second.type == key.second;
            });
        } else if (op < 88) {
            what = "clear type " + std::to_string(key.second);
            const int32_t types[] = {key.second};
            ASSERT_TRUE(store_.ClearConversations(types));
            std::erase_if(model_.messages,
                          [&](const auto& entry) { return entry.second.type == key.second; });
            // For type 3 this drops the group list row as well.
            std::erase_if(model_.rows,
                          [&](const auto& entry) { return entry.first.second == key.second; });
        } else if (op < 92) {
            what = "remove " + key.first;
            ASSERT_TRUE(store_.RemoveConversation(key.first, key.second));
            // Only the row goes; the messages stay and can still be read as history. A later new
            // message recreates the row unpinned, with the old messages still counted in.
            model_.rows.erase(key);
            model_.MarkRead(key, false);
        } else {
            const bool top = pick(2) == 0;
            what = std::string(top ? "pin " : "unpin ") + key.first;
            ASSERT_TRUE(store_.SetConversationTop(key.first, key.second, top));
            // Without a row the call must still succeed and the conversation stays unlisted.
            if (model_.rows.count(key)) model_.rows[key].isTop = top;
            if (top) SyncRowTime(key);
        }
        Compare("step " + std::to_string(step) + ": " + what);
        // A failed ASSERT inside Compare returns only from Compare, so the loop has to stop here;
        // once store and model differ, later steps would only repeat the mismatch.
        if (HasFatalFailure() || HasFailure()) return;
    }
}

}  // namespace
}  // namespace store_test
