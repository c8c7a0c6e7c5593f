/*
 * Takes in messages, keeps them and brings them to their receivers. OnSend and Inject give a
 * message its number and time and store it; Deliver then pushes it or sends a notice that makes
 * the client pull, and the pull and history handlers read the same store, each answer cut to a
 * size budget. For each session it is remembered up to which time it has everything, which Deliver
 * and OnPull share to decide whether a push may move the client's sync time. One mutex guards this
 * state and is released before the cloud is called.
 */
#include "sandbox/msgcloud/message_topics.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "messaging/core/commands/payload.h"

namespace sandbox::msgcloud {

namespace {

std::string Full(const char* name) {
    return std::string(kPayloadPackage) + "." + name;
}

// The system clock can be set back, so this value is not used as a message time directly; NextTime
// makes it rise.
int64_t WallMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct SendTopic {
    const char* base;
    int type;
    bool suffixed;  // takes "P", "N" or "S"
};

// With a suffix, one row gives three topics: "ppMsg" becomes "ppMsgP", "ppMsgN" and "ppMsgS".
// "chatMsg" is registered as it stands, and types 7 and 8 get just the "N" form, which the
// constructor adds although their rows say false.
constexpr SendTopic kSendTopics[] = {
    {"ppMsg", 1, true}, {"pdMsg", 2, true},   {"pgMsg", 3, true},   {"chatMsg", 4, false},
    {"pcMsg", 5, true}, {"pmcMsg", 7, false}, {"pmpMsg", 8, false},
};

struct HistoryTopic {
    const char* topic;
    int type;
};

// Type 4 has no row: chat-room messages are read back through "chrmPull".
constexpr HistoryTopic kHistoryTopics[] = {
    {"qryPMsg", 1}, {"qryDMsg", 2}, {"qryGMsg", 3}, {"qryCMsg", 5}, {"qrySMsg", 6},
};

// What is left of one answer's room for messages. The first message is
// always taken when it fits the whole budget, so a room smaller than one
// message still moves on.
class Budget {
  public:
    explicit Budget(size_t room = MessageTopics::kAnswerBudget) : left_(room) {}

    // False, taking nothing, when the message does not fit.
    bool Take(const CloudMessage& m) {
        const size_t size = AnswerSize(m);
        // The first message may be larger than the room left, and the min keeps the unsigned left_
        // from wrapping. With a room of 100 and a first message of 300 that is within the answer
        // budget, it is taken and left_ becomes 0, so the next message of a size above 0 is
        // refused.
        if (first_ && size <= MessageTopics::kAnswerBudget) {
            first_ = false;
            left_ -= std::min(size, left_);
            return true;
        }
        if (size > left_) return false;
        left_ -= size;
        return true;
    }

  private:
    size_t left_;
    bool first_ = true;
};

// Kinds of conversation whose messages go to the target user's sessions.
bool ToUser(int type) {
    // Type 6 has no send topic in the table above; such messages come in through Inject.
    return type == 1 || type == 5 || type == 6;
}

// Messages between two users, or of one group, discussion or room.
bool InConversation(const CloudMessage& m, const std::string& user, const std::string& target,
                    int type) {
    // For these types the target alone names the conversation, so the sender does not matter. For
    // the others both directions count: between A and B, a message from A to B matches as well as
    // one from B to A.
    if (type == 2 || type == 3 || type == 4) return m.type == type && m.targetId == target;
    if (m.type != type) return false;
    return (m.fromUserId == user && m.targetId == target) ||
           (m.fromUserId == target && m.targetId == user);
}

}  // namespace

// Registers the handlers directly on the cloud and notes the topic names in topics_, so that the
// destructor can take the same ones off. A new topic has to be added to both.
MessageTopics::MessageTopics(MsgCloud& cloud) : cloud_(cloud), env_(CPayloadEnvironment::Shared()) {
    for (const auto& t : kSendTopics) {
        std::vector<std::pair<std::string, bool>> names;
        if (t.type == 7 || t.type == 8) {
            names = {{std::string(t.base) + "N", false}};
        } else if (!t.suffixed) {
            names = {{t.base, false}};
        } else {
            names = {{std::string(t.base) + "P", false},
                     {std::string(t.base) + "N", false},
                     {std::string(t.base) + "S", true}};
        }
        for (auto& [name, statusKind] : names) {
            // Copied into locals that the handler captures by value, because the list of names is
            // gone by the time a packet arrives.
            int type = t.type;
            bool kind = statusKind;
            cloud_.SetTopicHandler(
                name, [this, type, kind](const ClientPacket& p) { return OnSend(p, type, kind); });
            topics_.push_back(name);
        }
    }
    cloud_.SetTopicHandler("pullMsg", [this](const ClientPacket& p) { return OnPull(p); });
    cloud_.SetTopicHandler("chrmPull", [this](const ClientPacket& p) { return OnChatRoomPull(p); });
    cloud_.SetTopicHandler("addRelation", [this](const ClientPacket& p) { return OnRelation(p); });
    topics_.insert(topics_.end(), {"pullMsg", "chrmPull", "addRelation"});
    for (const auto& h : kHistoryTopics) {
        int type = h.type;
        cloud_.SetTopicHandler(h.topic,
                               [this, type](const ClientPacket& p) { return OnHistory(p, type); });
        topics_.push_back(h.topic);
    }
}

MessageTopics::~MessageTopics() {
    // The handlers capture this object, so they are replaced with empty ones before it goes away.
    for (const auto& topic : topics_) cloud_.SetTopicHandler(topic, nullptr);
}

void MessageTopics::AddUser(const std::string& token, const std::string& userId) {
    cloud_.AddUser(token, userId);
}

void MessageTopics::SetDelivery(Delivery delivery) {
    std::lock_guard hold(mu_);
    delivery_ = delivery;
}

// Code 0 lifts the refusal. Another code is what OnSend answers for this target, before the
// message gets a number or is stored. Inject does not look at refusals.
void MessageTopics::RefuseMessagesTo(const std::string& targetId, uint16_t code) {
    std::lock_guard hold(mu_);
    if (code == 0) {
        refused_.erase(targetId);
    } else {
        refused_[targetId] = code;
    }
}

void MessageTopics::SetDuplicatePushes(bool twice) {
    std::lock_guard hold(mu_);
    duplicatePushes_ = twice;
}

// The callback is called without the mutex held, so it may take locks of its own.
void MessageTopics::SetRoomMembers(
    std::function<std::vector<std::string>(const std::string& room)> members) {
    std::lock_guard hold(mu_);
    roomMembers_ = std::move(members);
}

// The key is the topic name, such as "qryPMsg", so one kind of history can fail while the others
// work. Status 0 lifts the refusal.
void MessageTopics::RefuseHistory(const std::string& topic, uint16_t status) {
    std::lock_guard hold(mu_);
    if (status == 0) {
        refusedHistory_.erase(topic);
    } else {
        refusedHistory_[topic] = status;
    }
}

// Replaces what was left of the user's script. Each pull uses up one outcome: 0 answers normally,
// a positive one is sent as the status, and kPullUnanswered gives no answer. With {5, 0} the first
// pull gets status 5 and the second its messages; once the script is used up, pulls are normal.
void MessageTopics::ScriptPulls(const std::string& user, std::vector<int> outcomes) {
    std::lock_guard hold(mu_);
    pullScripts_[user].assign(outcomes.begin(), outcomes.end());
}

std::vector<CloudMessage> MessageTopics::Messages() const {
    std::lock_guard hold(mu_);
    return std::vector<CloudMessage>(messages_.begin(), messages_.end());
}

std::vector<std::tuple<std::string, std::string, int>> MessageTopics::Relations() const {
    std::lock_guard hold(mu_);
    return relations_;
}

// Counts sessions reached by Deliver, not messages: one message pushed twice to two sessions adds
// 4. Room notices and the notices OnPull sends are not counted.
size_t MessageTopics::PushCount() const {
    std::lock_guard hold(mu_);
    return pushes_;
}

// The caller holds mu_. If the last time is 1000 and the clock still says 1000, or has been set
// back to 900, the result is 1001.
int64_t MessageTopics::NextTime() {
    // Unique and rising, so that a sync from any message's time misses none.
    lastTime_ = std::max(WallMillis(), lastTime_ + 1);
    return lastTime_;
}

// The caller holds mu_ and passes the user's open connections. Entries of other connections are
// dropped, and the user's too when none is left; otherwise the map would grow with each reconnect.
void MessageTopics::ForgetEndedLocked(const std::string& user, const std::vector<int>& open) {
    auto found = reachedUpTo_.find(user);
    if (found == reachedUpTo_.end()) return;
    std::erase_if(found->second, [&](const auto& entry) {
        return std::find(open.begin(), open.end(), entry.first) == open.end();
    });
    if (found->second.empty()) reachedUpTo_.erase(found);
}

std::string MessageTopics::NewMessagesNotice(int64_t time) const {
    CPayload notice = CPayload::Create(*env_, Full("NotifyMsg"));
    notice.SetInt("type", 1);
    notice.SetInt("time", time);
    return notice.Serialize();
}

std::string MessageTopics::Encode(const CloudMessage& m) const {
    DownStreamFields down;
    down.fromUserId = m.fromUserId;
    down.type = m.type;
    // Group, discussion and room messages name their conversation in groupId; for the other types
    // the sender is enough.
    down.hasGroupId = m.type == 2 || m.type == 3 || m.type == 4;
    if (down.hasGroupId) down.groupId = m.targetId;
    down.classname = m.classname;
    down.content = m.content;
    down.dataTime = m.dataTime;
    down.status = m.status;
    down.hasMsgId = true;
    down.msgId = m.seq;
    return EncodeDownStreamMessage(down);
}

// Returns whether at least one session was reached. The settings are copied under the lock and the
// publishing is done without it, because the payload callback takes mu_ itself and would deadlock
// on a held mutex. That callback refers to the caller's message, so it must not be kept beyond
// this call.
bool MessageTopics::Deliver(const CloudMessage& message) {
    Delivery delivery;
    bool twice;
    {
        std::lock_guard hold(mu_);
        delivery = delivery_;
        twice = duplicatePushes_;
    }
    if (delivery == Delivery::None) return false;
    std::string topic, payload;
    std::function<std::string(int)> payloadFor;
    if (delivery == Delivery::Push) {
        topic = "s_msg";
        const std::vector<int> open = cloud_.ConnectionsOf(message.targetId);
        {
            std::lock_guard hold(mu_);
            ForgetEndedLocked(message.targetId, open);
        }
        // Each form is encoded once, and only when a session needs it: one
        // that has all before this message gets the moving one.
        payloadFor = [this, &message, plain = std::string(),
                      moving = std::string()](int connection) mutable {
            bool moves;
            {
                std::lock_guard hold(mu_);
                int64_t& reached = reachedUpTo_[message.targetId][connection];
                // before is the time of the previous kept message for this user. With before 100
                // and dataTime 200, a session that has reached 100 gets the moving form and is
                // noted at 200. A session at 40 gets the plain form and stays at 40: moving it
                // would make its next pull skip the message at 100. A new session starts at 0,
                // which is enough when the user had no earlier message.
                moves = reached >= message.before;
                if (moves) reached = std::max(reached, message.dataTime);
            }
            std::string& payload = moves ? moving : plain;
            if (payload.empty()) {
                CloudMessage pushed = message;
                if (moves) pushed.status |= 1;  // moves the client's sync time on
                payload = Encode(pushed);
            }
            return payload;
        };
    } else {
        topic = "s_ntf";
        payload = NewMessagesNotice(message.dataTime);
        // A notice brings no message, so reachedUpTo_ is left alone; the pull it causes updates
        // it.
        payloadFor = [payload](int) { return payload; };
    }
    // A session that is not connected finds the message on its next sync.
    int reached = cloud_.PublishToUserEach(message.targetId, topic, "", payloadFor, 1);
    // The repeat uses the same callback. A session just moved to this message's time still passes
    // the check, so it gets the same form again.
    if (reached > 0 && twice) {
        reached += cloud_.PublishToUserEach(message.targetId, topic, "", payloadFor, 1);
    }
    if (reached > 0) {
        std::lock_guard hold(mu_);
        pushes_ += static_cast<size_t>(reached);
    }
    return reached > 0;
}

void MessageTopics::NoticeRoom(const CloudMessage& message) {
    std::function<std::vector<std::string>(const std::string&)> members;
    {
        std::lock_guard hold(mu_);
        // Copied so that the callback can run without the lock; it may be replaced meanwhile.
        members = roomMembers_;
    }
    if (!members) return;
    // The members pull the room from just before this message.
    CPayload notice = CPayload::Create(*env_, Full("NotifyMsg"));
    notice.SetInt("type", 2);
    notice.SetInt("time", message.dataTime - 1);
    notice.SetString("chrmId", message.targetId);
    const std::string payload = notice.Serialize();
    for (const auto& user : members(message.targetId)) {
        // The sender is left out: it has the message already and learns its time from the answer
        // to its send.
        if (user != message.fromUserId) cloud_.PublishToUser(user, "s_ntf", "", payload, 1);
    }
}

// Refusal, size and repeat are checked before a number or time is used up, so a message turned
// away leaves no trace in the store. Delivery comes last, after the lock is released.
Answer MessageTopics::OnSend(const ClientPacket& packet, int type, bool statusKind) {
    UpStreamFields up;
    if (!ParseUpStreamMessage(*env_, packet.payload.data(), packet.payload.size(), up)) {
        return Answer{1, "", false};
    }
    const std::string& from = packet.userId;
    CloudMessage m;
    {
        std::lock_guard hold(mu_);
        if (auto it = refused_.find(packet.targetId); it != refused_.end()) {
            return Answer{it->second, "", false};
        }
        m.fromUserId = from;
        m.targetId = packet.targetId;
        m.type = type;
        m.classname = std::move(up.classname);
        m.content = std::move(up.content);
        m.pushText = std::move(up.pushText);
        m.appData = std::move(up.appData);
        // Inject makes the same check, so a stored message fits an answer on its own and Budget
        // can take it as the first one. Without it, a pull could stop at the same message again
        // and again.
        if (AnswerSize(m) > kAnswerBudget) return Answer{kTooLarge, "", false};
        // A message kept before, sent again: its first answer is repeated.
        KeptIds& ids = keptIds_[from];
        // An id of 0 means the client gave none. Status messages are not stored, so they are not
        // compared either.
        if (!statusKind && up.clientMsgId != 0) {
            if (auto kept = ids.timeOf.find(up.clientMsgId); kept != ids.timeOf.end()) {
                // Returns before storing and delivering, so the receiver does not get the message
                // a second time.
                return Answer{0, "", false, kept->second};
            }
        }
        m.seq = ++seq_;
        int64_t flags = up.sessionId;
        // The two low bits of sessionId become status bits: 1 gives 0x10, 2 gives 0x20, and 3
        // gives 0x30.
        m.status = (flags & 1 ? 0x10u : 0u) | (flags & 2 ? 0x20u : 0u);
        // Taken under the same lock that covers the push_back below; otherwise two sends could be
        // stored out of time order, which the readers of messages_ build on.
        m.dataTime = NextTime();
        // Must be read before newestFor_ is set to this message's own time. It is 0 for the first
        // message to a user.
        if (ToUser(type)) m.before = newestFor_[m.targetId];
        // Status messages only go to whoever listens now.
        if (!statusKind) {
            messages_.push_back(m);
            if (ToUser(type)) newestFor_[m.targetId] = m.dataTime;
            if (up.clientMsgId != 0) {
                // The oldest id makes room for the new one. An id gets this far just when timeOf
                // lacks it, so the map and the queue hold the same ids and must be changed
                // together.
                if (ids.order.size() >= kKeptIdsPerSender) {
                    ids.timeOf.erase(ids.order.front());
                    ids.order.pop_front();
                }
                ids.timeOf.emplace(up.clientMsgId, m.dataTime);
                ids.order.push_back(up.clientMsgId);
            }
        }
    }
    // Kept messages of types 2 and 3 are not pushed from here; they are found through OnHistory.
    if (ToUser(type)) Deliver(m);
    if (type == 4 && !statusKind) NoticeRoom(m);
    // The sender keeps the message under the time the cloud gave it.
    return Answer{0, "", false, m.dataTime};
}

// Stores and delivers a message as if it had been sent, without the checks for refused targets and
// repeated ids. One too large for an answer is neither stored nor delivered, and an empty
// CloudMessage comes back.
CloudMessage MessageTopics::Inject(const std::string& from, const std::string& to, int type,
                                   const std::string& classname, const std::string& content,
                                   uint32_t status) {
    CloudMessage m;
    m.fromUserId = from;
    m.targetId = to;
    m.type = type;
    m.classname = classname;
    m.content = content;
    m.status = status;
    if (AnswerSize(m) > kAnswerBudget) return CloudMessage{};
    {
        std::lock_guard hold(mu_);
        m.seq = ++seq_;
        m.dataTime = NextTime();
        if (ToUser(type)) {
            // The order of these two lines matters: the other way round, before would be the
            // message's own time, and a session that has everything older would no longer count as
            // up to date.
            m.before = newestFor_[m.targetId];
            newestFor_[m.targetId] = m.dataTime;
        }
        messages_.push_back(m);
    }
    Deliver(m);
    return m;
}

Answer MessageTopics::OnPull(const ClientPacket& packet) {
    CPayload request = CPayload::Parse(*env_, Full("SyncRequestMsg"), packet.payload.data(),
                                       packet.payload.size());
    int64_t since = request.GetInt("syncTime");
    const std::string& user = packet.userId;
    int outcome = 0;
    {
        std::lock_guard hold(mu_);
        auto script = pullScripts_.find(user);
        if (script != pullScripts_.end() && !script->second.empty()) {
            // An outcome is used up by the pull itself, whether or not the answer reaches the
            // client.
            outcome = script->second.front();
            script->second.pop_front();
        }
    }
    // Leaves before reachedUpTo_ is touched, since a refused pull brings the session nothing.
    if (outcome > 0) return Answer{static_cast<uint16_t>(outcome), "", false};
    // Asked before the lock: the cloud is not called with it held.
    const std::vector<int> open = cloud_.ConnectionsOf(user);
    CPayload batch = CPayload::Create(*env_, Full("DownStreamMessages"));
    // Starts at the client's own time, so an answer without messages gives that time back and does
    // not reset the sync.
    int64_t last = since;
    int64_t newest = 0;  // set when more wait than fit
    {
        std::lock_guard hold(mu_);
        ForgetEndedLocked(user, open);
        Budget budget(kPullSlice);
        for (auto it = messages_.After(since); it != messages_.end(); ++it) {
            const CloudMessage& m = *it;
            bool mine = ToUser(m.type) && m.targetId == user;
            if (!mine) continue;
            if (!budget.Take(m)) {
                // Stopping here, not skipping, keeps the answer free of gaps. With messages at 10,
                // 20 and 30 and room for two, the answer's sync time is 20 and the notice says 30,
                // so the client comes back for the rest.
                newest = newestFor_[user];
                break;
            }
            CPayload e = batch.AddMessage("list");
            e.SetString("fromUserId", m.fromUserId);
            e.SetInt("type", m.type);
            e.SetString("classname", m.classname);
            e.SetString("content", m.content);
            e.SetInt("dataTime", m.dataTime);
            e.SetInt("status", m.status);
            e.SetInt("msgId", m.seq);
            last = std::max(last, m.dataTime);
        }
        // An answer that never leaves brings the session nothing.
        if (outcome != kPullUnanswered) {
            int64_t& reached = reachedUpTo_[user][packet.connection];
            // last is at least the time the client asked from, so what it already had counts too.
            // After a cut at 20 with 30 still waiting, the next push finds 20 below its before of
            // 30 and goes out in the plain form, so the message at 30 is not skipped.
            reached = std::max(reached, last);
        }
    }
    batch.SetInt("syncTime", last);
    // Goes out before the answer: the client, still pulling, queues it and
    // pulls again from the answer's sync time once this pull is done.
    if (newest > 0)
        cloud_.PublishToConnection(packet.connection, "s_ntf", "", NewMessagesNotice(newest));
    // The true in the third field holds the answer back; the notice above has still gone out.
    if (outcome == kPullUnanswered) return Answer{0, "", true};
    return Answer{0, batch.Serialize(), false};
}

Answer MessageTopics::OnChatRoomPull(const ClientPacket& packet) {
    CPayload request =
        CPayload::Parse(*env_, Full("ChrmPullMsg"), packet.payload.data(), packet.payload.size());
    int64_t since = request.GetInt("syncTime");
    int64_t count = request.GetInt("count");
    std::vector<CloudMessage> room;
    {
        // The messages are copied under the lock, so that trimming and encoding can run without
        // it.
        std::lock_guard hold(mu_);
        for (auto it = messages_.After(since); it != messages_.end(); ++it) {
            if (it->type == 4 && it->targetId == packet.targetId) room.push_back(*it);
        }
    }
    if (count > 0 && room.size() > static_cast<size_t>(count)) {
        // Keeps the newest: with five found and a count of 2, the first three go. A count of 0 or
        // less sets no limit.
        room.erase(room.begin(), room.end() - count);
    }
    // What fits: a join's pull (a count) wants the newest, a notice's (from
    // just before its message) the oldest; each later message has a notice
    // of its own.
    Budget budget;
    // Both ways keep an unbroken run. With four messages and room for two, a pull with a count
    // keeps the third and fourth, one without keeps the first and second. The result stays oldest
    // first either way.
    if (count > 0) {
        auto first = room.end();
        while (first != room.begin() && budget.Take(*std::prev(first))) --first;
        room.erase(room.begin(), first);
    } else {
        auto end = room.begin();
        while (end != room.end() && budget.Take(*end)) ++end;
        room.erase(end, room.end());
    }
    CPayload batch = CPayload::Create(*env_, Full("DownStreamMessages"));
    for (const auto& m : room) {
        CPayload e = batch.AddMessage("list");
        e.SetString("fromUserId", m.fromUserId);
        e.SetInt("type", 4);
        e.SetString("groupId", m.targetId);
        e.SetString("classname", m.classname);
        e.SetString("content", m.content);
        e.SetInt("dataTime", m.dataTime);
        e.SetInt("status", m.status);
    }
    // The time of the last message sent, not of the last one found, so a pull cut short can go on
    // from there. With nothing to send, the client's own time is returned.
    batch.SetInt("syncTime", room.empty() ? since : room.back().dataTime);
    return Answer{0, batch.Serialize(), false};
}

// Collects one page of a conversation, newest first, going backwards from the time the client
// names. A refusal set for the topic is answered first, without parsing the request.
Answer MessageTopics::OnHistory(const ClientPacket& packet, int type) {
    {
        std::lock_guard hold(mu_);
        if (auto it = refusedHistory_.find(packet.topic); it != refusedHistory_.end()) {
            // A query answer always carries a payload: the client takes one
            // without for a failure of its own.
            CPayload none = CPayload::Create(*env_, Full("HistoryMessagesOuput"));
            none.SetInt("hasMsg", 0);
            return Answer{it->second, none.Serialize(), false};
        }
    }
    CPayload request = CPayload::Parse(*env_, Full("HistoryMessageInput"), packet.payload.data(),
                                       packet.payload.size());
    std::string target = request.GetString("targetId");
    int64_t before = request.GetInt("dataTime");
    int64_t size = request.GetInt("size");
    const std::string& user = packet.userId;
    std::vector<CloudMessage> found;
    {
        std::lock_guard hold(mu_);
        // The newest that fit; the client asks again from the oldest it got.
        Budget budget;
        for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
            // A size of 0 sets no limit on the count; the budget still ends the page.
            if (size > 0 && found.size() >= static_cast<size_t>(size)) break;
            // The named time itself is left out, so a client that asks again from its oldest
            // message, say 30, does not get that one twice. With 0 the search starts at the newest
            // message.
            if (before > 0 && it->dataTime >= before) continue;
            if (!InConversation(*it, user, target, type)) continue;
            // Ends the page instead of trying older, smaller messages: the next query starts from
            // the oldest one sent, so a message skipped here would be lost to the client.
            if (!budget.Take(*it)) break;
            found.push_back(*it);
        }
    }
    CPayload answer = CPayload::Create(*env_, Full("HistoryMessagesOuput"));
    for (const auto& m : found) {
        CPayload e = answer.AddMessage("list");
        e.SetString("fromUserId", m.fromUserId);
        e.SetInt("type", m.type);
        if (m.type == 2 || m.type == 3 || m.type == 4) e.SetString("groupId", m.targetId);
        e.SetString("classname", m.classname);
        e.SetString("content", m.content);
        e.SetInt("dataTime", m.dataTime);
        e.SetInt("status", m.status);
    }
    // The list is newest first, so front gives the page's latest time.
    answer.SetInt("syncTime", found.empty() ? 0 : found.front().dataTime);
    // Tells whether this page holds messages, not whether older ones remain; a query beyond the
    // oldest message finds none and gets 0.
    answer.SetInt("hasMsg", found.empty() ? 0 : 1);
    return Answer{0, answer.Serialize(), false};
}

Answer MessageTopics::OnRelation(const ClientPacket& packet) {
    CPayload request = CPayload::Parse(*env_, Full("RelationsInput"), packet.payload.data(),
                                       packet.payload.size());
    const std::string& user = packet.userId;
    std::lock_guard hold(mu_);
    // Requests are added in order of arrival, repeats included, for Relations to return.
    relations_.emplace_back(user, packet.targetId, static_cast<int>(request.GetInt("type")));
    // Nothing to answer with: the client ignores the answer.
    return Answer{0, "", false};
}

}  // namespace sandbox::msgcloud
