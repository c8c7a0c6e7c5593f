#pragma once
// The proximity sensor beside the earpiece. There is no sensor here: a test
// or the demo says when something comes near. While monitoring is on, every
// change posts kDeviceProximityStateDidChangeNotification (object none) on
// the default centre, on the thread that made the change. Main thread only.
namespace pf {

inline constexpr const char* kDeviceProximityStateDidChangeNotification =
    "DeviceProximityStateDidChangeNotification";

class ProximitySensor {
  public:
    static bool isMonitoringEnabled();
    // Off also reports "not near", as the device does.
    static void setMonitoringEnabled(bool on);
    static bool proximityState();
    // Something comes near (true) or goes away; ignored while monitoring is off.
    static void setProximityState(bool near);
    // How many times monitoring was switched on.
    static int enableCount();
    static void reset();
};

}  // namespace pf
