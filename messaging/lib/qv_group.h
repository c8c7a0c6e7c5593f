#pragma once
// A group as the application describes it, and a discussion as the server
// keeps it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/core/base/records.h"
#include "platform/foundation/keyed_archive.h"

class QVGroup : public pf::Codable {
  public:
    QVGroup() = default;
    QVGroup(std::optional<std::string> groupId, std::optional<std::string> groupName,
            std::optional<std::string> portraitUri)
        : groupId(std::move(groupId)),
          groupName(std::move(groupName)),
          portraitUri(std::move(portraitUri)) {}
    static std::shared_ptr<QVGroup> initWithGroupId(std::optional<std::string> groupId,
                                                    std::optional<std::string> groupName,
                                                    std::optional<std::string> portraitUri) {
        return std::make_shared<QVGroup>(std::move(groupId), std::move(groupName),
                                         std::move(portraitUri));
    }

    // Keys "groupId", "groupName", "portraitUri".
    std::string archiveClassName() const override { return "QVGroup"; }
    void encodeWithCoder(pf::Coder& coder) const override;
    bool initWithCoder(const pf::Decoder& decoder) override;

    std::optional<std::string> groupId;
    std::optional<std::string> groupName;
    std::optional<std::string> portraitUri;
};

class QVDiscussion {
  public:
    QVDiscussion() = default;
    static std::shared_ptr<QVDiscussion> initWithDiscussionId(
        std::optional<std::string> discussionId, std::optional<std::string> discussionName,
        std::optional<std::string> creatorId, int32_t conversationType,
        std::vector<std::string> memberIdList, int32_t inviteStatus, int32_t msgNotificationStatus);
    // From the engine's record, the member text cut at every line feed (empty
    // pieces left out).
    static std::shared_ptr<QVDiscussion> initWithRecord(const CDiscussionInfo& record);

    std::optional<std::string> discussionId;
    std::optional<std::string> discussionName;
    std::optional<std::string> creatorId;
    int32_t conversationType = 0;
    std::vector<std::string> memberIdList;
    // 0 members may invite others, 1 they may not.
    int32_t inviteStatus = 0;
    int32_t pushMessageNotificationStatus = 0;
};
