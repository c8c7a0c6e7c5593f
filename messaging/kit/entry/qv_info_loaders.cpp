#include "messaging/kit/entry/qv_info_loaders.h"

#include "messaging/kit/entry/qv_info_caches.h"
#include "messaging/kit/entry/qvim.h"

std::string QVLoaderNotificationName(const char* prefix, const void* observer) {
    return std::string(prefix) + std::to_string(reinterpret_cast<intptr_t>(observer));
}

namespace {

// Registers `observer` for both names of a loader, the answers going to
// `loaded` and `failed`.
template <class Observer>
void observe(Observer* observer, const char* loadedPrefix, const char* failedPrefix,
             void (Observer::*loaded)(const pf::Notification&),
             void (Observer::*failed)(const pf::Notification&)) {
    auto& center = pf::NotificationCenter::defaultCenter();
    center.addObserver(
        QVLoaderNotificationName(loadedPrefix, observer), nullptr,
        [observer, loaded](const pf::Notification& n) { (observer->*loaded)(n); }, observer);
    center.addObserver(
        QVLoaderNotificationName(failedPrefix, observer), nullptr,
        [observer, failed](const pf::Notification& n) { (observer->*failed)(n); }, observer);
}

void unobserve(const void* observer, const char* loadedPrefix, const char* failedPrefix) {
    auto& center = pf::NotificationCenter::defaultCenter();
    center.removeObserver(observer, QVLoaderNotificationName(loadedPrefix, observer));
    center.removeObserver(observer, QVLoaderNotificationName(failedPrefix, observer));
}

template <class T>
void postTo(const char* prefix, const void* observer, const std::shared_ptr<T>& model) {
    pf::NotificationCenter::defaultCenter().post(QVLoaderNotificationName(prefix, observer), model);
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
    if (auto user = QVUserInfoCache::sharedCache().fetchUserInfo(userId)) return user;
    if (observer == nullptr) return nullptr;
    const void* key = observer;
    {
        std::lock_guard hold(mu_);
        asked_[key] = userId;
    }
    observe(observer, kQVUserInfoLoadedPrefix, kQVUserInfoLoadFailedPrefix,
            &QVUserInfoLoaderObserver::userInfoDidLoad,
            &QVUserInfoLoaderObserver::userInfoFailToLoad);

    auto source = QVIM::sharedQVIM().userInfoDataSource();
    if (!source) return nullptr;
    source->getUserInfoWithUserId(userId, [this, key, userId](
                                              const std::shared_ptr<QVUserInfo>& user) {
        const bool loaded = user && user->userId;
        if (loaded) QVUserInfoCache::sharedCache().insertOrUpdateUserInfo(user, userId);
        {
            std::lock_guard hold(mu_);
            auto it = asked_.find(key);
            if (it == asked_.end() || it->second != userId) return;
        }
        if (loaded) {
            postTo(kQVUserInfoLoadedPrefix, key, user);
        } else {
            postTo(kQVUserInfoLoadFailedPrefix, key,
                   QVUserInfo::initWithUserId(userId, std::nullopt, std::nullopt));
        }
    });
    return nullptr;
}

void QVUserInfoLoader::removeObserver(QVUserInfoLoaderObserver* observer) {
    {
        std::lock_guard hold(mu_);
        asked_.erase(observer);
    }
    unobserve(observer, kQVUserInfoLoadedPrefix, kQVUserInfoLoadFailedPrefix);
}

// ---- groups

QVGroupLoader& QVGroupLoader::shareInstance() {
    static auto* loader = new QVGroupLoader;
    return *loader;
}

std::shared_ptr<QVGroup> QVGroupLoader::loadGroupByGroupId(const std::string& groupId,
                                                           QVGroupLoaderObserver* observer) {
    if (auto group = QVGroupCache::shareInstace().getGroupByGroupId(groupId)) return group;
    if (observer == nullptr) return nullptr;
    const void* key = observer;
    {
        std::lock_guard hold(mu_);
        asked_[key] = groupId;
    }
    observe(observer, kQVGroupLoadedPrefix, kQVGroupLoadFailedPrefix,
            &QVGroupLoaderObserver::groupDidLoad, &QVGroupLoaderObserver::groupFailToLoad);

    auto source = QVIM::sharedQVIM().groupInfoDataSource();
    if (!source) return nullptr;
    source->getGroupInfoWithGroupId(groupId, [this, key, groupId](
                                                 const std::shared_ptr<QVGroup>& group) {
        if (group) QVGroupCache::shareInstace().insertOrUpdateGroup(group, groupId);
        {
            std::lock_guard hold(mu_);
            auto it = asked_.find(key);
            if (it == asked_.end() || it->second != groupId) return;
        }
        if (group) {
            postTo(kQVGroupLoadedPrefix, key, group);
        } else {
            postTo(kQVGroupLoadFailedPrefix, key,
                   QVGroup::initWithGroupId(groupId, std::nullopt, std::nullopt));
        }
    });
    return nullptr;
}

void QVGroupLoader::removeObserver(QVGroupLoaderObserver* observer) {
    {
        std::lock_guard hold(mu_);
        asked_.erase(observer);
    }
    unobserve(observer, kQVGroupLoadedPrefix, kQVGroupLoadFailedPrefix);
}
