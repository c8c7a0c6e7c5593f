#pragma once
// The messaging kit's entry: one object per process through which the
// application starts and connects the kit, and where every message the
// library delivers enters the kit. It broadcasts received messages and
// connection changes to the kit's screens as notifications, plays the
// new-message sound in the foreground and raises a local notification in the
// background (honouring the conversation's setting, the quiet hours and the
// application's own wishes), and keeps the kit-wide display settings and the
// application's user and group information sources.
//
// Threads: initWithAppKey, connectWithToken, disconnect and the settings'
// writers run on the main thread. Received messages are dispatched on the
// library's receiving thread; connection statuses arrive on the main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "messaging/lib/qv_im_client.h"
#include "platform/media/color.h"
#include "platform/media/geometry.h"

// Posted for every delivered message on the receiving thread: the message
// (QVMessagePtr) as object, user information {"left": messages still to come
// in the same batch}.
inline constexpr const char* kQVKitDispatchMessageNotification = "QVKitDispatchMessageNotification";
// Posted on the main thread with the connection status (int32_t) as object.
inline constexpr const char* kQVKitDispatchConnectionStatusChangedNotification =
    "QVKitDispatchConnectionStatusChangedNotification";
// The user default behind disableMessageAlertSound.
inline constexpr const char* kQVMessageBeepKey = "qvMessageBeep";
inline constexpr const char* kQVRefreshConversationListQueue = "com.vessiq.refreshConversationList";

using QVUserInfoCompletion = std::function<void(const std::shared_ptr<QVUserInfo>& userInfo)>;
using QVGroupInfoCompletion = std::function<void(const std::shared_ptr<QVGroup>& group)>;

// The application's source of user names and portraits.
class QVIMUserInfoDataSource {
  public:
    virtual ~QVIMUserInfoDataSource() = default;
    // Calls `completion` once, on any thread, with the user or with null.
    // Returns false, calling nothing, when the source offers no lookup (the
    // default); the kit then treats the user as unknown.
    virtual bool getUserInfoWithUserId(const std::string& userId, QVUserInfoCompletion completion) {
        (void)userId;
        (void)completion;
        return false;
    }
};

// The application's source of group names and portraits.
class QVIMGroupInfoDataSource {
  public:
    virtual ~QVIMGroupInfoDataSource() = default;
    // Calls `completion` once, on any thread, with the group or with null.
    virtual void getGroupInfoWithGroupId(const std::string& groupId,
                                         QVGroupInfoCompletion completion) = 0;
};

// Told of every delivered message; may take over sound and notification.
// Called on the library's receiving thread (or the thread of a lookup's
// answer). The defaults are what an application that does not care wants.
class QVIMReceiveMessageDelegate {
  public:
    virtual ~QVIMReceiveMessageDelegate() = default;
    virtual void onQVIMReceiveMessage(const QVMessagePtr& message, int32_t left) {
        (void)message;
        (void)left;
    }
    // True: the application plays its own sound, the kit plays none.
    virtual bool onQVIMCustomAlertSound(const QVMessagePtr& message) {
        (void)message;
        return false;
    }
    // True: the application raises its own notification, the kit none.
    // `senderName` none when the kit has no name to show.
    virtual bool onQVIMCustomLocalNotification(const QVMessagePtr& message,
                                               const std::optional<std::string>& senderName) {
        (void)message;
        (void)senderName;
        return false;
    }
};

// Told of every connection status, on the main thread.
class QVIMConnectionStatusDelegate {
  public:
    virtual ~QVIMConnectionStatusDelegate() = default;
    virtual void onQVIMConnectionStatusChanged(int32_t status) = 0;
};

class QVIM : public QVIMClientReceiveMessageDelegate,
             public QVConnectionStatusChangeDelegate,
             public std::enable_shared_from_this<QVIM> {
  public:
    using SuccessBlock = std::function<void(const std::string& userId)>;
    using ErrorBlock = std::function<void(int32_t status)>;
    using TokenIncorrectBlock = std::function<void()>;

    // The kit of the process, made on first use; never destroyed.
    static QVIM& sharedQVIM();
    QVIM(const QVIM&) = delete;
    QVIM& operator=(const QVIM&) = delete;

    // The library client the kit talks to: the process's shared one, unless
    // a test put another in place (before initWithAppKey).
    std::shared_ptr<QVIMClient> imClient() const;
    void useIMClient(std::shared_ptr<QVIMClient> client);

    // Starts the library with the key, registers the kit's own content
    // types, takes the library's receive and status reports and follows the
    // application into the background. Once, before connecting.
    void initWithAppKey(const std::string& appKey);
    // Returns at once; exactly one of the given callbacks (a missing one is
    // skipped) runs later on a background queue: success with the user id
    // of a completed connection, tokenIncorrect when the server refused the
    // token, error with the library's code otherwise (-1000 for a bad
    // token, the token already in use, or a connect while connecting).
    void connectWithToken(const std::string& token, SuccessBlock success, ErrorBlock error,
                          TokenIncorrectBlock tokenIncorrect);
    // true keeps remote pushes coming.
    void disconnect(bool isReceivePush);
    void disconnect();
    void logout();
    void registerMessageType(const QVMessageContentClass& contentClass);

    // The signed-in user, as the library keeps it.
    std::shared_ptr<QVUserInfo> currentUserInfo() const;
    void setCurrentUserInfo(std::shared_ptr<QVUserInfo> userInfo);

    void refreshUserInfoCache(std::shared_ptr<QVUserInfo> userInfo, const std::string& userId);
    void refreshGroupInfoCache(std::shared_ptr<QVGroup> group, const std::string& groupId);
    void clearUserInfoCache();
    void clearGroupInfoCache();

    // The kit has no calls of its own: both do nothing.
    void startVoIPCallWithTargetId(const std::string& targetId);
    void getVoIPUserInfoWithUserId(const std::string& userId, QVUserInfoCompletion completion);

    // ---- settings

    // When set, the chat screen attaches currentUserInfo to what it sends.
    bool enableMessageAttachUserInfo = false;
    // When set, no local notification for messages received in the
    // background; recomputed from the quiet hours on entering the background.
    std::atomic<bool> disableMessageNotificaiton{false};
    // No sound in the foreground; kept in the user defaults ("qvMessageBeep").
    bool disableMessageAlertSound() const { return disableMessageAlertSound_.load(); }
    void setDisableMessageAlertSound(bool disable);
    // Navigation bars of the kit's map and image screens.
    pf::Color globalNavigationBarTintColor = pf::Color::white();
    // Corner radius of portraits of style 0.
    double portraitImageViewCornerRadius = 4;
    // Portrait style in chat rows and conversation rows: 0 rounded rectangle,
    // 1 circle.
    int32_t globalMessageAvatarStyle = 0;
    int32_t globalConversationAvatarStyle = 0;
    pf::Size globalMessagePortraitSize() const { return messagePortraitSize_; }
    void setGlobalMessagePortraitSize(pf::Size size) { messagePortraitSize_ = size; }
    // Its height is never below 36.
    pf::Size globalConversationPortraitSize() const { return conversationPortraitSize_; }
    void setGlobalConversationPortraitSize(pf::Size size);

    // The application's sources and delegates, held without ownership. Set on
    // the main thread, read from the library's threads.
    std::shared_ptr<QVIMUserInfoDataSource> userInfoDataSource() const;
    void setUserInfoDataSource(std::weak_ptr<QVIMUserInfoDataSource> source);
    std::shared_ptr<QVIMGroupInfoDataSource> groupInfoDataSource() const;
    void setGroupInfoDataSource(std::weak_ptr<QVIMGroupInfoDataSource> source);
    std::shared_ptr<QVIMReceiveMessageDelegate> receiveMessageDelegate() const;
    void setReceiveMessageDelegate(std::weak_ptr<QVIMReceiveMessageDelegate> delegate);
    std::shared_ptr<QVIMConnectionStatusDelegate> connectionStatusDelegate() const;
    void setConnectionStatusDelegate(std::weak_ptr<QVIMConnectionStatusDelegate> delegate);

    // The serial queue on which the conversation list reloads its rows.
    pf::DispatchQueue& refreshConversationListQueue() const { return *refreshQueue_; }

    // ---- reports of the library

    void onReceived(const QVMessagePtr& message, int32_t left, const std::any& object) override;
    void onConnectionStatusChanged(int32_t status) override;
    // On each entry into the background: the quiet hours decide
    // disableMessageNotificaiton.
    void appEnterBackground();
    // 3 s after a -1 or 11: posts the library's status if still unconnected.
    void delayNotifyUnConnectedStatus();

    // Whether `now` (seconds since 1970) lies in quiet hours that start at
    // `startTime` ("HH:mm:ss", device time zone) and last `spanMinutes`;
    // both bounds count as inside; the window ends at midnight. None when
    // the start does not read as a time.
    static std::optional<bool> isInQuietHours(const std::string& startTime, int32_t spanMinutes,
                                              double now);

  private:
    QVIM();
    void soundFor(const QVMessagePtr& message);
    void notifyFor(const QVMessagePtr& message);
    void postLocalNotification(const QVMessagePtr& message,
                               const std::optional<std::string>& senderName,
                               const std::optional<nlohmann::json>& payload);

    std::shared_ptr<pf::DispatchQueue> refreshQueue_;
    std::atomic<bool> disableMessageAlertSound_{false};
    pf::Size messagePortraitSize_{46, 46};
    pf::Size conversationPortraitSize_{46, 46};

    mutable std::mutex mu_;
    std::shared_ptr<QVIMClient> client_;
    std::weak_ptr<QVIMUserInfoDataSource> userInfoDataSource_;
    std::weak_ptr<QVIMGroupInfoDataSource> groupInfoDataSource_;
    std::weak_ptr<QVIMReceiveMessageDelegate> receiveMessageDelegate_;
    std::weak_ptr<QVIMConnectionStatusDelegate> connectionStatusDelegate_;
};
