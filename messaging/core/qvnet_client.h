#pragma once
// The one client object of the messaging engine: identity and folders, the
// connection channel, the registered content types and listeners, the loop
// thread that keeps messages in sync, and the handling of incoming packets.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "messaging/core/base/listeners.h"
#include "messaging/core/base/qv_mutex.h"
#include "messaging/core/base/records.h"
#include "messaging/core/base/utils.h"
#include "messaging/core/commands/command.h"

class CMessageStore;
class CStoreBatch;
class QVnetClient;

// The answer object of one connect, kept while its channel may still call
// it (also by the channel, which may outlive the client). Only the connect the
// client is still making acts on its answers; a stopped channel's late answer
// changes nothing and reaches no newer caller, nor a client that has gone.
class ConnectCallback : public Vessiq::ICallback {
  public:
    ConnectCallback(QVnetClient* client, ConnectAckListener* listener, uint64_t generation);
    int OnData(const char* data, int32_t length) override;
    void OnStatus(int32_t status, const char* text) override;

  private:
    friend class QVnetClient;
    // Its connect was ended by a sign-out or replaced by another: a caller
    // still waiting hears 30001 now.
    void Abandon();

    std::atomic<ConnectAckListener*> listener_{nullptr};
    QVnetClient* client_;
    std::shared_ptr<CClientLink> link_;
    std::atomic<uint64_t> generation_;
    std::mutex mu_;
    // From the CONNACK, or from a reused channel's answer.
    std::string userId_;
    std::weak_ptr<CChannel> channel_;
};

// Answers environment notices: its listener hears 0 whatever the channel says.
class CEnviormentChangeNotifyCallback : public Vessiq::ICallback {
  public:
    CEnviormentChangeNotifyCallback(QVnetClient*, EnvironmentChangeNotifyListener* listener)
        : listener_(listener) {}
    int OnData(const char*, int32_t) override;
    void OnStatus(int32_t, const char*) override;

  private:
    EnvironmentChangeNotifyListener* listener_;
};

class QVnetClient : public ICommandClient {
  public:
    // Uses the process-wide store.
    QVnetClient();
    // Uses the given store (not owned).
    explicit QVnetClient(CMessageStore* store);
    // Stops the loop thread and the channel and waits for both, then waits
    // for whatever another thread still does with it (a channel stopped
    // earlier answering a request): nothing reaches a gone client.
    ~QVnetClient() override;
    QVnetClient(const QVnetClient&) = delete;
    QVnetClient& operator=(const QVnetClient&) = delete;

    // The client that Init made the process-wide one; null before.
    static QVnetClient* Instance();

    void Init(const char* appKey, const char* bundleId, const char* deviceToken,
              const char* imageCacheFolder, const char* documentsFolder);
    void Connect(const char* token, ConnectAckListener* listener);
    void Disconnect(int reason);
    void SetConnected(bool connected);
    void OnStatus(int32_t code, const char* text);
    void OnPublish(const char* topic, const char* targetId, int qos, const char* payload,
                   int32_t length);
    void HandleDownStreamMessage(const DownStreamFields& message, int qos,
                                 CMessageInfo& out) override;
    // Calls the message listener when one is registered and the client is
    // connected.
    void DeliverMessage(const CMessageInfo& message, int32_t left);
    void DeliverBatch(std::vector<CMessageInfo> records,
                      std::shared_ptr<std::atomic<bool>> cancelled) override;
    void Sync(bool forced);
    // `pull`: the number Sync gave the pull; `failure`: 0 when its answer
    // was handled. Only the pull started last decides what follows it.
    void OnSyncFinished(uint64_t pull, int32_t failure) override;
    void AddRelation(const std::string& targetId, int conversationType);
    int RegisterMessageType(const std::string& objectName, int32_t flag);
    void SetClockOffset(int64_t offset) override { clockOffset_.store(offset); }
    void NotifyEnvironmentChange(int32_t code, const void* data, int32_t length,
                                 EnvironmentChangeNotifyListener* listener);
    void AddChatRoomCommand(CChatMessageCommand* command) override;
    void RemoveChatRoomCommand(CChatMessageCommand* command) override;
    void CancelChatRoomCommands() override;
    static void ThreadFunc(QVnetClient* client);
    bool OpenUserStore(const std::string& userId);

    // Server requests. A send or upload given its sender goes only while
    // that user is signed in (else 30001, nothing stored).
    void SendMessage(const char* targetId, int conversationType, int transferKind,
                     const char* objectName, const char* content, const char* pushText,
                     const char* pushData, int64_t messageId, PublishAckListener* listener,
                     const char* senderId = nullptr);
    void GetRemoteHistoryMessages(const char* targetId, int conversationType, int64_t time,
                                  int count, HistoryMessageListener* listener);
    void GetUserInfo(const char* userId, UserInfoListener* listener);
    void UploadFile(const char* targetId, int conversationType, int mediaType, const void* data,
                    int32_t length, ImageListener* listener, const char* senderId = nullptr);
    void DownloadFile(const char* targetId, int conversationType, int mediaType, const char* url,
                      ImageListener* listener);
    void CreateDiscussion(const char* name, const TargetEntry* members, int count,
                          CreateDiscussionListener* listener);
    void AddDiscussionMembers(const char* discussionId, const TargetEntry* members, int count,
                              PublishAckListener* listener);
    void QuitDiscussion(const char* discussionId, PublishAckListener* listener);
    void RemoveDiscussionMember(const char* discussionId, const char* memberId,
                                PublishAckListener* listener);
    void RenameDiscussion(const char* discussionId, const char* name, PublishAckListener* listener);
    void GetDiscussionInfo(const char* discussionId, int conversationType,
                           DiscussionInfoListener* listener);
    void SetDiscussionInviteStatus(const char* discussionId, int status,
                                   PublishAckListener* listener);
    void AddToBlacklist(const char* userId, PublishAckListener* listener);
    void RemoveFromBlacklist(const char* userId, PublishAckListener* listener);
    void GetBlacklistStatus(const char* userId, BizAckListener* listener);
    void GetBlacklist(BlacklistInfoListener* listener);
    void SetConversationNotificationStatus(const char* targetId, int conversationType, int blocked,
                                           BizAckListener* listener);
    void GetConversationNotificationStatus(const char* targetId, int conversationType,
                                           BizAckListener* listener);
    void SyncGroups(const TargetEntry* groups, int count, PublishAckListener* listener);
    void JoinGroup(const TargetEntry& group, PublishAckListener* listener);
    void QuitGroup(const TargetEntry& group, PublishAckListener* listener);
    void JoinChatRoom(const char* roomId, int conversationType, int count,
                      PublishAckListener* listener);
    void QuitChatRoom(const char* roomId, int conversationType, PublishAckListener* listener);
    void SetQuietHours(const char* startTime, int spanMinutes, PublishAckListener* listener);
    void RemoveQuietHours(PublishAckListener* listener);
    void GetQuietHours(PushSettingListener* listener);
    void SubscribePublicService(const char* accountId, int conversationType, int follow,
                                PublishAckListener* listener);
    void SearchPublicService(const char* key, int kind, int searchMode, AccountListener* listener);
    void SetUserData(const char* data, PublishAckListener* listener);
    void GetUserData(CreateDiscussionListener* listener);
    // The followed public-service accounts, pulled after every connect.
    void PullPublicServices();

    void SetMessageListener(MessageListener* listener) { messageListener_.store(listener); }
    void SetExceptionListener(ExceptionListener* listener) { exceptionListener_.store(listener); }
    void SetNaviDataListener(NaviDataListener* listener) { naviDataListener_.store(listener); }
    void SetUploadAgainListener(UploadAgainListener* listener) {
        uploadAgainListener_.store(listener);
    }
    void SetDeviceToken(const std::string& token);
    void SetCurrentChatRoomId(const std::string& roomId) override;
    void SetPublicServiceListLoaded(bool loaded) override {
        publicServiceListLoaded_.store(loaded);
    }

    // ICommandClient
    std::shared_ptr<CChannel> channel() const override;
    std::string currentUserId() const override;
    const CPayloadEnvironment& payloadEnvironment() const override { return *payloadEnvironment_; }
    CMessageStore* store() const override { return store_; }
    int64_t clockOffset() const override { return clockOffset_.load(); }
    int64_t SyncTime() const override;
    void OnSyncAnswer(int64_t syncTime, bool complete) override;
    void OnSyncStored() override { caughtUp_.store(true); }
    bool KeepInDoubt(CMessageCommand* command) override;
    void SendSettled(const std::string& user, int64_t messageId) override;
    uint64_t ConnectionsLost() const override { return connectionsLost_.load(); }
    // Sends kept in doubt, waiting for a later connection.
    size_t sendsInDoubt() const;
    std::string currentChatRoomId() const override;
    QvMutex& lock() override { return lock_; }

    bool connected() const { return connected_.load(); }
    bool syncInProgress() const;
    int64_t lastSyncTime() const { return lastSyncTime_.load(); }
    // Sent time of the oldest received message the store could not write
    // and no pull has brought in since; 0 when there is none.
    int64_t unstoredTime() const { return unstoredTime_.load(); }
    bool publicServiceListLoaded() const { return publicServiceListLoaded_.load(); }
    std::vector<int64_t> pendingSyncTimes() const;
    // The registered flag of an object name; false when none is registered.
    bool PersistentFlag(const std::string& objectName, int32_t& flag) const;
    // "<documents>/<app key>": where every user's folder lives.
    std::string AppDataPath() const;
    const std::string& appKey() const { return appKey_; }
    // Ends the loop thread (nothing in the engine does; tests and shutdown do).
    void StopLoop();
    // Sends a request now, or, while messages stored to be sent wait for
    // their commit (or requests queued for that), behind them: the connection
    // thread commits them all at once and sends in order. `messageId`: the
    // stored message the request sends (0: none), with its content.
    void Dispatch(CCommand* command, int64_t messageId = 0, std::string content = {});
    // Commits the waiting messages and sends what was queued, in order;
    // without `wait` only when no other thread is at it.
    void SendPending(bool wait = true);

  private:
    friend class ConnectCallback;
    // Creates the command, attaches it, hands it its holder and runs it.
    template <class Command>
    void Start(std::unique_ptr<CCommandArgs> args);

    struct Delivery {
        CMessageInfo record;
        int32_t left = 0;
        bool spaced = false;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    void Enqueue(std::vector<Delivery> items);
    // A run of received messages (connection thread only): stored in one
    // commit and handed on once it is made.
    void OnNotStored(const CMessageInfo& record) override;
    void BeginPublishRun();
    void EndPublishRun();
    bool DeferFinish(CCommand* command) override;
    // True on the thread of a run while it is open.
    bool InPublishRun() const;
    void DeliveryLoop();
    // Marks the rows still sending failed, but for those of sends that may
    // still be answered or are kept in doubt.
    void ResetSending();
    // The stored messages of unsettled sends whose user's store folder is
    // `storeUser`.
    std::vector<int64_t> UnsettledOf(const std::string& storeUser) const;
    void ConnectionLost();
    // Sends kept in doubt whose connection has ended go again (loop thread),
    // and so do the rows left sending when the program last ended.
    void SendInDoubtAgain();
    // Fails the sends kept in doubt that `whose` picks.
    void FailInDoubtOf(const std::function<bool(const CMessageCommand&)>& whose);
    // Before `storeUser`'s store opens: those of other users.
    void FailInDoubtOfOthers(const std::string& storeUser);
    // The user's rows left sending when the program last ended (or when the
    // user's store was last closed) are in doubt: kept to go again, with
    // their ids, on the first connection, as their sends put them on the
    // wire; those whose upload never finished go to be uploaded again first.
    void KeepLeftSending(const std::string& userId);
    // Hands the current user's rows left to upload to the upload-again
    // listener (loop thread, connected); fails those of other users.
    void UploadLeftAgain(const std::string& user);
    // Fails the rows left to upload that `whose` picks (by user).
    void FailLeftToUpload(const std::function<bool(const std::string& user)>& whose);
    void HandleNotify(const CPayload& notify);
    void HandleOwnMessage(const std::string& topic, const char* targetId, const char* payload,
                          int32_t length);
    // The open store when it is the current user's; null otherwise, so that
    // nothing received for one user is written into another's.
    CMessageStore* OwnStore() const;
    // Moves the sync time forward, never past a message not yet stored.
    void MoveSyncTime(int64_t time);
    // A received message the store could not write: it is pulled again,
    // after a pause that grows while the store keeps failing.
    void OnStoreFailed(int64_t dataTime);
    // Received messages handed on before the sync time passed them: a sync
    // pulls them again, and once their rows are deleted the store cannot
    // tell them from new ones. Chat-room messages are not pulled so.
    void RememberHandedOn(const std::vector<Delivery>& items);
    // The same message as the store tells duplicates apart.
    bool HandedOnBefore(const std::string& user, const std::string& sender,
                        const std::string& target, int type, int64_t sentTime,
                        std::string_view content) const;
    void ForgetHandedOnUpTo(int64_t syncTime);

    CMessageStore* store_;
    std::shared_ptr<CPayloadEnvironment> payloadEnvironment_;

    std::atomic<int64_t> lastSyncTime_{0};  // seconds since 1970
    std::atomic<int64_t> clockOffset_{0};
    std::atomic<bool> connected_{false};
    // A sync has stored what came while this client was away. Until then a
    // push may not move the sync time: the messages before it would be
    // skipped by the next sync.
    std::atomic<bool> caughtUp_{false};
    std::atomic<bool> publicServiceListLoaded_{false};
    // Where pulls resume while no store is open, so a backlog is not handed
    // out again on every pull.
    std::atomic<int64_t> memorySyncTime_{0};
    std::atomic<int64_t> unstoredTime_{0};
    std::atomic<int32_t> storeFailures_{0};
    std::atomic<int64_t> retryPullAt_{0};  // seconds since 1970; 0 none
    // Failed pulls in a row: each is tried again after a pause that grows.
    std::atomic<int32_t> pullFailures_{0};

    // Sends that got no answer, in the order they went, each waiting for a
    // connection later than its own; and the stored messages of sends whose
    // result is not stored yet, by user. A leaf lock.
    mutable std::mutex sendsMu_;
    std::deque<CMessageCommand*> inDoubt_;
    // Rows left sending whose upload never finished, by user, waiting for
    // that user's connection.
    std::vector<std::pair<std::string, CMessageInfo>> leftToUpload_;
    std::multiset<std::pair<std::string, int64_t>> unsettled_;
    bool keepInDoubt_ = true;  // cleared when the client goes
    std::atomic<uint64_t> connectionsLost_{0};

    // Which pull runs and what notices wait for it, under one lock, so that
    // a notice is either seen by the finish of the running pull or starts a
    // pull itself. A leaf: nothing else is taken under it.
    mutable std::mutex syncMu_;
    uint64_t runningPull_ = 0;  // 0: none
    uint64_t lastPull_ = 0;
    std::deque<int64_t> pendingSyncTimes_;
    // Marks a new pull as the running one (syncMu_ held).
    uint64_t ClaimPullLocked();
    void StartPull(uint64_t pull);
    // A failed pull is tried again by the loop thread.
    void RetryPullLater();

    struct HandedOn {
        std::string user, sender, target;
        int type;
        int64_t sentTime;
        size_t contentHash;
    };
    // One number for the whole of an entry: most messages are looked for
    // without walking the entries.
    static size_t HandedOnKey(const std::string& user, std::string_view sender,
                              std::string_view target, int type, int64_t sentTime,
                              size_t contentHash);
    mutable std::mutex handedOnMu_;  // a leaf: nothing else is taken under it
    std::deque<HandedOn> handedOn_;
    std::unordered_multiset<size_t> handedOnKeys_;

    mutable std::mutex mu_;  // guards the texts, the channel and the lists below
    std::string currentUserId_;
    // The user whose store this client opened last ("" before any).
    std::string storeUser_;
    // A sign-out came since: the next sign-in, of whichever user, looks at
    // that user's rows left sending (an upload that ended while its user was
    // signed out wrote nothing, and its row waits for this).
    bool signedOutSince_ = false;
    std::shared_ptr<CChannel> channel_;
    std::string bundleId_, appKey_, deviceToken_, imageCacheFolder_, documentsFolder_;
    std::string token_;
    std::map<std::string, int32_t> messageTypes_;
    std::list<CChatMessageCommand*> chatRoomCommands_;
    std::string currentChatRoomId_;
    // Guards the connect generation and the answer objects; recursive
    // because a reused channel answers inside Connect.
    std::recursive_mutex connectMu_;
    uint64_t connectGeneration_ = 0;
    std::vector<std::shared_ptr<ConnectCallback>> connectCallbacks_;
    std::unique_ptr<CEnviormentChangeNotifyCallback> environmentCallback_;

    QvMutex lock_;

    std::atomic<MessageListener*> messageListener_{nullptr};
    std::atomic<ExceptionListener*> exceptionListener_{nullptr};
    std::atomic<NaviDataListener*> naviDataListener_{nullptr};
    std::atomic<UploadAgainListener*> uploadAgainListener_{nullptr};

    std::thread loopThread_;
    std::atomic<bool> stopLoop_{false};
    std::mutex loopMu_;
    std::condition_variable loopCv_;

    // Listener calls leave from one thread of their own, in order, so that
    // spacing out a pulled batch never holds up the connection thread.
    std::thread deliveryThread_;
    std::mutex deliveryMu_;
    std::condition_variable deliveryCv_;
    std::deque<Delivery> deliveries_;
    std::unique_ptr<CStoreBatch> publishRun_;
    std::vector<Delivery> runDeliveries_;
    // The latest time a message of the run moves the sync time to: written
    // once, with the run's commit.
    int64_t runSyncTime_ = 0;
    std::vector<CCommand*> runFinishes_;
    std::atomic<std::thread::id> runThread_{};
    bool stopDelivery_ = false;

    void Send(CCommand* command, int64_t messageId, const std::string& content);
    struct Queued {
        CCommand* command;
        int64_t messageId;
        std::string content;
    };
    std::mutex dispatchMu_;
    std::deque<Queued> dispatchQueue_;
    int dispatching_ = 0;  // batches being sent
    std::atomic<bool> passWoken_{false};
    // One batch at a time, so that batches leave in order.
    std::mutex sendPendingMu_;
    std::atomic<std::thread::id> drainThread_{};
};
