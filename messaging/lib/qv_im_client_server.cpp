// Requests to the messaging server: users, discussions, push settings,
// groups, chat rooms, the blacklist, public services, user data, remote
// history and customer service; and the statistics pass-through.
#include <cstring>

#include "messaging/lib/qv_im_client.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"

namespace {

// Exactly 300 members pass, 301 are refused by memberEntries.
constexpr size_t kMaxMembers = 300;
// Groups per request in syncGroups, and also the limit it passes to syncGroupsWithMaxCount, so its
// own batches cannot be refused for their size.
constexpr int32_t kGroupBatch = 300;
constexpr size_t kMaxDiscussionName = 40;  // UTF-16 units, as the server counts them
constexpr int32_t kMaxChatRoomMessages = 50;
// Reported for an over-long id as well as for too many entries, so the code alone does not tell
// which limit was hit.
constexpr int32_t kTooMany = -1;

// Ids travel in 64-byte fields, zero included; a longer one would be cut
// into another user's or group's id.
bool fitsId(const std::string& id) {
    // Strictly less, because the terminating zero needs one of the 64 bytes: an id of 63 bytes
    // fits, one of 64 does not. Bytes are counted, not characters. The operand of sizeof is not
    // evaluated, so no entry is built.
    return id.size() < sizeof(TargetEntry{}.id);
}

// The member list as the engine takes it; none when it does not fit.
std::optional<std::vector<TargetEntry>> memberEntries(const std::vector<std::string>& ids) {
    // The list is taken whole or not at all: one id that does not fit refuses the entire list, so
    // no request goes out with members missing. An empty list gives an empty vector, which is why
    // callers test for emptiness first.
    if (ids.size() > kMaxMembers) return std::nullopt;
    std::vector<TargetEntry> entries;
    entries.reserve(ids.size());
    for (const std::string& id : ids) {
        if (!fitsId(id)) return std::nullopt;
        entries.push_back(MakeTargetEntry(id));
    }
    return entries;
}

// The name is shortened to its field less one byte for the terminating zero, since a cut name
// still serves. The id gets no such treatment, because a cut id would point elsewhere; callers
// have to run fitsId on it before coming here.
TargetEntry groupEntry(const std::string& id, const std::string& name) {
    return MakeTargetEntry(id, pf::utf8Prefix(name, sizeof(TargetEntry{}.name) - 1));
}

}  // namespace

// ---- users and discussions

void QVIMClient::getUserInfo(const std::string& userId, QVUserInfoBlock success,
                             QVErrorBlock error) {
    // An empty id returns without calling either block. Other methods here that return at once on
    // a missing argument do the same, so a caller waiting for an answer has to check its arguments
    // first.
    if (userId.empty()) return;
    core_.msgcore_get_user_info(userId.c_str(),
                                new QVUserInfoOutputListener(std::move(success), std::move(error)));
}

// One listener serves both sources, so the caller's blocks see the same kind of answer from the
// local store and from the server. An answer from the store arrives before this method returns.
void QVIMClient::getDiscussion(const std::string& discussionId, QVDiscussionBlock success,
                               QVErrorBlock error) {
    if (discussionId.empty()) return;
    auto* listener = new QVDiscussionInfoListener(std::move(success), std::move(error));
    CDiscussionInfo stored;
    // The call's own result is not used; what it filled in decides. A record lacking either id or
    // name counts as unknown and leads to the server request.
    core_.msgcore_store_get_discussion(discussionId.c_str(), 2, stored);
    if (!stored.discussionId.View().empty() && !stored.discussionName.View().empty()) {
        listener->OnAnswer(stored, 1);
        return;
    }
    core_.msgcore_get_discussion_info(discussionId.c_str(), 2, listener);
}

// An absent name is sent as empty text. A longer one is shortened without telling the caller: of
// 45 plain letters the first 40 go out.
void QVIMClient::setDiscussionName(const std::string& discussionId,
                                   const std::optional<std::string>& name, QVSuccessBlock success,
                                   QVErrorBlock error) {
    if (discussionId.empty()) return;
    const std::string cut = pf::utf16Prefix(name.value_or(""), kMaxDiscussionName);
    core_.msgcore_rename_discussion(
        discussionId.c_str(), cut.c_str(),
        new QVOperationAckListener(std::move(success), std::move(error)));
}

// A missing name or an empty member list ends the call silently, while a list that does not fit is
// reported through the error block. The check comes before the listener is created, so a refused
// call leaves no unused listener.
void QVIMClient::createDiscussion(const std::optional<std::string>& name,
                                  const std::vector<std::string>& userIdList,
                                  QVDiscussionBlock success, QVErrorBlock error) {
    if (!name || name->empty() || userIdList.empty()) return;
    auto members = memberEntries(userIdList);
    if (!members) {
        if (error) error(kTooMany);
        return;
    }
    const std::string cut = pf::utf16Prefix(*name, kMaxDiscussionName);
    core_.msgcore_create_discussion(
        cut.c_str(), members->data(), static_cast<int32_t>(members->size()),
        new QVCreateDiscussionListener(weak_from_this(), core_, std::move(success),
                                       std::move(error)));
    // Told as soon as the request is handed over, not when the discussion exists. The delegate
    // gets the shortened name, the same one the server receives.
    tellWatchKit(
        [&](QVWatchKitStatusDelegate& d) { d.notifyWatchKitCreateDiscussion(cut, userIdList); });
}

void QVIMClient::addMemberToDiscussion(const std::string& discussionId,
                                       const std::vector<std::string>& userIdList,
                                       QVDiscussionBlock success, QVErrorBlock error) {
    if (discussionId.empty() || userIdList.empty()) return;
    auto members = memberEntries(userIdList);
    if (!members) {
        if (error) error(kTooMany);
        return;
    }
    // The listener is given the discussion id and the kind of operation, which lets one class
    // serve adding, removing and quitting.
    core_.msgcore_add_discussion_members(
        discussionId.c_str(), members->data(), static_cast<int32_t>(members->size()),
        new QVOperateDiscussionListener(weak_from_this(), core_, discussionId,
                                        QVDiscussionOperation_AddMembers, std::move(success),
                                        std::move(error)));
    tellWatchKit([&](QVWatchKitStatusDelegate& d) {
        d.notifyWatchKitAddMemberToDiscussion(discussionId, userIdList);
    });
}

// Takes a single user as plain text, so the 64-byte limit of the member entries does not apply and
// fitsId is not needed.
void QVIMClient::removeMemberFromDiscussion(const std::string& discussionId,
                                            const std::string& userId, QVDiscussionBlock success,
                                            QVErrorBlock error) {
    if (discussionId.empty() || userId.empty()) return;
    core_.msgcore_remove_discussion_member(
        discussionId.c_str(), userId.c_str(),
        new QVOperateDiscussionListener(weak_from_this(), core_, discussionId,
                                        QVDiscussionOperation_RemoveMember, std::move(success),
                                        std::move(error)));
    tellWatchKit([&](QVWatchKitStatusDelegate& d) {
        d.notifyWatchKitRemoveMemberFromDiscussion(discussionId, userId);
    });
}

// Adding, removing and quitting share one listener class and differ in the operation constant;
// keep that constant in step with the engine call beside it.
void QVIMClient::quitDiscussion(const std::string& discussionId, QVDiscussionBlock success,
                                QVErrorBlock error) {
    if (discussionId.empty()) return;
    core_.msgcore_quit_discussion(
        discussionId.c_str(), new QVOperateDiscussionListener(
                                  weak_from_this(), core_, discussionId, QVDiscussionOperation_Quit,
                                  std::move(success), std::move(error)));
    tellWatchKit(
        [&](QVWatchKitStatusDelegate& d) { d.notifyWatchKitQuitDiscussion(discussionId); });
}

void QVIMClient::setDiscussionInviteStatus(const std::string& discussionId, bool isOpen,
                                           QVSuccessBlock success, QVErrorBlock error) {
    if (discussionId.empty()) return;
    // The engine's value is the reverse of the parameter: open is sent as 0 and closed as 1.
    core_.msgcore_set_discussion_invite_status(
        discussionId.c_str(), isOpen ? 0 : 1,
        new QVSetInviteStatusListener(discussionId, std::move(success), std::move(error)));
}

// ---- push block of a conversation

void QVIMClient::getConversationNotificationStatus(uint32_t conversationType,
                                                   const std::string& targetId,
                                                   QVValueBlock success, QVErrorBlock error) {
    if (targetId.empty()) return;
    auto* listener = new QVStatusAckListener(std::move(success), std::move(error));
    // The store leaves the mark in place when it knows nothing.
    constexpr uint32_t kUnknown = static_cast<uint32_t>(-100);
    uint32_t value = kUnknown;
    core_.msgcore_store_get_conversation_notification_status(targetId.c_str(),
                                                             typeOf(conversationType), value);
    if (value == kUnknown) {
        core_.msgcore_get_conversation_notification_status(targetId.c_str(),
                                                           typeOf(conversationType), listener);
        return;
    }
    listener->OnAnswer(0, static_cast<int32_t>(value));
}

void QVIMClient::setConversationNotificationStatus(uint32_t conversationType,
                                                   const std::string& targetId, bool isBlocked,
                                                   QVValueBlock success, QVErrorBlock error) {
    if (targetId.empty()) return;
    // Blocked is sent as 1, not blocked as 0.
    core_.msgcore_set_conversation_notification_status(
        targetId.c_str(), typeOf(conversationType), isBlocked ? 1 : 0,
        new QVStatusAckListener(std::move(success), std::move(error)));
}

// ---- groups and chat rooms

void QVIMClient::syncGroupsWithMaxCount(int32_t maxCount,
                                        const std::vector<std::shared_ptr<QVGroup>>& groups,
                                        QVSuccessBlock success, QVErrorBlock error) {
    if (groups.empty()) return;
    // A negative limit is raised to 0 and so refuses every non-empty list. Cast directly to size_t
    // it would turn into a huge number and let every list through.
    if (groups.size() > static_cast<size_t>(std::max(maxCount, 0))) {
        pf::log("同步群组最大限制时%d，如果超过%d，请分批同步!", maxCount, maxCount);
        if (error) error(kTooMany);
        return;
    }
    std::vector<TargetEntry> entries;
    entries.reserve(groups.size());
    for (const auto& group : groups) {
        std::string id = group ? group->groupId.value_or("") : std::string();
        // The check runs while the entries are being built, before any request, so one over-long
        // id means that nothing of this list is sent.
        if (!fitsId(id)) {
            if (error) error(kTooMany);
            return;
        }
        entries.push_back(groupEntry(id, group ? group->groupName.value_or("") : std::string()));
    }
    core_.msgcore_sync_groups(entries.data(), static_cast<int32_t>(entries.size()),
                              new QVGroupOperationListener(std::move(success), std::move(error)));
}

// Sends the list in batches of 300, one after the other, calling itself with the rest each time a
// batch succeeds. For 650 groups that makes 300, 300 and 50, then a last call with an empty list
// that reports success. An error ends the chain and is reported once; batches sent before it are
// not undone.
void QVIMClient::syncGroups(const std::vector<std::shared_ptr<QVGroup>>& groups,
                            QVSuccessBlock success, QVErrorBlock error) {
    // This is both the end of the chain and the answer for a list that was empty from the start,
    // which therefore succeeds without any request.
    if (groups.empty()) {
        if (success) success();
        return;
    }
    // The smaller of the two keeps the iterators within the list: with 50 groups left the batch is
    // 50 and the rest is empty.
    const size_t batch = std::min(groups.size(), static_cast<size_t>(kGroupBatch));
    std::vector<std::shared_ptr<QVGroup>> first(groups.begin(),
                                                groups.begin() + static_cast<ptrdiff_t>(batch));
    std::vector<std::shared_ptr<QVGroup>> rest(groups.begin() + static_cast<ptrdiff_t>(batch),
                                               groups.end());
    std::weak_ptr<QVIMClient> weak = weak_from_this();
    syncGroupsWithMaxCount(
        kGroupBatch, first,
        [weak, rest = std::move(rest), success, error] {
            // The rest and both blocks travel inside the callback, because the caller's list may
            // be gone by the time a batch is answered. If the client is gone by then, no further
            // batch is sent.
            if (auto self = weak.lock()) self->syncGroups(rest, success, error);
        },
        [error](int32_t code) {
            if (error) error(code);
        });
}

// An empty id is ignored silently, an over-long one is reported with kTooMany. The group name may
// be absent and is then sent empty.
void QVIMClient::joinGroup(const std::string& groupId, const std::optional<std::string>& groupName,
                           QVSuccessBlock success, QVErrorBlock error) {
    if (groupId.empty()) return;
    if (!fitsId(groupId)) {
        if (error) error(kTooMany);
        return;
    }
    core_.msgcore_join_group(groupEntry(groupId, groupName.value_or("")),
                             new QVGroupOperationListener(std::move(success), std::move(error)));
}

void QVIMClient::quitGroup(const std::string& groupId, QVSuccessBlock success, QVErrorBlock error) {
    if (groupId.empty()) return;
    if (!fitsId(groupId)) {
        if (error) error(kTooMany);
        return;
    }
    // Leaving needs just the id, so the entry's name is empty. The length check above is still
    // required, since the id goes into the same fixed field as for joining.
    core_.msgcore_quit_group(groupEntry(groupId, ""),
                             new QVGroupOperationListener(std::move(success), std::move(error)));
}

void QVIMClient::joinChatRoom(const std::string& chatRoomId, int32_t messageCount,
                              QVSuccessBlock success, QVErrorBlock error) {
    if (chatRoomId.empty()) return;
    // All negative counts become -1 and counts above 50 become 50: -7 gives -1, 0 stays 0, 20
    // stays 20 and 200 gives 50.
    const int32_t count = messageCount < 0 ? -1 : std::min(messageCount, kMaxChatRoomMessages);
    core_.msgcore_join_chat_room(
        chatRoomId.c_str(), 4, count,
        new QVChatRoomOperationListener(std::move(success), std::move(error)));
}

void QVIMClient::quitChatRoom(const std::string& chatRoomId, QVSuccessBlock success,
                              QVErrorBlock error) {
    if (chatRoomId.empty()) return;
    // Runs before the quit request and does not wait for its answer, so the local messages are
    // gone even if the server then refuses. The type 4 must match the one used for joining and
    // quitting, or another conversation would be cleared.
    clearMessages(4, chatRoomId);
    core_.msgcore_quit_chat_room(
        chatRoomId.c_str(), 4,
        new QVChatRoomOperationListener(std::move(success), std::move(error)));
}

// ---- blacklist

void QVIMClient::addToBlacklist(const std::string& userId, QVSuccessBlock success,
                                QVErrorBlock error) {
    if (userId.empty()) return;
    core_.msgcore_add_to_blacklist(
        userId.c_str(), new QVBlackListOperationListener(std::move(success), std::move(error)));
}

void QVIMClient::removeFromBlacklist(const std::string& userId, QVSuccessBlock success,
                                     QVErrorBlock error) {
    if (userId.empty()) return;
    core_.msgcore_remove_from_blacklist(
        userId.c_str(), new QVBlackListOperationListener(std::move(success), std::move(error)));
}

void QVIMClient::getBlacklistStatus(const std::string& userId, QVValueBlock success,
                                    QVErrorBlock error) {
    if (userId.empty()) return;
    core_.msgcore_get_blacklist_status(
        userId.c_str(), new QVBlackListStatusListener(std::move(success), std::move(error)));
}

// Has no argument to refuse, so each call reaches the engine.
void QVIMClient::getBlacklist(QVBlacklistBlock success, QVErrorBlock error) {
    core_.msgcore_get_blacklist(new QVBlacklistInfoListener(std::move(success), std::move(error)));
}

// ---- quiet hours

void QVIMClient::setConversationNotificationQuietHours(const std::optional<std::string>& startTime,
                                                       int32_t spanMins, QVSuccessBlock success,
                                                       QVErrorBlock error) {
    core_.msgcore_set_quiet_hours(
        startTime ? startTime->c_str() : nullptr, spanMins,
        new QVPublishAckPushSettiongOperationListener(std::move(success), std::move(error)));
}

// Uses the same listener class as setting the hours, as both are answered by a plain success or an
// error code.
void QVIMClient::removeConversationNotificationQuietHours(QVSuccessBlock success,
                                                          QVErrorBlock error) {
    core_.msgcore_remove_quiet_hours(
        new QVPublishAckPushSettiongOperationListener(std::move(success), std::move(error)));
}

void QVIMClient::getNotificationQuietHours(QVQuietHoursBlock success, QVErrorBlock error) {
    core_.msgcore_get_quiet_hours(
        new QVPushSettingOperationListener(std::move(success), std::move(error)));
}

// ---- public services and user data

void QVIMClient::searchPublicService(int32_t searchType, const std::string& searchKey,
                                     QVPublicServiceListBlock success, QVErrorBlock error) {
    core_.msgcore_search_public_service(
        searchKey.c_str(), 0, searchType,
        new QVPublicServiceSearchListener(std::move(success), std::move(error)));
}

void QVIMClient::searchPublicServiceByType(uint32_t publicServiceType, int32_t searchType,
                                           const std::string& searchKey,
                                           QVPublicServiceListBlock success, QVErrorBlock error) {
    // Type 7 becomes kind 1, type 8 becomes kind 2, and any other type becomes 0, which makes the
    // search the same as searchPublicService.
    const int32_t kind = publicServiceType == 7 ? 1 : publicServiceType == 8 ? 2 : 0;
    core_.msgcore_search_public_service(
        searchKey.c_str(), kind, searchType,
        new QVPublicServiceSearchListener(std::move(success), std::move(error)));
}

// Subscribing and unsubscribing are one engine call, told apart by its third argument: 1 here, 0
// in unsubscribePublicService.
void QVIMClient::subscribePublicService(uint32_t publicServiceType,
                                        const std::string& publicServiceId, QVSuccessBlock success,
                                        QVErrorBlock error) {
    core_.msgcore_subscribe_public_service(
        publicServiceId.c_str(), typeOf(publicServiceType), 1,
        new QVPublicServiceSubscribeListener(std::move(success), std::move(error)));
}

void QVIMClient::unsubscribePublicService(uint32_t publicServiceType,
                                          const std::string& publicServiceId,
                                          QVSuccessBlock success, QVErrorBlock error) {
    core_.msgcore_subscribe_public_service(
        publicServiceId.c_str(), typeOf(publicServiceType), 0,
        new QVPublicServiceSubscribeListener(std::move(success), std::move(error)));
}

void QVIMClient::getUserData(QVUserDataBlock success, QVErrorBlock error) {
    core_.msgcore_get_user_data(new QVGetUserDataListener(std::move(success), std::move(error)));
}

void QVIMClient::syncUserData(const std::shared_ptr<QVUserData>& userData, QVSuccessBlock success,
                              QVErrorBlock error) {
    if (!userData) return;
    // Held in a local so that the text behind the pointer lives through the engine call. Null user
    // data returned earlier, without calling a block.
    const std::string json = userData->encode();
    core_.msgcore_set_user_data(json.c_str(),
                                new QVSetUserDataListener(std::move(success), std::move(error)));
}

// The same request for callers that do not want errors; the null error block is passed on to the
// other overload.
void QVIMClient::getRemoteHistoryMessages(uint32_t conversationType, const std::string& targetId,
                                          int64_t recordTime, int32_t count,
                                          QVMessageListBlock success) {
    getRemoteHistoryMessages(conversationType, targetId, recordTime, count, std::move(success),
                             nullptr);
}

void QVIMClient::getRemoteHistoryMessages(uint32_t conversationType, const std::string& targetId,
                                          int64_t recordTime, int32_t count,
                                          QVMessageListBlock success, QVErrorBlock error) {
    auto* listener = new QVHistoryMessageListener(std::move(success), std::move(error));
    // The engine's return value tells whether it took the listener. Only a refusal is answered
    // here; answering after an accepted request as well would give the caller two results.
    if (!core_.msgcore_get_remote_history_messages(targetId.c_str(), typeOf(conversationType),
                                                   recordTime, count, listener)) {
        // Not taken (no engine): nobody else will answer it.
        listener->OnError(33001);
    }
}

// ---- customer service

void QVIMClient::joinCustomerServiceChat(const std::string& targetId, QVSuccessBlock success,
                                         QVErrorBlock error) {
    sendMessage(
        5, targetId, std::make_shared<QVHandShakeMessage>(), std::nullopt, std::nullopt,
        [success](int64_t) {
            if (success) success();
        },
        [error](int32_t code, int64_t) {
            if (error) error(code);
        });
}

// Works like joining but sends a suspend content; the conversation type has to be the same 5 for
// both to reach one conversation.
void QVIMClient::quitCustomerServiceChat(const std::string& targetId, QVSuccessBlock success,
                                         QVErrorBlock error) {
    sendMessage(
        5, targetId, std::make_shared<QVSuspendMessage>(), std::nullopt, std::nullopt,
        [success](int64_t) {
            if (success) success();
        },
        [error](int32_t code, int64_t) {
            if (error) error(code);
        });
}

// ---- the kit's web page screen

namespace {

// One factory for the whole process, not one per client; mu guards each read and write of it.
struct WebViewFactorySlot {
    std::mutex mu;
    QVPublicServiceWebViewFactory factory;
};

WebViewFactorySlot& webViewFactorySlot() {
    // Created on first use, which the language makes thread-safe, and not deleted, so it can still
    // be used while other static objects are being destroyed at exit.
    static auto* slot = new WebViewFactorySlot;
    return *slot;
}

}  // namespace

std::shared_ptr<pf::ViewController> QVIMClient::getPublicServiceWebViewController(
    const std::string& url) {
    QVPublicServiceWebViewFactory factory;
    {
        auto& slot = webViewFactorySlot();
        std::lock_guard hold(slot.mu);
        // The factory is copied under the lock and called after the lock is released. Called under
        // it, a factory that sets a new factory would wait on itself forever, because std::mutex
        // is not recursive.
        factory = slot.factory;
    }
    // Null when no factory has been set; callers have to expect that.
    return factory ? factory(url) : nullptr;
}

// Replaces the previous factory. An empty one removes it, after which the getter returns null.
void QVIMClient::setPublicServiceWebViewControllerFactory(QVPublicServiceWebViewFactory factory) {
    auto& slot = webViewFactorySlot();
    std::lock_guard hold(slot.mu);
    slot.factory = std::move(factory);
}

// ---- usage statistics

void QVIMClient::recordEvent(const std::string& key, int32_t count) {
    statisticsClient()->recordEvent(key, count);
}

void QVIMClient::recordEvent(const std::string& key, int32_t count, double sum) {
    statisticsClient()->recordEvent(key, count, sum);
}

void QVIMClient::recordEvent(const std::string& key, const QVSegmentation& segmentation,
                             int32_t count) {
    statisticsClient()->recordEvent(key, segmentation, count);
}

void QVIMClient::recordEvent(const std::string& key, const QVSegmentation& segmentation,
                             int32_t count, double sum) {
    statisticsClient()->recordEvent(key, segmentation, count, sum);
}

void QVIMClient::recordLocation(double latitude, double longitude) {
    statisticsClient()->setLocation(latitude, longitude);
}

void QVIMClient::recordUserDetails(const nlohmann::json& userDetails) {
    statisticsClient()->recordUserDetails(userDetails);
}

// The two parts are tested separately, so launch options that carry both a local and a remote
// notification are passed on twice.
void QVIMClient::recordLaunchOptionsEvent(const QVLaunchOptions& launchOptions) {
    if (launchOptions.localNotificationUserInfo) {
        recordLocalNotificationEvent(*launchOptions.localNotificationUserInfo);
    }
    if (launchOptions.remoteNotification) {
        recordRemoteNotificationEvent(*launchOptions.remoteNotification);
    }
}

// Local notifications go through the same filter as remote ones, so both need the same layout to
// be counted.
void QVIMClient::recordLocalNotificationEvent(const nlohmann::json& userInfo) {
    recordRemoteNotificationEvent(userInfo);
}

// Walks down the payload and leaves at the first part that is missing or of another type.
// {"qv":{"cType":"SYS","id":"42"}} is recorded as 42; with any other cType, or a null id, nothing
// is recorded.
void QVIMClient::recordRemoteNotificationEvent(const nlohmann::json& payload) {
    // Only pushes of the messaging system itself count.
    if (!payload.is_object()) return;
    auto qv = payload.find("qv");
    if (qv == payload.end() || !qv->is_object()) return;
    auto kind = qv->find("cType");
    // The type test must come before get, which throws when asked for a string from a value that
    // is not one.
    if (kind == qv->end() || !kind->is_string() || kind->get<std::string>() != "SYS") return;
    auto id = qv->find("id");
    if (id == qv->end() || id->is_null()) return;
    // A text id is taken as it is, because dump would put quotation marks around it. Other types
    // go through dump, so the number 42 and the text "42" are recorded alike.
    statisticsClient()->recordPushNotification(id->is_string() ? id->get<std::string>()
                                                               : id->dump());
}
