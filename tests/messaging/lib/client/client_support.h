#pragma once
// Recording delegates and a fixture with a client facade on a scripted
// engine gate, for the client tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/lib/qv_im_client.h"
#include "platform/foundation/log.h"
#include "tests/messaging/lib/client/fake_core.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_support.h"

// Thread-safe list of what something heard.
template <class T>
class Heard {
  public:
    void add(T value) {
        std::lock_guard hold(mu_);
        values_.push_back(std::move(value));
    }
    std::vector<T> all() const {
        std::lock_guard hold(mu_);
        return values_;
    }
    size_t size() const {
        std::lock_guard hold(mu_);
        return values_.size();
    }
    void clear() {
        std::lock_guard hold(mu_);
        values_.clear();
    }

  private:
    mutable std::mutex mu_;
    std::vector<T> values_;
};

class StatusRecorder : public QVConnectionStatusChangeDelegate {
  public:
    void onConnectionStatusChanged(int32_t status) override { heard.add(status); }
    Heard<int32_t> heard;
};

class ReceiveRecorder : public QVIMClientReceiveMessageDelegate {
  public:
    struct Received {
        QVMessagePtr message;
        int32_t left;
        std::any object;
    };
    void onReceived(const QVMessagePtr& message, int32_t left, const std::any& object) override {
        heard.add({message, left, object});
    }
    Heard<Received> heard;
};

// One line per notice: "status 0", "received <id>", "send <id>",
// "completion <id> <status>", "progress <p> <id>", "delete 1,2",
// "clear <type> <id>", "unread <type> <id>", "clear_conversations 1,2",
// "create <name> <ids>", "create_ok <id>", "create_error <code>",
// "add <id> <ids>", "remove <id> <user>", "quit <id>", "operation <kind> <status>".
class WatchRecorder : public QVWatchKitStatusDelegate {
  public:
    void notifyWatchKitConnectionStatusChanged(int32_t status) override {
        heard.add("status " + std::to_string(status));
    }
    void notifyWatchKitReceivedMessage(const QVMessagePtr& message) override {
        heard.add("received " + std::to_string(message->messageId));
    }
    void notifyWatchKitSendMessage(const QVMessagePtr& message) override {
        heard.add("send " + std::to_string(message->messageId));
    }
    void notifyWatchKitSendMessageCompletion(int64_t messageId, int32_t status) override {
        heard.add("completion " + std::to_string(messageId) + " " + std::to_string(status));
    }
    void notifyWatchKitUploadFileProgress(int32_t progress, int64_t messageId) override {
        heard.add("progress " + std::to_string(progress) + " " + std::to_string(messageId));
    }
    void notifyWatchKitDeleteMessages(const std::vector<int64_t>& ids) override {
        std::string text;
        for (auto id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
        heard.add("delete " + text);
    }
    void notifyWatchKitClearMessages(uint32_t type, const std::string& id) override {
        heard.add("clear " + std::to_string(type) + " " + id);
    }
    void notifyWatchKitClearUnReadStatus(uint32_t type, const std::string& id) override {
        heard.add("unread " + std::to_string(type) + " " + id);
    }
    void notifyWatchKitClearConversations(const std::vector<uint32_t>& types) override {
        std::string text;
        for (auto t : types) text += (text.empty() ? "" : ",") + std::to_string(t);
        heard.add("clear_conversations " + text);
    }
    void notifyWatchKitCreateDiscussion(const std::string& name,
                                        const std::vector<std::string>& ids) override {
        heard.add("create " + name + " " + join(ids));
    }
    void notifyWatchKitCreateDiscussionSuccess(const std::string& id) override {
        heard.add("create_ok " + id);
    }
    void notifyWatchKitCreateDiscussionError(int32_t code) override {
        heard.add("create_error " + std::to_string(code));
    }
    void notifyWatchKitAddMemberToDiscussion(const std::string& id,
                                             const std::vector<std::string>& ids) override {
        heard.add("add " + id + " " + join(ids));
    }
    void notifyWatchKitRemoveMemberFromDiscussion(const std::string& id,
                                                  const std::string& user) override {
        heard.add("remove " + id + " " + user);
    }
    void notifyWatchKitQuitDiscussion(const std::string& id) override { heard.add("quit " + id); }
    void notifyWatchKitDiscussionOperationCompletion(int32_t kind, int32_t status) override {
        heard.add("operation " + std::to_string(kind) + " " + std::to_string(status));
    }

    Heard<std::string> heard;

  private:
    static std::string join(const std::vector<std::string>& ids) {
        std::string text;
        for (const auto& id : ids) text += (text.empty() ? "" : ",") + id;
        return text;
    }
};

// Collects the log while alive.
class LogCapture {
  public:
    LogCapture() {
        pf::setLogSink([this](const std::string& line) { lines.add(line); });
    }
    ~LogCapture() { pf::setLogSink(nullptr); }
    bool has(const std::string& line) const {
        for (const auto& l : lines.all()) {
            if (l == line) return true;
        }
        return false;
    }
    Heard<std::string> lines;
};

// A client on a scripted gate with recording delegates, under virtual time.
class ClientTest : public pf::test::VirtualTimeTest {
  protected:
    void SetUp() override {
        client = std::make_shared<QVIMClient>(core);
        client->setQVConnectionStatusChangeDelegate(status);
        client->setWatchKitStatusDelegate(watch);
        client->setReceiveMessageDelegate(receive, std::string("user object"));
    }
    void TearDown() override {
        // Answers still on their way to the main queue find no client.
        client.reset();
        pf::drainMainQueue();
        pf::Reachability::setNetworkStatus(pf::ReachableViaWiFi);
        pf::drainMainQueue();
    }

    // Connects with `token` and answers the connect with `user`.
    void connectAs(const std::string& token, const std::string& user) {
        client->connectWithToken(token, nullptr, nullptr, nullptr);
        auto* ack = core.take<ConnectAckListener>("connect|" + token);
        ASSERT_NE(ack, nullptr);
        ack->OnAnswer(0, user.c_str());
        ASSERT_TRUE(pf::test::pumpUntil([&] { return client->getConnectionStatus() == 0; }));
    }

    FakeCore core;
    std::shared_ptr<QVIMClient> client;
    std::shared_ptr<StatusRecorder> status = std::make_shared<StatusRecorder>();
    std::shared_ptr<WatchRecorder> watch = std::make_shared<WatchRecorder>();
    std::shared_ptr<ReceiveRecorder> receive = std::make_shared<ReceiveRecorder>();
};

// A content's body as the bytes it encodes to; empty when it encodes none.
inline std::string Body(const QVMessageContent& content) {
    auto bytes = content.encode();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Starts the library's peer program in `peer` with a home of its own under
// `programHome` and connects it with `token`; fails the test unless it
// connected as `user`.
inline void StartLibraryPeer(PeerProcess& peer, const std::string& program,
                             const std::filesystem::path& programHome, const std::string& naviUrl,
                             const std::string& appKey, const std::string& token,
                             const std::string& user) {
    ASSERT_TRUE(peer.Start(program));
    static int n = 0;
    auto home = programHome / ("peer-" + std::to_string(++n));
    peer.Send("init " + home.string() + " " + naviUrl + " " + appKey);
    std::string line;
    ASSERT_TRUE(peer.Take("ready", line));
    peer.Send("connect " + token);
    ASSERT_TRUE(peer.Take("connected", line));
    ASSERT_EQ(line, "connected " + user);
}
