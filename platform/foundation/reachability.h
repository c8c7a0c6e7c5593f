#pragma once
// Network reachability. This machine has no radio to watch, so the network
// the program sees is a scripted value of the process (Wi-Fi at start) that
// tests and the sandbox set. Monitors read it; each monitor that notifies
// posts kReachabilityChangedNotification on the main queue, with itself as
// the object, whenever the scripted value changes.
#include <atomic>
#include <memory>

namespace pf {

inline constexpr const char* kReachabilityChangedNotification =
    "NetworkReachabilityChangedNotification";

enum NetworkStatus : int {
    NotReachable = 0,
    ReachableViaWiFi = 1,
    ReachableViaWWAN = 2,      // cellular
    ReachableViaWWANFast = 3,  // cellular, a faster kind
    // Cellular, but a connection has to be set up before data flows.
    ReachableViaWWANNeedsConnection = 4,
};

class Reachability : public std::enable_shared_from_this<Reachability> {
  public:
    // A monitor of the internet connection; it posts nothing until started.
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();

    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // From now on every change is posted. True (there is always a network
    // to watch here).
    bool startNotifier();
    void stopNotifier();
    NetworkStatus currentReachabilityStatus() const;

    // The scripted network of the process. A change is posted by every
    // notifying monitor; setting the same value again posts nothing.
    static void setNetworkStatus(NetworkStatus status);
    static NetworkStatus networkStatus();

  private:
    Reachability() = default;
    std::atomic<bool> notifying_{false};
};

using ReachabilityPtr = std::shared_ptr<Reachability>;

}  // namespace pf
