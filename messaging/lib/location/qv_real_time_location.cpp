/*
 * Runs one live location sharing session of a conversation: who takes part, where they are and
 * whether this user shares too. User calls, received messages, send failures, position fixes and
 * timer ticks become events that postEvent hands to a state machine with the states idle, end,
 * incoming (others share), outgoing (only this user shares) and connected (both). Entry actions
 * start or stop tracking and the refresh timer; event actions update members and positions, send
 * messages and switch state. mu_ guards members, positions and the service pointer; observers
 * belong to the work queue, location manager and timer to the main queue.
 */
#include "messaging/lib/location/qv_real_time_location.h"

#include <algorithm>
#include <chrono>

#include "messaging/lib/content/qv_real_time_location_messages.h"
#include "messaging/lib/location/qv_real_time_location_client.h"
#include "messaging/lib/location/qv_real_time_location_service.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/log.h"

namespace {

constexpr const char* kStateMachineName = "qv_location_share_name";
constexpr const char* kStartPushContent = "你收到一条位置共享消息";
// When an outgoing session fails to start, both kinds of report are set off together: observers
// hear of the failure after about 200 ms and of the idle status after about 500 ms. Changing
// either delay can swap that order.
constexpr auto kStatusReportDelay = std::chrono::milliseconds(500);
constexpr auto kStartFailureReportDelay = std::chrono::milliseconds(200);

QVMessagePtr messageOf(const std::any& object) {
    // The pointer form of any_cast gives null instead of throwing when the event carries something
    // else or nothing, so the handlers test for a null message.
    const auto* message = std::any_cast<QVMessagePtr>(&object);
    return message ? *message : nullptr;
}

std::optional<std::string> senderOf(const QVMessagePtr& message) {
    return message ? message->senderUserId : std::nullopt;
}

bool isAuthorized(QVLocationAuthorizationStatus status) {
    return status == QVLocationAuthorizationStatus::AuthorizedAlways ||
           status == QVLocationAuthorizationStatus::AuthorizedWhenInUse;
}

}  // namespace

std::shared_ptr<QVRealTimeLocation> QVRealTimeLocation::realTimeLocationWithtype(
    uint64_t conversationType, std::string targetId, std::shared_ptr<pf::DispatchQueue> workQueue) {
    // Two steps, because weak_from_this gives nothing until a shared_ptr owns the object, and
    // setUpStateMachine needs it for its callbacks. The constructor alone leaves the session
    // without a state machine.
    auto session =
        std::make_shared<QVRealTimeLocation>(conversationType, std::move(targetId), workQueue);
    session->setUpStateMachine();
    return session;
}

QVRealTimeLocation::QVRealTimeLocation(uint64_t conversationType, std::string targetId,
                                       std::shared_ptr<pf::DispatchQueue> workQueue)
    : targetId_(std::move(targetId)),
      conversationType_(conversationType),
      workQueue_(std::move(workQueue)) {}

QVRealTimeLocation::~QVRealTimeLocation() {
    // Nothing else can reach these any more, whatever thread this runs on.
    if (refreshTimer_) refreshTimer_->invalidate();
    if (locationManager_) locationManager_->stopUpdatingLocation();
}

void QVRealTimeLocation::setUpStateMachine() {
    // The actions hold the session weakly: the machine belongs to it.
    std::weak_ptr<QVRealTimeLocation> weak = weak_from_this();
    // Turns a member function into an action the machine can call. Once the session is gone the
    // action counts as handled, so nothing is passed on to a parent state.
    auto enter = [weak](bool (QVRealTimeLocation::*action)()) {
        return [weak, action](QVStateMachine&) {
            auto self = weak.lock();
            return self ? ((*self).*action)() : true;
        };
    };
    auto events = [weak](bool (QVRealTimeLocation::*action)(int64_t, const std::any&)) {
        return [weak, action](QVStateMachine&, int64_t event, const std::any& object,
                              const std::any&) {
            auto self = weak.lock();
            return self ? ((*self).*action)(event, object) : true;
        };
    };
    auto handled = [](QVStateMachine&) { return true; };
    auto unhandled = [](QVStateMachine&) { return false; };

    stateMachine_ = QVStateMachine::initWithObject({}, kStateMachineName);
    idleState_ = QVState::stateWithName("idleState", enter(&QVRealTimeLocation::idleEnter),
                                        events(&QVRealTimeLocation::idleEvent), handled);
    // End hands entry, exit and every event on to idle.
    endState_ = QVState::stateWithName(
        "endState", enter(&QVRealTimeLocation::endEnter),
        [](QVStateMachine&, int64_t, const std::any&, const std::any&) { return false; },
        unhandled);
    incommingState_ =
        QVState::stateWithName("incommingState", enter(&QVRealTimeLocation::incommingEnter),
                               events(&QVRealTimeLocation::incommingEvent), handled);
    outGoingState_ =
        QVState::stateWithName("onGoingState", enter(&QVRealTimeLocation::outGoingEnter),
                               events(&QVRealTimeLocation::outGoingEvent), handled);
    connectedState_ =
        QVState::stateWithName("connectedState", enter(&QVRealTimeLocation::connectedEnter),
                               events(&QVRealTimeLocation::connectedEvent), handled);

    // Makes idle the parent that takes over what end declines. Without this link the false from
    // endEnter would not lead to idleEnter, and the idle status would not be reported.
    idleState_->addSubState(endState_);
    stateMachine_->registerState(idleState_);
    stateMachine_->registerState(endState_);
    stateMachine_->registerState(incommingState_);
    stateMachine_->registerState(outGoingState_);
    stateMachine_->registerState(connectedState_);
    stateMachine_->start();
}

void QVRealTimeLocation::postEvent(Event event, std::any object) {
    // User calls, received messages, send callbacks, position fixes and timer ticks all enter
    // here. The handlers unpack the object by its exact type, so each event has to carry the type
    // its handlers ask for.
    stateMachine_->onEvent(event, std::move(object));
}

// ---- the proxy

void QVRealTimeLocation::startRealTimeLocation() {
    postEvent(kEventStart);
}

void QVRealTimeLocation::joinRealTimeLocation() {
    postEvent(kEventJoin);
}

void QVRealTimeLocation::quitRealTimeLocation() {
    postEvent(kEventQuit);
}

void QVRealTimeLocation::addRealTimeLocationObserver(
    std::shared_ptr<QVRealTimeLocationObserver> observer) {
    if (!observer) return;
    // delegateArray_ is not covered by mu_; the code here reads and changes it in blocks on
    // workQueue_ instead. The observer is held strongly until it is removed or the session ends.
    workQueue_->async([weak = weak_from_this(), observer] {
        auto self = weak.lock();
        if (!self) return;
        // Adding the same observer again moves it to the end instead of listing it twice, so it
        // gets each report once.
        std::erase(self->delegateArray_, observer);
        self->delegateArray_.push_back(observer);
    });
}

void QVRealTimeLocation::removeRealTimeLocationObserver(
    const std::shared_ptr<QVRealTimeLocationObserver>& observer) {
    workQueue_->async([weak = weak_from_this(), observer] {
        if (auto self = weak.lock()) std::erase(self->delegateArray_, observer);
    });
}

std::vector<std::string> QVRealTimeLocation::getParticipants() {
    std::lock_guard g(mu_);
    return currentParticipants_;
}

QVRealTimeLocationStatus QVRealTimeLocation::getStatus() {
    QVStatePtr current = stateMachine_->currentState();
    if (current == incommingState_) return QVRealTimeLocationStatusIncoming;
    if (current == outGoingState_) return QVRealTimeLocationStatusOutgoing;
    if (current == connectedState_) return QVRealTimeLocationStatusConnected;
    // The end state has no value of its own and reads as idle.
    return QVRealTimeLocationStatusIdle;
}

std::optional<QVLocation> QVRealTimeLocation::getLocation(const std::string& userId) {
    std::lock_guard g(mu_);
    auto it = currentLocations_.find(userId);
    if (it == currentLocations_.end()) return std::nullopt;
    return it->second;
}

double QVRealTimeLocation::distanceFilter() {
    double value = distanceFilter_;
    // A value under 5 is replaced by 10 and written back, so this getter can change the field: 3
    // becomes 10, while 5 stays 5.
    if (value < 5) {
        value = 10;
        distanceFilter_ = value;
    }
    return value;
}

std::shared_ptr<QVRealTimeLocationService> QVRealTimeLocation::locationShareService() const {
    std::lock_guard g(mu_);
    // The service is held weakly, so the result is null once it is gone; the callers here test for
    // that before use.
    return locationShareService_.lock();
}

void QVRealTimeLocation::setLocationShareService(std::weak_ptr<QVRealTimeLocationService> service) {
    std::lock_guard g(mu_);
    locationShareService_ = std::move(service);
}

// ---- received messages

void QVRealTimeLocation::onReveiveLocationShareMessage(const QVMessagePtr& message) {
    if (!message || !message->content) return;
    // A member is known only by the sender of their messages; one without a
    // sender cannot join, quit or be placed.
    if (!message->senderUserId || message->senderUserId->empty()) return;
    // The content's type decides the event; other contents, an end message among them, raise none.
    const QVMessageContentPtr& content = message->content;
    if (isExactly<QVRealTimeLocationStatusMessage>(content)) {
        auto* update = dynamic_cast<QVRealTimeLocationStatusMessage*>(content.get());
        if (!update) return;
        // A position's age counts from its arrival.
        QVLocation arrived;
        if (update->location) arrived.coordinate = update->location->coordinate;
        arrived.altitude = 0;
        arrived.horizontalAccuracy = 0;
        arrived.verticalAccuracy = 0;
        // checkParticipantStatus later compares this timestamp with the same local clock, so a
        // difference between two devices' clocks cannot make a member look silent.
        arrived.timestamp = pf::nowSecondsSince1970();
        update->location = arrived;
        postEvent(kEventReceivedLocation, message);
    } else if (isExactly<QVRealTimeLocationQuitMessage>(content)) {
        postEvent(kEventReceivedQuit, message);
    } else if (isExactly<QVRealTimeLocationStartMessage>(content)) {
        postEvent(kEventReceivedStart, message);
    } else if (isExactly<QVRealTimeLocationJoinMessage>(content)) {
        postEvent(kEventReceivedJoin, message);
    }
}

std::optional<QVLocation> QVRealTimeLocation::carriedLocation(const QVMessagePtr& message) {
    if (!message) return std::nullopt;
    auto* update = dynamic_cast<QVRealTimeLocationStatusMessage*>(message->content.get());
    return update ? update->location : std::nullopt;
}

// ---- entry actions

bool QVRealTimeLocation::idleEnter() {
    reportStatus(QVRealTimeLocationStatusIdle);
    return true;
}

bool QVRealTimeLocation::endEnter() {
    insertFinishedMessage();
    stopUpdateLocation();
    stopRefreshTimer();
    return false;  // idle's entry reports the status
}

bool QVRealTimeLocation::outGoingEnter() {
    // Both starts do nothing when a manager or timer already exists, so coming back from connected
    // keeps the running ones.
    startUpdateLoaction();
    startRefreshTimer();
    reportStatus(QVRealTimeLocationStatusOutgoing);
    return true;
}

bool QVRealTimeLocation::incommingEnter() {
    // The user does not share in this state, so tracking stops. The timer is still needed, because
    // its ticks find the members who have gone silent.
    stopUpdateLocation();
    startRefreshTimer();
    reportStatus(QVRealTimeLocationStatusIncoming);
    return true;
}

bool QVRealTimeLocation::connectedEnter() {
    startUpdateLoaction();
    startRefreshTimer();
    reportStatus(QVRealTimeLocationStatusConnected);
    // Gives the others the user's position at once instead of at the next tick; nothing is sent
    // while no fix of the user's own is stored.
    sendLocationMessage();
    return true;
}

// ---- event actions

bool QVRealTimeLocation::idleEvent(int64_t event, const std::any& object) {
    QVMessagePtr message = messageOf(object);
    switch (event) {
        // With no running session to join, a join is handled as a start.
        case kEventStart:
        case kEventJoin:
            sendStartMessage();
            addParticipant(currentUserId(), true);
            stateMachine_->switchTo(outGoingState_);
            return true;
        case kEventReceivedStart:
            if (!message) return false;
            // The start that opens a session is passed to the service as a received message; in
            // the other states a further start is deleted instead.
            if (auto service = locationShareService()) service->postReceivedMessage(message, false);
            [[fallthrough]];
        case kEventReceivedJoin:
        case kEventReceivedLocation:
            if (!message) return false;
            if (event == kEventReceivedLocation) {
                // Stored before the join is reported, so an observer that calls getLocation on
                // that report finds the position. It raises no position report of its own.
                if (auto location = carriedLocation(message)) {
                    updateLocation(*location, senderOf(message), false);
                }
            }
            addParticipant(senderOf(message), true);
            stateMachine_->switchTo(incommingState_);
            return true;
        case kEventLocationUpdated:
            // A fix that arrives in idle means that tracking is still running, so it is shut down
            // again.
            stopUpdateLocation();
            return true;
        case kEventStartFailed:
            // A failure that comes back after the session has ended is still reported, but changes
            // no state.
            if (const auto* code = std::any_cast<int64_t>(&object)) reportStartFailed(*code);
            return true;
        case kEventRefreshTick:
            stopRefreshTimer();
            return true;
        default:
            return false;
    }
}

bool QVRealTimeLocation::outGoingEvent(int64_t event, const std::any& object) {
    QVMessagePtr message = messageOf(object);
    switch (event) {
        case kEventQuit:
            sendQuitMessage();
            removeParticipant(currentUserId(), true);
            // Nobody else is sharing in the outgoing state, so the user's quit ends the session;
            // connectedEvent goes back to incoming instead.
            stateMachine_->switchTo(endState_);
            return true;
        case kEventReceivedStart:
            if (!message) return false;
            // Both sides started before hearing of each other. The user's own start has already
            // been posted to the conversation, so the received one is deleted and then handled as
            // a join.
            deleteReceivedStart(message);
            [[fallthrough]];
        case kEventReceivedJoin:
            if (!message) return false;
            addParticipant(senderOf(message), true);
            stateMachine_->switchTo(connectedState_);
            return true;
        case kEventReceivedLocation:
            if (!message) return false;
            // The member is added before the position is stored, so that observers hear of the
            // member first and of the position second.
            addParticipant(senderOf(message), true);
            if (auto location = carriedLocation(message)) {
                updateLocation(*location, senderOf(message), true);
            }
            stateMachine_->switchTo(connectedState_);
            return true;
        case kEventLocationUpdated:
            if (const auto* location = std::any_cast<QVLocation>(&object)) {
                // Stored and reported locally only. Sending waits for the next refresh tick, so a
                // quick series of fixes does not cause a message for each.
                updateLocation(*location, currentUserId(), true);
            }
            return true;
        case kEventStartFailed:
            if (const auto* code = std::any_cast<int64_t>(&object)) reportStartFailed(*code);
            stateMachine_->switchTo(endState_);
            return true;
        case kEventJoinFailed:
            stateMachine_->switchTo(endState_);
            return true;
        case kEventRefreshTick:
            sendLocationMessage();
            checkParticipantStatus();
            return true;
        case kEventLocationFailed:
            if (const auto* description = std::any_cast<std::string>(&object)) {
                // A failed fix is reported and leaves the session running.
                notifyObservers([d = *description](QVRealTimeLocationObserver& o) {
                    o.onUpdateLocationFailed(d);
                });
            }
            return true;
        default:
            return false;
    }
}

bool QVRealTimeLocation::incommingEvent(int64_t event, const std::any& object) {
    QVMessagePtr message = messageOf(object);
    switch (event) {
        case kEventStart:
        case kEventJoin:
            // Goes out before the switch, because connectedEnter may send a position at once and
            // the join has to come before it.
            sendJoinMessage();
            addParticipant(currentUserId(), true);
            stateMachine_->switchTo(connectedState_);
            return true;
        case kEventReceivedStart:
            if (!message) return false;
            deleteReceivedStart(message);
            [[fallthrough]];
        case kEventReceivedJoin:
            if (!message) return false;
            addParticipant(senderOf(message), true);
            return true;
        case kEventReceivedQuit:
            if (!message) return false;
            removeParticipant(senderOf(message), true);
            // With members A and B, A's quit leaves one member and the session goes on; B's quit
            // then leaves none and the session ends.
            if (participantCount() == 0) stateMachine_->switchTo(endState_);
            return true;
        case kEventReceivedLocation:
            if (!message) return false;
            addParticipant(senderOf(message), true);
            if (auto location = carriedLocation(message)) {
                updateLocation(*location, senderOf(message), false);
            }
            return true;
        case kEventLocationUpdated:
            if (const auto* location = std::any_cast<QVLocation>(&object)) {
                // A fix from tracking that is about to stop: the position is kept, but observers
                // get no report of it.
                updateLocation(*location, currentUserId(), false);
            }
            stopUpdateLocation();
            return true;
        case kEventStartFailed:
            if (const auto* code = std::any_cast<int64_t>(&object)) reportStartFailed(*code);
            return true;
        case kEventRefreshTick:
            checkParticipantStatus();
            return true;
        default:
            return false;
    }
}

bool QVRealTimeLocation::connectedEvent(int64_t event, const std::any& object) {
    QVMessagePtr message = messageOf(object);
    switch (event) {
        case kEventQuit:
            sendQuitMessage();
            removeParticipant(currentUserId(), true);
            stateMachine_->switchTo(incommingState_);
            return true;
        case kEventReceivedStart:
            if (!message) return false;
            deleteReceivedStart(message);
            [[fallthrough]];
        case kEventReceivedJoin:
            if (!message) return false;
            addParticipant(senderOf(message), true);
            sendLocationMessage();
            return true;
        case kEventReceivedQuit: {
            if (!message) return false;
            removeParticipant(senderOf(message), true);
            auto user = currentUserId();
            auto participants = getParticipants();
            // With the user U and one member A, A's quit leaves {U} and the session falls back to
            // outgoing. If B shares as well, {U, B} remains and the session stays connected.
            if (participants.size() == 1 && user && participants.front() == *user) {
                stateMachine_->switchTo(outGoingState_);
            }
            return true;
        }
        case kEventReceivedLocation:
            if (!message) return false;
            // addParticipant returns true only for a member not yet listed, so the user's position
            // answers a member's first position and not the later ones. Without that test two
            // connected sessions would keep answering each other.
            if (addParticipant(senderOf(message), true)) sendLocationMessage();
            if (auto location = carriedLocation(message)) {
                updateLocation(*location, senderOf(message), true);
            }
            return true;
        case kEventLocationUpdated:
            if (const auto* location = std::any_cast<QVLocation>(&object)) {
                updateLocation(*location, currentUserId(), true);
            }
            return true;
        case kEventStartFailed:
            if (const auto* code = std::any_cast<int64_t>(&object)) reportStartFailed(*code);
            // The user's start can fail after another member has already moved the session to
            // connected. The others go on sharing, so only the user is taken out, as for a failed
            // join.
            [[fallthrough]];
        case kEventJoinFailed:
            removeParticipant(currentUserId(), true);
            stateMachine_->switchTo(incommingState_);
            return true;
        case kEventRefreshTick:
            sendLocationMessage();
            checkParticipantStatus();
            return true;
        case kEventLocationFailed:
            if (const auto* description = std::any_cast<std::string>(&object)) {
                notifyObservers([d = *description](QVRealTimeLocationObserver& o) {
                    o.onUpdateLocationFailed(d);
                });
            }
            return true;
        default:
            return false;
    }
}

// ---- participants and positions

std::optional<std::string> QVRealTimeLocation::currentUserId() const {
    // Without a service or client there is no id, and addParticipant, removeParticipant and
    // updateLocation then change nothing.
    auto service = locationShareService();
    auto client = service ? service->client() : nullptr;
    return client ? client->currentUserId() : std::nullopt;
}

void QVRealTimeLocation::deleteReceivedStart(const QVMessagePtr& message) {
    auto service = locationShareService();
    auto client = service ? service->client() : nullptr;
    if (client) client->deleteMessages({message->messageId});
}

bool QVRealTimeLocation::addParticipant(const std::optional<std::string>& userId, bool notify) {
    if (!userId) return false;
    {
        std::lock_guard g(mu_);
        if (std::find(currentParticipants_.begin(), currentParticipants_.end(), *userId) !=
            currentParticipants_.end()) {
            return false;
        }
        currentParticipants_.push_back(*userId);
    }
    if (notify) {
        notifyObservers(
            [id = *userId](QVRealTimeLocationObserver& o) { o.onParticipantsJoin(id); });
    }
    return true;
}

bool QVRealTimeLocation::removeParticipant(const std::optional<std::string>& userId, bool notify) {
    if (!userId) return true;
    {
        std::lock_guard g(mu_);
        std::erase(currentParticipants_, *userId);
        // The position has to go as well, or checkParticipantStatus would find its old timestamp
        // at every tick and report the same member as gone again.
        currentLocations_.erase(*userId);
    }
    if (notify) {
        notifyObservers(
            [id = *userId](QVRealTimeLocationObserver& o) { o.onParticipantsQuit(id); });
    }
    return true;
}

void QVRealTimeLocation::updateLocation(const QVLocation& location,
                                        const std::optional<std::string>& userId, bool notify) {
    if (!userId) return;
    {
        std::lock_guard g(mu_);
        currentLocations_[*userId] = location;
    }
    if (notify) {
        notifyObservers([location, id = *userId](QVRealTimeLocationObserver& o) {
            o.onReceiveLocation(location, id);
        });
    }
}

size_t QVRealTimeLocation::participantCount() const {
    std::lock_guard g(mu_);
    return currentParticipants_.size();
}

void QVRealTimeLocation::checkParticipantStatus() {
    double now = pf::nowSecondsSince1970();
    auto user = currentUserId();
    std::vector<std::string> silent;
    {
        std::lock_guard g(mu_);
        // Goes through the stored positions, not the members: one who has joined without sending a
        // position has no timestamp to measure. The comparison is strict. With a timeout of 30
        // seconds, for example, a position stamped 1000 still counts at 1030 and is overdue at
        // 1031. The user's own position is exempt.
        for (const auto& [userId, location] : currentLocations_) {
            if (now - location.timestamp > static_cast<double>(participantTimeroutSec_.load()) &&
                userId != user) {
                silent.push_back(userId);
            }
        }
    }
    // Posted after the lock is released, because handling a quit takes mu_ again in
    // removeParticipant. A message with nothing but a sender is enough, and a silent member leaves
    // through the same steps as one who quits.
    for (const auto& userId : silent) {
        auto gone = std::make_shared<QVMessage>();
        gone->senderUserId = userId;
        postEvent(kEventReceivedQuit, gone);
    }
}

// ---- messages

void QVRealTimeLocation::sendStartMessage() {
    auto service = locationShareService();
    auto client = service ? service->client() : nullptr;
    if (!client) return;
    auto sent = client->sendMessage(
        static_cast<uint32_t>(conversationType_), targetId_,
        QVRealTimeLocationStartMessage::messageWithExtra(std::nullopt), kStartPushContent,
        std::nullopt, [](int64_t) {},
        [weak = weak_from_this()](int errorCode, int64_t) {
            if (auto self = weak.lock()) {
                // The cast matters: the handlers ask any_cast for an int64_t and would overlook a
                // plain int.
                self->postEvent(kEventStartFailed, static_cast<int64_t>(errorCode));
            }
        });
    if (!sent) return;
    // The user's own start shows in the conversation at once.
    sent->sentStatus = 30;
    service->postReceivedMessage(sent, false);
}

void QVRealTimeLocation::sendJoinMessage() {
    auto service = locationShareService();
    auto client = service ? service->client() : nullptr;
    if (!client) return;
    client->sendStatusMessage(
        static_cast<uint32_t>(conversationType_), targetId_,
        QVRealTimeLocationJoinMessage::messageWithExtra(std::nullopt), [](int64_t) {},
        [weak = weak_from_this()](int, int64_t) {
            // The error code is dropped, as the handlers of this event do not read one.
            if (auto self = weak.lock()) self->postEvent(kEventJoinFailed);
        });
}

void QVRealTimeLocation::sendQuitMessage() {
    auto service = locationShareService();
    auto client = service ? service->client() : nullptr;
    if (!client) return;
    client->sendMessage(
        static_cast<uint32_t>(conversationType_), targetId_,
        QVRealTimeLocationQuitMessage::messageWithExtra(std::nullopt), std::nullopt, std::nullopt,
        [](int64_t) {}, [](int, int64_t) {});
}

QVMessagePtr QVRealTimeLocation::sendLocationMessage() {
    auto service = locationShareService();
    auto client = service ? service->client() : nullptr;
    if (!client) return nullptr;
    auto user = client->currentUserId();
    if (!user) return nullptr;
    auto own = getLocation(*user);
    // Until the first own fix is stored there is nothing to send, so earlier ticks pass without a
    // message.
    if (!own) return nullptr;
    return client->sendStatusMessage(
        static_cast<uint32_t>(conversationType_), targetId_,
        QVRealTimeLocationStatusMessage::messageWithLocation(*own), [](int64_t) {},
        [](int, int64_t) {});
}

void QVRealTimeLocation::insertFinishedMessage() {
    auto service = locationShareService();
    if (!service) return;
    auto finished = QVMessage::initWithType(
        static_cast<uint32_t>(conversationType_), targetId_, QVMessageDirection_SEND, 0,
        QVRealTimeLocationEndMessage::messageWithExtra(std::nullopt));
    // The end message goes to the service alone and not through the client, so this call does not
    // send it to the other members.
    service->postReceivedMessage(finished, true);
}

// ---- position tracking, on the main queue

void QVRealTimeLocation::startUpdateLoaction() {
    pf::mainQueue().async([weak = weak_from_this()] {
        auto self = weak.lock();
        // Tested on the main queue, where the manager is also set and dropped, so several starts
        // in a row make one manager.
        if (!self || self->locationManager_) return;
        auto service = self->locationShareService();
        self->locationManager_ = service ? service->makeLocationManager() : nullptr;
        if (!self->locationManager_) return;
        self->locationManager_->setDelegate(self);
        self->locationManager_->setDesiredAccuracy(kQVLocationAccuracyBest);
        self->locationManager_->setDistanceFilter(kQVDistanceFilterNone);
        self->startTrackingLocation();
    });
}

void QVRealTimeLocation::startTrackingLocation() {
    if (!locationManager_) return;
    switch (locationManager_->authorizationStatus()) {
        case QVLocationAuthorizationStatus::NotDetermined:
            if (locationManager_->canRequestWhenInUseAuthorization()) {
                // The answer comes back through locationManagerDidChangeAuthorizationStatus, which
                // calls startTrackingLocation again; with permission given, that second pass
                // starts the updates.
                locationManager_->requestWhenInUseAuthorization();
            }
            break;
        case QVLocationAuthorizationStatus::AuthorizedAlways:
        case QVLocationAuthorizationStatus::AuthorizedWhenInUse:
            locationManager_->startUpdatingLocation();
            break;
        default:
            break;
    }
}

void QVRealTimeLocation::stopUpdateLocation() {
    pf::mainQueue().async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->locationManager_) return;
        if (isAuthorized(self->locationManager_->authorizationStatus())) {
            self->locationManager_->stopUpdatingLocation();
        }
        // Letting go of the manager is what allows a later start to make a new one, since
        // startUpdateLoaction returns early while one exists.
        self->locationManager_.reset();
    });
}

void QVRealTimeLocation::locationManagerDidUpdateLocations(
    QVLocationManager&, const std::vector<QVLocation>& locations) {
    // The newest fix is the last; older ones of the same batch are dropped.
    if (!locations.empty()) postEvent(kEventLocationUpdated, locations.back());
}

void QVRealTimeLocation::locationManagerDidFailWithError(QVLocationManager&,
                                                         const std::string& description) {
    postEvent(kEventLocationFailed, description);
}

void QVRealTimeLocation::locationManagerDidChangeAuthorizationStatus(
    QVLocationManager& manager, QVLocationAuthorizationStatus status) {
    // A manager already let go of has nothing more to say.
    if (&manager != locationManager_.get()) return;
    switch (status) {
        case QVLocationAuthorizationStatus::NotDetermined:
            if (manager.canRequestWhenInUseAuthorization()) {
                manager.requestWhenInUseAuthorization();
            }
            break;
        case QVLocationAuthorizationStatus::AuthorizedAlways:
        case QVLocationAuthorizationStatus::AuthorizedWhenInUse:
            startTrackingLocation();
            break;
        default:
            break;
    }
}

// ---- refresh timer, on the main queue

void QVRealTimeLocation::startRefreshTimer() {
    // Read here and fixed for the life of the timer, so a new interval takes effect once the timer
    // has been stopped and started again. An interval under 1 second, such as 0.5, starts no
    // timer.
    double interval = refreshTimeInterval_;
    if (interval < 1) {
        pf::logLine("error, refresh timer is not initialized!");
        return;
    }
    pf::mainQueue().async([weak = weak_from_this(), interval] {
        auto self = weak.lock();
        if (!self || self->refreshTimer_) return;
        auto period =
            std::chrono::duration_cast<pf::Duration>(std::chrono::duration<double>(interval));
        // The timer's block holds the session weakly because the session owns the timer; a strong
        // capture would keep both alive.
        self->refreshTimer_ = pf::Timer::schedule(period, true, pf::mainQueue(), [weak] {
            if (auto session = weak.lock()) session->postEvent(kEventRefreshTick);
        });
    });
}

void QVRealTimeLocation::stopRefreshTimer() {
    pf::mainQueue().async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->refreshTimer_) return;
        if (self->refreshTimer_->isValid()) self->refreshTimer_->invalidate();
        self->refreshTimer_.reset();
    });
}

// ---- observer reports

void QVRealTimeLocation::notifyObservers(std::function<void(QVRealTimeLocationObserver&)> call) {
    workQueue_->async([weak = weak_from_this(), call = std::move(call)] {
        auto self = weak.lock();
        if (!self) return;
        // The loop runs over a copy, which keeps the observers alive and the iteration intact even
        // if the list changes during the calls.
        auto observers = self->delegateArray_;
        for (const auto& observer : observers) call(*observer);
    });
}

void QVRealTimeLocation::reportStatus(QVRealTimeLocationStatus status) {
    // The status is the one captured on entry, not the one current at delivery. If the state
    // changes again after 300 ms, both reports still arrive, and during the first one getStatus
    // may already give the later state.
    pf::mainQueue().async([weak = weak_from_this(), status] {
        pf::mainQueue().after(kStatusReportDelay, [weak, status] {
            if (auto self = weak.lock()) {
                self->notifyObservers([status](QVRealTimeLocationObserver& o) {
                    o.onRealTimeLocationStatusChange(status);
                });
            }
        });
    });
}

void QVRealTimeLocation::reportStartFailed(int64_t errorCode) {
    // Takes the same path as reportStatus with a shorter delay: main queue, timer, then the work
    // queue for the observers.
    pf::mainQueue().async([weak = weak_from_this(), errorCode] {
        pf::mainQueue().after(kStartFailureReportDelay, [weak, errorCode] {
            if (auto self = weak.lock()) {
                self->notifyObservers([errorCode](QVRealTimeLocationObserver& o) {
                    o.onStartRealTimeLocationFailed(errorCode);
                });
            }
        });
    });
}
