/*
 * Keeps one location-sharing session per conversation and applies the navigation data's settings
 * to new and existing ones. A refresh enters at OnNaviDataRefresh and goes through configure,
 * which stores the values, updates the sessions and registers the message contents with the
 * client. Callers reach a session through the checks of the four-argument getRealTimeLocation,
 * while received messages go straight to the two-argument one. One non-recursive mutex guards the
 * shared state, so the client, the factory and the listener are copied out under it and called
 * after it is released.
 */
#include "messaging/lib/location/qv_real_time_location_service.h"

#include <algorithm>
#include <cmath>

#include "messaging/lib/content/qv_real_time_location_messages.h"

namespace {

constexpr const char* kWorkQueueLabel = "qv_location_share_statemachine_queue";
// The navigation data supplies the refresh interval but not this value, so each refresh sets the
// same filter.
constexpr double kConfiguredDistanceFilter = 50;

// The conversation types the navigation data lists; anything but a whole,
// non-negative number can never equal a conversation type.
std::vector<uint64_t> conversationTypesFrom(const std::optional<nlohmann::json>& list) {
    std::vector<uint64_t> types;
    if (!list || !list->is_array()) return types;
    for (const auto& value : *list) {
        if (value.is_number_unsigned()) {
            types.push_back(value.get<uint64_t>());
        } else if (value.is_number_integer()) {
            // The unsigned test has to come first because is_number_integer is also true for
            // unsigned values. A negative number is dropped here, since reading it as uint64_t
            // would wrap to a huge type.
            if (value.get<int64_t>() >= 0) types.push_back(value.get<uint64_t>());
        } else if (value.is_number_float()) {
            double d = value.get<double>();
            // 3.0 becomes type 3, while 2.5 and -1.0 are dropped. The upper bound keeps the cast
            // within uint64_t, whose maximum is about 1.84e19; converting a larger double would be
            // undefined. NaN fails the first comparison and infinity the last.
            if (d >= 0 && std::floor(d) == d && d < 1.8e19)
                types.push_back(static_cast<uint64_t>(d));
        }
    }
    return types;
}

}  // namespace

std::shared_ptr<QVRealTimeLocationService> QVRealTimeLocationService::sharedService() {
    // The pointer is allocated and never deleted, so the service stays usable while other static
    // objects are destroyed at exit.
    static const auto* shared = new std::shared_ptr<QVRealTimeLocationService>(
        serviceWithNaviManager(QVNaviDataManager::sharedInstance()));
    return *shared;
}

std::shared_ptr<QVRealTimeLocationService> QVRealTimeLocationService::serviceWithNaviManager(
    QVNaviDataManager& naviManager) {
    auto service = std::make_shared<QVRealTimeLocationService>();
    // Registration cannot move into the constructor: the observer is passed as a shared_ptr, which
    // exists only once make_shared has returned.
    naviManager.addNaviObserver(service);
    return service;
}

QVRealTimeLocationService::QVRealTimeLocationService()
    : workQueue_(pf::DispatchQueue::serial(kWorkQueueLabel)),
      locationManagerFactory_(QVScriptedLocationDevice::shared()->factory()) {}

void QVRealTimeLocationService::setClient(std::shared_ptr<QVRealTimeLocationClient> client) {
    std::lock_guard g(mu_);
    client_ = std::move(client);
}

std::shared_ptr<QVRealTimeLocationClient> QVRealTimeLocationService::client() const {
    std::lock_guard g(mu_);
    return client_;
}

void QVRealTimeLocationService::setLocationManagerFactory(QVLocationManagerFactory factory) {
    std::lock_guard g(mu_);
    locationManagerFactory_ = std::move(factory);
}

std::shared_ptr<QVLocationManager> QVRealTimeLocationService::makeLocationManager() const {
    QVLocationManagerFactory factory;
    {
        std::lock_guard g(mu_);
        // The factory is copied and run after the lock is released, so it may call back into this
        // service without locking mu_ twice. An empty factory yields null.
        factory = locationManagerFactory_;
    }
    return factory ? factory() : nullptr;
}

std::string QVRealTimeLocationService::sessionKey(uint64_t conversationType,
                                                  const std::string& targetId) {
    return std::to_string(conversationType) + targetId;
}

void QVRealTimeLocationService::getRealTimeLocation(uint64_t conversationType,
                                                    const std::string& targetId,
                                                    QVRealTimeLocationProxySuccess success,
                                                    QVRealTimeLocationProxyError error) {
    if (targetId.empty()) return;
    // Capturing the callback by reference is enough here because fail runs only before this method
    // returns. The discussion callbacks below may run later and therefore capture copies.
    auto fail = [&error](int code) {
        if (error) error(code);
    };
    bool configured;
    bool allowed;
    int64_t maxParticipants;
    {
        // All three values are read under one lock, so they come from the same configure call and
        // not half from an older one.
        std::lock_guard g(mu_);
        configured = configured_;
        allowed = std::find(allowedConversationTypes_.begin(), allowedConversationTypes_.end(),
                            conversationType) != allowedConversationTypes_.end();
        maxParticipants = maxParticipantsCount_;
    }
    // The order decides the code: with sharing off and a type that is not allowed, the caller gets
    // 0, not 1.
    if (!configured) return fail(QVRealTimeLocationErrorNotConfigured);
    if (!allowed) return fail(QVRealTimeLocationErrorConversationType);
    // Navigation data without a maximum does not switch sharing on fully;
    // the caller hears so rather than nothing.
    if (maxParticipants < 1) return fail(QVRealTimeLocationErrorNotConfigured);
    if (conversationType == 2) {
        auto client = this->client();
        if (!client) return fail(QVRealTimeLocationErrorDiscussionFetch);
        // The captured self keeps the service alive until the reply. The maximum is read again at
        // that point, so a refresh during the fetch counts. With a maximum of 5, a discussion of 5
        // members passes and one of 6 gets code 2.
        client->getDiscussion(
            targetId,
            [self = shared_from_this(), conversationType, targetId, success,
             error](std::shared_ptr<QVDiscussion> discussion) {
                int64_t members =
                    discussion ? static_cast<int64_t>(discussion->memberIdList.size()) : 0;
                if (members > self->maxParticipantsCount()) {
                    if (error) error(QVRealTimeLocationErrorTooManyMembers);
                } else if (success) {
                    success(self->getRealTimeLocation(conversationType, targetId));
                }
            },
            [error](int) {
                // The client's own error code is dropped; callers see only code 3.
                if (error) error(QVRealTimeLocationErrorDiscussionFetch);
            });
        return;
    }
    if (success) success(getRealTimeLocation(conversationType, targetId));
}

std::shared_ptr<QVRealTimeLocation> QVRealTimeLocationService::getRealTimeLocation(
    uint64_t conversationType, const std::string& targetId) {
    std::lock_guard g(mu_);
    // Lookup and creation happen under one lock, so two threads asking for the same conversation
    // get the same session and neither sees the empty entry that operator[] inserts.
    auto& session = locationShareDictionary_[sessionKey(conversationType, targetId)];
    if (!session) {
        session =
            QVRealTimeLocation::realTimeLocationWithtype(conversationType, targetId, workQueue_);
        // configure reaches only sessions already in the map, so a new one takes the current
        // values here. These setters run with mu_ held and must not call back into the service.
        session->setRefreshTimeInterval(timeInterval_);
        session->setDistanceFilter(distanceFilter_);
        session->setParticipantTimeroutSec(participantTimeroutSec_);
        // The service owns its sessions through the map, so the link back is passed as a weak
        // pointer to avoid an ownership cycle.
        session->setLocationShareService(weak_from_this());
    }
    return session;
}

void QVRealTimeLocationService::configure(bool configured, std::vector<uint64_t> conversationTypes,
                                          int64_t maxParticipants, double refreshInterval,
                                          double distanceFilter) {
    std::shared_ptr<QVRealTimeLocationClient> client;
    {
        std::lock_guard g(mu_);
        configured_ = configured;
        allowedConversationTypes_ = std::move(conversationTypes);
        maxParticipantsCount_ = maxParticipants;
        timeInterval_ = refreshInterval;
        distanceFilter_ = distanceFilter;
        // Updating the sessions under the same lock that stores the values leaves no gap: a
        // session made by another thread is either in the map already or is created with the new
        // values.
        for (const auto& [key, session] : locationShareDictionary_) {
            session->setRefreshTimeInterval(refreshInterval);
            session->setDistanceFilter(distanceFilter);
        }
        client = client_;
    }
    // Without a client the values still take effect, but the contents are registered only by a
    // configure that runs after setClient.
    if (!client) return;
    client->registerMessageType(QVRealTimeLocationStartMessage::contentClass());
    client->registerMessageType(QVRealTimeLocationQuitMessage::contentClass());
    client->registerMessageType(QVRealTimeLocationStatusMessage::contentClass());
    client->registerMessageType(QVRealTimeLocationJoinMessage::contentClass());
    client->registerMessageType(QVRealTimeLocationEndMessage::contentClass());
}

void QVRealTimeLocationService::initWithReceiveMessageListener(
    QVRealTimeLocationReceiveListener* listener) {
    {
        std::lock_guard g(mu_);
        // The listener is stored before the hook is installed, because a message can arrive as
        // soon as the hook is set and its session may then need postReceivedMessage, which does
        // nothing without a listener.
        receiveMessageListener_ = listener;
    }
    if (listener) listener->setRealTimeLocationReceiveMessageDelegate(shared_from_this());
}

bool QVRealTimeLocationService::onReceived(const QVMessagePtr& message) {
    if (!message) return false;
    const QVMessageContentPtr& content = message->content;
    // The end message is registered in configure but is not among these four, so it is left for
    // the application.
    if (!isExactly<QVRealTimeLocationStatusMessage>(content) &&
        !isExactly<QVRealTimeLocationQuitMessage>(content) &&
        !isExactly<QVRealTimeLocationStartMessage>(content) &&
        !isExactly<QVRealTimeLocationJoinMessage>(content)) {
        return false;
    }
    // No admission check applies: the message is taken, and a session made if needed, even while
    // sharing is off. A message without a target id goes to the session keyed by its type alone,
    // such as "1".
    getRealTimeLocation(message->conversationType, message->targetId.value_or(""))
        ->onReveiveLocationShareMessage(message);
    return true;
}

void QVRealTimeLocationService::OnNaviDataRefresh(const QVNaviDataInfoPtr& info) {
    if (!info) return;
    // A missing or malformed type list becomes an empty one, so with sharing on each session
    // request fails with code 1.
    configure(info->isOpenLocation, conversationTypesFrom(info->locationSupportConversationTypes),
              info->locationMaxParticipant, static_cast<double>(info->locationRefreshInterval),
              kConfiguredDistanceFilter);
}

void QVRealTimeLocationService::postReceivedMessage(const QVMessagePtr& message, bool save) {
    if (!message || !receiveMessageListener()) return;
    pf::globalQueue().async([weak = weak_from_this(), message, save] {
        auto self = weak.lock();
        if (!self) return;
        // The listener is read again because it may have been replaced or cleared since the
        // message was queued. It is called without mu_ held, so delivery may re-enter the service.
        if (auto* listener = self->receiveMessageListener()) {
            listener->DeliverLocalMessage(message, save);
        }
    });
}

bool QVRealTimeLocationService::configured() const {
    std::lock_guard g(mu_);
    return configured_;
}

std::map<std::string, std::shared_ptr<QVRealTimeLocation>>
QVRealTimeLocationService::locationShareDictionary() const {
    // The copy can be walked without the lock. It shares the sessions themselves but does not show
    // conversations added later.
    std::lock_guard g(mu_);
    return locationShareDictionary_;
}

double QVRealTimeLocationService::timeInterval() const {
    std::lock_guard g(mu_);
    return timeInterval_;
}

QVRealTimeLocationReceiveListener* QVRealTimeLocationService::receiveMessageListener() const {
    std::lock_guard g(mu_);
    return receiveMessageListener_;
}

std::vector<uint64_t> QVRealTimeLocationService::allowedConversationTypes() const {
    std::lock_guard g(mu_);
    return allowedConversationTypes_;
}

int64_t QVRealTimeLocationService::maxParticipantsCount() const {
    std::lock_guard g(mu_);
    return maxParticipantsCount_;
}

double QVRealTimeLocationService::distanceFilter() const {
    std::lock_guard g(mu_);
    return distanceFilter_;
}

int64_t QVRealTimeLocationService::participantTimeroutSec() const {
    std::lock_guard g(mu_);
    // configure does not touch this value, so each session keeps the time-out it was created with.
    return participantTimeroutSec_;
}

QVRealTimeLocationManager& QVRealTimeLocationManager::sharedManager() {
    static auto* manager = new QVRealTimeLocationManager;
    return *manager;
}

void QVRealTimeLocationManager::getRealTimeLocationProxy(uint64_t conversationType,
                                                         const std::string& targetId,
                                                         QVRealTimeLocationProxySuccess success,
                                                         QVRealTimeLocationProxyError error) {
    // The manager holds no state of its own; the first call also creates the shared service and
    // registers it for navigation data.
    QVRealTimeLocationService::sharedService()->getRealTimeLocation(
        conversationType, targetId, std::move(success), std::move(error));
}
