#pragma once
// The location-sharing session of one conversation. Its state machine
// follows what the signed-in user (the user below) and the other members do:
// start sharing, join a sharing someone else started, quit, and the messages
// the other members' sessions send. While the user shares, the session
// tracks the device's position, sends a position update at every refresh
// tick, drops members who fell silent and keeps every participant's last
// position. Callers see it as a QVRealTimeLocationProxy and follow it
// through observers.
#include <any>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "messaging/lib/content/qv_location.h"
#include "messaging/lib/location/qv_location_manager.h"
#include "messaging/lib/location/qv_state_machine.h"
#include "messaging/lib/qv_message.h"
#include "platform/foundation/dispatch.h"

enum QVRealTimeLocationStatus : int {
    QVRealTimeLocationStatusIdle = 0,       // no sharing, or sharing ended
    QVRealTimeLocationStatusIncoming = 1,   // others share, the user does not
    QVRealTimeLocationStatusOutgoing = 2,   // the user shares, nobody else does
    QVRealTimeLocationStatusConnected = 3,  // the user shares together with others
};

// Every operation is optional. Called on the location-sharing work queue, for
// each observer in the order they were added.
class QVRealTimeLocationObserver {
  public:
    virtual ~QVRealTimeLocationObserver() = default;
    virtual void onRealTimeLocationStatusChange(QVRealTimeLocationStatus /*status*/) {}
    virtual void onReceiveLocation(const QVLocation& /*location*/,
                                   const std::string& /*fromUserId*/) {}
    virtual void onParticipantsJoin(const std::string& /*userId*/) {}
    virtual void onParticipantsQuit(const std::string& /*userId*/) {}
    // The client's error code for the start message.
    virtual void onStartRealTimeLocationFailed(int64_t /*errorCode*/) {}
    virtual void onUpdateLocationFailed(const std::string& /*description*/) {}
};

class QVRealTimeLocationProxy {
  public:
    virtual ~QVRealTimeLocationProxy() = default;
    // These return at once; the session acts on its own queue.
    virtual void startRealTimeLocation() = 0;
    virtual void joinRealTimeLocation() = 0;
    virtual void quitRealTimeLocation() = 0;
    // An observer is held once; adding it again moves it to the end.
    virtual void addRealTimeLocationObserver(std::shared_ptr<QVRealTimeLocationObserver>) = 0;
    virtual void removeRealTimeLocationObserver(
        const std::shared_ptr<QVRealTimeLocationObserver>&) = 0;
    // The participants in the order they joined (a copy).
    virtual std::vector<std::string> getParticipants() = 0;
    virtual QVRealTimeLocationStatus getStatus() = 0;
    // That user's last position.
    virtual std::optional<QVLocation> getLocation(const std::string& userId) = 0;
};

class QVRealTimeLocationService;

class QVRealTimeLocation : public QVRealTimeLocationProxy,
                           public QVLocationManagerDelegate,
                           public std::enable_shared_from_this<QVRealTimeLocation> {
  public:
    // Events of the session's state machine.
    enum Event : int64_t {
        kEventStart = 0,             // the user starts
        kEventJoin = 1,              // the user joins
        kEventQuit = 2,              // the user quits
        kEventReceivedStart = 3,     // object: the QVMessage
        kEventReceivedJoin = 4,      // object: the QVMessage
        kEventReceivedQuit = 5,      // object: the QVMessage (silence: only senderUserId)
        kEventReceivedLocation = 6,  // object: the QVMessage
        kEventLocationUpdated = 7,   // object: the device's QVLocation
        kEventStartFailed = 8,       // object: the error code (int64_t)
        kEventJoinFailed = 9,        // no object
        kEventRefreshTick = 10,      // no object
        kEventLocationFailed = 11,   // object: the description (std::string)
    };

    // A session in the idle state; observer reports run on `workQueue`.
    static std::shared_ptr<QVRealTimeLocation> realTimeLocationWithtype(
        uint64_t conversationType, std::string targetId,
        std::shared_ptr<pf::DispatchQueue> workQueue);
    QVRealTimeLocation(uint64_t conversationType, std::string targetId,
                       std::shared_ptr<pf::DispatchQueue> workQueue);
    ~QVRealTimeLocation() override;

    void startRealTimeLocation() override;
    void joinRealTimeLocation() override;
    void quitRealTimeLocation() override;
    void addRealTimeLocationObserver(std::shared_ptr<QVRealTimeLocationObserver>) override;
    void removeRealTimeLocationObserver(
        const std::shared_ptr<QVRealTimeLocationObserver>&) override;
    std::vector<std::string> getParticipants() override;
    QVRealTimeLocationStatus getStatus() override;
    std::optional<QVLocation> getLocation(const std::string& userId) override;

    // A received location-sharing message (on the receiving thread).
    void onReveiveLocationShareMessage(const QVMessagePtr& message);

    void locationManagerDidUpdateLocations(QVLocationManager&,
                                           const std::vector<QVLocation>& locations) override;
    void locationManagerDidFailWithError(QVLocationManager&,
                                         const std::string& description) override;
    void locationManagerDidChangeAuthorizationStatus(QVLocationManager&,
                                                     QVLocationAuthorizationStatus status) override;

    const std::string& targetId() const { return targetId_; }
    uint64_t conversationType() const { return conversationType_; }
    double refreshTimeInterval() const { return refreshTimeInterval_; }
    void setRefreshTimeInterval(double seconds) { refreshTimeInterval_ = seconds; }
    // A value below 5 is raised to 10, and kept so.
    double distanceFilter();
    void setDistanceFilter(double metres) { distanceFilter_ = metres; }
    std::shared_ptr<QVRealTimeLocationService> locationShareService() const;
    void setLocationShareService(std::weak_ptr<QVRealTimeLocationService> service);
    int64_t participantTimeroutSec() const { return participantTimeroutSec_; }
    void setParticipantTimeroutSec(int64_t seconds) { participantTimeroutSec_ = seconds; }
    const std::shared_ptr<QVStateMachine>& stateMachine() const { return stateMachine_; }
    const std::shared_ptr<pf::DispatchQueue>& workQueue() const { return workQueue_; }
    const QVStatePtr& idleState() const { return idleState_; }
    const QVStatePtr& endState() const { return endState_; }
    const QVStatePtr& incommingState() const { return incommingState_; }
    const QVStatePtr& outGoingState() const { return outGoingState_; }
    const QVStatePtr& connectedState() const { return connectedState_; }

  private:
    void setUpStateMachine();
    void postEvent(Event event, std::any object = {});

    bool idleEnter();
    bool endEnter();
    bool outGoingEnter();
    bool incommingEnter();
    bool connectedEnter();
    bool idleEvent(int64_t event, const std::any& object);
    bool outGoingEvent(int64_t event, const std::any& object);
    bool incommingEvent(int64_t event, const std::any& object);
    bool connectedEvent(int64_t event, const std::any& object);

    std::optional<std::string> currentUserId() const;
    // The position a received update carries.
    static std::optional<QVLocation> carriedLocation(const QVMessagePtr& message);
    void deleteReceivedStart(const QVMessagePtr& message);

    bool addParticipant(const std::optional<std::string>& userId, bool notify);
    bool removeParticipant(const std::optional<std::string>& userId, bool notify);
    void updateLocation(const QVLocation& location, const std::optional<std::string>& userId,
                        bool notify);
    size_t participantCount() const;

    void sendStartMessage();
    void sendJoinMessage();
    void sendQuitMessage();
    QVMessagePtr sendLocationMessage();
    void insertFinishedMessage();
    void checkParticipantStatus();

    void startUpdateLoaction();
    void startTrackingLocation();
    void stopUpdateLocation();
    void startRefreshTimer();
    void stopRefreshTimer();

    void reportStatus(QVRealTimeLocationStatus status);
    void reportStartFailed(int64_t errorCode);
    void notifyObservers(std::function<void(QVRealTimeLocationObserver&)> call);

    const std::string targetId_;
    const uint64_t conversationType_;
    std::atomic<double> refreshTimeInterval_{0};
    std::atomic<double> distanceFilter_{0};
    std::atomic<int64_t> participantTimeroutSec_{15};
    const std::shared_ptr<pf::DispatchQueue> workQueue_;

    // Only on the work queue.
    std::vector<std::shared_ptr<QVRealTimeLocationObserver>> delegateArray_;

    // Guards the service link, the participants and the positions, which
    // callers read from their own threads while the machine's queue changes
    // them.
    mutable std::mutex mu_;
    std::weak_ptr<QVRealTimeLocationService> locationShareService_;
    std::map<std::string, QVLocation> currentLocations_;
    std::vector<std::string> currentParticipants_;

    // Only on the main queue.
    std::shared_ptr<QVLocationManager> locationManager_;
    std::shared_ptr<pf::Timer> refreshTimer_;

    std::shared_ptr<QVStateMachine> stateMachine_;
    QVStatePtr idleState_;
    QVStatePtr endState_;
    QVStatePtr incommingState_;
    QVStatePtr outGoingState_;
    QVStatePtr connectedState_;
};
