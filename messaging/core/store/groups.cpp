#include <algorithm>
#include <cstring>
#include <set>

#include "messaging/core/base/utils.h"
#include "messaging/core/store/store_internal.h"

using namespace store_queries;

namespace {

std::string_view IdOf(const TargetEntry& entry) {
    return std::string_view(entry.id, strnlen(entry.id, sizeof entry.id));
}

std::string_view NameOf(const TargetEntry& entry) {
    return std::string_view(entry.name, strnlen(entry.name, sizeof entry.name));
}

std::string Join(const std::vector<std::string>& ids) {
    std::string joined;
    for (const std::string& id : ids) {
        if (!joined.empty()) joined += '\n';
        joined += id;
    }
    return joined;
}

StoreText OrEmpty(const StoreText& text) {
    return text.IsNull() ? StoreText("") : text;
}

}  // namespace

bool CMessageStore::SaveGroup(const StoreText& groupId, int32_t type, const StoreText& name,
                              bool /*lock*/) {
    if (groupId.IsMissing()) return false;
    Span span(*this);
    if (db_ == nullptr) return false;
    const StoreText groupName = OrEmpty(name);
    Transaction transaction = BeginTransaction();
    bool ran = false;
    if (GroupExists(groupId, type)) {
        CStatement statement(Prepared(SetGroupName));
        statement.BindText(1, groupName).BindText(2, groupId).BindInt(3, type);
        ran = statement.Run();
    } else {
        CStatement statement(Prepared(AddGroup));
        statement.BindText(1, groupName)
            .BindText(2, groupId)
            .BindInt(3, type)
            .BindInt64(4, NowMillis());
        ran = statement.Run();
    }
    // Named whatever the save gave: every group has its conversation row.
    SetConversationTitle(groupId, type, groupName);
    return transaction.Commit() && ran;
}

bool CMessageStore::RemoveGroup(const StoreText& groupId, int32_t type, bool /*lock*/) {
    if (groupId.IsMissing()) return false;
    Span span(*this);
    if (!GroupExists(groupId, type)) return true;
    Transaction transaction = BeginTransaction();
    bool ran = false;
    {
        CStatement statement(Prepared(DeleteGroup));
        statement.BindText(1, groupId).BindInt(2, type);
        ran = statement.Run();
    }
    RemoveConversation(groupId, type);
    return transaction.Commit() && ran;
}

std::vector<std::string> CMessageStore::GetGroupIds(bool /*lock*/) {
    Span span(*this);
    std::vector<std::string> ids;
    CStatement statement(Prepared(GroupIds));
    while (statement.Next()) ids.push_back(statement.ColumnText(0));
    return ids;
}

bool CMessageStore::SyncGroups(std::span<const TargetEntry> groups) {
    Span span(*this);
    if (db_ == nullptr) return false;
    Transaction transaction = BeginTransaction();
    std::vector<std::string> left = GetGroupIds();
    for (const TargetEntry& group : groups) {
        auto it = std::find(left.begin(), left.end(), IdOf(group));
        if (it != left.end()) left.erase(it);
    }
    // A discussion id among them is no type-3 row and stays untouched.
    for (const std::string& id : left) RemoveGroup(id, 3);
    bool saved = true;
    for (const TargetEntry& group : groups) saved = SaveGroup(IdOf(group), 3, NameOf(group));
    return transaction.Commit() && saved;
}

bool CMessageStore::JoinGroups(std::span<const TargetEntry> groups) {
    Span span(*this);
    if (db_ == nullptr) return false;
    Transaction transaction = BeginTransaction();
    bool saved = true;
    for (const TargetEntry& group : groups) saved = SaveGroup(IdOf(group), 3, NameOf(group));
    return transaction.Commit() && saved;
}

bool CMessageStore::QuitGroups(std::span<const TargetEntry> groups) {
    Span span(*this);
    Transaction transaction = BeginTransaction();
    for (const TargetEntry& group : groups) RemoveGroup(IdOf(group), 3);
    transaction.Commit();
    return true;
}

bool CMessageStore::SaveDiscussion(const StoreText& discussionId, const CDiscussionInfo& info,
                                   int32_t memberCount) {
    Span span(*this);
    if (db_ == nullptr) return false;
    const StoreText rowId = info.discussionId.Get() ? StoreText(info.discussionId) : discussionId;
    Transaction transaction = BeginTransaction();
    bool ran = false;
    {
        const bool exists = GroupExists(discussionId, 2);
        CStatement statement(Prepared(exists ? UpdateDiscussion : AddDiscussion));
        statement.BindText(1, StoreText(info.discussionName))
            .BindText(2, StoreText(info.creatorId))
            .BindText(3, StoreText(info.memberIdList))
            .BindInt(4, info.inviteStatus)
            .BindInt(5, memberCount)
            .BindText(6, rowId);
        if (!exists) statement.BindInt64(7, NowMillis());
        ran = statement.Run();
    }
    SetConversationTitle(discussionId, 2, StoreText(info.discussionName));
    return transaction.Commit() && ran;
}

bool CMessageStore::GetDiscussion(const StoreText& discussionId, CDiscussionInfo& info) {
    if (discussionId.IsMissing()) return false;
    Span span(*this);
    CStatement statement(Prepared(store_queries::GetDiscussion));
    statement.BindText(1, discussionId);
    if (!statement.Next()) return false;
    info.discussionId.Assign(discussionId.View());
    info.discussionName.Assign(statement.ColumnView(0));
    info.memberIdList.Assign(statement.ColumnView(1));
    info.creatorId.Assign(statement.ColumnView(2));
    info.conversationType = statement.ColumnInt(3);
    info.inviteStatus = statement.ColumnInt(4);
    info.pushMessageNotificationStatus = statement.ColumnInt(5);
    return true;
}

bool CMessageStore::SetDiscussionInviteStatus(const StoreText& discussionId, int32_t status) {
    Span span(*this);
    CStatement statement(
        Prepared(GroupExists(discussionId, 2) ? SetInviteStatus : AddInviteStatus));
    statement.BindInt(1, status).BindText(2, discussionId).BindInt(3, 2);
    return statement.Run();
}

std::vector<std::string> CMessageStore::GetMemberIds(const StoreText& groupId, int32_t type,
                                                     bool /*lock*/) {
    Span span(*this);
    std::vector<std::string> ids;
    CStatement statement(Prepared(MemberIds));
    statement.BindText(1, groupId).BindInt(2, type);
    if (statement.Next()) SplitString(statement.ColumnText(0), "\n", ids);
    return ids;
}

bool CMessageStore::AddDiscussionMembers(const StoreText& discussionId,
                                         const std::vector<std::string>& userIds) {
    Span span(*this);
    if (db_ == nullptr) return false;
    std::vector<std::string> members = GetMemberIds(discussionId, 2);
    for (const std::string& id : userIds) {
        if (id.empty()) continue;
        if (std::find(members.begin(), members.end(), id) == members.end()) members.push_back(id);
    }
    CStatement statement(Prepared(SetMembers));
    statement.BindText(1, Join(members))
        .BindInt(2, static_cast<int32_t>(members.size()))
        .BindText(3, discussionId)
        .BindInt(4, 2);
    return statement.Run();
}

bool CMessageStore::RemoveDiscussionMembers(const StoreText& discussionId,
                                            const std::vector<std::string>& userIds) {
    Span span(*this);
    if (db_ == nullptr) return false;
    std::vector<std::string> current = GetMemberIds(discussionId, 2);
    std::set<std::string> members(current.begin(), current.end());
    for (const std::string& id : userIds) members.erase(id);
    std::vector<std::string> sorted(members.begin(), members.end());
    CStatement statement(Prepared(SetMembers));
    statement.BindText(1, Join(sorted))
        .BindInt(2, static_cast<int32_t>(sorted.size()))
        .BindText(3, discussionId)
        .BindInt(4, 2);
    return statement.Run();
}

bool CMessageStore::RenameDiscussion(const StoreText& discussionId, const StoreText& name) {
    Span span(*this);
    if (db_ == nullptr) return false;
    Transaction transaction = BeginTransaction();
    bool ran = false;
    {
        CStatement statement(Prepared(SetGroupName));
        statement.BindText(1, name).BindText(2, discussionId).BindInt(3, 2);
        ran = statement.Run();
    }
    if (ran) SetConversationTitle(discussionId, 2, name);
    return transaction.Commit() && ran;
}

bool CMessageStore::SaveUserInfo(const StoreText& userId, int32_t type, const StoreText& name,
                                 const StoreText& portraitUrl) {
    Span span(*this);
    if (db_ == nullptr) return false;
    Transaction transaction = BeginTransaction();
    bool ran = false;
    {
        // A row of the id under another type keeps its name: the update
        // matches nothing and no second row is made.
        CStatement statement(Prepared(UserExists(userId, 0) ? SetUser : AddUser));
        statement.BindText(1, name).BindText(2, portraitUrl).BindText(3, userId).BindInt(4, type);
        ran = statement.Run();
    }
    if (ConversationExists(userId, 1)) SetConversationTitle(userId, 1, OrEmpty(name));
    return transaction.Commit() && ran;
}

bool CMessageStore::GetPublicService(const StoreText& id, int32_t type, CAccountInfo& account) {
    if (id.IsMissing()) return false;
    Span span(*this);
    CStatement statement(Prepared(store_queries::GetPublicService));
    statement.BindText(1, id).BindInt(2, type);
    while (statement.Next()) {
        account.publicServiceId.Assign(id.View());
        account.conversationType = type;
        account.name.Assign(statement.ColumnView(0));
        account.portraitUrl.Assign(statement.ColumnView(1));
        account.extra.Assign(statement.ColumnView(5));
    }
    return statement.Done();
}

bool CMessageStore::GetPublicServiceList(std::vector<CAccountInfo>& accounts) {
    accounts.clear();
    Span span(*this);
    CStatement statement(Prepared(PublicServiceList));
    while (statement.Next()) {
        CAccountInfo& account = accounts.emplace_back();
        account.publicServiceId.Assign(statement.ColumnView(0));
        account.conversationType = statement.ColumnInt(1);
        account.name.Assign(CutAfterLastBrace(statement.ColumnText(2)));
        account.portraitUrl.Assign(statement.ColumnView(3));
        account.extra.Assign(statement.ColumnView(4));
    }
    return statement.Done();
}

bool CMessageStore::SavePublicService(const StoreText& id, int32_t type, int64_t updateTime,
                                      const StoreText& portraitUrl, const StoreText& name,
                                      const StoreText& settings) {
    Span span(*this);
    CStatement statement(Prepared(UserExists(id, type) ? SetPublicService : AddPublicService));
    statement.BindInt64(1, updateTime)
        .BindText(2, settings)
        .BindText(3, portraitUrl)
        .BindText(4, name)
        .BindText(5, id)
        .BindInt(6, type);
    return statement.Run();
}

void CMessageStore::RemovePublicService(const StoreText& id, int32_t type, bool /*lock*/) {
    Span span(*this);
    if (db_ == nullptr) return;
    Transaction transaction = BeginTransaction();
    for (Query query : {DeleteConversation, store_queries::ClearMessages, DeleteUser}) {
        CStatement statement(Prepared(query));
        statement.BindText(1, id).BindInt(2, type);
        statement.Run();
    }
    transaction.Commit();
}

bool CMessageStore::ClearPublicServices() {
    Span span(*this);
    if (db_ == nullptr) return false;
    Transaction transaction = BeginTransaction();
    {
        CStatement conversations(Prepared(ClearPublicServiceConversations));
        if (!conversations.Run()) return false;
    }
    {
        CStatement users(Prepared(ClearPublicServiceUsers));
        if (!users.Run()) return false;
    }
    return transaction.Commit();
}

bool CMessageStore::PurgePublicServiceMessages() {
    Span span(*this);
    CStatement statement(Prepared(store_queries::PurgePublicServiceMessages));
    return statement.Run();
}

bool CMessageStore::GetPublicServiceDigest(std::string& digest, int64_t& updateTime) {
    Span span(*this);
    updateTime = 0;
    std::vector<std::string> ids;
    CStatement statement(Prepared(PublicServiceDigestRows));
    while (statement.Next()) {
        ids.push_back(statement.ColumnText(0));
        updateTime = std::max(updateTime, statement.ColumnInt64(1));
    }
    if (!statement.Done()) return false;
    std::sort(ids.begin(), ids.end());
    std::string joined;
    for (const std::string& id : ids) joined += id;
    if (!joined.empty()) digest = Md5HexDigest(joined);
    return true;
}
