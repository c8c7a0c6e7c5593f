#pragma once
// The command framework: every server request is one command object that
// sends itself through the channel, receives its answer through
// Vessiq::ICallback, reports to its listener and deletes itself.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messaging/core/base/listeners.h"
#include "messaging/core/base/records.h"
#include "messaging/core/base/utils.h"
#include "messaging/core/commands/args.h"
#include "messaging/core/commands/payload.h"

class CChannel;
class CCommand;
class CMessageStore;
class CChatMessageCommand;
class CMessageCommand;
class QvMutex;
class ICommandClient;

// How anything that may be answered late (a command, a connect, a handler a
// channel calls) reaches its client: the client detaches it before it goes,
// after which it hands out nothing, and the client is not destroyed while
// another thread still holds it.
class CClientLink {
  public:
    explicit CClientLink(ICommandClient* client) : client_(client) {}
    CClientLink(const CClientLink&) = delete;
    CClientLink& operator=(const CClientLink&) = delete;

    // The client, held by this thread until Release; null once detached
    // (unless this thread already holds it).
    ICommandClient* Acquire();
    void Release();
    bool HeldHere() const;
    // Hands out nothing more and waits until no other thread holds the
    // client. Holds of the calling thread itself do not count.
    void Detach();

  private:
    mutable std::mutex mu_;
    std::condition_variable released_;
    ICommandClient* client_;
    bool detached_ = false;
    std::vector<std::thread::id> holders_;  // one entry per hold
};

// One hold of a client through its link, for a scope.
class CClientUse {
  public:
    explicit CClientUse(std::shared_ptr<CClientLink> link)
        : link_(std::move(link)), client_(link_ ? link_->Acquire() : nullptr) {}
    ~CClientUse() {
        if (client_ != nullptr) link_->Release();
    }
    CClientUse(const CClientUse&) = delete;
    CClientUse& operator=(const CClientUse&) = delete;
    ICommandClient* get() const { return client_; }
    explicit operator bool() const { return client_ != nullptr; }

  private:
    std::shared_ptr<CClientLink> link_;
    ICommandClient* client_;
};

// What commands need of the core client. The client implements it; it lives
// in this layer so that commands do not depend on the client above them.
class ICommandClient {
  public:
    virtual ~ICommandClient() = default;

    // What commands answered late reach this client through.
    const std::shared_ptr<CClientLink>& link() const { return link_; }

    virtual std::shared_ptr<CChannel> channel() const = 0;
    virtual std::string currentUserId() const = 0;
    virtual const CPayloadEnvironment& payloadEnvironment() const = 0;
    // The signed-in user's store; null while none is open.
    virtual CMessageStore* store() const = 0;
    virtual int64_t clockOffset() const = 0;
    virtual void SetClockOffset(int64_t offset) = 0;

    // Stores one received message and fills the record (messageId -1: a
    // duplicate, not to be delivered; CMessageStore::kInsertFailed: the store
    // could not write it, so it must be pulled again).
    virtual void HandleDownStreamMessage(const DownStreamFields& message, int qos,
                                         CMessageInfo& out) = 0;
    // The time a pull asks for messages after.
    virtual int64_t SyncTime() const;
    // A pull's answer time, once its batch has been handled; `complete` is
    // false when the store failed to write one of its messages.
    virtual void OnSyncAnswer(int64_t syncTime, bool complete);
    // A message that was stored, but whose commit then failed: it is lost
    // from the store and must be pulled again.
    virtual void OnNotStored(const CMessageInfo& /*record*/) {}
    // Hands a pulled batch to the message listener in order, each with the
    // count still to come, spaced out in time. Records whose turn comes after
    // `cancelled` (when given) became true are skipped, their numbers used up.
    virtual void DeliverBatch(std::vector<CMessageInfo> records,
                              std::shared_ptr<std::atomic<bool>> cancelled) = 0;
    // A pull has finished: `pull` is the number it was started with,
    // `failure` 0 when its answer was handled, else why it failed (32001: an
    // answer that is no batch).
    virtual void OnSyncFinished(uint64_t pull, int32_t failure) = 0;
    // A sync's batch is stored: everything up to its sync time is here.
    virtual void OnSyncStored() {}

    // A send that got no answer may have reached the cloud. True when the
    // client takes the command: to send it again on a later connection, with
    // its id, where the cloud tells the repeat of a message it has from a new
    // one; or, when the client goes, to tell its caller and leave its row
    // sending for the next start. The command then touches nothing of itself.
    virtual bool KeepInDoubt(CMessageCommand* /*command*/) { return false; }
    // A send's result is in the store (or never will be): its row is no
    // longer the command's to keep at sending.
    virtual void SendSettled(const std::string& /*user*/, int64_t /*messageId*/) {}
    // Connections lost so far; a send kept in doubt goes again only on a
    // connection that began after the one it went on.
    virtual uint64_t ConnectionsLost() const { return 0; }

    virtual std::string currentChatRoomId() const = 0;
    virtual QvMutex& lock() = 0;
    virtual void AddChatRoomCommand(CChatMessageCommand* command) = 0;
    virtual void RemoveChatRoomCommand(CChatMessageCommand* command) = 0;
    // The room a join entered or a quit left, and the pulls it makes stale.
    virtual void SetCurrentChatRoomId(const std::string& /*roomId*/) {}
    virtual void CancelChatRoomCommands() {}
    // Whether the followed public-service accounts are known (the last pull
    // after connecting succeeded).
    virtual void SetPublicServiceListLoaded(bool /*loaded*/) {}

    // How a command's request leaves; the client sends through the channel
    // functions, tests may capture.
    // True when the client takes the command to Finish it later, once what
    // the received packets being handled stored is committed.
    virtual bool DeferFinish(CCommand* /*command*/) { return false; }
    virtual void SendRequest(bool query, const std::shared_ptr<CChannel>& channel,
                             const std::string& topic, const std::string& targetId, int qos,
                             const std::string& payload, Vessiq::ICallback* callback);

  private:
    std::shared_ptr<CClientLink> link_ = std::make_shared<CClientLink>(this);
};

// Reads the time text of an answer: fewer than 11 characters are seconds,
// longer texts milliseconds; no number gives 0.
int64_t ParseServerTime(const char* text);

class CCommand : public Vessiq::ICallback {
  public:
    CCommand() = default;
    ~CCommand() override;
    CCommand(const CCommand&) = delete;
    CCommand& operator=(const CCommand&) = delete;

    int OnData(const char* data, int32_t length) override;
    // Stores the status; on 0 reads the server time (and sets the client's
    // clock offset when it is not 0) and parses; then always Finish. A
    // command whose client has gone finishes without it.
    void OnStatus(int32_t status, const char* text) override;
    virtual void Cancel() {}
    virtual void Attach(ICommandClient* client);
    // Builds the payload and sends it. The command may be finished (and
    // deleted) before this returns.
    virtual void Execute() = 0;
    virtual void Parse() = 0;
    // Keeps what the answer changes in the store; runs before Finish, which
    // may come later (ICommandClient::DeferFinish).
    virtual void StoreResult() {}
    // Reports to the listener and deletes the command.
    virtual void Finish() = 0;
    virtual void SetArgs(std::unique_ptr<CCommandArgs> args) = 0;

    int32_t status() const { return status_; }
    int64_t serverTime() const { return serverTime_; }
    const std::string& answer() const { return answer_; }
    const std::string& userId() const { return userId_; }

  protected:
    // The open store of the user this command was started for; null when
    // none is open or another user's is (an answer that comes after the user
    // changed must not land in the next user's store).
    CMessageStore* UserStore() const;
    // Whether the client still serves the user this command was started for.
    bool SameUser() const;
    CPayload NewPayload(const char* messageName) const;
    // The answer parsed as the named message (invalid when it is not one).
    CPayload ParseAnswer(const char* messageName) const;
    void Publish(const std::string& topic, const std::string& targetId, int qos,
                 const CPayload& payload);
    // The payload's bytes as they are.
    void Publish(const std::string& topic, const std::string& targetId, int qos,
                 const std::string& bytes);
    void Query(const std::string& topic, const std::string& targetId, int qos,
               const CPayload& payload);

    std::string answer_;
    int64_t serverTime_ = 0;
    int32_t status_ = 0;
    ICommandClient* client_ = nullptr;
    std::shared_ptr<CClientLink> link_;
    std::shared_ptr<CChannel> channel_;
    std::string userId_;
};
