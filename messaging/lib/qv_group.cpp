/*
 * Moves a group in and out of a keyed archive and builds discussions from the engine's records.
 * The group's two archive methods share three keys, so what one writes the other can read back. A
 * record's member text is first cut into a list, then passes through the same factory as loose
 * values, so both routes fill the same fields.
 */
#include "messaging/lib/qv_group.h"

void QVGroup::encodeWithCoder(pf::Coder& coder) const {
    coder.encodeString("groupId", groupId);
    coder.encodeString("groupName", groupName);
    coder.encodeString("portraitUri", portraitUri);
}

bool QVGroup::initWithCoder(const pf::Decoder& decoder) {
    groupId = decoder.decodeString("groupId");
    groupName = decoder.decodeString("groupName");
    portraitUri = decoder.decodeString("portraitUri");
    return true;
}

std::shared_ptr<QVDiscussion> QVDiscussion::initWithDiscussionId(
    std::optional<std::string> discussionId, std::optional<std::string> discussionName,
    std::optional<std::string> creatorId, int32_t conversationType,
    std::vector<std::string> memberIdList, int32_t inviteStatus, int32_t msgNotificationStatus) {
    auto d = std::make_shared<QVDiscussion>();
    d->discussionId = std::move(discussionId);
    d->discussionName = std::move(discussionName);
    d->creatorId = std::move(creatorId);
    d->conversationType = conversationType;
    d->memberIdList = std::move(memberIdList);
    d->inviteStatus = inviteStatus;
    d->pushMessageNotificationStatus = msgNotificationStatus;
    return d;
}

std::shared_ptr<QVDiscussion> QVDiscussion::initWithRecord(const CDiscussionInfo& record) {
    std::vector<std::string> members;
    std::string_view rest = record.memberIdList.View();
    while (!rest.empty()) {
        size_t cut = rest.find('\n');
        std::string_view piece = rest.substr(0, cut);
        // The text "a\n\nb" gives the pieces "a", "" and "b", of which "a" and "b" are kept.
        if (!piece.empty()) members.emplace_back(piece);
        // The last piece has no line feed after it. Without this stop, npos + 1 would wrap to 0,
        // nothing would be removed and the loop would not end.
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return initWithDiscussionId(record.discussionId.Text(), record.discussionName.Text(),
                                record.creatorId.Text(), record.conversationType,
                                std::move(members), record.inviteStatus,
                                record.pushMessageNotificationStatus);
}
