/*
 * Answers the account topics of the messaging cloud from maps held in memory. The constructor
 * binds each topic to a handler, which reads the packet, looks up or changes a map, and returns
 * either a bare status through Done or a message through Reply. The public setters and getters
 * work on the same maps, so a state can be prepared before a client asks and inspected afterwards.
 * Handlers, setters and getters all take mu_, which is not recursive, so none of them may call
 * another while holding it.
 */
#include "sandbox/msgcloud/account_topics.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "messaging/core/base/utils.h"

namespace sandbox::msgcloud {

namespace {

// Tells one handler which of its three topics arrived. The header declares the parameter as int,
// so this type can stay private here.
enum Change { kAdd, kRemove, kQuery };

}  // namespace

AccountTopics::AccountTopics(MsgCloud& cloud) : TopicSet(cloud) {
    Handle("userInf", [this](const ClientPacket& p) { return OnUserInfo(p); });
    Handle("addBlack", [this](const ClientPacket& p) { return OnBlacklist(p, kAdd); });
    Handle("rmBlack", [this](const ClientPacket& p) { return OnBlacklist(p, kRemove); });
    Handle("blackStat", [this](const ClientPacket& p) { return OnBlacklist(p, kQuery); });
    Handle("getBlack", [this](const ClientPacket& p) { return OnGetBlacklist(p); });
    // The P and D topics of each pair share one set of blocks, so a block made through "blkPPush"
    // is also reported by "qryDPush" and lifted by "unblkDPush".
    for (const char* topic : {"blkPPush", "blkDPush"}) {
        Handle(topic, [this](const ClientPacket& p) { return OnPushBlock(p, kAdd); });
    }
    for (const char* topic : {"unblkPPush", "unblkDPush"}) {
        Handle(topic, [this](const ClientPacket& p) { return OnPushBlock(p, kRemove); });
    }
    for (const char* topic : {"qryPPush", "qryDPush"}) {
        Handle(topic, [this](const ClientPacket& p) { return OnPushBlock(p, kQuery); });
    }
    Handle("addUnpush", [this](const ClientPacket& p) { return OnQuietHours(p, kAdd); });
    Handle("delUnpush", [this](const ClientPacket& p) { return OnQuietHours(p, kRemove); });
    Handle("qryUnpush", [this](const ClientPacket& p) { return OnQuietHours(p, kQuery); });
    Handle("mpFollow", [this](const ClientPacket& p) { return OnFollow(p, "mp", true); });
    Handle("mcFollow", [this](const ClientPacket& p) { return OnFollow(p, "mc", true); });
    Handle("mpUnFollow", [this](const ClientPacket& p) { return OnFollow(p, "mp", false); });
    Handle("mcUnFollow", [this](const ClientPacket& p) { return OnFollow(p, "mc", false); });
    Handle("pullMp", [this](const ClientPacket& p) { return OnPull(p); });
    Handle("schMp", [this](const ClientPacket& p) { return OnSearch(p); });
    Handle("SuExtend", [this](const ClientPacket& p) { return OnUserData(p, true); });
    Handle("GuExtend", [this](const ClientPacket& p) { return OnUserData(p, false); });
}

// The handlers capture this object, and its maps and mutex are destroyed before the base
// destructor runs. Clear is therefore called here, while they still exist.
AccountTopics::~AccountTopics() {
    Clear();
}

void AccountTopics::RefusePushBlockChanges(bool refuse) {
    std::lock_guard hold(mu_);
    refusePushBlockChanges_ = refuse;
}

// Replaces the whole entry: passing no portrait drops one that was set earlier.
void AccountTopics::SetUserInfo(const std::string& userId, const std::string& name,
                                std::optional<std::string> portrait) {
    std::lock_guard hold(mu_);
    users_[userId] = {name, std::move(portrait)};
}

void AccountTopics::AddAccount(const Account& account) {
    std::lock_guard hold(mu_);
    accounts_[account.id] = account;
}

// Replaces the user's earlier follows. The set sorts the ids and merges duplicates; ids are not
// checked against the catalogue, so OnPull has to pass over those it cannot find.
void AccountTopics::SetFollows(const std::string& user, std::vector<std::string> accountIds) {
    std::lock_guard hold(mu_);
    follows_[user] = {accountIds.begin(), accountIds.end()};
}

std::vector<std::string> AccountTopics::FollowsOf(const std::string& user) const {
    std::lock_guard hold(mu_);
    auto it = follows_.find(user);
    if (it == follows_.end()) return {};
    return {it->second.begin(), it->second.end()};
}

void AccountTopics::SetBlacklist(const std::string& user, std::vector<std::string> ids) {
    std::lock_guard hold(mu_);
    blacklists_[user] = std::move(ids);
}

// Looks up with find, so asking about an unknown user returns an empty list without creating an
// entry.
std::vector<std::string> AccountTopics::BlacklistOf(const std::string& user) const {
    std::lock_guard hold(mu_);
    auto it = blacklists_.find(user);
    return it == blacklists_.end() ? std::vector<std::string>() : it->second;
}

// The pair is ordered: first the user whose pushes are blocked, then the target, the same way
// OnPushBlock builds its key.
bool AccountTopics::PushBlocked(const std::string& user, const std::string& target) const {
    std::lock_guard hold(mu_);
    return pushBlocks_.count({user, target}) > 0;
}

std::optional<std::pair<std::string, int>> AccountTopics::QuietHoursOf(
    const std::string& user) const {
    std::lock_guard hold(mu_);
    auto it = quietHours_.find(user);
    if (it == quietHours_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> AccountTopics::UserDataOf(const std::string& user) const {
    std::lock_guard hold(mu_);
    auto it = userData_.find(user);
    if (it == userData_.end()) return std::nullopt;
    return it->second;
}

void AccountTopics::SetUserData(const std::string& user, const std::string& data) {
    std::lock_guard hold(mu_);
    userData_[user] = data;
}

// Looks up the user named by the packet's target, not the one who sent it. A user without a
// portrait gets an answer that lacks the field altogether.
Answer AccountTopics::OnUserInfo(const ClientPacket& packet) {
    std::lock_guard hold(mu_);
    auto it = users_.find(packet.targetId);
    if (it == users_.end()) return Done(kUnknown);
    CPayload answer = Create("GetUserInfoOutput");
    answer.SetString("userId", it->first);
    answer.SetString("userName", it->second.first);
    if (it->second.second) answer.SetString("userPortrait", *it->second.second);
    return Reply(answer);
}

// The id travels in the "startTime" field of the request. Adding "u2" twice leaves one entry; a
// query for it then gives status 1, and after a removal 0. Changes give 0 whether or not they
// altered the list.
Answer AccountTopics::OnBlacklist(const ClientPacket& packet, int change) {
    std::string id = Read("AddUnpushPeriodInput", packet).GetString("startTime");
    std::lock_guard hold(mu_);
    auto& list = blacklists_[packet.userId];
    bool listed = std::find(list.begin(), list.end(), id) != list.end();
    if (change == kAdd && !listed) list.push_back(id);
    // Removes every copy of the id, since SetBlacklist may have stored duplicates.
    if (change == kRemove) std::erase(list, id);
    // A status query is answered in the status.
    return Done(change == kQuery && listed ? 1 : 0);
}

Answer AccountTopics::OnGetBlacklist(const ClientPacket& packet) {
    CPayload answer = Create("ChannelInvitationInput");
    std::lock_guard hold(mu_);
    // Works on a copy, so the placeholder id added below never enters the stored list.
    std::vector<std::string> list = blacklists_[packet.userId];
    // An empty list goes out as one empty id, so the answer is never empty.
    if (list.empty()) list.emplace_back();
    for (const auto& id : list) answer.AddString("users", id);
    return Reply(answer);
}

Answer AccountTopics::OnPushBlock(const ClientPacket& packet, int change) {
    std::string target = Read("AddUnpushPeriodInput", packet).GetString("startTime");
    std::lock_guard hold(mu_);
    // The packet names the user whose pushes these are.
    auto key = std::make_pair(packet.targetId, target);
    // Tested before either change and skipped for queries, so existing blocks can still be read
    // while changes are refused.
    if (change != kQuery && refusePushBlockChanges_) return Done(kRefused);
    if (change == kAdd) pushBlocks_.insert(key);
    if (change == kRemove) pushBlocks_.erase(key);
    return Done(change == kQuery && pushBlocks_.count(key) > 0 ? 1 : 0);
}

// Each user has at most one quiet period: a second add overwrites the first, and removing when
// there is none still succeeds. Only the query sends a message back.
Answer AccountTopics::OnQuietHours(const ClientPacket& packet, int change) {
    std::lock_guard hold(mu_);
    if (change == kAdd) {
        CPayload request = Read("AddUnpushPeriodInput", packet);
        quietHours_[packet.userId] = {request.GetString("startTime"),
                                      static_cast<int>(request.GetInt("period"))};
        return Done();
    }
    if (change == kRemove) {
        quietHours_.erase(packet.userId);
        return Done();
    }
    CPayload answer = Create("QueryUnpushPeriodOutput");
    auto it = quietHours_.find(packet.userId);
    // Without a stored period the answer carries just isUnpush 0, and the start time and length
    // are left out.
    answer.SetInt("isUnpush", it == quietHours_.end() ? 0 : 1);
    if (it != quietHours_.end()) {
        answer.SetString("startTime", it->second.first);
        answer.SetInt("period", it->second.second);
    }
    return Reply(answer);
}

// Fills one account entry for the follow, pull and search answers. It takes no lock itself and
// reads an account of the catalogue by reference, so the caller must hold mu_ throughout.
void AccountTopics::Describe(CPayload info, const Account& account, bool followed) const {
    info.SetString("mpid", account.id);
    info.SetString("name", account.name);
    info.SetString("type", account.type);
    info.SetInt("time", account.time);
    if (account.portraitUrl) info.SetString("portraitUrl", *account.portraitUrl);
    if (!account.extra) return;
    // Exceptions are switched off, so text that is not JSON gives a discarded value, which is not
    // an object, and goes out unchanged. For a follower, {"a":1} becomes {"a":1,"follow":true};
    // for others the stored text is sent as it stands.
    auto settings = nlohmann::json::parse(*account.extra, nullptr, false);
    if (followed && settings.is_object()) {
        settings["follow"] = true;
        info.SetString("extra", settings.dump());
    } else {
        info.SetString("extra", *account.extra);
    }
}

Answer AccountTopics::OnFollow(const ClientPacket& packet, const std::string& type, bool follow) {
    std::string id = Read("AddUnpushPeriodInput", packet).GetString("startTime");
    std::lock_guard hold(mu_);
    auto it = accounts_.find(id);
    // Only "mc" is told apart; any other stored type counts as the "mp" kind. "mpFollow" for an
    // "mc" account therefore ends in kUnknown, just as a missing account does.
    bool kindMatches = it != accounts_.end() && (it->second.type == "mc") == (type == "mc");
    // Unfollowing comes before the kind test, so it succeeds even for an id that is unknown, of
    // the other kind or not followed.
    if (!follow) {
        follows_[packet.userId].erase(id);
        return Done();
    }
    if (!kindMatches) return Done(kUnknown);
    follows_[packet.userId].insert(id);
    CPayload answer = Create("MPFollowOutput");
    answer.SetInt("nothing", 0);
    Describe(answer.AddMessage("info"), it->second, true);
    return Reply(answer);
}

// Spares the client a download when its copy is current. It sends the digest of its followed ids
// in "token" and the newest change time in "deadline"; if both match, status 0 goes back without
// accounts, otherwise status 1 with the full list. For follows "a1" (time 5) and "b2" (time 9) the
// match needs the MD5 of "a1b2" and 9.
Answer AccountTopics::OnPull(const ClientPacket& packet) {
    CPayload request = Read("GetUploadTokenOutput", packet);
    std::lock_guard hold(mu_);
    // The pointers lead into accounts_, so the lock must be held until the answer is built.
    std::vector<const Account*> followed;
    std::string ids;
    int64_t latest = 0;
    for (const auto& id : follows_[packet.userId]) {
        auto it = accounts_.find(id);
        // A followed id missing from the catalogue counts neither in the list nor in the digest.
        if (it == accounts_.end()) continue;
        followed.push_back(&it->second);
        ids += id;  // the set keeps them sorted, as the client hashes them
        latest = std::max(latest, it->second.time);
    }
    std::string digest = ids.empty() ? std::string() : Md5HexDigest(ids);
    CPayload answer = Create("PullMpOutput");
    bool same = request.GetString("token") == digest && request.GetInt("deadline") == latest;
    answer.SetInt("status", same ? 0 : 1);
    if (!same) {
        for (const Account* account : followed) Describe(answer.AddMessage("info"), *account, true);
    }
    return Reply(answer);
}

// The number in "nothing" is a bit mask of kinds: 1 asks for "mc" accounts, 2 for the others, 3
// for both and 0 for none. The key is matched, case included, anywhere in the name or the id, and
// an empty key matches every account of the chosen kinds.
Answer AccountTopics::OnSearch(const ClientPacket& packet) {
    CPayload request = Read("DownUserExtendOutput", packet);
    int64_t mask = request.GetInt("nothing");
    std::string key = request.GetString("info");
    CPayload answer = Create("PullMpOutput");
    answer.SetInt("status", 0);
    std::lock_guard hold(mu_);
    // Uses find, not the index operator, so a search leaves no empty follow entry behind. A user
    // without one simply follows nothing.
    auto follows = follows_.find(packet.userId);
    for (const auto& [id, account] : accounts_) {
        bool kind = account.type == "mc" ? (mask & 1) != 0 : (mask & 2) != 0;
        bool match = account.name.find(key) != std::string::npos ||
                     account.id.find(key) != std::string::npos;
        bool followed = follows != follows_.end() && follows->second.count(id) != 0;
        if (kind && match) Describe(answer.AddMessage("info"), account, followed);
    }
    return Reply(answer);
}

// One text per user, replaced whole by each set. A get before any set sends a message without
// "info", which differs from a stored empty text.
Answer AccountTopics::OnUserData(const ClientPacket& packet, bool set) {
    std::lock_guard hold(mu_);
    if (set) {
        userData_[packet.userId] = Read("AddUnpushPeriodInput", packet).GetString("startTime");
        return Done();
    }
    CPayload answer = Create("DownUserExtendOutput");
    answer.SetInt("nothing", 0);
    if (auto it = userData_.find(packet.userId); it != userData_.end()) {
        answer.SetString("info", it->second);
    }
    return Reply(answer);
}

}  // namespace sandbox::msgcloud
