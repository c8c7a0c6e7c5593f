#pragma once
// The one object through which the kit and the application reach the
// messaging engine: it starts the engine, keeps the signed-in user, the
// token, the push device token and the connection status, connects and
// reconnects (fixed retry schedule, connect time-out), follows the
// application into the background and back and follows network changes. It
// sends messages, reads and changes the local store and asks the server;
// the answers come back through the bridges of qv_listener_bridges.h.
//
// Threads: the connection status, its timers, the retry count and the
// background state change only on the main thread (the kit calls from
// there; the connection bridges move there first). Store reads and writes
// run on the caller's thread; sends and engine uploads are queued in call
// order on "com.vessiq.sendmessageQueue". Completion callbacks run on the
// engine's threads unless an operation says otherwise.
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/content/qv_message_content.h"
#include "messaging/lib/qv_conversation.h"
#include "messaging/lib/qv_core_entry.h"
#include "messaging/lib/qv_group.h"
#include "messaging/lib/qv_listener_bridges.h"
#include "messaging/lib/qv_message.h"
#include "messaging/lib/qv_public_service_profile.h"
#include "messaging/lib/qv_statistics.h"
#include "messaging/lib/qv_user_data.h"
#include "messaging/lib/qv_user_info.h"
#include "platform/foundation/application.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/reachability.h"

namespace pf {
class ViewController;
}

// Posted by the facade's network monitor on every change, the monitor
// (std::shared_ptr<pf::Reachability>) as object.
inline constexpr const char* kQVNetworkReachabilityChangedNotification =
    pf::kReachabilityChangedNotification;
// Posted after a conversation's messages were deleted; user information
// "conversationType" (number) and "targetId".
inline constexpr const char* kQVClearConversationMessagesNotification =
    "KNotificationclearTheConversationMessages";
inline constexpr const char* kQVDeviceTokenKey = "qvDeviceToken";

// What the application was launched with, as far as statistics care.
struct QVLaunchOptions {
    // The user information of the local notification that launched it.
    std::optional<nlohmann::json> localNotificationUserInfo;
    // The payload of the remote notification that launched it.
    std::optional<nlohmann::json> remoteNotification;
};

// Makes the kit's public-service web page screen for a URL.
using QVPublicServiceWebViewFactory =
    std::function<std::shared_ptr<pf::ViewController>(const std::string& url)>;

class QVIMClient : public std::enable_shared_from_this<QVIMClient> {
  public:
    using ProfileBlock = std::function<void(const std::shared_ptr<QVPublicServiceProfile>&)>;
    using UploadPrepareBlock =
        std::function<void(const std::shared_ptr<QVUploadImageStatusListener>& status)>;

    // The client of the process, made on first use; it reaches the engine.
    static QVIMClient& sharedQVIMClient();

    // A client on its own gate to the engine (tests); the program uses the
    // shared one. Always held by a std::shared_ptr.
    explicit QVIMClient(QVCoreEntry& core);
    ~QVIMClient();
    QVIMClient(const QVIMClient&) = delete;
    QVIMClient& operator=(const QVIMClient&) = delete;

    // ---- set-up, connection and application life cycle

    // Follows the application and the network and, with an app key, starts
    // the engine and registers the built-in content types.
    void init(const std::optional<std::string>& appKey);
    // Content class T: registerMessageType(T::contentClass()).
    void registerMessageType(const QVMessageContentClass& contentClass);
    void setDeviceToken(const std::optional<std::string>& deviceToken);

    // The outcome arrives through exactly one of the callbacks (a missing one
    // is skipped): success with the user id or error with a code on the
    // default global queue, tokenIncorrect when the server refused the token.
    // A bad token, the current token again, or a connect while connecting
    // is refused with -1000.
    void connectWithToken(const std::optional<std::string>& token, QVConnectSuccessBlock success,
                          QVErrorBlock error, QVTokenIncorrectBlock tokenIncorrect);
    void reconnect();
    void reconnect(QVConnectSuccessBlock success, QVErrorBlock error);
    void startRetry();
    void stopRetry();
    void connectTimerExpired();
    void clearConnectTimer();
    // Signs out: true a plain disconnect (engine reason 2), false a log-out (4).
    void disconnect(bool flag);
    void disconnect();
    void logout();
    void clearCurrentToken();
    // Every connect to the engine is one attempt; a sign-out ends the current
    // one. An answer of an attempt that is no longer current changes nothing
    // and reaches only its own caller.
    uint64_t newConnectAttempt() { return ++connectAttempt_; }
    uint64_t connectAttempt() const { return connectAttempt_.load(); }

    int32_t getConnectionStatus() const;
    pf::NetworkStatus getCurrentNetworkStatus() const;

    void setReceiveMessageDelegate(std::shared_ptr<QVIMClientReceiveMessageDelegate> delegate,
                                   std::any object);
    // Held without ownership.
    void setQVConnectionStatusChangeDelegate(
        std::weak_ptr<QVConnectionStatusChangeDelegate> delegate);
    void setDeviceInfo();
    // The completion keeps only the latest notice's callback.
    void setEnviromentChangedListener(uint32_t code, const std::optional<std::string>& attachment,
                                      QVEnvironmentCompletion completion);

    // True when the kit (its entry class "QVIM") is part of the program; the
    // kit announces itself with setQVIMKitExist(true).
    static bool isQVIMKitExist();
    static void setQVIMKitExist(bool exists);

    // Notification and timer targets.
    void handleAppSuspend();
    void delaySuspend();
    void delayEndBackgroundTask();
    void handleAppResume();
    void networkChanged(const pf::Notification& notification);

    // Properties.
    std::shared_ptr<QVUserInfo> currentUserInfo() const;
    void setCurrentUserInfo(std::shared_ptr<QVUserInfo> userInfo);
    uint32_t sdkRunningMode() const { return sdkRunningMode_.load(); }
    std::shared_ptr<QVWatchKitStatusDelegate> watchKitStatusDelegate() const;
    void setWatchKitStatusDelegate(std::shared_ptr<QVWatchKitStatusDelegate> delegate);
    std::optional<std::string> currentToken() const;
    void setCurrentToken(std::optional<std::string> token);
    std::string deviceId() const;
    QVReceiveMessageListener* qvListener() const { return qvListener_.get(); }
    // A message of the user's own that the program ended while uploading
    // what it names, handed over by the engine once connected again: its
    // local file is uploaded again and it is sent with its id (or, with the
    // file gone, stored failed). One that names no file of this device goes
    // as it is stored. On the send queue; nobody is told.
    void sendLeftUnuploaded(const QVMessagePtr& message, std::string json,
                            std::optional<std::string> pushContent,
                            std::optional<std::string> pushData);

    // The statistics client (a recording one unless replaced before init).
    std::shared_ptr<QVStatisticsClient> statisticsClient() const;
    void setStatisticsClient(std::shared_ptr<QVStatisticsClient> client);

    // ---- sending and media

    // The new message (send status 10), or null when the target id or the
    // content is missing or the content's class names no object. success
    // gets the message id, error the code and the message id.
    QVMessagePtr sendMessage(uint32_t conversationType, const std::string& targetId,
                             const QVMessageContentPtr& content,
                             const std::optional<std::string>& pushContent,
                             const std::optional<std::string>& pushData, int32_t transferType,
                             QVSendSuccessBlock success, QVSendErrorBlock error);
    QVMessagePtr sendMessage(uint32_t conversationType, const std::string& targetId,
                             const QVMessageContentPtr& content,
                             const std::optional<std::string>& pushContent,
                             const std::optional<std::string>& pushData, QVSendSuccessBlock success,
                             QVSendErrorBlock error);
    QVMessagePtr sendMessage(uint32_t conversationType, const std::string& targetId,
                             const QVMessageContentPtr& content,
                             const std::optional<std::string>& pushContent,
                             QVSendSuccessBlock success, QVSendErrorBlock error);
    QVMessagePtr sendStatusMessage(uint32_t conversationType, const std::string& targetId,
                                   const QVMessageContentPtr& content, QVSendSuccessBlock success,
                                   QVSendErrorBlock error);
    // The application uploads the image itself: uploadPrepare receives, at
    // once, the object through which it reports progress and outcome.
    QVMessagePtr sendImageMessageWithUploadPrepare(
        uint32_t conversationType, const std::string& targetId,
        const std::shared_ptr<QVImageMessage>& content,
        const std::optional<std::string>& pushContent, const std::optional<std::string>& pushData,
        UploadPrepareBlock uploadPrepare, QVUploadProgressBlock progress,
        QVSendSuccessBlock success, QVSendErrorBlock error);
    // The engine uploads the image.
    QVMessagePtr sendImageMessage(uint32_t conversationType, const std::string& targetId,
                                  const std::shared_ptr<QVImageMessage>& content,
                                  const std::optional<std::string>& pushContent,
                                  const std::optional<std::string>& pushData,
                                  QVUploadProgressBlock progress, QVSendSuccessBlock success,
                                  QVSendErrorBlock error);
    QVMessagePtr sendImageMessage(uint32_t conversationType, const std::string& targetId,
                                  const std::shared_ptr<QVImageMessage>& content,
                                  const std::optional<std::string>& pushContent,
                                  QVUploadProgressBlock progress, QVSendSuccessBlock success,
                                  QVSendErrorBlock error);
    // Only media type 1 (image) is downloaded; others start nothing.
    void downloadMediaFile(uint32_t conversationType, const std::string& targetId,
                           uint32_t mediaType, const std::optional<std::string>& mediaUrl,
                           QVDownloadProgressBlock progress, QVDownloadSuccessBlock success,
                           QVErrorBlock error);
    // Stores a message without sending it (when its type is stored at all).
    QVMessagePtr insertMessage(uint32_t conversationType, const std::string& targetId,
                               const std::optional<std::string>& senderUserId, uint32_t sendStatus,
                               const QVMessageContentPtr& content);
    // The local file of an image message of the signed-in user.
    static std::string localImagePath(const std::string& userId, int64_t messageId);

    // ---- local data (the signed-in user's store, on the caller's thread)

    // Lists of conversation types take 1 to 300 entries; a call refused for
    // its arguments answers with the value named.

    // none when refused
    std::optional<std::vector<QVConversationPtr>> getConversationList(
        const std::vector<uint32_t>& conversationTypes);
    QVConversationPtr getConversation(uint32_t conversationType, const std::string& targetId);
    bool removeConversation(uint32_t conversationType, const std::string& targetId);
    bool setConversationToTop(uint32_t conversationType, const std::string& targetId, bool isTop);
    int32_t getTotalUnreadCount();
    int32_t getUnreadCount(uint32_t conversationType, const std::string& targetId);
    int32_t getUnreadCount(const std::vector<uint32_t>& conversationTypes);
    // none when refused
    std::optional<std::vector<QVMessagePtr>> getLatestMessages(uint32_t conversationType,
                                                               const std::string& targetId,
                                                               int32_t count);
    // Up to count messages older than the given one, newest first; -1 reads
    // from the newest and marks the conversation read. none when refused.
    std::optional<std::vector<QVMessagePtr>> getHistoryMessages(uint32_t conversationType,
                                                                const std::string& targetId,
                                                                int64_t oldestMessageId,
                                                                int32_t count);
    bool deleteMessages(const std::vector<int64_t>& messageIds);
    // The next message sent into this conversation is the failed message
    // `failedMessageId` sent again (the failed row's resend): it carries that
    // message's id, so that a receiver who has it already gets no second.
    // Call it on the main thread before that row is deleted, and send the
    // resend in the same turn of the main loop: a resend that does not go
    // out by the turn's end leaves nothing for a later message to carry.
    void keepIdentityForResend(uint32_t conversationType, const std::string& targetId,
                               int64_t failedMessageId);
    bool clearMessages(uint32_t conversationType, const std::string& targetId);
    bool clearMessagesUnreadStatus(uint32_t conversationType, const std::string& targetId);
    bool clearConversations(const std::vector<uint32_t>& conversationTypes);
    bool setMessageExtra(int64_t messageId, const std::optional<std::string>& value);
    bool setMessageReceivedStatus(int64_t messageId, uint32_t receivedStatus);
    bool setMessageSentStatus(int64_t messageId, uint32_t sentStatus);
    std::optional<std::string> getTextMessageDraft(uint32_t conversationType,
                                                   const std::string& targetId);
    // A missing content clears the draft.
    bool saveTextMessageDraft(uint32_t conversationType, const std::string& targetId,
                              const std::optional<std::string>& content);
    bool clearTextMessageDraft(uint32_t conversationType, const std::string& targetId);
    std::shared_ptr<QVPublicServiceProfile> getPublicServiceProfile(
        uint32_t conversationType, const std::string& publicServiceId);
    // Answers before it returns: onSuccess with the stored profile, else onError(0).
    void getPublicServiceProfile(const std::string& publicServiceId, uint32_t conversationType,
                                 ProfileBlock onSuccess, QVErrorBlock onError);
    // The followed accounts; none when the store could not be read.
    std::optional<std::vector<std::shared_ptr<QVPublicServiceProfile>>> getPublicServiceList();
    static std::optional<std::string> convertDataBuffer(const CDataBuffer& buffer);

    // ---- server operations (answers arrive later; refused calls call nothing)
    //
    // Ids travel in fields of 63 bytes and member lists hold at most 300 ids:
    // a longer id or list is answered with error -1 rather than cut into
    // another one. Discussion names are cut to 40 UTF-16 units, group names
    // to 255 bytes, never inside a character.

    void getUserInfo(const std::string& userId, QVUserInfoBlock success, QVErrorBlock error);
    // A stored discussion with a name answers before this returns.
    void getDiscussion(const std::string& discussionId, QVDiscussionBlock success,
                       QVErrorBlock error);
    void setDiscussionName(const std::string& discussionId, const std::optional<std::string>& name,
                           QVSuccessBlock success, QVErrorBlock error);
    void createDiscussion(const std::optional<std::string>& name,
                          const std::vector<std::string>& userIdList, QVDiscussionBlock success,
                          QVErrorBlock error);
    void addMemberToDiscussion(const std::string& discussionId,
                               const std::vector<std::string>& userIdList,
                               QVDiscussionBlock success, QVErrorBlock error);
    void removeMemberFromDiscussion(const std::string& discussionId, const std::string& userId,
                                    QVDiscussionBlock success, QVErrorBlock error);
    // success receives null.
    void quitDiscussion(const std::string& discussionId, QVDiscussionBlock success,
                        QVErrorBlock error);
    void setDiscussionInviteStatus(const std::string& discussionId, bool isOpen,
                                   QVSuccessBlock success, QVErrorBlock error);
    // success: 1 when pushes of the conversation are on, else 0. A stored
    // answer comes before this returns.
    void getConversationNotificationStatus(uint32_t conversationType, const std::string& targetId,
                                           QVValueBlock success, QVErrorBlock error);
    void setConversationNotificationStatus(uint32_t conversationType, const std::string& targetId,
                                           bool isBlocked, QVValueBlock success,
                                           QVErrorBlock error);
    // Any number of groups, in batches of 300; success once after the last.
    void syncGroups(const std::vector<std::shared_ptr<QVGroup>>& groups, QVSuccessBlock success,
                    QVErrorBlock error);
    void syncGroupsWithMaxCount(int32_t maxCount,
                                const std::vector<std::shared_ptr<QVGroup>>& groups,
                                QVSuccessBlock success, QVErrorBlock error);
    void joinGroup(const std::string& groupId, const std::optional<std::string>& groupName,
                   QVSuccessBlock success, QVErrorBlock error);
    void quitGroup(const std::string& groupId, QVSuccessBlock success, QVErrorBlock error);
    // Fetches up to 50 recent messages; a negative count fetches none (-1).
    void joinChatRoom(const std::string& chatRoomId, int32_t messageCount, QVSuccessBlock success,
                      QVErrorBlock error);
    void quitChatRoom(const std::string& chatRoomId, QVSuccessBlock success, QVErrorBlock error);
    void addToBlacklist(const std::string& userId, QVSuccessBlock success, QVErrorBlock error);
    void removeFromBlacklist(const std::string& userId, QVSuccessBlock success, QVErrorBlock error);
    void getBlacklistStatus(const std::string& userId, QVValueBlock success, QVErrorBlock error);
    void getBlacklist(QVBlacklistBlock success, QVErrorBlock error);
    void setConversationNotificationQuietHours(const std::optional<std::string>& startTime,
                                               int32_t spanMins, QVSuccessBlock success,
                                               QVErrorBlock error);
    void removeConversationNotificationQuietHours(QVSuccessBlock success, QVErrorBlock error);
    void getNotificationQuietHours(QVQuietHoursBlock success, QVErrorBlock error);
    void searchPublicService(int32_t searchType, const std::string& searchKey,
                             QVPublicServiceListBlock success, QVErrorBlock error);
    void searchPublicServiceByType(uint32_t publicServiceType, int32_t searchType,
                                   const std::string& searchKey, QVPublicServiceListBlock success,
                                   QVErrorBlock error);
    void subscribePublicService(uint32_t publicServiceType, const std::string& publicServiceId,
                                QVSuccessBlock success, QVErrorBlock error);
    void unsubscribePublicService(uint32_t publicServiceType, const std::string& publicServiceId,
                                  QVSuccessBlock success, QVErrorBlock error);
    void getUserData(QVUserDataBlock success, QVErrorBlock error);
    void syncUserData(const std::shared_ptr<QVUserData>& userData, QVSuccessBlock success,
                      QVErrorBlock error);
    // Without an error callback a failure is not reported.
    void getRemoteHistoryMessages(uint32_t conversationType, const std::string& targetId,
                                  int64_t recordTime, int32_t count, QVMessageListBlock success);
    void getRemoteHistoryMessages(uint32_t conversationType, const std::string& targetId,
                                  int64_t recordTime, int32_t count, QVMessageListBlock success,
                                  QVErrorBlock error);
    void joinCustomerServiceChat(const std::string& targetId, QVSuccessBlock success,
                                 QVErrorBlock error);
    void quitCustomerServiceChat(const std::string& targetId, QVSuccessBlock success,
                                 QVErrorBlock error);

    // A new web page screen of a public-service account (the kit's), or null
    // when no kit registered its factory.
    std::shared_ptr<pf::ViewController> getPublicServiceWebViewController(const std::string& url);
    static void setPublicServiceWebViewControllerFactory(QVPublicServiceWebViewFactory factory);

    // Usage statistics, passed to the statistics client.
    void recordEvent(const std::string& key, int32_t count);
    void recordEvent(const std::string& key, int32_t count, double sum);
    void recordEvent(const std::string& key, const QVSegmentation& segmentation, int32_t count);
    void recordEvent(const std::string& key, const QVSegmentation& segmentation, int32_t count,
                     double sum);
    void recordLocation(double latitude, double longitude);
    void recordUserDetails(const nlohmann::json& userDetails);
    void recordLaunchOptionsEvent(const QVLaunchOptions& launchOptions);
    // The notification's user information.
    void recordLocalNotificationEvent(const nlohmann::json& userInfo);
    void recordRemoteNotificationEvent(const nlohmann::json& payload);

    // ---- for the bridges

    QVCoreEntry& core() const { return core_; }
    // Whether a message's sender is the user signed in now: only then does
    // anything of it go out or get stored (one made before anyone signed in
    // goes for whoever is).
    bool signedInAs(const std::optional<std::string>& senderUserId) const;
    void setConnectionStatus(int32_t status) { status_.store(status); }
    bool suspended() const { return suspended_.load(); }
    // Tells the connection-status delegate, when one is set.
    void tellConnectionStatus(int32_t status);
    void tellWatchKit(const std::function<void(QVWatchKitStatusDelegate&)>& notice) const;
    pf::DispatchQueue& discussionQueue() const { return *discussionQueue_; }
    // Retries scheduled since the last stopRetry.
    int retryCount() const { return retryCount_; }

  private:
    std::shared_ptr<pf::Timer> mainTimer(pf::Duration delay, void (QVIMClient::*target)());
    void endBackgroundTask();
    // The JSON body and object name of a content; false when its class
    // names no object.
    static bool encodeContent(const QVMessageContent& content, std::string& json,
                              std::string& objectName);
    QVMessagePtr makeOutgoingMessage(uint32_t conversationType, const std::string& targetId,
                                     const QVMessageContentPtr& content);
    // A stored outgoing message that is a resend takes the id kept for it.
    void carryResendIdentity(uint32_t conversationType, const std::string& targetId,
                             int64_t messageId);
    QVMessagePtr startImageMessage(uint32_t conversationType, const std::string& targetId,
                                   const std::shared_ptr<QVImageMessage>& content,
                                   const std::optional<std::string>& pushContent,
                                   const std::optional<std::string>& pushData,
                                   QVUploadFileListener*& upload, QVUploadProgressBlock progress,
                                   QVSendSuccessBlock success, QVSendErrorBlock error);

    QVCoreEntry& core_;
    std::unique_ptr<QVReceiveMessageListener> qvListener_;
    std::unique_ptr<QVConnectionStatusChangeListener> statusListener_;
    std::unique_ptr<QVUploadAgainListener> uploadAgainListener_;
    std::unique_ptr<QVEnvironmentChangeNotifyListener> environmentListener_;
    std::shared_ptr<pf::DispatchQueue> sendQueue_;
    std::shared_ptr<pf::DispatchQueue> reconnectQueue_;
    std::shared_ptr<pf::DispatchQueue> discussionQueue_;

    std::atomic<int32_t> status_{QVConnectionStatus_Unconnected};
    std::atomic<uint32_t> sdkRunningMode_{0};
    std::atomic<bool> suspended_{false};
    std::atomic<uint64_t> connectAttempt_{0};

    // Read on the engine's and the send queue's threads.
    mutable std::mutex mu_;
    std::optional<std::string> currentToken_;
    std::shared_ptr<QVUserInfo> currentUserInfo_;
    std::string deviceId_;
    // Per conversation (type, target): the id the next message sent there
    // carries, kept by keepIdentityForResend, and which keeping it was.
    struct KeptIdentity {
        int64_t clientMsgId = 0;
        uint64_t keeping = 0;
    };
    std::map<std::pair<uint32_t, std::string>, KeptIdentity> resendIdentity_;
    uint64_t keepings_ = 0;
    std::shared_ptr<QVWatchKitStatusDelegate> watchKit_;
    std::weak_ptr<QVConnectionStatusChangeDelegate> statusDelegate_;
    std::shared_ptr<QVStatisticsClient> statistics_;

    // Main thread only.
    pf::BackgroundTaskId backgroundTask_ = pf::kInvalidBackgroundTask;
    std::shared_ptr<pf::Timer> suspendTimer_;
    std::shared_ptr<pf::Timer> endBackgroundTimer_;
    std::shared_ptr<pf::Timer> retryTimer_;
    std::shared_ptr<pf::Timer> connectTimer_;
    int retryCount_ = 0;
    pf::ReachabilityPtr reachability_;
};
