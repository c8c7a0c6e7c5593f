/*
 * Starts the messaging library and stands between it and the kit: a delivered message goes to the
 * application's delegate, then out as a notification, and the last message of a batch goes on to a
 * sound or a local notification. The client's running mode picks the branch, and both branches
 * first ask the library for the conversation's own setting. Connection statuses take a second
 * path, on which an unconnected one is broadcast only after a recheck. The mutex covers the client
 * and the application's weakly held sources and delegates, and is released before any of them is
 * called.
 */
#include "messaging/kit/entry/qvim.h"

#include <typeinfo>

#include "messaging/kit/base/qv_old_message_notification_message.h"
#include "messaging/kit/base/qv_public_service_web_view_controller.h"
#include "messaging/kit/entry/qv_info_caches.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qv_local_notification.h"
#include "messaging/kit/entry/qv_system_sound_player.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "platform/foundation/application.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/user_defaults.h"

namespace {

constexpr auto kUnconnectedRecheck = std::chrono::seconds(3);
constexpr const char* kCustomerServiceName = "客服";

enum : uint32_t {
    kPrivate = 1,
    kDiscussion = 2,
    kGroup = 3,
    kChatRoom = 4,
    kCustomerService = 5,
    kSystem = 6,
    kAppPublicService = 7,
    kPublicService = 8,
};

// Tests one bit of the content class's flags, whatever other bits are set. A message without
// content counts as not stored, so it neither sounds nor notifies.
bool isStored(const QVMessagePtr& message) {
    return message->content &&
           (message->content->getClass().persistentFlag() & kQVPersistentStored);
}

}  // namespace

QVIM& QVIM::sharedQVIM() {
    // Owned by a shared_ptr because shared_from_this and weak_from_this need such an owner. The
    // shared_ptr itself is never deleted, so late library callbacks still find the kit. Plain new
    // is used since make_shared cannot reach the private constructor.
    static auto* shared = new std::shared_ptr<QVIM>(new QVIM);
    return **shared;
}

// The sound setting is read from the user defaults once, here; afterwards
// setDisableMessageAlertSound keeps the stored value and the member in step.
QVIM::QVIM()
    : refreshQueue_(pf::DispatchQueue::serial(kQVRefreshConversationListQueue)),
      disableMessageAlertSound_(pf::UserDefaults::standard().boolForKey(kQVMessageBeepKey)) {}

std::shared_ptr<QVIMClient> QVIM::imClient() const {
    std::lock_guard hold(mu_);
    // A client put in place by useIMClient wins; passing null there brings back the shared one.
    // The caller gets its own reference, so the client stays alive through a call even if it is
    // replaced meanwhile.
    if (client_) return client_;
    return QVIMClient::sharedQVIMClient().shared_from_this();
}

void QVIM::useIMClient(std::shared_ptr<QVIMClient> client) {
    std::lock_guard hold(mu_);
    client_ = std::move(client);
}

// ---- start and connection

void QVIM::initWithAppKey(const std::string& appKey) {
    auto client = imClient();
    client->init(appKey);
    registerMessageType(QVHandShakeMessage::contentClass());
    registerMessageType(QVSuspendMessage::contentClass());
    registerMessageType(QVOldMessageNotificationMessage::contentClass());
    registerPublicServiceWebViewFactory();
    // Started again (a new launch in the same process): already the delegate.
    if (client->qvListener()->delegate().get() != this) {
        client->setReceiveMessageDelegate(shared_from_this(), {});
    }
    client->setQVConnectionStatusChangeDelegate(weak_from_this());

    auto& center = pf::NotificationCenter::defaultCenter();
    // Removes the observer of an earlier start, registered under the same owner, so that a second
    // initWithAppKey does not make appEnterBackground run twice per entry.
    center.removeObserver(this, pf::kApplicationDidEnterBackgroundNotification);
    std::weak_ptr<QVIM> weak = weak_from_this();
    center.addObserver(
        pf::kApplicationDidEnterBackgroundNotification, nullptr, pf::mainQueue(),
        [weak](const pf::Notification&) {
            if (auto self = weak.lock()) self->appEnterBackground();
        },
        this);
    QVIMClient::setQVIMKitExist(true);
}

void QVIM::connectWithToken(const std::string& token, SuccessBlock success, ErrorBlock error,
                            TokenIncorrectBlock tokenIncorrect) {
    // Each callback is wrapped in a test, since calling an empty std::function throws.
    imClient()->connectWithToken(
        token,
        [success = std::move(success)](const std::string& userId) {
            if (success) success(userId);
        },
        [error = std::move(error)](int32_t status) {
            if (error) error(status);
        },
        [tokenIncorrect = std::move(tokenIncorrect)] {
            if (tokenIncorrect) tokenIncorrect();
        });
}

void QVIM::disconnect(bool isReceivePush) {
    imClient()->disconnect(isReceivePush);
}

void QVIM::disconnect() {
    imClient()->disconnect();
}

void QVIM::logout() {
    imClient()->logout();
}

void QVIM::registerMessageType(const QVMessageContentClass& contentClass) {
    imClient()->registerMessageType(contentClass);
}

std::shared_ptr<QVUserInfo> QVIM::currentUserInfo() const {
    return imClient()->currentUserInfo();
}

void QVIM::setCurrentUserInfo(std::shared_ptr<QVUserInfo> userInfo) {
    imClient()->setCurrentUserInfo(std::move(userInfo));
}

// ---- caches

void QVIM::refreshUserInfoCache(std::shared_ptr<QVUserInfo> userInfo, const std::string& userId) {
    QVUserInfoCache::sharedCache().insertOrUpdateUserInfo(std::move(userInfo), userId);
}

void QVIM::refreshGroupInfoCache(std::shared_ptr<QVGroup> group, const std::string& groupId) {
    QVGroupCache::shareInstace().insertOrUpdateGroup(std::move(group), groupId);
}

void QVIM::clearUserInfoCache() {
    QVUserInfoCache::sharedCache().clearCache();
}

void QVIM::clearGroupInfoCache() {
    QVGroupCache::shareInstace().clearCache();
}

void QVIM::startVoIPCallWithTargetId(const std::string&) {}

void QVIM::getVoIPUserInfoWithUserId(const std::string&, QVUserInfoCompletion) {}

// ---- settings

void QVIM::setDisableMessageAlertSound(bool disable) {
    // The default is written out so that the constructor finds it at the next launch; the atomic
    // member is what soundFor reads on the library's threads.
    auto& defaults = pf::UserDefaults::standard();
    defaults.setBool(kQVMessageBeepKey, disable);
    defaults.synchronize();
    disableMessageAlertSound_ = disable;
}

void QVIM::setGlobalConversationPortraitSize(pf::Size size) {
    // Only the height has a floor: {30, 20} becomes {30, 36}, while {46, 46} stays as it is.
    conversationPortraitSize_ = pf::Size{size.width, std::max(size.height, 36.0)};
}

std::shared_ptr<QVIMUserInfoDataSource> QVIM::userInfoDataSource() const {
    std::lock_guard hold(mu_);
    // Null once the application has let go of its source; otherwise the returned reference keeps
    // it alive while the caller uses it. The getters below work the same way.
    return userInfoDataSource_.lock();
}

void QVIM::setUserInfoDataSource(std::weak_ptr<QVIMUserInfoDataSource> source) {
    std::lock_guard hold(mu_);
    userInfoDataSource_ = std::move(source);
}

std::shared_ptr<QVIMGroupInfoDataSource> QVIM::groupInfoDataSource() const {
    std::lock_guard hold(mu_);
    return groupInfoDataSource_.lock();
}

void QVIM::setGroupInfoDataSource(std::weak_ptr<QVIMGroupInfoDataSource> source) {
    std::lock_guard hold(mu_);
    groupInfoDataSource_ = std::move(source);
}

std::shared_ptr<QVIMReceiveMessageDelegate> QVIM::receiveMessageDelegate() const {
    std::lock_guard hold(mu_);
    return receiveMessageDelegate_.lock();
}

void QVIM::setReceiveMessageDelegate(std::weak_ptr<QVIMReceiveMessageDelegate> delegate) {
    std::lock_guard hold(mu_);
    receiveMessageDelegate_ = std::move(delegate);
}

std::shared_ptr<QVIMConnectionStatusDelegate> QVIM::connectionStatusDelegate() const {
    std::lock_guard hold(mu_);
    return connectionStatusDelegate_.lock();
}

void QVIM::setConnectionStatusDelegate(std::weak_ptr<QVIMConnectionStatusDelegate> delegate) {
    std::lock_guard hold(mu_);
    connectionStatusDelegate_ = std::move(delegate);
}

// ---- received messages

void QVIM::onReceived(const QVMessagePtr& message, int32_t left, const std::any&) {
    if (!message) return;
    nlohmann::json userInfo = {{"left", left}};
    // The delegate hears of a message before the kit's screens do. Both hear of each non-null one,
    // including sent messages and those in the middle of a batch.
    if (auto delegate = receiveMessageDelegate()) delegate->onQVIMReceiveMessage(message, left);
    pf::NotificationCenter::defaultCenter().post(kQVKitDispatchMessageNotification, message,
                                                 userInfo);
    // Only the last message of a batch, and only one from somebody else,
    // may sound or notify.
    if (message->messageDirection == QVMessageDirection_SEND || left != 0) return;
    // A batch of three arrives with left 2, 1 and 0, so only the third gets this far, and if that
    // one was a sent message the whole batch stays silent. Both methods are called, and each tests
    // the running mode itself: soundFor goes on with 1, notifyFor with 0.
    soundFor(message);
    notifyFor(message);
}

// The local tests come first, then the library is asked for the conversation's notification
// status, and only status 1 lets the sound through. The final decision lies with
// QVSystemSoundPlayer, which applies its own tests for the ignored conversation and the gap.
void QVIM::soundFor(const QVMessagePtr& message) {
    auto client = imClient();
    if (client->sdkRunningMode() != 1 || !isStored(message) || disableMessageAlertSound()) return;
    std::weak_ptr<QVIM> weak = weak_from_this();
    client->getConversationNotificationStatus(
        message->conversationType, message->targetId.value_or(""),
        [weak, message](int32_t status) {
            auto self = weak.lock();
            if (!self || status != 1) return;
            auto delegate = self->receiveMessageDelegate();
            // Asked before the discussion test below, so the application can still sound for a
            // discussion notification message, for which the kit itself stays silent.
            if (delegate && delegate->onQVIMCustomAlertSound(message)) return;
            if (dynamic_cast<const QVDiscussionNotificationMessage*>(message->content.get())) {
                return;
            }
            QVSystemSoundPlayer::defaultPlayer().playSoundByMessage(message);
        },
        nullptr);
}

// After the same kind of status lookup as in soundFor, finds a name to show according to the
// conversation type and passes it to postLocalNotification. Chat rooms never notify. A lookup that
// finds nothing ends without a notification, except in a system conversation, which can do without
// a name.
void QVIM::notifyFor(const QVMessagePtr& message) {
    auto client = imClient();
    if (disableMessageNotificaiton || client->sdkRunningMode() != 0 || !isStored(message) ||
        message->conversationType == kChatRoom) {
        return;
    }
    auto payload = QVKitUtility::getNotificationUserInfoDictionary(message);
    std::weak_ptr<QVIM> weak = weak_from_this();
    client->getConversationNotificationStatus(
        message->conversationType, message->targetId.value_or(""),
        [weak, message, payload](int32_t status) {
            auto self = weak.lock();
            if (!self || status != 1) return;
            const std::string target = message->targetId.value_or("");
            // The common end of the name lookups. It carries its own copies of the message and
            // payload and only a weak reference to the kit, because a lookup may answer after the
            // enclosing callback has returned.
            auto withName = [weak, message, payload](const std::optional<std::string>& name) {
                if (auto self = weak.lock()) self->postLocalNotification(message, name, payload);
            };
            switch (message->conversationType) {
                case kGroup: {
                    auto source = self->groupInfoDataSource();
                    if (!source) return;
                    source->getGroupInfoWithGroupId(
                        target, [withName](const std::shared_ptr<QVGroup>& group) {
                            // A group found without a name passes an empty string and still
                            // notifies; a null group ends the matter here.
                            if (group) withName(group->groupName.value_or(""));
                        });
                    return;
                }
                case kDiscussion:
                    self->imClient()->getDiscussion(
                        target,
                        [withName](const std::shared_ptr<QVDiscussion>& discussion) {
                            if (discussion) withName(discussion->discussionName.value_or(""));
                        },
                        nullptr);
                    return;
                case kCustomerService:
                    withName(std::string(kCustomerServiceName));
                    return;
                case kAppPublicService:
                case kPublicService: {
                    // This lookup answers through its return value, so the notification is posted
                    // within this callback.
                    auto profile = self->imClient()->getPublicServiceProfile(
                        static_cast<uint32_t>(message->conversationType), target);
                    if (profile) withName(profile->name.value_or(""));
                    return;
                }
                default:
                    break;
            }
            // A user: the target of a private or system conversation.
            const bool system = message->conversationType == kSystem;
            auto source = self->userInfoDataSource();
            // Tells a source that will call back from one that offers no lookup and calls nothing.
            // For a system conversation, a missing source, a refusal and a null answer all lead to
            // a notification without a name; for a private one they lead to none. Because a
            // refusal never calls back, the test below does not post a second time.
            bool asked =
                source && source->getUserInfoWithUserId(
                              target, [withName, system](const std::shared_ptr<QVUserInfo>& user) {
                                  if (user) {
                                      withName(user->name());
                                  } else if (system) {
                                      withName(std::nullopt);
                                  }
                              });
            if (!asked && system) withName(std::nullopt);
        },
        nullptr);
}

void QVIM::postLocalNotification(const QVMessagePtr& message,
                                 const std::optional<std::string>& senderName,
                                 const std::optional<nlohmann::json>& payload) {
    // The application is asked first, with the name already looked up, and may take the
    // notification over; then neither text nor payload is handed to the platform.
    if (auto delegate = receiveMessageDelegate();
        delegate && delegate->onQVIMCustomLocalNotification(message, senderName)) {
        return;
    }
    const std::string digest = QVKitUtility::formatMessage(message->content).value_or("");
    // The name "Ann" and the digest "Hi" give "Ann:Hi"; without a name the digest stands alone. A
    // missing payload goes on as JSON null.
    const std::string text = senderName ? *senderName + ":" + digest : digest;
    QVLocalNotification::defaultCenter().postLocalNotification(text, payload.value_or(nullptr));
}

// ---- quiet hours

std::optional<bool> QVIM::isInQuietHours(const std::string& startTime, int32_t spanMinutes,
                                         double now) {
    // The pattern holds no date, so formatting `now` and parsing it back reduces it to a time of
    // day that can be compared with the start.
    pf::DateFormatter formatter("HH:mm:ss");
    auto start = formatter.parse(startTime);
    if (!start) return std::nullopt;
    // All three on the formatter's reference day, so the window ends at
    // midnight rather than running into the next morning.
    auto today = formatter.parse(formatter.format(now));
    if (!today) return std::nullopt;
    // A start of 22:00:00 with 180 minutes puts the end 10800 s later, past midnight of the
    // reference day. A `now` of 23:30 lies inside, but 00:30 falls on the same reference day,
    // before the start, and so lies outside.
    const double end = *start + static_cast<double>(spanMinutes) * 60;
    return *start <= *today && end >= *today;
}

void QVIM::appEnterBackground() {
    std::weak_ptr<QVIM> weak = weak_from_this();
    imClient()->getNotificationQuietHours(
        [weak](const std::optional<std::string>& startTime, int32_t spanMinutes) {
            auto self = weak.lock();
            if (!self || !startTime || startTime->empty()) return;
            // The flag changes only on a usable answer: without a start time, or with one that
            // does not parse, it keeps its earlier value. It is worked out once per entry into the
            // background, and notifyFor merely reads it.
            if (auto quiet = isInQuietHours(*startTime, spanMinutes, pf::nowSecondsSince1970())) {
                self->disableMessageNotificaiton = *quiet;
            }
        },
        nullptr);
}

// ---- connection status

void QVIM::onConnectionStatusChanged(int32_t status) {
    // An unconnected status is held back from the kit's screens for three seconds, so a connection
    // that returns within that time causes no announcement of the loss. Other statuses are posted
    // at once.
    if (status == QVConnectionStatus_Unknown || status == QVConnectionStatus_Unconnected) {
        std::weak_ptr<QVIM> weak = weak_from_this();
        // Asks again the client that reported: one put in its place meanwhile
        // (tests do) has its own reports.
        std::weak_ptr<QVIMClient> reported = imClient();
        pf::mainQueue().after(kUnconnectedRecheck, [weak, reported] {
            auto self = weak.lock();
            if (self && self->imClient() == reported.lock()) self->delayNotifyUnConnectedStatus();
        });
    } else {
        pf::NotificationCenter::defaultCenter().post(pf::Notification{
            kQVKitDispatchConnectionStatusChangedNotification, status, nullptr, nullptr, {}});
    }
    // The application's delegate gets the status as reported and without delay, unconnected ones
    // included.
    if (auto delegate = connectionStatusDelegate()) delegate->onQVIMConnectionStatusChanged(status);
}

void QVIM::delayNotifyUnConnectedStatus() {
    // Read anew rather than carried over from the report three seconds earlier, so what is posted
    // is the state at this moment: a loss first reported as unconnected may go out as network
    // unavailable. A status outside the three below posts nothing here.
    const int32_t status = imClient()->getConnectionStatus();
    if (status == QVConnectionStatus_Unknown || status == QVConnectionStatus_NetworkUnavailable ||
        status == QVConnectionStatus_Unconnected) {
        pf::NotificationCenter::defaultCenter().post(pf::Notification{
            kQVKitDispatchConnectionStatusChangedNotification, status, nullptr, nullptr, {}});
    }
}
