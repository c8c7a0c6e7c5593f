/*
 * Keeps a list of observers and calls those that match a posted notification, directly or through
 * their queue. post copies the matching entries under mu_ and calls them after letting it go, so
 * callbacks may add, remove and post in turn. Removal takes entries off the list, then retire
 * marks each one and waits for its running calls; deliver checks that mark, which also stops
 * deliveries still queued.
 */
#include "platform/foundation/notification_center.h"

#include <algorithm>
#include <condition_variable>

#include "platform/foundation/dispatch.h"

namespace pf {

// The fields above callback are set before the entry is listed and not changed after, so post
// reads them without mu. senderFilter and owner are compared as addresses, never followed.
struct NotificationCenter::Entry {
    uint64_t id;
    std::string name;
    const void* senderFilter;
    const void* owner;
    DispatchQueue* queue;
    std::shared_ptr<DispatchQueue> queueHold;  // a serial queue lives as long as the entry
    Callback callback;

    // Guards removed and running. It is never held together with the centre's mu_.
    std::mutex mu;
    std::condition_variable idle;
    bool removed = false;
    int running = 0;  // calls under way, on any thread
};

namespace {

// The entries whose callbacks this thread is inside, innermost last.
thread_local std::vector<const NotificationCenter::Entry*> tlsRunning;

void deliver(const std::shared_ptr<NotificationCenter::Entry>& e, const Notification& n) {
    {
        // The check and the count share one lock: either retire sees this call and waits for it,
        // or this call sees the removal and stops.
        std::lock_guard g(e->mu);
        if (e->removed) return;
        ++e->running;
    }
    tlsRunning.push_back(e.get());
    // A destructor, so the count also drops when the callback throws; otherwise a later retire
    // would wait forever.
    struct Done {
        NotificationCenter::Entry& e;
        ~Done() {
            tlsRunning.pop_back();
            std::lock_guard g(e.mu);
            --e.running;
            e.idle.notify_all();
        }
    } done{*e};
    e->callback(n);
}

// Marks the entry removed and waits for calls running on other threads.
void retire(NotificationCenter::Entry& e) {
    // A callback can post again and so be inside the same entry twice: then mine is 2, and with 3
    // calls running the wait ends once the other thread's call is done.
    int mine = static_cast<int>(std::count(tlsRunning.begin(), tlsRunning.end(), &e));
    // Outlives the lock, so that what the callback captured is destroyed with e.mu free; such
    // destructors can run other code.
    NotificationCenter::Callback dropped;
    std::unique_lock lk(e.mu);
    e.removed = true;
    e.idle.wait(lk, [&] { return e.running <= mine; });
    // Let go of what the callback holds now, unless it is running right here;
    // queued deliveries may keep the entry itself for a while.
    if (mine == 0) dropped = std::move(e.callback);
    lk.unlock();
}

}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* c = new NotificationCenter;  // never destroyed: posts may come at exit
    return *c;
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

ObserverToken NotificationCenter::addObserver(const std::string& name, const void* senderFilter,
                                              Callback callback, const void* owner) {
    return add(name, senderFilter, nullptr, std::move(callback), owner);
}

ObserverToken NotificationCenter::addObserver(const std::string& name, const void* senderFilter,
                                              DispatchQueue& queue, Callback callback,
                                              const void* owner) {
    return add(name, senderFilter, &queue, std::move(callback), owner);
}

ObserverToken NotificationCenter::add(const std::string& name, const void* senderFilter,
                                      DispatchQueue* queue, Callback callback, const void* owner) {
    auto e = std::make_shared<Entry>();
    e->id = nextId_++;
    e->name = name;
    e->senderFilter = senderFilter;
    e->owner = owner;
    e->queue = queue;
    if (queue) e->queueHold = queue->weak_from_this().lock();
    e->callback = std::move(callback);
    std::lock_guard g(mu_);
    entries_.push_back(e);
    return ObserverToken{e->id};
}

void NotificationCenter::removeWhere(const std::function<bool(const Entry&)>& match) {
    std::vector<std::shared_ptr<Entry>> gone;
    {
        std::lock_guard g(mu_);
        auto it = std::stable_partition(entries_.begin(), entries_.end(),
                                        [&](const auto& e) { return !match(*e); });
        gone.assign(it, entries_.end());
        entries_.erase(it, entries_.end());
    }
    // Done outside mu_, because the calls waited for may themselves need it to add, remove or
    // post.
    for (auto& e : gone) retire(*e);
}

void NotificationCenter::removeObserver(ObserverToken token) {
    if (!token) return;
    removeWhere([&](const Entry& e) { return e.id == token.id; });
}

void NotificationCenter::removeObserver(const void* owner) {
    // Observers added without an owner all carry null, so going on with null would remove every
    // one of them.
    if (!owner) return;
    removeWhere([&](const Entry& e) { return e.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name) {
    if (!owner) return;
    removeWhere([&](const Entry& e) { return e.owner == owner && e.name == name; });
}

void NotificationCenter::post(const Notification& n) {
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard g(mu_);
        for (auto& e : entries_) {
            if (!e->name.empty() && e->name != n.name) continue;
            if (e->senderFilter && e->senderFilter != n.sender) continue;
            targets.push_back(e);
        }
    }
    for (auto& e : targets) {
        if (e->queue && !e->queue->isCurrent()) {
            e->queue->async([e, n] { deliver(e, n); });
        } else {
            deliver(e, n);
        }
    }
}

}  // namespace pf
