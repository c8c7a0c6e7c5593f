/*
 * Turns the raw pointers, counts and numeric codes of a client call into owned strings, vectors,
 * topics and operation codes. Input is copied, and a null pointer gives empty text or an empty
 * list. Message sends, push blocking and follow requests each choose their result from the same
 * set of conversation type numbers, so a new type has to be considered in all of those places.
 */
#include "messaging/core/commands/args.h"

#include <algorithm>
#include <cstring>

std::vector<std::string> CCommandArgs::EntryIds(const TargetEntry* entries, int count) {
    std::vector<std::string> ids;
    if (entries == nullptr || count <= 0) return ids;
    ids.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // A full field carries no terminating zero; never read past it.
        ids.emplace_back(entries[i].id, strnlen(entries[i].id, sizeof(entries[i].id)));
    }
    return ids;
}

// The topic is a prefix chosen by conversation type plus a suffix chosen by transfer kind: type 3
// with kind 1 gives "pgMsgS" at QoS 0, type 2 with kind 3 gives "pdMsgP" at QoS 1. Unlisted types
// fall back to the "ppMsg" prefix.
MessageRoute MessageTopicFor(int conversationType, int transferKind) {
    MessageRoute route;
    switch (conversationType) {
        case 2:
            route.topic = "pdMsg";
            break;
        case 3:
            route.topic = "pgMsg";
            break;
        case 4:
            route.topic = "chatMsg";
            // Returns before a suffix is added, so the topic is "chatMsg" at QoS 1 whatever the
            // transfer kind.
            return route;
        case 5:
            route.topic = "pcMsg";
            break;
        case 7:
            route.topic = "pmcMsg";
            break;
        case 8:
            route.topic = "pmpMsg";
            break;
        default:
            route.topic = "ppMsg";
            break;
    }
    // These two types take "N" for every transfer kind; a status message here still goes out at
    // QoS 1.
    if (conversationType == 7 || conversationType == 8) {
        route.topic += "N";
        return route;
    }
    switch (transferKind) {
        case 2:
            route.topic += "N";
            break;
        case 1:
            route.topic += "S";
            route.qos = 0;
            break;
        default:
            route.topic += "P";
            break;
    }
    return route;
}

CMessageArgs::CMessageArgs(const char* targetId, int conversationType, int transferKind,
                           const char* objectName, const char* content, const char* pushText,
                           const char* pushData, int64_t messageId, int32_t persistentFlag,
                           PublishAckListener* listener)
    : targetId(Text(targetId)),
      conversationType(conversationType),
      objectName(Text(objectName)),
      content(Text(content)),
      pushText(Text(pushText)),
      pushData(Text(pushData)),
      messageId(messageId),
      persistentFlag(persistentFlag),
      listener(listener) {
    MessageRoute route = MessageTopicFor(conversationType, transferKind);
    topic = std::move(route.topic);
    qos = route.qos;
}

namespace {

// No type belongs to both families, so at most one of the paired checks in Set and Query assigns a
// code; type 0 or 9 matches neither and keeps kNoOperation.
bool UserFamily(int type) {
    return type == 1 || (type >= 5 && type <= 8);
}
bool DiscussionFamily(int type) {
    return type >= 2 && type <= 4;
}

}  // namespace

CBlockPushArgs* CBlockPushArgs::Set(const char* targetId, int conversationType, int blocked,
                                    BizAckListener* listener) {
    // Any non-zero value means blocked, so a stray value cannot turn into the
    // other family's code.
    int op = kNoOperation;
    // Type 6 with blocked 5 gives 0 and with blocked 0 gives 1; type 3 gives 2 and 3 for the same
    // inputs.
    if (UserFamily(conversationType)) op = blocked != 0 ? 0 : 1;
    if (DiscussionFamily(conversationType)) op = blocked != 0 ? 2 : 3;
    return new CBlockPushArgs(op, targetId, conversationType, listener);
}

CBlockPushArgs* CBlockPushArgs::Query(const char* targetId, int conversationType,
                                      BizAckListener* listener) {
    int op = kNoOperation;
    if (UserFamily(conversationType)) op = 4;
    if (DiscussionFamily(conversationType)) op = 5;
    return new CBlockPushArgs(op, targetId, conversationType, listener);
}

CSendFileArgs::CSendFileArgs(const char* targetId, int conversationType, int mediaType,
                             const void* data, int32_t dataLength, const char* imageCacheFolder,
                             ImageListener* listener)
    : targetId(Text(targetId)),
      conversationType(conversationType),
      mediaType(mediaType),
      dataLength(data != nullptr && dataLength > 0 ? dataLength : 0),
      imageCacheFolder(Text(imageCacheFolder)),
      listener(listener) {
    // The parameters shadow the members, so this-> picks the checked length; the raw parameter
    // could be positive with a null buffer.
    if (this->dataLength > 0) {
        this->data.assign(static_cast<const char*>(data), static_cast<size_t>(this->dataLength));
    }
}

CGroupArgs::CGroupArgs(const TargetEntry* entries, int count, PublishAckListener* listener)
    : listener(listener) {
    if (entries != nullptr && count > 0) groups.assign(entries, entries + count);
    // Stable, so entries that compare equal keep the order the caller gave them.
    std::stable_sort(groups.begin(), groups.end());
}

CSubscribeArgs::CSubscribeArgs(const char* accountId, int conversationType, int follow,
                               PublishAckListener* listener)
    : accountId(Text(accountId)),
      conversationType(conversationType),
      follow(follow),
      listener(listener) {
    if (conversationType == 8) topic = follow ? "mpFollow" : "mpUnFollow";
    if (conversationType == 7) topic = follow ? "mcFollow" : "mcUnFollow";
}
