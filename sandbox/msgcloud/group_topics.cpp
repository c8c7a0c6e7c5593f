/*
 * Keeps users' groups, the room a user is in and the discussions in memory, and answers the client
 * topics that read or change them. The constructor ties the topics to handlers, which take the
 * user, and for a room or an existing discussion the target id, from the packet and work on shared
 * maps under one mutex. The public methods read and set the same maps. OnCreate leaves the locking
 * to AddDiscussion, since the mutex cannot be taken twice by one thread.
 */
#include "sandbox/msgcloud/group_topics.h"

#include <algorithm>

#include "messaging/core/base/utils.h"

namespace sandbox::msgcloud {

GroupTopics::GroupTopics(MsgCloud& cloud) : TopicSet(cloud) {
    Handle("uGcmpr", [this](const ClientPacket& p) { return OnCompare(p); });
    Handle("pGrps", [this](const ClientPacket& p) { return OnGroups(p); });
    Handle("joinGrp", [this](const ClientPacket& p) { return OnJoinGroup(p, true); });
    Handle("exitGrp", [this](const ClientPacket& p) { return OnJoinGroup(p, false); });
    Handle("joinChrm", [this](const ClientPacket& p) { return OnRoom(p, true); });
    Handle("exitChrm", [this](const ClientPacket& p) { return OnRoom(p, false); });
    Handle("crDiz", [this](const ClientPacket& p) { return OnCreate(p); });
    Handle("invtDiz", [this](const ClientPacket& p) { return OnInvite(p); });
    Handle("dizInf", [this](const ClientPacket& p) { return OnInfo(p); });
    Handle("quitDiz", [this](const ClientPacket& p) { return OnQuit(p); });
    Handle("rename", [this](const ClientPacket& p) { return OnRename(p); });
    Handle("evctDiz", [this](const ClientPacket& p) { return OnEvict(p); });
    Handle("pdOpen", [this](const ClientPacket& p) { return OnOpen(p); });
}

GroupTopics::~GroupTopics() {
    // Called while the maps and the mutex still exist, because the registered handlers reach them
    // through this object.
    Clear();
}

std::vector<std::pair<std::string, std::string>> GroupTopics::GroupsOf(
    const std::string& user) const {
    std::lock_guard hold(mu_);
    std::vector<std::pair<std::string, std::string>> out;
    if (auto it = groups_.find(user); it != groups_.end()) {
        // The inner map is ordered by id, which gives the sorted result. A user without an entry
        // gets an empty list.
        out.assign(it->second.begin(), it->second.end());
    }
    return out;
}

void GroupTopics::SetGroups(const std::string& user,
                            std::vector<std::pair<std::string, std::string>> groups) {
    std::lock_guard hold(mu_);
    // Replaces the user's whole list instead of merging into it.
    groups_[user] = {groups.begin(), groups.end()};
}

std::string GroupTopics::RoomOf(const std::string& user) const {
    std::lock_guard hold(mu_);
    auto it = rooms_.find(user);
    return it == rooms_.end() ? std::string() : it->second;
}

std::vector<std::string> GroupTopics::MembersOfRoom(const std::string& room) const {
    std::lock_guard hold(mu_);
    std::vector<std::string> out;
    // Rooms are stored by user, so finding the members takes a scan of the whole map. Its key
    // order makes the result sorted by user id.
    for (const auto& [user, in] : rooms_) {
        if (in == room) out.push_back(user);
    }
    return out;
}

std::optional<GroupTopics::Discussion> GroupTopics::DiscussionOf(const std::string& id) const {
    std::lock_guard hold(mu_);
    auto it = discussions_.find(id);
    if (it == discussions_.end()) return std::nullopt;
    return it->second;
}

// Makes the admin the first member and then adds the others in their given order, dropping
// repeats: admin "a" with members "b", "a", "b" gives "a", "b". Takes the mutex itself, so a
// caller must not hold it.
std::string GroupTopics::AddDiscussion(const std::string& admin, const std::string& name,
                                       const std::vector<std::string>& members) {
    std::lock_guard hold(mu_);
    Discussion d;
    // Counts up before use, so the first id is "diz-1".
    d.id = "diz-" + std::to_string(++nextDiscussion_);
    d.name = name;
    d.admin = admin;
    d.members.push_back(admin);
    for (const auto& m : members) {
        if (std::find(d.members.begin(), d.members.end(), m) == d.members.end()) {
            d.members.push_back(m);
        }
    }
    discussions_[d.id] = d;
    return d.id;
}

// The client sends its digest in userName. It is compared with the digest of the kept ids joined
// without a separator: groups "a1" and "b2" are hashed as "a1b2". Result 0 means equal and 1 means
// different; a user without groups is compared with the digest of an empty string.
Answer GroupTopics::OnCompare(const ClientPacket& packet) {
    CPayload request = Read("GetUserInfoOutput", packet);
    std::string ids;
    {
        std::lock_guard hold(mu_);
        // Kept sorted by id, as the client hashes them.
        if (auto it = groups_.find(packet.userId); it != groups_.end()) {
            for (const auto& [id, name] : it->second) ids += id;
        }
    }
    CPayload answer = Create("GroupHashOutput");
    answer.SetInt("result", request.GetString("userName") == Md5HexDigest(ids) ? 0 : 1);
    return Reply(answer);
}

Answer GroupTopics::OnGroups(const ClientPacket& packet) {
    CPayload request = Read("GroupInput", packet);
    std::map<std::string, std::string> groups;
    for (int i = 0; i < request.Count("groupInfo"); ++i) {
        CPayload g = request.Element("groupInfo", i);
        // When an id is repeated in the request, the last name stays.
        groups[g.GetString("userId")] = g.GetString("userName");
    }
    std::lock_guard hold(mu_);
    // The new list is built in full before the lock is taken and then replaces the old one in one
    // step. A request without groups leaves the user with none.
    groups_[packet.userId] = std::move(groups);
    return Done();
}

Answer GroupTopics::OnJoinGroup(const ClientPacket& packet, bool join) {
    CPayload request = Read("GroupInput", packet);
    std::lock_guard hold(mu_);
    // Creates an empty list for a user not seen before, so a join needs no earlier "pGrps".
    auto& mine = groups_[packet.userId];
    for (int i = 0; i < request.Count("groupInfo"); ++i) {
        CPayload g = request.Element("groupInfo", i);
        if (join) {
            // Joining a group the user already has just updates its name; leaving one the user
            // does not have, below, changes nothing.
            mine[g.GetString("userId")] = g.GetString("userName");
        } else {
            mine.erase(g.GetString("userId"));
        }
    }
    return Done();
}

Answer GroupTopics::OnRoom(const ClientPacket& packet, bool join) {
    std::lock_guard hold(mu_);
    if (join) {
        // The map has one room per user, so joining a second room replaces the first.
        rooms_[packet.userId] = packet.targetId;
    } else {
        rooms_.erase(packet.userId);
    }
    return Done();
}

Answer GroupTopics::OnCreate(const ClientPacket& packet) {
    CPayload request = Read("AddUnpushPeriodInput", packet);
    // No lock is held here: AddDiscussion takes it. The name arrives in startTime, and the creator
    // starts as the sole member.
    std::string id = AddDiscussion(packet.userId, request.GetString("startTime"), {});
    CPayload answer = Create("AddUnpushPeriodInput");
    answer.SetString("startTime", id);
    return Reply(answer);
}

Answer GroupTopics::OnInvite(const ClientPacket& packet) {
    CPayload request = Read("ChannelInvitationInput", packet);
    std::lock_guard hold(mu_);
    auto it = discussions_.find(packet.targetId);
    if (it == discussions_.end()) return Done(kUnknownDiscussion);
    auto& members = it->second.members;
    for (int i = 0; i < request.Count("users"); ++i) {
        std::string user = request.StringElement("users", i);
        // Users already in the discussion are skipped, so members stays free of repeats and new
        // ones go to the end in the order of the request.
        if (std::find(members.begin(), members.end(), user) == members.end()) {
            members.push_back(user);
        }
    }
    return Done();
}

Answer GroupTopics::OnInfo(const ClientPacket& packet) {
    std::lock_guard hold(mu_);
    auto it = discussions_.find(packet.targetId);
    if (it == discussions_.end()) return Done(kUnknownDiscussion);
    const Discussion& d = it->second;
    CPayload answer = Create("ChannelInfoOutput");
    answer.SetInt("type", 2);
    answer.SetString("channelId", d.id);
    answer.SetString("channelName", d.name);
    answer.SetString("adminUserId", d.admin);
    // Sends at most ten members, in joining order: of twelve, the last two are left out.
    for (size_t i = 0; i < d.members.size() && i < 10; ++i) {
        answer.AddString("firstTenUserIds", d.members[i]);
    }
    answer.SetInt("openStatus", d.openStatus);
    return Reply(answer);
}

Answer GroupTopics::OnQuit(const ClientPacket& packet) {
    std::lock_guard hold(mu_);
    auto it = discussions_.find(packet.targetId);
    if (it == discussions_.end()) return Done(kUnknownDiscussion);
    // Someone who is not a member changes nothing and still gets the plain Done. The discussion
    // stays, even when its last member goes.
    std::erase(it->second.members, packet.userId);
    return Done();
}

Answer GroupTopics::OnRename(const ClientPacket& packet) {
    CPayload request = Read("AddUnpushPeriodInput", packet);
    std::lock_guard hold(mu_);
    auto it = discussions_.find(packet.targetId);
    if (it == discussions_.end()) return Done(kUnknownDiscussion);
    // startTime carries the new name in this request.
    it->second.name = request.GetString("startTime");
    return Done();
}

Answer GroupTopics::OnEvict(const ClientPacket& packet) {
    CPayload request = Read("AddUnpushPeriodInput", packet);
    std::lock_guard hold(mu_);
    auto it = discussions_.find(packet.targetId);
    if (it == discussions_.end()) return Done(kUnknownDiscussion);
    // Here startTime carries the id of the user to remove, not the sender's.
    std::erase(it->second.members, request.GetString("startTime"));
    return Done();
}

Answer GroupTopics::OnOpen(const ClientPacket& packet) {
    CPayload request = Read("ChannelInfosInput", packet);
    std::lock_guard hold(mu_);
    auto it = discussions_.find(packet.targetId);
    if (it == discussions_.end()) return Done(kUnknownDiscussion);
    // The new status travels in the page field; OnInfo later reports it as openStatus.
    it->second.openStatus = static_cast<int>(request.GetInt("page"));
    return Done();
}

}  // namespace sandbox::msgcloud
