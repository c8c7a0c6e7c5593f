/*
 * Holds one network status for the whole process and tells started monitors when it changes. The
 * status begins as ReachableViaWiFi and changes when setNetworkStatus is called; nothing here
 * probes the network. A change queues one notification per started monitor on the main queue, and
 * observers read the status themselves, as the notification does not carry it.
 */
#include "platform/foundation/reachability.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"

namespace pf {
namespace {

struct Network {
    std::mutex mu;
    NetworkStatus status = ReachableViaWiFi;
    std::vector<std::weak_ptr<Reachability>> notifying;
};

Network& network() {
    static auto* n = new Network;
    return *n;
}

}  // namespace

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    return std::shared_ptr<Reachability>(new Reachability);
}

Reachability::~Reachability() {
    stopNotifier();
}

bool Reachability::startNotifier() {
    // Starting twice must not list the monitor twice, or each change would be posted twice for it.
    if (notifying_.exchange(true)) return true;
    auto& n = network();
    std::lock_guard hold(n.mu);
    n.notifying.push_back(weak_from_this());
    return true;
}

void Reachability::stopNotifier() {
    if (!notifying_.exchange(false)) return;
    auto& n = network();
    std::lock_guard hold(n.mu);
    // When the destructor calls this, the monitor's own weak pointer has already expired, so the
    // !p test is what removes it.
    std::erase_if(n.notifying, [this](const std::weak_ptr<Reachability>& w) {
        auto p = w.lock();
        return !p || p.get() == this;
    });
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    return networkStatus();
}

void Reachability::setNetworkStatus(NetworkStatus status) {
    // Outlives the lock below: if one of these turns out to be a monitor's last pointer, its
    // destructor may take the same mutex in stopNotifier.
    std::vector<std::shared_ptr<Reachability>> told;
    {
        auto& n = network();
        std::lock_guard hold(n.mu);
        if (n.status == status) return;
        n.status = status;
        for (auto& w : n.notifying) {
            if (auto p = w.lock()) told.push_back(std::move(p));
        }
    }
    for (auto& monitor : told) {
        mainQueue().async([monitor] {
            // A monitor stopped in between has nothing more to say.
            if (!monitor->notifying_.load()) return;
            NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, monitor);
        });
    }
}

NetworkStatus Reachability::networkStatus() {
    auto& n = network();
    std::lock_guard hold(n.mu);
    return n.status;
}

}  // namespace pf
