#pragma once
// A core client in memory for the command tests: it keeps every request a
// command sends, answers them as the connection layer would, and holds the
// client state the commands change (current chat room, running pulls, the
// public-service flag), with an optional store under the test's home.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "messaging/core/base/qv_mutex.h"
#include "messaging/core/commands/command.h"
#include "messaging/core/commands/message_commands.h"
#include "messaging/core/store/message_store.h"
#include "tests/support/test_support.h"

namespace command_test {

struct Request {
    bool query = false;
    std::string topic;
    std::string targetId;
    int qos = -1;
    std::string payload;
    Vessiq::ICallback* callback = nullptr;
};

class Harness : public ICommandClient {
  public:
    Harness() : env_(CPayloadEnvironment::Shared()) {}

    std::shared_ptr<CChannel> channel() const override { return nullptr; }
    std::string currentUserId() const override { return userId; }
    const CPayloadEnvironment& payloadEnvironment() const override { return *env_; }
    CMessageStore* store() const override { return store_.get(); }
    int64_t clockOffset() const override { return 0; }
    void SetClockOffset(int64_t) override {}
    void HandleDownStreamMessage(const DownStreamFields&, int, CMessageInfo& out) override {
        out.messageId = 0;
    }
    void DeliverBatch(std::vector<CMessageInfo>, std::shared_ptr<std::atomic<bool>>) override {}
    void OnSyncFinished(uint64_t, int32_t) override {}
    std::string currentChatRoomId() const override { return room; }
    QvMutex& lock() override { return mutex_; }
    void AddChatRoomCommand(CChatMessageCommand* c) override { pulls.push_back(c); }
    void RemoveChatRoomCommand(CChatMessageCommand* c) override { std::erase(pulls, c); }
    void SetCurrentChatRoomId(const std::string& id) override { room = id; }
    void CancelChatRoomCommands() override {
        ++cancels;
        for (auto* c : pulls) c->Cancel();
        pulls.clear();
    }
    void SetPublicServiceListLoaded(bool loaded) override { listLoaded.push_back(loaded); }
    void SendRequest(bool query, const std::shared_ptr<CChannel>&, const std::string& topic,
                     const std::string& targetId, int qos, const std::string& payload,
                     Vessiq::ICallback* callback) override {
        sent.push_back({query, topic, targetId, qos, payload, callback});
    }

    // Opens a store of "me" under the test's home.
    CMessageStore& OpenStore() {
        auto folder = pf::test::testHome() / "app";
        std::filesystem::create_directories(folder / userId);
        store_ = std::make_unique<CMessageStore>();
        EXPECT_EQ(store_->Open(folder.string(), userId), 1);
        return *store_;
    }

    // Runs a command as the client does.
    template <class Command, class Args>
    Command* Run(std::unique_ptr<Args> args) {
        auto* command = new Command();
        command->Attach(this);
        command->SetArgs(std::move(args));
        command->Execute();
        return command;
    }

    // Answers the last request (payload, then status), as the connection
    // layer does; the command may be gone afterwards.
    void Answer(int32_t status, const std::string& payload = "", const char* time = "1") {
        ASSERT_FALSE(sent.empty());
        Vessiq::ICallback* cb = sent.back().callback;
        if (!payload.empty()) cb->OnData(payload.data(), static_cast<int32_t>(payload.size()));
        cb->OnStatus(status, time);
    }

    CPayload Make(const char* name) const {
        return CPayload::Create(*env_, std::string("com.qvnet.sdk.") + name);
    }
    CPayload Sent(const char* name, size_t index) const {
        return CPayload::Parse(*env_, std::string("com.qvnet.sdk.") + name,
                               sent.at(index).payload.data(), sent.at(index).payload.size());
    }
    CPayload Last(const char* name) const { return Sent(name, sent.size() - 1); }

    std::string userId = "me";
    std::string room;
    int cancels = 0;
    std::vector<CChatMessageCommand*> pulls;
    std::vector<bool> listLoaded;
    std::vector<Request> sent;

  private:
    std::shared_ptr<CPayloadEnvironment> env_;
    std::unique_ptr<CMessageStore> store_;
    QvMutex mutex_;
};

// Listeners that record what they hear.
struct Acks : PublishAckListener {
    void OnAnswer(int32_t status) override { statuses.push_back(status); }
    std::vector<int32_t> statuses;
};

struct BizAcks : BizAckListener {
    void OnAnswer(int32_t status, int32_t value) override { answers.emplace_back(status, value); }
    std::vector<std::pair<int32_t, int32_t>> answers;
};

}  // namespace command_test
