#pragma once
// The commands that move messages: send one, pull what arrived while the
// client was not listening, pull a chat room's recent messages, fetch older
// messages of a conversation, and tell the server a conversation exists.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "messaging/core/commands/command.h"

// History query topic by conversation type ("qryPMsg" for any type without
// its own).
const char* HistoryTopicFor(int conversationType);

class CMessageCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override {}
    void StoreResult() override;
    void Finish() override;

    const std::string& topic() const { return topic_; }
    int qos() const { return qos_; }
    int64_t messageId() const { return messageId_; }
    // Connections the client had lost when this was last sent.
    uint64_t sentAfterLosses() const { return sentAfterLosses_; }
    // The id every send of this message carries; 0 until the first send
    // takes it from the message's row (or makes one).
    int64_t clientMsgId() const { return clientMsgId_; }
    void SetClientMsgId(int64_t id) { clientMsgId_ = id; }
    // A send of a row left sending when the program last ended (or one
    // whose send again never left the device): it goes on the first pass
    // while connected, not only on a connection after a lost one.
    void SetGoesAtOnce() {
        goesAtOnce_ = true;
        sentBefore_ = true;
    }
    bool goesAtOnce() const { return goesAtOnce_; }
    const std::string& objectName() const { return objectName_; }
    void SetPersistentFlag(int32_t flag) { persistentFlag_ = flag; }
    // Kept in doubt: ready to be sent again on the client's current channel.
    void PrepareAgain();
    // Kept in doubt, and not to be sent again: failed after all. Without
    // `storeFailed` the row stays sending: the program ends, and its next
    // start sends the message again.
    void FailInDoubt(bool storeFailed = true);

  private:
    void StoreSendResult();
    // No answer of the cloud settled it: a send that got none, or a send
    // again that the connection refused before it left, while an earlier
    // copy may have arrived.
    bool Unsettled() const;

    std::string targetId_;
    int conversationType_ = 0;
    std::string topic_;
    int qos_ = 1;
    std::string objectName_;
    std::string content_;
    std::string pushText_;
    std::string pushData_;
    int64_t messageId_ = 0;
    int32_t persistentFlag_ = 0;
    PublishAckListener* listener_ = nullptr;
    uint64_t sentAfterLosses_ = 0;
    int64_t clientMsgId_ = 0;
    bool goesAtOnce_ = false;
    // It went on the wire before, unanswered.
    bool sentBefore_ = false;
};

class CSyncMessageCommand : public CCommand {
  public:
    // `pull`: the client's number of this pull, handed back when it finishes.
    explicit CSyncMessageCommand(uint64_t pull = 0) : pull_(pull) {}
    // Takes no arguments.
    void SetArgs(std::unique_ptr<CCommandArgs>) override {}
    void Execute() override;
    void Parse() override;
    void Finish() override;

  private:
    uint64_t pull_;
    bool answered_ = false;
};

class CChatMessageCommand : public CCommand {
  public:
    CChatMessageCommand() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Cancel() override { cancelled_->store(true); }
    void Execute() override;
    void Parse() override;
    void Finish() override;

    bool cancelled() const { return cancelled_->load(); }
    const std::string& roomId() const { return roomId_; }

  private:
    std::string roomId_;
    int64_t syncTime_ = 0;
    int count_ = 0;
    // Shared with the deliveries still queued after the command is gone.
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

class CHistoryCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override;
    void Finish() override;

  private:
    std::string targetId_;
    int conversationType_ = 0;
    int64_t time_ = 0;
    int count_ = 0;
    std::string currentUserId_;
    HistoryMessageListener* listener_ = nullptr;
    bool answered_ = false;
};

class CAddRelationCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override {}
    void Finish() override { delete this; }

  private:
    std::string targetId_;
    int conversationType_ = 0;
};
