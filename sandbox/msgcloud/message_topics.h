#pragma once
// The message topics of the messaging cloud stand-in: it keeps what users
// send, pushes it to every connected session of the target ("s_msg") or tells
// them to pull ("s_ntf"), answers pulls ("pullMsg", "chrmPull") and history
// queries, and notes new conversations ("addRelation"). A send is
// acknowledged with the time the message was kept under.
//
// A sender whose acknowledgement was lost sends the same message again, with
// the id it first sent it with (clientMsgId). The cloud keeps the ids of the
// last kKeptIdsPerSender messages of each sender, and answers a send whose id
// it kept with the kept message's time, keeping and delivering nothing new.
// A send with a new id, or with none (a client that does not send it), is a
// new message, whatever its content.
//
// Every answer stays within what the client reads in one body: a pull takes
// the oldest waiting messages that fit a slice of kPullSlice (at least one),
// and when more wait the puller is told on "s_ntf" (the newest one's time),
// so that it pulls again. A message no
// answer could carry is refused when it is sent.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "messaging/core/net/qvtp_codec.h"
#include "sandbox/msgcloud/msgcloud.h"

class CPayloadEnvironment;

namespace sandbox::msgcloud {

// One message as the cloud keeps it.
struct CloudMessage {
    int64_t seq = 0;
    std::string fromUserId;
    std::string targetId;  // user, group, discussion, chat room or account
    int type = 0;          // conversation type
    std::string classname;
    std::string content;
    std::string pushText;
    std::string appData;
    int64_t dataTime = 0;  // milliseconds, unique and rising
    uint32_t status = 0;   // 0x10 store, 0x20 count (from the sender's flags)
    // dataTime of the target user's message kept before this one (0: none).
    int64_t before = 0;
};

// The newest messages, oldest first, at most kKept of them: a stand-in that
// carries millions of messages keeps a flat memory. Whoever stays away while
// more than that many messages pass finds only the newest on its next sync.
class MessageLog {
  public:
    static constexpr size_t kKept = 100'000;
    using const_iterator = std::deque<CloudMessage>::const_iterator;

    // Messages come with rising times, so the log stays ordered by them.
    void push_back(const CloudMessage& message) {
        if (messages_.size() >= kKept) messages_.pop_front();
        messages_.push_back(message);
    }
    // The first message kept after `dataTime`.
    const_iterator After(int64_t dataTime) const {
        return std::upper_bound(
            messages_.begin(), messages_.end(), dataTime,
            [](int64_t time, const CloudMessage& message) { return time < message.dataTime; });
    }
    const_iterator begin() const { return messages_.begin(); }
    const_iterator end() const { return messages_.end(); }
    auto rbegin() const { return messages_.rbegin(); }
    auto rend() const { return messages_.rend(); }
    size_t size() const { return messages_.size(); }

  private:
    std::deque<CloudMessage> messages_;
};

// An upper bound of the bytes a message takes in any answer that carries it:
// its texts, and for each of its eight fields and its place in the list a tag
// and a length or value of at most eleven bytes.
inline size_t AnswerSize(const CloudMessage& m) {
    return m.fromUserId.size() + m.targetId.size() + m.classname.size() + m.content.size() + 9 * 11;
}

class MessageTopics {
  public:
    // Ids kept per sender: far more messages than a client sends again
    // after a cut or a restart, in a flat memory per sender.
    static constexpr size_t kKeptIdsPerSender = 10'000;
    // What the messages of one answer may take: the client refuses a body
    // over kMaxBodyLength, and the acknowledgement's own fields, the answer's
    // sync time and a margin stay out.
    static constexpr size_t kAnswerBudget = Vessiq::kMaxBodyLength - 64 * 1024;
    // What the messages of one pull answer take (beyond the first, which
    // is always sent): a backlog arrives in slices, each shown as it comes,
    // the first within seconds even on a link of a few KiB a second.
    static constexpr size_t kPullSlice = 64 * 1024;
    // The answer to a send whose message no answer could carry: the server
    // refused the message.
    static constexpr uint16_t kTooLarge = 20406;

    // How messages reach a connected user.
    enum class Delivery {
        Push,    // the message itself on "s_msg"
        Notify,  // a NotifyMsg on "s_ntf"; the client pulls
        None,    // nothing; the client finds it on its next sync
    };

    // Registers the topic handlers on `cloud`, which must outlive this.
    // Destroying this removes them, also while the cloud runs.
    explicit MessageTopics(MsgCloud& cloud);
    ~MessageTopics();
    MessageTopics(const MessageTopics&) = delete;
    MessageTopics& operator=(const MessageTopics&) = delete;

    // A token the cloud accepts, and its user: the cloud's AddUser.
    void AddUser(const std::string& token, const std::string& userId);
    void SetDelivery(Delivery delivery);
    // Sends to this target are refused with `code` (0 lifts the refusal).
    void RefuseMessagesTo(const std::string& targetId, uint16_t code);
    // Every push goes out twice, as a server that repeats itself would.
    void SetDuplicatePushes(bool twice);
    // Who is in a chat room: each of them but the sender gets a notice on
    // "s_ntf" naming the room when a message is sent there (none without this).
    void SetRoomMembers(std::function<std::vector<std::string>(const std::string& room)> members);
    // Every later request of a history topic ("qryPMsg" and kin) is answered
    // with `status` (0 lifts it).
    void RefuseHistory(const std::string& topic, uint16_t status);
    // How the next pulls of `user` go, one entry each: 0 as usual, a status
    // refuses the pull, kPullUnanswered makes its answer (and sends the
    // notice of more waiting that goes before it) but never sends it.
    static constexpr int kPullUnanswered = -1;
    void ScriptPulls(const std::string& user, std::vector<int> outcomes);

    // Keeps a message for `to` as if `from` had sent it, and delivers it. One
    // no answer could carry is not kept (seq 0).
    CloudMessage Inject(const std::string& from, const std::string& to, int type,
                        const std::string& classname, const std::string& content,
                        uint32_t status = 0x30);

    std::vector<CloudMessage> Messages() const;
    // (user, target id, type) of every "addRelation".
    std::vector<std::tuple<std::string, std::string, int>> Relations() const;
    size_t PushCount() const;

  private:
    Answer OnSend(const ClientPacket& packet, int type, bool statusKind);
    Answer OnPull(const ClientPacket& packet);
    Answer OnChatRoomPull(const ClientPacket& packet);
    Answer OnHistory(const ClientPacket& packet, int type);
    Answer OnRelation(const ClientPacket& packet);

    // True when the message went to a connected session of its target.
    bool Deliver(const CloudMessage& message);
    void NoticeRoom(const CloudMessage& message);
    int64_t NextTime();
    std::string Encode(const CloudMessage& message) const;
    // A NotifyMsg of type 1: messages up to `time` wait.
    std::string NewMessagesNotice(int64_t time) const;

    MsgCloud& cloud_;
    std::shared_ptr<CPayloadEnvironment> env_;
    std::vector<std::string> topics_;

    mutable std::mutex mu_;
    MessageLog messages_;
    std::map<std::string, uint16_t> refused_;
    std::vector<std::tuple<std::string, std::string, int>> relations_;
    Delivery delivery_ = Delivery::Push;
    bool duplicatePushes_ = false;
    std::function<std::vector<std::string>(const std::string&)> roomMembers_;
    std::map<std::string, uint16_t> refusedHistory_;
    std::map<std::string, std::deque<int>> pullScripts_;
    int64_t lastTime_ = 0;
    int64_t seq_ = 0;
    size_t pushes_ = 0;
    // Per sender: the ids of its kept messages, with each one's time, and
    // the ids in the order they came, to forget the oldest.
    struct KeptIds {
        std::map<int64_t, int64_t> timeOf;
        std::deque<int64_t> order;
    };
    std::map<std::string, KeptIds> keptIds_;
    // Per user: the dataTime of the newest message kept for them.
    std::map<std::string, int64_t> newestFor_;
    // Per user and open session: everything for the user up to this dataTime
    // reached the session, by a pull or by pushes that moved its sync time. A
    // push moves the sync time only when this covers the message before it,
    // so a client never skips what it has not got. Sessions that ended go
    // at the user's next pull or push.
    std::map<std::string, std::map<int, int64_t>> reachedUpTo_;
    // Needs mu_: keeps only the entries of `user`'s `open` sessions.
    void ForgetEndedLocked(const std::string& user, const std::vector<int>& open);
};

}  // namespace sandbox::msgcloud
