#pragma once
// The process-wide front of real-time location sharing. The service owns one
// session per conversation for the life of the process, follows the
// navigation data that switches sharing on and tunes it, and takes
// location-sharing messages out of the receive path before the application
// sees them. The manager hands callers a conversation's session after the
// admission checks.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/lib/location/qv_location_manager.h"
#include "messaging/lib/location/qv_real_time_location.h"
#include "messaging/lib/location/qv_real_time_location_client.h"
#include "messaging/lib/location/qv_real_time_location_receive.h"
#include "messaging/lib/qv_navi_data.h"
#include "platform/foundation/dispatch.h"

// Codes given to the error callback of a session request.
enum : int {
    QVRealTimeLocationErrorNotConfigured = 0,     // sharing is not switched on
    QVRealTimeLocationErrorConversationType = 1,  // the conversation type is not allowed
    QVRealTimeLocationErrorTooManyMembers = 2,    // the discussion has too many members
    QVRealTimeLocationErrorDiscussionFetch = 3,   // the discussion could not be fetched
};

using QVRealTimeLocationProxySuccess =
    std::function<void(std::shared_ptr<QVRealTimeLocationProxy>)>;
using QVRealTimeLocationProxyError = std::function<void(int errorCode)>;

class QVRealTimeLocationService : public QVNaviObserver,
                                  public QVRealTimeLocationReceiveMessageDelegate,
                                  public std::enable_shared_from_this<QVRealTimeLocationService> {
  public:
    // Made on first use and registered with the shared navigation manager.
    static std::shared_ptr<QVRealTimeLocationService> sharedService();
    // A new service registered with `naviManager` as its observer; the program
    // uses the shared one.
    static std::shared_ptr<QVRealTimeLocationService> serviceWithNaviManager(
        QVNaviDataManager& naviManager);

    // Unconfigured, participant time-out 15 seconds, its own work queue.
    QVRealTimeLocationService();
    QVRealTimeLocationService(const QVRealTimeLocationService&) = delete;
    QVRealTimeLocationService& operator=(const QVRealTimeLocationService&) = delete;

    // The client whose operations the sessions call; set before the hook-up.
    void setClient(std::shared_ptr<QVRealTimeLocationClient> client);
    std::shared_ptr<QVRealTimeLocationClient> client() const;
    // Where sessions get their location managers; the scripted shared device
    // by default.
    void setLocationManagerFactory(QVLocationManagerFactory factory);
    std::shared_ptr<QVLocationManager> makeLocationManager() const;

    // The admission checks, then the conversation's session through one of
    // the callbacks. An empty target id is refused without a callback.
    void getRealTimeLocation(uint64_t conversationType, const std::string& targetId,
                             QVRealTimeLocationProxySuccess success,
                             QVRealTimeLocationProxyError error);
    // The conversation's session, made when missing; no checks.
    std::shared_ptr<QVRealTimeLocation> getRealTimeLocation(uint64_t conversationType,
                                                            const std::string& targetId);

    // Stores the values, hands the interval and the filter to every session
    // and registers the five location-sharing contents with the client
    // (also when sharing is switched off).
    void configure(bool configured, std::vector<uint64_t> conversationTypes,
                   int64_t maxParticipants, double refreshInterval, double distanceFilter);
    // Hooks the service into the library's receive listener, which owns it
    // from then on. The listener must live as long as the service.
    void initWithReceiveMessageListener(QVRealTimeLocationReceiveListener* listener);

    // The receive hook: true for a start, join, quit or position update,
    // which then goes to its conversation's session.
    bool onReceived(const QVMessagePtr& message) override;
    void OnNaviDataRefresh(const QVNaviDataInfoPtr& info) override;
    // Hands a message to the application's receive delegate, from a global
    // queue; with `save` it is stored first.
    void postReceivedMessage(const QVMessagePtr& message, bool save);

    bool configured() const;
    std::map<std::string, std::shared_ptr<QVRealTimeLocation>> locationShareDictionary() const;
    double timeInterval() const;
    QVRealTimeLocationReceiveListener* receiveMessageListener() const;
    std::vector<uint64_t> allowedConversationTypes() const;
    int64_t maxParticipantsCount() const;
    double distanceFilter() const;
    int64_t participantTimeroutSec() const;
    const std::shared_ptr<pf::DispatchQueue>& workQueue() const { return workQueue_; }

    // The session key: the conversation type in decimal followed by the target id.
    static std::string sessionKey(uint64_t conversationType, const std::string& targetId);

  private:
    // Guards the configuration, the sessions, the client, the factory and the
    // listener, which the receive thread, the navigation thread and callers
    // reach at once. Never held while calling out.
    mutable std::mutex mu_;
    bool configured_ = false;
    std::map<std::string, std::shared_ptr<QVRealTimeLocation>> locationShareDictionary_;
    double timeInterval_ = 0;
    QVRealTimeLocationReceiveListener* receiveMessageListener_ = nullptr;
    std::vector<uint64_t> allowedConversationTypes_;
    int64_t maxParticipantsCount_ = 0;
    double distanceFilter_ = 0;
    int64_t participantTimeroutSec_ = 15;
    const std::shared_ptr<pf::DispatchQueue> workQueue_;
    std::shared_ptr<QVRealTimeLocationClient> client_;
    QVLocationManagerFactory locationManagerFactory_;
};

class QVRealTimeLocationManager {
  public:
    static QVRealTimeLocationManager& sharedManager();
    // The shared service's getRealTimeLocation with the same arguments.
    void getRealTimeLocationProxy(uint64_t conversationType, const std::string& targetId,
                                  QVRealTimeLocationProxySuccess success,
                                  QVRealTimeLocationProxyError error);
};
