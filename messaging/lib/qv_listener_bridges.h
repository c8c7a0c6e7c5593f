#pragma once
// The bridges between the engine's listener interfaces and the library: each
// turns the engine's records and texts into library objects and calls the
// callbacks its caller gave, a delegate, or the client facade.
//
// Per-call bridges are made with new by QVIMClient, handed to one engine
// function (which calls exactly one answering operation once) and delete
// themselves after their final callback. The receive, connection-status and
// environment-change listeners live as long as the client that made them.
//
// Answers arrive on the engine's threads; callbacks run right there unless a
// class says otherwise.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "messaging/core/base/listeners.h"
#include "messaging/lib/location/qv_real_time_location_receive.h"
#include "messaging/lib/qv_group.h"
#include "messaging/lib/qv_message.h"
#include "messaging/lib/qv_public_service_profile.h"
#include "messaging/lib/qv_user_data.h"
#include "messaging/lib/qv_user_info.h"

class QVCoreEntry;
class QVIMClient;

// What a send or an upload is answered when its sender is not signed in
// (the engine's "no channel").
inline constexpr int32_t kQVSenderNotSignedIn = 30001;

// ---- connection status

// The library's connection status values; 8 and 9 are further server states
// reported by the engine.
enum : int32_t {
    QVConnectionStatus_Unknown = -1,  // connect time-out, or a code without a mapping
    QVConnectionStatus_Connected = 0,
    QVConnectionStatus_NetworkUnavailable = 1,
    QVConnectionStatus_CellularNeedsConnection = 3,
    QVConnectionStatus_Cellular = 4,
    QVConnectionStatus_WiFi = 5,
    QVConnectionStatus_SignedInElsewhere = 6,  // only a new connect leaves it
    QVConnectionStatus_Connecting = 10,
    QVConnectionStatus_Unconnected = 11,  // the initial value
    QVConnectionStatus_SignedOut = 12,    // only a new connect leaves it
};

// An engine status code (or a reachability status 0 to 4) as a connection
// status; -1 for every code without a mapping.
int32_t QVConnectionStatusFromCode(int32_t code);

// ---- callbacks

using QVSuccessBlock = std::function<void()>;
using QVErrorBlock = std::function<void(int32_t code)>;
using QVConnectSuccessBlock = std::function<void(const std::string& userId)>;
using QVTokenIncorrectBlock = std::function<void()>;
using QVSendSuccessBlock = std::function<void(int64_t messageId)>;
using QVSendErrorBlock = std::function<void(int32_t code, int64_t messageId)>;
using QVUploadProgressBlock = std::function<void(int32_t progress, int64_t messageId)>;
using QVDownloadProgressBlock = std::function<void(int32_t progress)>;
using QVDownloadSuccessBlock = std::function<void(const std::string& localPath)>;
using QVDiscussionBlock = std::function<void(const std::shared_ptr<QVDiscussion>& discussion)>;
using QVUserInfoBlock = std::function<void(const std::shared_ptr<QVUserInfo>& userInfo)>;
using QVValueBlock = std::function<void(int32_t value)>;
// The user ids; none when the list is empty.
using QVBlacklistBlock = std::function<void(const std::optional<std::vector<std::string>>& ids)>;
using QVQuietHoursBlock =
    std::function<void(const std::optional<std::string>& startTime, int32_t spanMinutes)>;
using QVPublicServiceListBlock =
    std::function<void(const std::vector<std::shared_ptr<QVPublicServiceProfile>>& profiles)>;
using QVUserDataBlock = std::function<void(const std::shared_ptr<QVUserData>& userData)>;
using QVMessageListBlock = std::function<void(const std::vector<QVMessagePtr>& messages)>;
using QVEnvironmentCompletion =
    std::function<void(int32_t code, const std::optional<std::string>& text)>;

// ---- delegates

// Told of every received message (the kit). Called on the engine thread that
// delivered it.
class QVIMClientReceiveMessageDelegate {
  public:
    virtual ~QVIMClientReceiveMessageDelegate() = default;
    // `left`: messages still to come in the same batch; `object`: the user
    // object given with the delegate.
    virtual void onReceived(const QVMessagePtr& message, int32_t left, const std::any& object) = 0;
};

// Told of connection status changes, on the main thread.
class QVConnectionStatusChangeDelegate {
  public:
    virtual ~QVConnectionStatusChangeDelegate() = default;
    virtual void onConnectionStatusChanged(int32_t status) = 0;
};

// A watch companion told of local changes. Every operation is optional:
// the defaults do nothing. Called on whichever thread made the change.
class QVWatchKitStatusDelegate {
  public:
    virtual ~QVWatchKitStatusDelegate() = default;
    virtual void notifyWatchKitConnectionStatusChanged(int32_t /*status*/) {}
    virtual void notifyWatchKitReceivedMessage(const QVMessagePtr& /*message*/) {}
    virtual void notifyWatchKitSendMessage(const QVMessagePtr& /*message*/) {}
    virtual void notifyWatchKitSendMessageCompletion(int64_t /*messageId*/, int32_t /*status*/) {}
    virtual void notifyWatchKitUploadFileProgress(int32_t /*progress*/, int64_t /*messageId*/) {}
    virtual void notifyWatchKitDeleteMessages(const std::vector<int64_t>& /*messageIds*/) {}
    virtual void notifyWatchKitClearMessages(uint32_t /*conversationType*/,
                                             const std::string& /*targetId*/) {}
    virtual void notifyWatchKitClearUnReadStatus(uint32_t /*conversationType*/,
                                                 const std::string& /*targetId*/) {}
    virtual void notifyWatchKitClearConversations(
        const std::vector<uint32_t>& /*conversationTypes*/) {}
    virtual void notifyWatchKitCreateDiscussion(const std::string& /*name*/,
                                                const std::vector<std::string>& /*userIds*/) {}
    virtual void notifyWatchKitCreateDiscussionSuccess(const std::string& /*discussionId*/) {}
    virtual void notifyWatchKitCreateDiscussionError(int32_t /*code*/) {}
    virtual void notifyWatchKitAddMemberToDiscussion(const std::string& /*discussionId*/,
                                                     const std::vector<std::string>& /*userIds*/) {}
    virtual void notifyWatchKitRemoveMemberFromDiscussion(const std::string& /*discussionId*/,
                                                          const std::string& /*userId*/) {}
    virtual void notifyWatchKitQuitDiscussion(const std::string& /*discussionId*/) {}
    virtual void notifyWatchKitDiscussionOperationCompletion(int32_t /*operation*/,
                                                             int32_t /*status*/) {}
};

// Posted with the refreshed QVDiscussion (std::shared_ptr) as object.
inline constexpr const char* kQVNeedReloadDiscussionListNotification =
    "kQVNeedReloadDiscussionListNotification";

// Discussion operations kept by QVOperateDiscussionListener.
enum : int32_t {
    QVDiscussionOperation_AddMembers = 100,
    QVDiscussionOperation_RemoveMember = 101,
    QVDiscussionOperation_Quit = 102,
};

// ---- record conversions

// A profile from a stored or searched account; the settings JSON fills the rest.
std::shared_ptr<QVPublicServiceProfile> QVPublicServiceProfileWithRecord(
    const CAccountInfo& record);

// Asks the server for a discussion (conversation type 2) and hands the
// answer to one of the callbacks.
void FetchDiscussionInfo(QVCoreEntry& core, const std::string& discussionId,
                         QVDiscussionBlock success, QVErrorBlock error);

// ---- long-lived listeners

// Every received message. One per client, made with it. Location sharing
// sees each message first through its hook, which this listener owns.
class QVReceiveMessageListener : public MessageListener, public QVRealTimeLocationReceiveListener {
  public:
    explicit QVReceiveMessageListener(QVIMClient& client) : client_(client) {}

    void OnAnswer(const CMessageInfo& record, int32_t left) override;
    // A message made inside the library (location sharing); with `save` it
    // is stored first and the stored copy delivered. Only the receive
    // delegate hears of it.
    void DeliverLocalMessage(const QVMessagePtr& message, bool save) override;
    void setRealTimeLocationReceiveMessageDelegate(
        std::shared_ptr<QVRealTimeLocationReceiveMessageDelegate> hook) override;
    std::shared_ptr<QVRealTimeLocationReceiveMessageDelegate> realTimeLocationDelegate() const;

    void setDelegate(std::shared_ptr<QVIMClientReceiveMessageDelegate> delegate, std::any object);
    std::shared_ptr<QVIMClientReceiveMessageDelegate> delegate() const;
    std::any object() const;

  private:
    QVIMClient& client_;
    // Set on the main thread, read on the engine's.
    mutable std::mutex mu_;
    std::shared_ptr<QVIMClientReceiveMessageDelegate> delegate_;
    std::any object_;
    std::shared_ptr<QVRealTimeLocationReceiveMessageDelegate> locationDelegate_;
};

// Connection status reports of the engine; moves to the main queue first.
class QVConnectionStatusChangeListener : public ExceptionListener {
  public:
    explicit QVConnectionStatusChangeListener(std::weak_ptr<QVIMClient> client)
        : client_(std::move(client)) {}
    void OnAnswer(int32_t code, const char* text) override;

  private:
    void Handle(int32_t code);
    std::weak_ptr<QVIMClient> client_;
};

// Messages the program ended while uploading, handed over by the engine on
// their user's next connection; the client uploads and sends them.
class QVUploadAgainListener : public UploadAgainListener {
  public:
    explicit QVUploadAgainListener(std::weak_ptr<QVIMClient> client) : client_(std::move(client)) {}
    void OnAnswer(const CMessageInfo& record) override;

  private:
    std::weak_ptr<QVIMClient> client_;
};

// The answer to the latest environment notice.
class QVEnvironmentChangeNotifyListener : public EnvironmentChangeNotifyListener {
  public:
    void setCompletion(QVEnvironmentCompletion completion);
    // Calls the completion with the code and the data as text, then lets it go.
    void OnAnswer(int32_t status, const void* data) override;

  private:
    std::mutex mu_;
    QVEnvironmentCompletion completion_;
};

// ---- per-call bridges

// The answer of a connect; moves to the main queue, where the connection
// status lives, and runs the callbacks on the default global queue.
class QVConnectAckListener : public ConnectAckListener {
  public:
    QVConnectAckListener(std::weak_ptr<QVIMClient> client, QVConnectSuccessBlock success,
                         QVErrorBlock error, QVTokenIncorrectBlock tokenIncorrect);
    void OnAnswer(int32_t status, const char* text) override;

  private:
    void Finish(int32_t status, const std::string& userId);
    // An answer of a connect that a sign-out or a newer connect has ended.
    void FinishStale(int32_t status);
    std::weak_ptr<QVIMClient> client_;
    uint64_t attempt_ = 0;
    QVConnectSuccessBlock success_;
    QVErrorBlock error_;
    QVTokenIncorrectBlock tokenIncorrect_;
};

class QVUserInfoOutputListener : public UserInfoListener {
  public:
    QVUserInfoOutputListener(QVUserInfoBlock success, QVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error)) {}
    void OnAnswer(const char* userId, const char* name, const char* portraitUri) override;
    void OnError(int32_t code) override;

  private:
    QVUserInfoBlock success_;
    QVErrorBlock error_;
};

// The answer to a sent message.
class QVSendMessageListener : public PublishAckListener {
  public:
    // `localImageUrl`: put back into an image content's address on the answer.
    QVSendMessageListener(std::weak_ptr<QVIMClient> client, QVMessagePtr message,
                          QVSendSuccessBlock success, QVSendErrorBlock error,
                          std::optional<std::string> localImageUrl = std::nullopt);
    void setMessage(QVMessagePtr message) { message_ = std::move(message); }
    const QVMessagePtr& message() const { return message_; }
    void OnAnswer(int32_t status) override;

  private:
    std::weak_ptr<QVIMClient> client_;
    QVMessagePtr message_;
    QVSendSuccessBlock success_;
    QVSendErrorBlock error_;
    std::optional<std::string> localImageUrl_;
};

// How an application that uploads images itself reports progress and
// outcome. Made by QVIMClient with callbacks wired to the upload; once the
// upload finished, further reports are ignored.
class QVUploadImageStatusListener {
  public:
    static std::shared_ptr<QVUploadImageStatusListener> initWithMessage(
        QVMessagePtr message, std::function<void(int32_t progress)> uploadProgress,
        std::function<void(const std::string& url)> uploadSuccess,
        std::function<void(int32_t code)> uploadError);

    QVMessagePtr currentMessage;
    std::function<void(int32_t progress)> updateBlock;
    std::function<void(const std::string& url)> successBlock;
    std::function<void(int32_t code)> errorBlock;
};

// An image upload, then the send of its message with the remote address.
// The engine reports an engine upload to it; an application-side upload
// reports through the status object it makes. Only the first completion
// counts; reports after it are ignored.
class QVUploadFileListener : public ImageListener {
  public:
    QVUploadFileListener(std::weak_ptr<QVIMClient> client, QVCoreEntry& core, QVMessagePtr message,
                         std::string targetId, uint32_t conversationType,
                         std::optional<std::string> pushContent,
                         std::optional<std::string> pushData, QVUploadProgressBlock progress,
                         QVSendSuccessBlock success, QVSendErrorBlock error);
    ~QVUploadFileListener() override;

    // The status object of an application-side upload, kept by this listener
    // and wired to it: progress p reports p; success(url) completes with 0
    // and the address; error(c) completes with c, or -1 when c is 0.
    std::shared_ptr<QVUploadImageStatusListener> makeUploadStatusListener();

    void OnAnswer(int32_t progress) override;
    // Completes the upload and deletes this listener.
    void OnError(int32_t status, const char* url) override;

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::shared_ptr<QVUploadImageStatusListener> statusListener_;
};

class QVDownFileListener : public ImageListener {
  public:
    QVDownFileListener(QVDownloadProgressBlock progress, QVDownloadSuccessBlock success,
                       QVErrorBlock error)
        : progress_(std::move(progress)), success_(std::move(success)), error_(std::move(error)) {}
    void OnAnswer(int32_t progress) override;
    void OnError(int32_t status, const char* path) override;

  private:
    QVDownloadProgressBlock progress_;
    QVDownloadSuccessBlock success_;
    QVErrorBlock error_;
};

class QVDiscussionInfoListener : public DiscussionInfoListener {
  public:
    QVDiscussionInfoListener(QVDiscussionBlock success, QVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error)) {}
    void OnAnswer(const CDiscussionInfo& info, int32_t count) override;
    void OnError(int32_t code) override;

  private:
    QVDiscussionBlock success_;
    QVErrorBlock error_;
};

// A plain acknowledgement: status 0 calls success, any other error.
class QVAckListener : public PublishAckListener {
  public:
    QVAckListener(QVSuccessBlock success, QVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error)) {}
    void OnAnswer(int32_t status) override;

  private:
    QVSuccessBlock success_;
    QVErrorBlock error_;
};

class QVOperationAckListener : public QVAckListener {
    using QVAckListener::QVAckListener;
};
class QVGroupOperationListener : public QVAckListener {
    using QVAckListener::QVAckListener;
};
class QVChatRoomOperationListener : public QVAckListener {
    using QVAckListener::QVAckListener;
};
class QVBlackListOperationListener : public QVAckListener {
    using QVAckListener::QVAckListener;
};
class QVPublishAckPushSettiongOperationListener : public QVAckListener {
    using QVAckListener::QVAckListener;
};
class QVPublicServiceSubscribeListener : public QVAckListener {
    using QVAckListener::QVAckListener;
};
class QVSetUserDataListener : public QVAckListener {
    using QVAckListener::QVAckListener;
};
class QVSetInviteStatusListener : public QVAckListener {
  public:
    QVSetInviteStatusListener(std::string discussionId, QVSuccessBlock success, QVErrorBlock error)
        : QVAckListener(std::move(success), std::move(error)),
          discussionId_(std::move(discussionId)) {}
    const std::string& discussionId() const { return discussionId_; }

  private:
    std::string discussionId_;
};

// A new discussion: its id, then the discussion fetched from the server.
class QVCreateDiscussionListener : public CreateDiscussionListener {
  public:
    QVCreateDiscussionListener(std::weak_ptr<QVIMClient> client, QVCoreEntry& core,
                               QVDiscussionBlock success, QVErrorBlock error);
    void OnAnswer(const char* discussionId) override;
    void OnError(int32_t code) override;

  private:
    std::weak_ptr<QVIMClient> client_;
    QVCoreEntry& core_;
    QVDiscussionBlock success_;
    QVErrorBlock error_;
};

// A change of a discussion's members (100, 101) or leaving it (102).
class QVOperateDiscussionListener : public PublishAckListener {
  public:
    QVOperateDiscussionListener(std::weak_ptr<QVIMClient> client, QVCoreEntry& core,
                                std::string discussionId, int32_t operation,
                                QVDiscussionBlock success, QVErrorBlock error);
    void OnAnswer(int32_t status) override;

  private:
    std::weak_ptr<QVIMClient> client_;
    QVCoreEntry& core_;
    std::string discussionId_;
    int32_t operation_;
    QVDiscussionBlock success_;
    QVErrorBlock error_;
};

// The push block of a conversation: success with 1 when pushes are on (the
// reported value 0), else 0.
class QVStatusAckListener : public BizAckListener {
  public:
    QVStatusAckListener(QVValueBlock success, QVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error)) {}
    void OnAnswer(int32_t status, int32_t value) override;

  private:
    QVValueBlock success_;
    QVErrorBlock error_;
};

class QVBlackListStatusListener : public BizAckListener {
  public:
    QVBlackListStatusListener(QVValueBlock success, QVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error)) {}
    void OnAnswer(int32_t status, int32_t value) override;

  private:
    QVValueBlock success_;
    QVErrorBlock error_;
};

class QVBlacklistInfoListener : public BlacklistInfoListener {
  public:
    QVBlacklistInfoListener(QVBlacklistBlock success, QVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error)) {}
    void OnAnswer(const char* userIds) override;
    void OnError(int32_t code) override;

  private:
    QVBlacklistBlock success_;
    QVErrorBlock error_;
};

class QVPushSettingOperationListener : public PushSettingListener {
  public:
    QVPushSettingOperationListener(QVQuietHoursBlock success, QVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error)) {}
    void OnAnswer(const char* startTime, int32_t spanMinutes) override;
    void OnError(int32_t code) override;

  private:
    QVQuietHoursBlock success_;
    QVErrorBlock error_;
};

class QVPublicServiceSearchListener : public AccountListener {
  public:
    QVPublicServiceSearchListener(QVPublicServiceListBlock success, QVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error)) {}
    void OnAnswer(const CAccountInfo* accounts, int32_t count) override;
    void OnError(int32_t code) override;

  private:
    QVPublicServiceListBlock success_;
    QVErrorBlock error_;
};

class QVGetUserDataListener : public CreateDiscussionListener {
  public:
    QVGetUserDataListener(QVUserDataBlock success, QVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error)) {}
    void OnAnswer(const char* json) override;
    void OnError(int32_t code) override;

  private:
    QVUserDataBlock success_;
    QVErrorBlock error_;
};

class QVHistoryMessageListener : public HistoryMessageListener {
  public:
    explicit QVHistoryMessageListener(QVMessageListBlock success, QVErrorBlock error = nullptr)
        : success_(std::move(success)), error_(std::move(error)) {}
    void OnAnswer(const CMessageInfo* messages, int32_t count) override;
    void OnError(int32_t code) override;

  private:
    QVMessageListBlock success_;
    QVErrorBlock error_;
};
