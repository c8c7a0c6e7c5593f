#pragma once
// The account topics of the messaging cloud stand-in: user information
// ("userInf"), each user's blacklist ("addBlack", "rmBlack", "blackStat",
// "getBlack"), push blocks per conversation ("blkPPush" and kin), quiet hours
// ("addUnpush", "delUnpush", "qryUnpush"), a catalogue of public-service
// accounts that users follow, pull and search ("mpFollow", "mcFollow",
// "mpUnFollow", "mcUnFollow", "pullMp", "schMp") and a text of user data
// ("SuExtend", "GuExtend").
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/msgcloud/topic_set.h"

namespace sandbox::msgcloud {

class AccountTopics : public TopicSet {
  public:
    struct Account {
        std::string id;
        std::string name;
        std::string type;  // "mc", or "mp" for the other kind
        int64_t time = 0;  // last change, milliseconds
        std::optional<std::string> portraitUrl;
        std::optional<std::string> extra;
    };
    // Status of "userInf" for a user the cloud does not know, and of a follow
    // of an account it does not have.
    static constexpr uint16_t kUnknown = 404;

    explicit AccountTopics(MsgCloud& cloud);
    ~AccountTopics() override;

    void SetUserInfo(const std::string& userId, const std::string& name,
                     std::optional<std::string> portrait);
    // Adds or replaces an account of the catalogue.
    void AddAccount(const Account& account);
    void SetFollows(const std::string& user, std::vector<std::string> accountIds);
    std::vector<std::string> FollowsOf(const std::string& user) const;
    // A blacklist as given, empty ids included, for "getBlack".
    void SetBlacklist(const std::string& user, std::vector<std::string> ids);
    std::vector<std::string> BlacklistOf(const std::string& user) const;
    bool PushBlocked(const std::string& user, const std::string& target) const;
    // While set, push-block changes are refused with kRefused and change nothing.
    void RefusePushBlockChanges(bool refuse);
    static constexpr uint16_t kRefused = 403;
    std::optional<std::pair<std::string, int>> QuietHoursOf(const std::string& user) const;
    std::optional<std::string> UserDataOf(const std::string& user) const;
    void SetUserData(const std::string& user, const std::string& data);

  private:
    Answer OnUserInfo(const ClientPacket& packet);
    Answer OnBlacklist(const ClientPacket& packet, int change);
    Answer OnGetBlacklist(const ClientPacket& packet);
    Answer OnPushBlock(const ClientPacket& packet, int change);
    Answer OnQuietHours(const ClientPacket& packet, int change);
    Answer OnFollow(const ClientPacket& packet, const std::string& type, bool follow);
    Answer OnPull(const ClientPacket& packet);
    Answer OnSearch(const ClientPacket& packet);
    Answer OnUserData(const ClientPacket& packet, bool set);
    // `followed`: the settings tell the asking user that they follow it.
    void Describe(CPayload info, const Account& account, bool followed) const;

    mutable std::mutex mu_;
    std::map<std::string, std::pair<std::string, std::optional<std::string>>> users_;
    std::map<std::string, std::vector<std::string>> blacklists_;
    std::set<std::pair<std::string, std::string>> pushBlocks_;
    bool refusePushBlockChanges_ = false;
    std::map<std::string, std::pair<std::string, int>> quietHours_;
    std::map<std::string, Account> accounts_;
    std::map<std::string, std::set<std::string>> follows_;
    std::map<std::string, std::string> userData_;
};

}  // namespace sandbox::msgcloud
