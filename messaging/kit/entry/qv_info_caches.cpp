/*
 * Keeps users and groups in two process-wide dictionaries, each touched only by blocks on that
 * cache's serial queue. Inserts are queued and return at once, while lookups and clears wait their
 * turn behind them. A user miss also goes out to the application, whose answer comes back through
 * the same insert path; a group miss just returns null.
 */
#include "messaging/kit/entry/qv_info_caches.h"

#include "messaging/kit/entry/qvim.h"

QVUserInfoCache& QVUserInfoCache::sharedCache() {
    // Allocated once and never destroyed, so a block still queued at exit keeps a valid cache to
    // write to.
    static auto* cache = new QVUserInfoCache;
    return *cache;
}

QVUserInfoCache::QVUserInfoCache() : queue_(pf::DispatchQueue::serial(kQVUserInfoQueue)) {}

void QVUserInfoCache::insertOrUpdateUserInfo(std::shared_ptr<QVUserInfo> userInfo,
                                             const std::string& userId) {
    if (!userInfo) return;
    // The block owns a reference to the user and a copy of the id, since it may run after the
    // caller's own are gone.
    queue_->async(
        [this, userInfo = std::move(userInfo), userId] { cacheDictionary_[userId] = userInfo; });
}

std::shared_ptr<QVUserInfo> QVUserInfoCache::fetchUserInfo(const std::string& userId) {
    std::shared_ptr<QVUserInfo> found;
    queue_->sync([&] {
        auto it = cacheDictionary_.find(userId);
        if (it != cacheDictionary_.end()) found = it->second;
    });
    if (found) return found;
    // Asked only after the queue block has ended: a source that answers at once and reads this
    // cache in doing so would otherwise wait on the queue it is running on.
    if (auto source = QVIM::sharedQVIM().userInfoDataSource()) {
        source->getUserInfoWithUserId(userId,
                                      [this, userId](const std::shared_ptr<QVUserInfo>& user) {
                                          if (user && user->userId)
                                              insertOrUpdateUserInfo(user, userId);
                                      });
    }
    return nullptr;
}

void QVUserInfoCache::clearCache() {
    queue_->sync([this] { cacheDictionary_.clear(); });
}

QVGroupCache& QVGroupCache::shareInstace() {
    static auto* cache = new QVGroupCache;
    return *cache;
}

QVGroupCache::QVGroupCache() : queue_(pf::DispatchQueue::serial(kQVGroupInfoQueue)) {}

void QVGroupCache::insertOrUpdateGroup(std::shared_ptr<QVGroup> group, const std::string& groupId) {
    if (!group) return;
    queue_->async([this, group = std::move(group), groupId] { groupDictionary_[groupId] = group; });
}

std::shared_ptr<QVGroup> QVGroupCache::getGroupByGroupId(const std::string& groupId) {
    std::shared_ptr<QVGroup> found;
    queue_->sync([&] {
        auto it = groupDictionary_.find(groupId);
        if (it != groupDictionary_.end()) found = it->second;
    });
    return found;
}

void QVGroupCache::clearCache() {
    queue_->sync([this] { groupDictionary_.clear(); });
}
