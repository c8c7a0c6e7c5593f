/*
 * Keeps one sensor record for the whole program. Monitoring must be on before a nearness change is
 * taken, and switching it off clears nearness without a post.
 */
#include "platform/device/proximity.h"

#include "platform/foundation/notification_center.h"

namespace pf {
namespace {

struct Sensor {
    bool monitoring = false;
    bool near = false;
    int enables = 0;
};

Sensor& sensor() {
    static Sensor s;
    return s;
}

}  // namespace

bool ProximitySensor::isMonitoringEnabled() {
    return sensor().monitoring;
}

void ProximitySensor::setMonitoringEnabled(bool on) {
    // Only going from off to on counts: on, on, off, on gives 2.
    if (on && !sensor().monitoring) ++sensor().enables;
    sensor().monitoring = on;
    if (!on) sensor().near = false;
}

bool ProximitySensor::proximityState() {
    return sensor().near;
}

void ProximitySensor::setProximityState(bool near) {
    if (!sensor().monitoring || sensor().near == near) return;
    // Set before posting, so an observer asking proximityState sees the new value.
    sensor().near = near;
    Notification n;
    n.name = kDeviceProximityStateDidChangeNotification;
    NotificationCenter::defaultCenter().post(n);
}

int ProximitySensor::enableCount() {
    return sensor().enables;
}

void ProximitySensor::reset() {
    sensor() = Sensor{};
}

}  // namespace pf
