#pragma once
// What the application answered about users and groups, kept in memory for
// the life of the process (or until QVIM clears or refreshes it). Each cache
// reads and writes its dictionary only on its own serial queue: writes are
// asynchronous, reads and clears synchronous, so a lookup after an insert
// from the same thread sees the insert. Never call a cache from its queue.
#include <map>
#include <memory>
#include <string>

#include "messaging/lib/qv_group.h"
#include "messaging/lib/qv_user_info.h"
#include "platform/foundation/dispatch.h"

inline constexpr const char* kQVUserInfoQueue = "com.vessiq.userInfoQueue";
inline constexpr const char* kQVGroupInfoQueue = "com.vessiq.groupInfoQueue";

class QVUserInfoCache {
  public:
    static QVUserInfoCache& sharedCache();

    // Replaces any earlier entry of the id; a null user is ignored.
    void insertOrUpdateUserInfo(std::shared_ptr<QVUserInfo> userInfo, const std::string& userId);
    // The cached user, or null. A miss also asks the application's user
    // source (when it has a lookup) and caches its answer under the id,
    // without waiting for it.
    std::shared_ptr<QVUserInfo> fetchUserInfo(const std::string& userId);
    void clearCache();

  private:
    QVUserInfoCache();
    std::shared_ptr<pf::DispatchQueue> queue_;
    std::map<std::string, std::shared_ptr<QVUserInfo>> cacheDictionary_;
};

class QVGroupCache {
  public:
    static QVGroupCache& shareInstace();

    // Replaces any earlier entry of the id; a null group is ignored.
    void insertOrUpdateGroup(std::shared_ptr<QVGroup> group, const std::string& groupId);
    // The cached group, or null; a miss asks nobody.
    std::shared_ptr<QVGroup> getGroupByGroupId(const std::string& groupId);
    void clearCache();

  private:
    QVGroupCache();
    std::shared_ptr<pf::DispatchQueue> queue_;
    std::map<std::string, std::shared_ptr<QVGroup>> groupDictionary_;
};
