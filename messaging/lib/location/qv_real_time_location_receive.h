#pragma once
// Where location sharing meets the library's receive listener: the listener
// offers every received message to its location-sharing hook before the
// application's receive delegate, and delivers messages that location
// sharing makes itself.
#include <memory>

#include "messaging/lib/qv_message.h"

class QVRealTimeLocationReceiveMessageDelegate {
  public:
    virtual ~QVRealTimeLocationReceiveMessageDelegate() = default;
    // True when location sharing took the message and nobody else is to see it.
    virtual bool onReceived(const QVMessagePtr& message) = 0;
};

// What location sharing needs of the library's receive listener.
class QVRealTimeLocationReceiveListener {
  public:
    virtual ~QVRealTimeLocationReceiveListener() = default;
    // The listener's location-sharing slot; the listener owns the hook.
    virtual void setRealTimeLocationReceiveMessageDelegate(
        std::shared_ptr<QVRealTimeLocationReceiveMessageDelegate> hook) = 0;
    // Hands a message made inside the library to the application's receive
    // delegate (zero messages left); with `save`, the message is first stored
    // through the client's insert operation and the stored copy is delivered.
    virtual void DeliverLocalMessage(const QVMessagePtr& message, bool save) = 0;
};
