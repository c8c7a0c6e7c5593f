#pragma once
// How message cells and conversation rows ask for a user or a group without
// waiting: a loader answers at once from its cache, or asks the application
// and later tells the asking object through a notification meant for it
// alone ("<prefix><observer's hash>", the model as object), posted on the
// thread of the application's answer.
//
// A registration lasts until removeObserver; an observer removes itself
// before it loads for a new row and before it goes away. The loader keeps the
// id each observer asked for last, so a late answer for an earlier id still
// fills the cache but is not posted to an observer that now shows another.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "messaging/lib/qv_group.h"
#include "messaging/lib/qv_user_info.h"
#include "platform/foundation/notification_center.h"

inline constexpr const char* kQVUserInfoLoadedPrefix = "kUserInfoNotificationLoaded-";
inline constexpr const char* kQVUserInfoLoadFailedPrefix = "kUserInfoNotificationLoadFailed-";
inline constexpr const char* kQVGroupLoadedPrefix = "kGroupNotificationLoaded-";
inline constexpr const char* kQVGroupLoadFailedPrefix = "kGroupNotificationLoadFailed-";

// Both operations optional; the notification's object is the
// std::shared_ptr<QVUserInfo> loaded, or a placeholder holding only the id.
class QVUserInfoLoaderObserver {
  public:
    virtual ~QVUserInfoLoaderObserver() = default;
    virtual void userInfoDidLoad(const pf::Notification& notification) { (void)notification; }
    virtual void userInfoFailToLoad(const pf::Notification& notification) { (void)notification; }
};

// The same for groups (std::shared_ptr<QVGroup>).
class QVGroupLoaderObserver {
  public:
    virtual ~QVGroupLoaderObserver() = default;
    virtual void groupDidLoad(const pf::Notification& notification) { (void)notification; }
    virtual void groupFailToLoad(const pf::Notification& notification) { (void)notification; }
};

// "<prefix><hash>" with the observer's hash in decimal.
std::string QVLoaderNotificationName(const char* prefix, const void* observer);

// The id each observer of a loader asked for last.
class QVLoaderRequests {
  public:
    void asked(const void* observer, const std::string& id);
    void forget(const void* observer);
    bool isCurrent(const void* observer, const std::string& id) const;

  private:
    mutable std::mutex mu_;
    std::map<const void*, std::string> ids_;
};

class QVUserInfoLoader {
  public:
    static QVUserInfoLoader& sharedUserInfoLoader();

    // The cached user, or null; on a miss the application is asked (only
    // when its user source has a lookup), its answer cached and, given an
    // observer, told to it later. An empty id asks nothing.
    std::shared_ptr<QVUserInfo> loadUserInfo(const std::string& userId,
                                             QVUserInfoLoaderObserver* observer);
    void removeObserver(QVUserInfoLoaderObserver* observer);

  private:
    QVUserInfoLoader() = default;
    QVLoaderRequests requests_;
};

class QVGroupLoader {
  public:
    static QVGroupLoader& shareInstance();

    // The cached group, or null; on a miss the application is asked (only
    // when it set a group source), its answer cached and, given an
    // observer, told to it later.
    std::shared_ptr<QVGroup> loadGroupByGroupId(const std::string& groupId,
                                                QVGroupLoaderObserver* observer);
    void removeObserver(QVGroupLoaderObserver* observer);

  private:
    QVGroupLoader() = default;
    QVLoaderRequests requests_;
};
