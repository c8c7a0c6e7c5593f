#pragma once
// The group, chat-room and discussion topics of the messaging cloud stand-in:
// it keeps each user's groups (compared by digest, "uGcmpr", replaced by
// "pGrps", changed by "joinGrp" and "exitGrp"), the chat room each user is in
// ("joinChrm", "exitChrm") and the discussions it owns ("crDiz", "invtDiz",
// "dizInf", "quitDiz", "rename", "evctDiz", "pdOpen").
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/msgcloud/topic_set.h"

namespace sandbox::msgcloud {

class GroupTopics : public TopicSet {
  public:
    // A discussion as the cloud keeps it.
    struct Discussion {
        std::string id;
        std::string name;
        std::string admin;
        std::vector<std::string> members;  // in the order they joined
        int openStatus = 0;
    };
    // Answer of "dizInf" and "invtDiz" for a discussion the cloud does not have.
    static constexpr uint16_t kUnknownDiscussion = 20407;

    // Registers the topic handlers on `cloud`, which must outlive this.
    explicit GroupTopics(MsgCloud& cloud);
    ~GroupTopics() override;

    // (id, name) of the user's groups, sorted by id.
    std::vector<std::pair<std::string, std::string>> GroupsOf(const std::string& user) const;
    void SetGroups(const std::string& user,
                   std::vector<std::pair<std::string, std::string>> groups);
    // The room the user is in ("" for none).
    std::string RoomOf(const std::string& user) const;
    // The users in a room, by id.
    std::vector<std::string> MembersOfRoom(const std::string& room) const;
    std::optional<Discussion> DiscussionOf(const std::string& id) const;
    // Keeps a discussion as if `admin` had made it; returns its id.
    std::string AddDiscussion(const std::string& admin, const std::string& name,
                              const std::vector<std::string>& members);

  private:
    Answer OnCompare(const ClientPacket& packet);
    Answer OnGroups(const ClientPacket& packet);
    Answer OnJoinGroup(const ClientPacket& packet, bool join);
    Answer OnRoom(const ClientPacket& packet, bool join);
    Answer OnCreate(const ClientPacket& packet);
    Answer OnInvite(const ClientPacket& packet);
    Answer OnInfo(const ClientPacket& packet);
    Answer OnQuit(const ClientPacket& packet);
    Answer OnRename(const ClientPacket& packet);
    Answer OnEvict(const ClientPacket& packet);
    Answer OnOpen(const ClientPacket& packet);

    mutable std::mutex mu_;
    std::map<std::string, std::map<std::string, std::string>> groups_;  // user -> id -> name
    std::map<std::string, std::string> rooms_;
    std::map<std::string, Discussion> discussions_;
    int nextDiscussion_ = 0;
};

}  // namespace sandbox::msgcloud
