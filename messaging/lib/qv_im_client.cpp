/*
 * Keeps a messaging connection going on top of the engine in core_ and ties it to the
 * application's life cycle and network. init must come first, with an app key: it starts the
 * engine, registers the message types and hooks up listeners and observers. connectWithToken then
 * opens the connection, and later timers, network changes and returns to the foreground lead into
 * the reconnect methods, which use the stored token. The status decides what these may do: after a
 * sign-out, or a sign-in elsewhere, they do nothing until connectWithToken is called. mu_ guards
 * the token, user, device id and statistics client, and the status and watch delegates.
 */
#include "messaging/lib/qv_im_client.h"

#include <array>
#include <filesystem>

#include "messaging/lib/content/qv_message_mapper.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "messaging/lib/content/qv_public_service_messages.h"
#include "messaging/lib/location/qv_real_time_location_service.h"
#include "messaging/lib/qv_json_values.h"
#include "messaging/lib/qv_navi_data.h"
#include "messaging/lib/qv_utilities.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"

namespace {

constexpr int32_t kConnectRefused = -1000;
constexpr int32_t kTokenIncorrect = 31004;
constexpr auto kSuspendDelay = std::chrono::seconds(120);
constexpr auto kConnectTimeout = std::chrono::seconds(120);
constexpr auto kEndBackgroundDelay = std::chrono::seconds(1);
constexpr auto kReconnectDelay = std::chrono::milliseconds(100);
constexpr auto kDeviceTokenReconnectDelay = std::chrono::milliseconds(300);
// Seconds before retry n (0 to 5).
constexpr std::array<int, 6> kRetryDelays = {1, 5, 10, 30, 60, 180};

std::atomic<bool> gKitExists{false};

// Null until sharedQVIMClient has made its client; init compares itself with it to decide whether
// to hook up location sharing.
QVIMClient* gShared = nullptr;

// The states that automatic reconnects must respect: timers, network changes and a return to the
// foreground leave the connection alone in both.
bool signedOutOrElsewhere(int32_t status) {
    return status == QVConnectionStatus_SignedInElsewhere || status == QVConnectionStatus_SignedOut;
}

bool connectingOrFinal(int32_t status) {
    return signedOutOrElsewhere(status) || status == QVConnectionStatus_Connecting;
}

// Length in bytes of the white space or line break (as Unicode counts
// them) at `at`, or 0.
size_t spaceAt(std::string_view text, size_t at) {
    // Where char is signed, bytes from 0x80 up are negative, and the comparison with 0xE2 below
    // would fail without this cast.
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    // substr shortens itself at the end of the text, so a sequence cut off there simply doesn't
    // match and nothing is read past the end.
    auto starts = [&](std::string_view seq) { return text.substr(at, seq.size()) == seq; };
    if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
    if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") ||
        starts("\xE2\x80\xAF") || starts("\xE2\x81\x9F") || starts("\xE3\x80\x80")) {
        return 3;
    }
    // U+2000 to U+200A
    if (at + 2 < text.size() && c == 0xE2 && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
        static_cast<unsigned char>(text[at + 2]) <= 0x8A) {
        // These are the bytes E2 80 80 to E2 80 8A. A third byte in valid UTF-8 is at least 0x80,
        // so only the upper bound is tested; U+200B, ending in 8B, is not counted.
        return 3;
    }
    return 0;
}

// Tells whether the text begins or ends with white space; space further inside doesn't count. An
// empty text is turned away first, as size() - 1 would wrap around.
bool hasOuterSpace(std::string_view text) {
    if (text.empty()) return false;
    if (spaceAt(text, 0) > 0) return true;
    // The last character: step back over UTF-8 continuation bytes.
    size_t last = text.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
    // The space must fill the last character exactly. For "ab" followed by C2 A0 the size is 4,
    // the step back stops at 2, and spaceAt gives 2, which equals 4 - 2.
    return spaceAt(text, last) == text.size() - last;
}

// The client operations location sharing calls, on the client that hooked it up.
class LocationClientAdapter : public QVRealTimeLocationClient {
  public:
    // Held weakly, so the location service doesn't keep the client alive. Once the client is gone,
    // the calls below give no user, a null message, false or nothing at all.
    explicit LocationClientAdapter(std::weak_ptr<QVIMClient> client) : client_(std::move(client)) {}

    std::optional<std::string> currentUserId() override {
        auto client = client_.lock();
        auto user = client ? client->currentUserInfo() : nullptr;
        return user ? user->userId : std::nullopt;
    }
    QVMessagePtr sendMessage(uint32_t conversationType, const std::string& targetId,
                             QVMessageContentPtr content, std::optional<std::string> pushContent,
                             std::optional<std::string> pushData, SendSuccess success,
                             SendError error) override {
        auto client = client_.lock();
        // Neither callback runs in this case; the null message is the caller's only sign that
        // nothing was sent.
        if (!client) return nullptr;
        return client->sendMessage(conversationType, targetId, content, pushContent, pushData,
                                   std::move(success), std::move(error));
    }
    QVMessagePtr sendStatusMessage(uint32_t conversationType, const std::string& targetId,
                                   QVMessageContentPtr content, SendSuccess success,
                                   SendError error) override {
        auto client = client_.lock();
        if (!client) return nullptr;
        return client->sendStatusMessage(conversationType, targetId, content, std::move(success),
                                         std::move(error));
    }
    bool deleteMessages(const std::vector<int64_t>& messageIds) override {
        auto client = client_.lock();
        return client && client->deleteMessages(messageIds);
    }
    void registerMessageType(const QVMessageContentClass& contentClass) override {
        if (auto client = client_.lock()) client->registerMessageType(contentClass);
    }
    void getDiscussion(const std::string& discussionId,
                       std::function<void(std::shared_ptr<QVDiscussion>)> success,
                       std::function<void(int errorCode)> error) override {
        auto client = client_.lock();
        if (!client) return;
        // The success callback is wrapped so that an empty one is tolerated, while the error
        // callback is handed on as it came.
        client->getDiscussion(
            discussionId,
            [success](const std::shared_ptr<QVDiscussion>& discussion) {
                if (success) success(discussion);
            },
            std::move(error));
    }

  private:
    std::weak_ptr<QVIMClient> client_;
};

// The conversation types the navigation data lists; anything but a whole,
// non-negative number names none.
std::vector<uint64_t> conversationTypesOf(const std::optional<nlohmann::json>& list) {
    // A list of 1, 3.0, 2.5, -1 and "4" gives 1 and 3: 2.5 is not whole, -1 is negative and "4" is
    // text.
    std::vector<uint64_t> types;
    if (!list || !list->is_array()) return types;
    for (const auto& value : *list) {
        if (value.is_number_integer() && value.get<int64_t>() >= 0) {
            types.push_back(value.get<uint64_t>());
        } else if (value.is_number_float()) {
            double d = value.get<double>();
            // Converting a double that doesn't fit uint64_t is undefined, so the bound of 1.8e19,
            // a little under 2^64, is tested before the cast. NaN already fails d >= 0.
            if (d >= 0 && d < 1.8e19 && static_cast<double>(static_cast<uint64_t>(d)) == d) {
                types.push_back(static_cast<uint64_t>(d));
            }
        }
    }
    return types;
}

}  // namespace

// The first call makes the client, and the language lets just one thread do so while others wait.
// It is held by a shared_ptr because weak_from_this, which the timers, observers and listeners
// depend on, gives an empty pointer otherwise.
QVIMClient& QVIMClient::sharedQVIMClient() {
    // Lives until the process ends, as the engine's threads may call into it.
    static auto* shared = [] {
        auto* client =
            new std::shared_ptr<QVIMClient>(std::make_shared<QVIMClient>(QVCoreEntry::engine()));
        gShared = client->get();
        return client;
    }();
    return **shared;
}

// The status and upload listeners need a weak pointer to the client, which is still empty during
// construction, so they are made later, in init or when the status delegate is set.
QVIMClient::QVIMClient(QVCoreEntry& core)
    : core_(core),
      qvListener_(std::make_unique<QVReceiveMessageListener>(*this)),
      environmentListener_(std::make_unique<QVEnvironmentChangeNotifyListener>()),
      sendQueue_(pf::DispatchQueue::serial("com.vessiq.sendmessageQueue")),
      reconnectQueue_(pf::DispatchQueue::serial("com.vessiq.reconnectQueue")),
      discussionQueue_(pf::DispatchQueue::serial("com.vessiq.discussionQueue")),
      statistics_(std::make_shared<QVRecordingStatistics>()) {}

// Undoes what outlives the members: observers registered under this, running timers, the network
// monitor and an open background task.
QVIMClient::~QVIMClient() {
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    for (auto* timer : {&suspendTimer_, &endBackgroundTimer_, &retryTimer_, &connectTimer_}) {
        if (*timer) (*timer)->invalidate();
    }
    if (reachability_) reachability_->stopNotifier();
    endBackgroundTask();
}

// ---- set-up

void QVIMClient::init(const std::optional<std::string>& appKey) {
    {
        std::lock_guard hold(mu_);
        // A status delegate set before this call is forgotten, so the application has to set its
        // own after init.
        statusDelegate_.reset();
    }
    sdkRunningMode_ = 1;

    // init may run again; the monitor from the earlier run is stopped before its pointer is
    // replaced.
    if (reachability_) reachability_->stopNotifier();
    reachability_ = pf::Reachability::reachabilityForInternetConnection();

    // Registered once, however often the application starts the client.
    auto& center = pf::NotificationCenter::defaultCenter();
    // The observers below carry this as their owner, which lets this one call drop those of an
    // earlier init. Otherwise a second init would make them all run twice.
    center.removeObserver(this);
    std::weak_ptr<QVIMClient> weak = weak_from_this();
    center.addObserver(
        pf::kApplicationDidEnterBackgroundNotification, nullptr, pf::mainQueue(),
        [weak](const pf::Notification&) {
            if (auto self = weak.lock()) self->handleAppSuspend();
        },
        this);
    center.addObserver(
        pf::kApplicationWillEnterForegroundNotification, nullptr, pf::mainQueue(),
        [weak](const pf::Notification&) {
            if (auto self = weak.lock()) self->handleAppResume();
        },
        this);
    // Only this client's monitor: another one in the program would make every
    // change count twice.
    center.addObserver(
        kQVNetworkReachabilityChangedNotification, reachability_.get(), pf::mainQueue(),
        [weak](const pf::Notification& n) {
            if (auto self = weak.lock()) self->networkChanged(n);
        },
        this);
    // Started only after its observer is in place, so that an early change finds someone
    // listening.
    reachability_->startNotifier();

    // Without an app key the observers and the network monitor are running, but the engine has not
    // been started and no listeners are set.
    if (!appKey || appKey->empty()) return;

    {
        // The device token saved by setDeviceToken in an earlier run is what the engine is given
        // as device id below; with none stored it is empty.
        auto stored = pf::UserDefaults::standard().stringForKey(kQVDeviceTokenKey);
        std::lock_guard hold(mu_);
        deviceId_ = stored.value_or("");
    }

    const std::string documents = QVUtilities::applicationDocumentsDirectory();
    const std::string imageCache = QVUtilities::vessImageCacheDirectory();
    std::error_code ec;
    std::filesystem::create_directories(imageCache, ec);
    // The engine starts only with both folders in place.
    std::filesystem::create_directories(documents, ec);

    const std::string bundleId = QVUtilities::bundleIdentifier();
    const std::string device = deviceId();
    core_.msgcore_init(appKey->c_str(), bundleId.c_str(), device.c_str(), imageCache.c_str(),
                       documents.c_str());

    for (const QVMessageContentClass* cls : {
             &QVTextMessage::contentClass(),
             &QVImageMessage::contentClass(),
             &QVVoiceMessage::contentClass(),
             &QVDiscussionNotificationMessage::contentClass(),
             &QVRichContentMessage::contentClass(),
             &QVGroupNotificationMessage::contentClass(),
             &QVContactNotificationMessage::contentClass(),
             &QVProfileNotificationMessage::contentClass(),
             &QVCommandNotificationMessage::contentClass(),
             &QVInformationNotificationMessage::contentClass(),
             &QVLocationMessage::contentClass(),
             &QVPublicServiceMultiRichContentMessage::contentClass(),
             &QVPublicServiceRichContentMessage::contentClass(),
             &QVPublicServiceCommandMessage::contentClass(),
         }) {
        registerMessageType(*cls);
    }

    core_.msgcore_set_message_listener(qvListener_.get());
    // Status reports keep the status and the retries right also before the
    // kit sets its delegate.
    if (!statusListener_)
        statusListener_ = std::make_unique<QVConnectionStatusChangeListener>(weak);
    core_.msgcore_set_exception_listener(statusListener_.get());
    // A listener from an earlier init is kept, so the raw pointer the engine was given then stays
    // valid.
    if (!uploadAgainListener_) uploadAgainListener_ = std::make_unique<QVUploadAgainListener>(weak);
    core_.msgcore_set_upload_again_listener(uploadAgainListener_.get());

    // Made once for the process and not freed, as both the manager and the engine are given the
    // bare pointer and it must outlast any single client.
    static auto* naviListener = new QVNaviDataListener;
    QVNaviDataManager::sharedInstance().setNaviDataDelegateListener(naviListener);
    core_.msgcore_set_navi_data_listener(naviListener);

    // Location sharing is one service per process, so only the process's
    // client hooks it up.
    if (this == gShared) {
        auto location = QVRealTimeLocationService::sharedService();
        // A client that is already set stays, so a second init doesn't replace the adapter.
        if (!location->client()) location->setClient(std::make_shared<LocationClientAdapter>(weak));
        location->initWithReceiveMessageListener(qvListener_.get());
        if (auto navi = QVNaviDataManager::sharedInstance().getNaviData()) {
            location->configure(navi->isOpenLocation,
                                conversationTypesOf(navi->locationSupportConversationTypes),
                                navi->locationMaxParticipant,
                                static_cast<double>(navi->locationRefreshInterval), 50.0);
        }
    }

    statisticsClient()->start(*appKey);
}

// Both sides have to know a type: the mapper is given the class under its object name, the engine
// the name and the persistence flag. A class without a name reaches the engine as null.
void QVIMClient::registerMessageType(const QVMessageContentClass& contentClass) {
    const std::optional<std::string>& name = contentClass.getObjectName();
    QVMessageMapper::sharedMapper().registerMessageType(contentClass, name);
    core_.msgcore_register_message_type(name ? name->c_str() : nullptr,
                                        static_cast<int32_t>(contentClass.persistentFlag()));
}

// Hands the token to the engine and, if it is new, stores it and connects afresh. The format
// checks only log; the value is passed on either way, with null sent as an empty string.
void QVIMClient::setDeviceToken(const std::optional<std::string>& deviceToken) {
    if (!deviceToken) {
        pf::log("deviceToken类型错误，参考demo的获取deviceToken的处理！");
    } else if (deviceToken->find_first_of("<> ") != std::string::npos) {
        pf::log("deviceToken格式错误，参考demo的获取deviceToken的处理！");
    }
    const std::string token = deviceToken.value_or("");
    core_.msgcore_set_device_token(token.c_str());
    // An empty or unchanged token ends here, so repeating the same token at each start doesn't
    // break a working connection.
    if (token.empty() || token == deviceId()) return;

    {
        std::lock_guard hold(mu_);
        deviceId_ = token;
    }
    pf::UserDefaults::standard().setString(kQVDeviceTokenKey, token);

    const int32_t status = getConnectionStatus();
    // The new token is stored by now, but an attempt under way isn't disturbed and a signed-out
    // user isn't signed in again.
    if (connectingOrFinal(status)) return;
    // A fresh connect carries the new device token to the server.
    std::optional<std::string> tokenBefore = currentToken();
    // logout clears the connection token and leaves the status at signed out, and reconnect would
    // refuse on either count. Hence the token is saved before and put back after, and the status
    // is reset to unconnected.
    if (status == QVConnectionStatus_Connected) logout();
    setCurrentToken(tokenBefore);
    setConnectionStatus(QVConnectionStatus_Unconnected);
    std::weak_ptr<QVIMClient> weak = weak_from_this();
    pf::mainQueue().after(kDeviceTokenReconnectDelay, [weak] {
        if (auto self = weak.lock()) self->reconnect();
    });
}

// ---- connection

void QVIMClient::connectWithToken(const std::optional<std::string>& token,
                                  QVConnectSuccessBlock success, QVErrorBlock error,
                                  QVTokenIncorrectBlock tokenIncorrect) {
    // A missing, empty or space-padded token also wipes the stored one, so no later reconnect can
    // go on with the previous sign-in.
    if (!token || token->empty() || hasOuterSpace(*token)) {
        if (error) error(kConnectRefused);
        tellConnectionStatus(QVConnectionStatus_Unconnected);
        setConnectionStatus(QVConnectionStatus_Unconnected);
        setCurrentToken(std::nullopt);
        return;
    }
    tellConnectionStatus(QVConnectionStatus_Connecting);
    setDeviceInfo();

    // The stored token stays after a successful connect and across lost connections, so the same
    // token is accepted again only after disconnect, logout or clearCurrentToken.
    if (token == currentToken()) {
        if (error) error(kConnectRefused);
        pf::log("Warning: 不要用同一个token多次connect，sdk会自动做好重连工作！！！");
        return;
    }
    if (getConnectionStatus() == QVConnectionStatus_Connecting) {
        pf::log("Warning: connect只能调用一次，仅当token无效时才会再次调用connect。");
        if (error) pf::globalQueue().async([error] { error(kConnectRefused); });
        return;
    }
    tellConnectionStatus(QVConnectionStatus_Connecting);
    setConnectionStatus(QVConnectionStatus_Connecting);
    // Stored before the engine is called, so that a repeated call is recognised and the reconnects
    // have a token to use.
    setCurrentToken(*token);
    auto* listener = new QVConnectAckListener(weak_from_this(), std::move(success),
                                              std::move(error), std::move(tokenIncorrect));
    core_.msgcore_connect(token->c_str(), listener);
}

// Connects again with the stored token. If an attempt is under way or the user is signed out or
// signed in elsewhere, it returns without running either callback.
void QVIMClient::reconnect(QVConnectSuccessBlock success, QVErrorBlock error) {
    if (connectingOrFinal(getConnectionStatus())) return;
    setConnectionStatus(QVConnectionStatus_Connecting);
    tellConnectionStatus(QVConnectionStatus_Connecting);

    std::weak_ptr<QVIMClient> weak = weak_from_this();
    if (currentToken()) {
        clearConnectTimer();
        // Guards against an engine that doesn't answer: after 120 seconds connectTimerExpired
        // takes the status out of connecting, which would otherwise turn back every later
        // reconnect.
        connectTimer_ = mainTimer(kConnectTimeout, &QVIMClient::connectTimerExpired);
        // A sign-out or a new connect meanwhile makes this one moot: made
        // anyway, it would supersede the new connect, whose caller then hears
        // of a failure.
        const uint64_t attempt = connectAttempt();
        reconnectQueue_->after(kReconnectDelay, [weak, success, error, attempt] {
            auto self = weak.lock();
            if (!self || self->connectAttempt() != attempt) return;
            // Read again here, since the token may have been cleared during the 100 milliseconds
            // of waiting.
            auto token = self->currentToken();
            if (!token) return;
            auto* listener = new QVConnectAckListener(weak, success, error, nullptr);
            self->core_.msgcore_connect(token->c_str(), listener);
        });
        return;
    }
    // Without a token retries are pointless. They are stopped on the main queue because that is
    // where the retry timer fires, and this method may be running elsewhere.
    pf::mainQueue().async([weak] {
        if (auto self = weak.lock()) self->stopRetry();
    });
    if (error) pf::globalQueue().async([error] { error(kTokenIncorrect); });
    tellConnectionStatus(QVConnectionStatus_Unconnected);
    setConnectionStatus(QVConnectionStatus_Unconnected);
}

// The form the retry timer and setDeviceToken use. It drops the timer first, so startRetry can set
// a new one if this attempt fails, and does nothing while suspended, connected, signed out or
// without a token.
void QVIMClient::reconnect() {
    if (retryTimer_) {
        retryTimer_->invalidate();
        retryTimer_.reset();
    }
    const int32_t status = getConnectionStatus();
    if (suspended() || status == QVConnectionStatus_Connected || signedOutOrElsewhere(status)) {
        return;
    }
    if (currentToken()) reconnect(nullptr, nullptr);
}

// Schedules the next attempt from the delay table: 1 second at count 0, 5 at count 1, up to 180 at
// count 5. At count 6 it gives up until stopRetry sets the count back to 0. The first test also
// keeps the table index in range.
void QVIMClient::startRetry() {
    if (retryCount_ > 5 || (retryTimer_ && retryTimer_->isValid()) || suspended() ||
        !currentToken() || sdkRunningMode() != 1) {
        return;
    }
    // The cast picks the reconnect without arguments, as the bare name would be ambiguous.
    retryTimer_ = mainTimer(std::chrono::seconds(kRetryDelays[static_cast<size_t>(retryCount_)]),
                            static_cast<void (QVIMClient::*)()>(&QVIMClient::reconnect));
    ++retryCount_;
}

void QVIMClient::stopRetry() {
    retryCount_ = 0;
    if (retryTimer_) {
        retryTimer_->invalidate();
        retryTimer_.reset();
    }
}

void QVIMClient::connectTimerExpired() {
    clearConnectTimer();
    if (getConnectionStatus() == QVConnectionStatus_Connecting) {
        // The status must leave connecting before the retry fires, or reconnect would take the
        // attempt for one still running and return.
        setConnectionStatus(QVConnectionStatus_Unknown);
        startRetry();
    }
}

void QVIMClient::clearConnectTimer() {
    if (connectTimer_) {
        connectTimer_->invalidate();
        connectTimer_.reset();
    }
}

// Signs out and forgets token and user. The flag only selects the code the engine gets, 2 or 4.
void QVIMClient::disconnect(bool flag) {
    // Changes the attempt number first, so a reconnect still waiting in its queue sees that it is
    // outdated and stops.
    newConnectAttempt();
    setConnectionStatus(QVConnectionStatus_SignedOut);
    core_.msgcore_disconnect(flag ? 2 : 4);
    // Taken only after the engine call, so that mu_ isn't held while the engine runs.
    std::lock_guard hold(mu_);
    currentToken_.reset();
    currentUserInfo_.reset();
}

void QVIMClient::disconnect() {
    disconnect(true);
}

void QVIMClient::logout() {
    disconnect(false);
}

// Leaves connection and status alone, but connectWithToken will take the same token again and
// reconnects no longer have one to use.
void QVIMClient::clearCurrentToken() {
    setCurrentToken(std::nullopt);
}

int32_t QVIMClient::getConnectionStatus() const {
    return status_.load();
}

pf::NetworkStatus QVIMClient::getCurrentNetworkStatus() const {
    // Before init there is no monitor, so the state is asked for directly.
    return reachability_ ? reachability_->currentReachabilityStatus()
                         : pf::Reachability::networkStatus();
}

// ---- delegates and notices

void QVIMClient::setReceiveMessageDelegate(
    std::shared_ptr<QVIMClientReceiveMessageDelegate> delegate, std::any object) {
    // Only a warning, given when a delegate would be replaced while the kit is present; the new
    // delegate takes over regardless.
    if (qvListener_->delegate() && isQVIMKitExist()) {
        pf::log(
            "error:"
            "请不要直接设置QVIMClient的setReceiveMessageDelegate函数，请设置QVIM的代理！！！");
        pf::log(
            "error:"
            "如果您只使用QVIMLib库，不使用QVIMKit库，请手动删除掉QVIMKit库，可以有效减小包的尺寸！"
            "！！");
    }
    qvListener_->setDelegate(std::move(delegate), std::move(object));
}

void QVIMClient::setQVConnectionStatusChangeDelegate(
    std::weak_ptr<QVConnectionStatusChangeDelegate> delegate) {
    if (!statusListener_) {
        statusListener_ = std::make_unique<QVConnectionStatusChangeListener>(weak_from_this());
    }
    {
        std::lock_guard hold(mu_);
        if (!statusDelegate_.expired() && isQVIMKitExist()) {
            pf::log(
                "error:"
                "请不要直接设置QVIMClient的setQVConnectionStatusChangeDelegate函数，请设置QVIM的代"
                "理！！！");
        }
        // Held weakly: the application has to keep its delegate alive, and once it is gone status
        // reports are dropped silently.
        statusDelegate_ = std::move(delegate);
    }
    core_.msgcore_set_exception_listener(statusListener_.get());
}

// Informs the delegate without touching the stored status. The pointer is copied under the lock
// and called outside it, so the delegate can call back into the client without meeting a held mu_.
void QVIMClient::tellConnectionStatus(int32_t status) {
    std::shared_ptr<QVConnectionStatusChangeDelegate> delegate;
    {
        std::lock_guard hold(mu_);
        delegate = statusDelegate_.lock();
    }
    if (delegate) delegate->onConnectionStatusChanged(status);
}

void QVIMClient::tellWatchKit(const std::function<void(QVWatchKitStatusDelegate&)>& notice) const {
    auto delegate = watchKitStatusDelegate();
    if (delegate) notice(*delegate);
}

void QVIMClient::setDeviceInfo() {
    const std::string model = QVUtilities::currentDeviceModel();
    const std::string version = QVUtilities::currentSystemVersion();
    const std::string network = QVUtilities::currentNetWork();
    const std::string carrier = QVUtilities::currentCarrier();
    core_.msgcore_set_device_info("Apple", model.c_str(), version.c_str(), network.c_str(),
                                  carrier.c_str());
}

void QVIMClient::setEnviromentChangedListener(uint32_t code,
                                              const std::optional<std::string>& attachment,
                                              QVEnvironmentCompletion completion) {
    // Set before the engine is told, so an answer that comes at once finds its completion.
    environmentListener_->setCompletion(std::move(completion));
    // The attachment is passed as a pointer into the caller's string with its length, or as null
    // and 0 when there is none.
    core_.msgcore_notify_environment_change(
        static_cast<int32_t>(code), attachment ? attachment->data() : nullptr,
        attachment ? static_cast<int32_t>(attachment->size()) : 0, environmentListener_.get());
}

bool QVIMClient::isQVIMKitExist() {
    return gKitExists.load();
}

void QVIMClient::setQVIMKitExist(bool exists) {
    gKitExists.store(exists);
}

// ---- application life cycle

void QVIMClient::handleAppSuspend() {
    sdkRunningMode_ = 0;
    setEnviromentChangedListener(102, std::nullopt,
                                 [](int32_t, const std::optional<std::string>&) {});
    // One background task at a time.
    endBackgroundTask();
    std::weak_ptr<QVIMClient> weak = weak_from_this();
    backgroundTask_ = pf::Application::shared().beginBackgroundTask([weak] {
        auto self = weak.lock();
        if (!self) return;
        // backgroundTask_ has no lock and is handled on the main queue, so an expiry reported on
        // another thread is passed over to it.
        if (pf::isMainThread()) {
            self->endBackgroundTask();
        } else {
            pf::mainQueue().async([weak] {
                if (auto s = weak.lock()) s->endBackgroundTask();
            });
        }
    });
    if (suspendTimer_) suspendTimer_->invalidate();
    suspendTimer_ = mainTimer(kSuspendDelay, &QVIMClient::delaySuspend);
}

// Second step, once the application has stayed in the background for the whole delay: retries end,
// the engine is told and the connection counts as lost.
void QVIMClient::delaySuspend() {
    if (suspendTimer_) {
        suspendTimer_->invalidate();
        suspendTimer_.reset();
    }
    stopRetry();
    // The application came back before the timer's call ran, so there is nothing to suspend; only
    // the task and the flag are cleared.
    if (sdkRunningMode() == 1) {
        endBackgroundTask();
        suspended_ = false;
        return;
    }
    setEnviromentChangedListener(107, std::nullopt,
                                 [](int32_t, const std::optional<std::string>&) {});
    // From here startRetry and the timer's reconnect do nothing, and handleAppResume knows that it
    // must connect again.
    suspended_ = true;
    // A sign-out must survive the suspension, or the return to the foreground would sign the user
    // in again.
    if (!signedOutOrElsewhere(getConnectionStatus())) {
        setConnectionStatus(QVConnectionStatus_Unconnected);
    }
    if (endBackgroundTimer_) endBackgroundTimer_->invalidate();
    // The background task stays open one second more, giving the engine time to deal with the
    // notice before the process may be halted.
    endBackgroundTimer_ = mainTimer(kEndBackgroundDelay, &QVIMClient::delayEndBackgroundTask);
}

void QVIMClient::delayEndBackgroundTask() {
    if (endBackgroundTimer_) {
        endBackgroundTimer_->invalidate();
        endBackgroundTimer_.reset();
    }
    endBackgroundTask();
}

// Leaves background mode and decides whether to connect. After 30 seconds away the suspend timer
// is simply cancelled and a live connection goes on; after more than 120 the client is suspended
// and connects anew.
void QVIMClient::handleAppResume() {
    sdkRunningMode_ = 1;
    setEnviromentChangedListener(103, std::nullopt,
                                 [](int32_t, const std::optional<std::string>&) {});
    for (auto* timer : {&suspendTimer_, &endBackgroundTimer_}) {
        if (*timer) {
            (*timer)->invalidate();
            timer->reset();
        }
    }
    // Also sets the count back, so retries after the return begin at 1 second again.
    stopRetry();
    endBackgroundTask();
    const int32_t status = getConnectionStatus();
    if (suspended()) {
        suspended_ = false;
        if (!signedOutOrElsewhere(status)) reconnect(nullptr, nullptr);
    } else if (status == QVConnectionStatus_Unknown || status == QVConnectionStatus_Unconnected) {
        reconnect(nullptr, nullptr);
    }
}

// Can be called at any time: without an open task it does nothing, and clearing the id keeps a
// task from being ended twice.
void QVIMClient::endBackgroundTask() {
    if (backgroundTask_ == pf::kInvalidBackgroundTask) return;
    pf::Application::shared().endBackgroundTask(backgroundTask_);
    backgroundTask_ = pf::kInvalidBackgroundTask;
}

void QVIMClient::networkChanged(const pf::Notification& notification) {
    const auto* monitor = notification.objectAs<pf::ReachabilityPtr>();
    if (monitor == nullptr || !*monitor) {
        pf::log("Error unknown reachabily obj");
        return;
    }
    const int network = (*monitor)->currentReachabilityStatus();
    // The delegate hears the kind of network as a status code, while the stored status becomes
    // unconnected below.
    tellConnectionStatus(QVConnectionStatusFromCode(network));
    if (!signedOutOrElsewhere(getConnectionStatus())) {
        // Needed for the reconnect below: an attempt begun on the old network would leave the
        // status at connecting, and reconnect would return at once.
        setConnectionStatus(QVConnectionStatus_Unconnected);
    }
    stopRetry();
    // Every change of network makes a new connection while signed in.
    if (network != pf::NotReachable && !signedOutOrElsewhere(getConnectionStatus())) {
        reconnect(nullptr, nullptr);
    }
}

// The timer holds the client weakly, so a pending one doesn't keep it alive, and one that fires
// too late does nothing.
std::shared_ptr<pf::Timer> QVIMClient::mainTimer(pf::Duration delay, void (QVIMClient::*target)()) {
    std::weak_ptr<QVIMClient> weak = weak_from_this();
    return pf::Timer::schedule(delay, false, pf::mainQueue(), [weak, target] {
        if (auto self = weak.lock()) ((*self).*target)();
    });
}

// ---- properties

std::shared_ptr<QVUserInfo> QVIMClient::currentUserInfo() const {
    std::lock_guard hold(mu_);
    return currentUserInfo_;
}

// A message without a sender counts as the user's own. With a sender given, the answer is false if
// nobody is signed in or the user's id differs.
bool QVIMClient::signedInAs(const std::optional<std::string>& senderUserId) const {
    if (!senderUserId) return true;
    auto user = currentUserInfo();
    return user && user->userId == senderUserId;
}

void QVIMClient::setCurrentUserInfo(std::shared_ptr<QVUserInfo> userInfo) {
    std::lock_guard hold(mu_);
    currentUserInfo_ = std::move(userInfo);
}

std::shared_ptr<QVWatchKitStatusDelegate> QVIMClient::watchKitStatusDelegate() const {
    std::lock_guard hold(mu_);
    return watchKit_;
}

// Unlike the status delegate this one is held strongly, and so lives until it is replaced or set
// to null.
void QVIMClient::setWatchKitStatusDelegate(std::shared_ptr<QVWatchKitStatusDelegate> delegate) {
    std::lock_guard hold(mu_);
    watchKit_ = std::move(delegate);
}

std::optional<std::string> QVIMClient::currentToken() const {
    std::lock_guard hold(mu_);
    return currentToken_;
}

void QVIMClient::setCurrentToken(std::optional<std::string> token) {
    std::lock_guard hold(mu_);
    currentToken_ = std::move(token);
}

std::string QVIMClient::deviceId() const {
    std::lock_guard hold(mu_);
    return deviceId_;
}

std::shared_ptr<QVStatisticsClient> QVIMClient::statisticsClient() const {
    std::lock_guard hold(mu_);
    return statistics_;
}

void QVIMClient::setStatisticsClient(std::shared_ptr<QVStatisticsClient> client) {
    std::lock_guard hold(mu_);
    // Null is ignored, so there is always a statistics client and init can call start on it
    // without a test.
    if (client) statistics_ = std::move(client);
}
