/*
 * Answers a request for a user or group from the cache, or asks the application and reports back
 * by notification. On a miss the observer is first recorded with the id it wants and registered
 * under two names of its own, one for success and one for failure; only then is the source asked.
 * The answer goes into the cache first and then to the observer, provided that id is still the one
 * recorded for it. Both loaders share the same helpers and differ in their caches, their name
 * prefixes and what they accept as an answer.
 */
#include "messaging/kit/entry/qv_info_loaders.h"

#include "messaging/kit/entry/qv_info_caches.h"
#include "messaging/kit/entry/qvim.h"

// The name is the prefix followed by the observer's address as a decimal number: address 0x1000
// with "kGroupNotificationLoaded-" gives "kGroupNotificationLoaded-4096". Registering, posting and
// removing must all start from the same pointer, because another base of the same object can have
// another address and so another name.
std::string QVLoaderNotificationName(const char* prefix, const void* observer) {
    return std::string(prefix) + std::to_string(reinterpret_cast<intptr_t>(observer));
}

// A second request overwrites the first, which is what makes the answer to the earlier id stale.
void QVLoaderRequests::asked(const void* observer, const std::string& id) {
    std::lock_guard hold(mu_);
    ids_[observer] = id;
}

void QVLoaderRequests::forget(const void* observer) {
    std::lock_guard hold(mu_);
    ids_.erase(observer);
}

// False as well for an observer that never asked or has been forgotten, so nothing is posted for
// it.
bool QVLoaderRequests::isCurrent(const void* observer, const std::string& id) const {
    std::lock_guard hold(mu_);
    auto it = ids_.find(observer);
    return it != ids_.end() && it->second == id;
}

namespace {

struct Names {
    const char* loaded;
    const char* failed;
};
constexpr Names kUserNames{kQVUserInfoLoadedPrefix, kQVUserInfoLoadFailedPrefix};
constexpr Names kGroupNames{kQVGroupLoadedPrefix, kQVGroupLoadFailedPrefix};

// Notes what `observer` asked for and registers it for both of its names,
// the answers going to `loaded` and `failed`.
template <class Observer>
void observe(QVLoaderRequests& requests, Observer* observer, const std::string& id, Names names,
             void (Observer::*loaded)(const pf::Notification&),
             void (Observer::*failed)(const pf::Notification&)) {
    // Recorded before the source is asked, so that an answer given during the call itself already
    // counts as current.
    requests.asked(observer, id);
    auto& center = pf::NotificationCenter::defaultCenter();
    // The handlers hold the bare observer pointer and do not keep it alive, hence the duty to call
    // removeObserver before it is destroyed. The last argument is the key by which unobserve finds
    // these registrations.
    center.addObserver(
        QVLoaderNotificationName(names.loaded, observer), nullptr,
        [observer, loaded](const pf::Notification& n) { (observer->*loaded)(n); }, observer);
    center.addObserver(
        QVLoaderNotificationName(names.failed, observer), nullptr,
        [observer, failed](const pf::Notification& n) { (observer->*failed)(n); }, observer);
}

void unobserve(QVLoaderRequests& requests, const void* observer, Names names) {
    requests.forget(observer);
    auto& center = pf::NotificationCenter::defaultCenter();
    center.removeObserver(observer, QVLoaderNotificationName(names.loaded, observer));
    center.removeObserver(observer, QVLoaderNotificationName(names.failed, observer));
}

// Tells the observer the answer for `id` (the model, or `placeholder` when
// there is none), unless it has asked for another id since.
template <class Model>
void tell(const QVLoaderRequests& requests, const void* observer, const std::string& id,
          Names names, const std::shared_ptr<Model>& model, std::shared_ptr<Model> placeholder) {
    // The observer is only a key here and is not dereferenced. isCurrent has released its lock by
    // the time the notification is posted, so a handler may start another load or remove itself
    // without blocking on that mutex.
    if (!requests.isCurrent(observer, id)) return;
    auto& center = pf::NotificationCenter::defaultCenter();
    if (model) {
        center.post(QVLoaderNotificationName(names.loaded, observer), model);
    } else {
        center.post(QVLoaderNotificationName(names.failed, observer), placeholder);
    }
}

}  // namespace

// ---- users

QVUserInfoLoader& QVUserInfoLoader::sharedUserInfoLoader() {
    static auto* loader = new QVUserInfoLoader;
    return *loader;
}

std::shared_ptr<QVUserInfo> QVUserInfoLoader::loadUserInfo(const std::string& userId,
                                                           QVUserInfoLoaderObserver* observer) {
    if (userId.empty()) return nullptr;
    // A hit registers nothing and leaves the recorded id as it was, so an observer reused for
    // another row has to remove itself first or an answer to its earlier id would still count as
    // current.
    if (auto user = QVUserInfoCache::sharedCache().fetchUserInfo(userId)) return user;
    // Without an observer the answer still fills the cache; nobody is told.
    if (observer) {
        observe(requests_, observer, userId, kUserNames, &QVUserInfoLoaderObserver::userInfoDidLoad,
                &QVUserInfoLoaderObserver::userInfoFailToLoad);
    }
    auto source = QVIM::sharedQVIM().userInfoDataSource();
    if (!source) return nullptr;
    const void* key = observer;
    source->getUserInfoWithUserId(
        userId, [this, key, userId](const std::shared_ptr<QVUserInfo>& answer) {
            // An answer without a user id counts as a failure: it is not cached, and the observer
            // gets the placeholder.
            auto user = answer && answer->userId ? answer : nullptr;
            // Queued before the observer is told, so a handler that looks the id up on this thread
            // already finds the user.
            if (user) QVUserInfoCache::sharedCache().insertOrUpdateUserInfo(user, userId);
            if (key) {
                tell(requests_, key, userId, kUserNames, user,
                     QVUserInfo::initWithUserId(userId, std::nullopt, std::nullopt));
            }
        });
    return nullptr;
}

void QVUserInfoLoader::removeObserver(QVUserInfoLoaderObserver* observer) {
    unobserve(requests_, observer, kUserNames);
}

// ---- groups

QVGroupLoader& QVGroupLoader::shareInstance() {
    static auto* loader = new QVGroupLoader;
    return *loader;
}

std::shared_ptr<QVGroup> QVGroupLoader::loadGroupByGroupId(const std::string& groupId,
                                                           QVGroupLoaderObserver* observer) {
    // Unlike the user cache, this lookup asks nobody on a miss, so the request further down is the
    // one that fetches the group.
    if (auto group = QVGroupCache::shareInstace().getGroupByGroupId(groupId)) return group;
    // Without an observer the answer still fills the cache; nobody is told.
    if (observer) {
        observe(requests_, observer, groupId, kGroupNames, &QVGroupLoaderObserver::groupDidLoad,
                &QVGroupLoaderObserver::groupFailToLoad);
    }
    auto source = QVIM::sharedQVIM().groupInfoDataSource();
    if (!source) return nullptr;
    const void* key = observer;
    source->getGroupInfoWithGroupId(
        groupId, [this, key, groupId](const std::shared_ptr<QVGroup>& group) {
            // Any group that is not null is accepted and filed under the id asked for, whatever id
            // it carries itself.
            if (group) QVGroupCache::shareInstace().insertOrUpdateGroup(group, groupId);
            if (key) {
                tell(requests_, key, groupId, kGroupNames, group,
                     QVGroup::initWithGroupId(groupId, std::nullopt, std::nullopt));
            }
        });
    return nullptr;
}

void QVGroupLoader::removeObserver(QVGroupLoaderObserver* observer) {
    unobserve(requests_, observer, kGroupNames);
}
