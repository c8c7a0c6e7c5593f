#pragma once
// The notification centre: observers by name and optional sender, posts from
// any thread, delivered synchronously on the posting thread (or on a queue the
// observer chose).
//
// Removal is safe while posts are in flight: once removeObserver() returns,
// the observer is not called again, and a call already running on another
// thread has finished (so an owner may remove its observers in its destructor
// and then die). Removing from inside any callback, also the observer's own,
// does not wait for that running call.
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pf {

class DispatchQueue;

struct Notification {
    std::string name;
    // The sender or the payload object, e.g. a std::shared_ptr<Message>.
    std::any object;
    // Identity of `object` that observers filter on; null for none.
    const void* sender = nullptr;
    // Null when there is none.
    nlohmann::json userInfo;
    // User information that is not JSON (objects), when a poster needs it.
    std::any extra;

    // `object` as the given type (e.g. std::shared_ptr<Message>), or nothing.
    template <class T>
    const T* objectAs() const {
        return std::any_cast<T>(&object);
    }
    template <class T>
    const T* extraAs() const {
        return std::any_cast<T>(&extra);
    }
};

struct ObserverToken {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const ObserverToken&) const = default;
};

class NotificationCenter {
  public:
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // `name` empty: every name. `senderFilter` null: every sender. `owner`
    // groups observers for removeObserver(owner).
    ObserverToken addObserver(const std::string& name, const void* senderFilter, Callback callback,
                              const void* owner = nullptr);
    // Delivered on `queue`: at once when the poster already runs on it, else
    // queued (the post does not wait). A serial queue is kept alive by the
    // observer; any other queue must outlive it.
    ObserverToken addObserver(const std::string& name, const void* senderFilter,
                              DispatchQueue& queue, Callback callback, const void* owner = nullptr);

    void removeObserver(ObserverToken token);
    // Every observer registered with this owner, optionally of one name only.
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const std::string& name);

    void post(const Notification& notification);
    void post(const std::string& name, std::nullptr_t = nullptr,
              nlohmann::json userInfo = nullptr) {
        post(Notification{name, {}, nullptr, std::move(userInfo), {}});
    }
    template <class T>
    void post(const std::string& name, T* sender, nlohmann::json userInfo = nullptr) {
        post(Notification{name, sender, sender, std::move(userInfo), {}});
    }
    template <class T>
    void post(const std::string& name, const std::shared_ptr<T>& object,
              nlohmann::json userInfo = nullptr) {
        post(Notification{name, object, object.get(), std::move(userInfo), {}});
    }

    struct Entry;

  private:
    ObserverToken add(const std::string& name, const void* senderFilter, DispatchQueue* queue,
                      Callback callback, const void* owner);
    void removeWhere(const std::function<bool(const Entry&)>& match);

    std::mutex mu_;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::atomic<uint64_t> nextId_{1};
};

// Removes its observer when it goes away.
class ScopedObserver {
  public:
    ScopedObserver() = default;
    ScopedObserver(NotificationCenter& center, ObserverToken token)
        : center_(&center), token_(token) {}
    ~ScopedObserver() { reset(); }
    ScopedObserver(ScopedObserver&& o) noexcept : center_(o.center_), token_(o.token_) {
        o.token_ = {};
    }
    ScopedObserver& operator=(ScopedObserver&& o) noexcept {
        if (this != &o) {
            reset();
            center_ = o.center_;
            token_ = o.token_;
            o.token_ = {};
        }
        return *this;
    }
    void reset() {
        if (center_ && token_) center_->removeObserver(token_);
        token_ = {};
    }

  private:
    NotificationCenter* center_ = nullptr;
    ObserverToken token_;
};

}  // namespace pf
