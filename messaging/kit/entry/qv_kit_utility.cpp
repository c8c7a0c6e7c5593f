/*
 * Turns times, message contents and image names into what the kit's rows and local notifications
 * show. Both time texts sort a moment into today, yesterday or other through one helper and differ
 * only in the format they pick. A digest comes from the content itself if it offers one, then from
 * the rule for its exact type, and last from the localized name of its type. Notices take user
 * names from the user cache without waiting, so the same notice can read differently once a name
 * has arrived.
 */
#include "messaging/kit/entry/qv_kit_utility.h"

#include <typeinfo>
#include <vector>

#include "messaging/kit/entry/qv_info_caches.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "platform/device/localized_strings.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/text.h"
#include "platform/media/resources.h"

std::string QVKitLocalizedString(const std::string& key) {
    return pf::localizedString(key, kQVKitStringsTable, "");
}

namespace {

constexpr double kDay = 86400;

enum class Day { Today, Yesterday, Other };

// Compares calendar dates as formatted text, not elapsed time: a message from 23:59 read at 00:01
// is yesterday's although two minutes have passed. A time in the future that falls on a later date
// is Other.
Day dayOf(int64_t secs) {
    const double now = pf::nowSecondsSince1970();
    const std::string day = pf::formatDate(static_cast<double>(secs), "yyyy-MM-dd");
    if (day == pf::formatDate(now, "yyyy-MM-dd")) return Day::Today;
    if (day == pf::formatDate(now - kDay, "yyyy-MM-dd")) return Day::Yesterday;
    return Day::Other;
}

// The name a notice shows for a user: the cached name when there is one
// (a miss asks the application, so a later digest can show it).
std::string userName(const std::optional<std::string>& userId) {
    const std::string id = userId.value_or("");
    auto user = QVUserInfoCache::sharedCache().fetchUserInfo(id);
    // A user who is cached without a name, or with an empty one, is treated like one not cached:
    // id "u7" then shows as "user<u7>", and a missing id as "user<>".
    if (user && user->storedName() && !user->storedName()->empty()) return *user->storedName();
    return "user<" + id + ">";
}

// `format` with its first "%@" replaced by `value`.
std::string fillFormat(const std::string& format, const std::string& value) {
    // With the value "Ann", "%@ says hi" becomes "Ann says hi". Later placeholders stay as they
    // are, and a format without one is returned unchanged, leaving the value out.
    size_t at = format.find("%@");
    if (at == std::string::npos) return format;
    return format.substr(0, at) + value + format.substr(at + 2);
}

// Reads the extension as a list of ids separated by commas. "u1" gives that user's name, while
// "u1,u2,u3" gives "3" and the localized "MemberNumber" text. A missing extension still yields one
// empty id, so the list is never empty.
std::string members(const std::optional<std::string>& extension) {
    std::vector<std::string> ids;
    std::string rest = pf::trimmed(extension.value_or(""), pf::kWhiteSpace);
    for (;;) {
        size_t comma = rest.find(',');
        // When no comma is left, the npos length takes the whole remainder as the last id.
        ids.push_back(rest.substr(0, comma));
        if (comma == std::string::npos) break;
        rest = rest.substr(comma + 1);
    }
    if (ids.size() == 1) return userName(ids[0]);
    return std::to_string(ids.size()) + " " + QVKitLocalizedString("MemberNumber");
}

// The meaning of the extension depends on the type: a list of members for 1 and 4, the new name
// for 3, a flag for 5, and unused for 2. An unlisted type gives no text at all, and formatMessage
// passes that on instead of falling back to the type's description.
std::optional<std::string> discussionNotice(const QVDiscussionNotificationMessage& notice) {
    const std::string op = userName(notice.operatorId);
    auto L = QVKitLocalizedString;
    switch (notice.type) {
        case 1:
            return op + " " + L("Invite") + " " + members(notice.extension) + " " +
                   L("JoinDiscussion");
        case 2:
            return op + " " + L("QuitDiscussion");
        case 3:
            return op + " " + L("ModifyDiscussion") + "\"" + notice.extension.value_or("") + "\"";
        case 4:
            return members(notice.extension) + " " + L("By") + " " + op + " " +
                   L("RemoveDiscussion");
        case 5:
            // Just "1" selects "Close"; any other value, or none, selects "Open".
            return op + " " + L(notice.extension == "1" ? "Close" : "Open") + " " +
                   L("InviteStatus");
        default:
            return std::nullopt;
    }
}

// Unlike the discussion notices, this does not show the id when the name is unknown but switches
// to a sentence that names nobody.
std::string contactNotice(const QVContactNotificationMessage& notice) {
    const std::string id = notice.sourceUserId.value_or("");
    auto user = QVUserInfoCache::sharedCache().fetchUserInfo(id);
    if (user && user->storedName() && !user->storedName()->empty()) {
        return fillFormat(QVKitLocalizedString("FromFriendInvitation"), *user->storedName());
    }
    return QVKitLocalizedString("AddFriendInvitation");
}

// Matches the dynamic type itself, not its subclasses: a content class derived from T gets null
// here and so ends up with the localized description of its own type. The equality check is what
// makes the static_cast valid.
template <class T>
const T* exactly(const QVMessageContent& content) {
    return typeid(content) == typeid(T) ? static_cast<const T*>(&content) : nullptr;
}

}  // namespace

std::string QVKitUtility::ConvertMessageTime(int64_t secs) {
    switch (dayOf(secs)) {
        case Day::Today:
            return pf::formatDate(static_cast<double>(secs), "HH':'mm");
        case Day::Yesterday:
            return QVKitLocalizedString("Yesterday");
        case Day::Other:
            break;
    }
    return pf::formatDate(static_cast<double>(secs), "yyyy-MM-dd");
}

std::string QVKitUtility::ConvertChatMessageTime(int64_t secs) {
    switch (dayOf(secs)) {
        case Day::Today:
            return pf::formatDate(static_cast<double>(secs), "HH':'mm");
        case Day::Yesterday:
            return QVKitLocalizedString("Yesterday") + " " +
                   pf::formatDate(static_cast<double>(secs), "HH:mm");
        case Day::Other:
            break;
    }
    return pf::formatDate(static_cast<double>(secs), "yyyy-MM-dd' 'HH':'mm");
}

std::optional<std::string> QVKitUtility::formatMessage(const QVMessageContentPtr& content) {
    if (!content) return std::nullopt;
    // Comes first so that a content type can supply its own line, even one of the types handled
    // below. An empty digest also counts, since only the absence of one moves on.
    if (auto digest = content->conversationDigest()) return digest;
    if (const auto* text = exactly<QVTextMessage>(*content)) return text->content.value_or("");
    if (const auto* info = exactly<QVInformationNotificationMessage>(*content)) {
        return info->message.value_or("");
    }
    if (const auto* notice = exactly<QVDiscussionNotificationMessage>(*content)) {
        return discussionNotice(*notice);
    }
    if (const auto* notice = exactly<QVContactNotificationMessage>(*content)) {
        return contactNotice(*notice);
    }
    return localizedDescription(content);
}

std::string QVKitUtility::localizedDescription(const QVMessageContentPtr& content) {
    if (!content) return {};
    // A type without an object name gives an empty string, as there is no key to look up.
    const auto& name = content->getClass().getObjectName();
    return name ? QVKitLocalizedString(*name) : std::string();
}

std::optional<nlohmann::json> QVKitUtility::getNotificationUserInfoDictionary(
    const QVMessagePtr& message) {
    if (!message) return std::nullopt;
    return getNotificationUserInfoDictionary(message->conversationType, message->senderUserId,
                                             message->targetId, message->content);
}

std::optional<nlohmann::json> QVKitUtility::getNotificationUserInfoDictionary(
    uint64_t conversationType, const std::optional<std::string>& fromUserId,
    const std::optional<std::string>& targetId, const QVMessageContentPtr& content) {
    // Stays null only on the path that returns early, so the payload below is always built with a
    // code.
    const char* code = nullptr;
    switch (conversationType) {
        case 1:
            code = "PR";
            break;
        case 2:
            code = "DS";
            break;
        case 3:
            code = "GRP";
            break;
        case 5:
            code = "CS";
            break;
        case 6:
            code = "SYS";
            break;
        case 7:
            code = "MC";
            break;
        case 8:
            code = "MP";
            break;
        default:
            return std::nullopt;
    }
    std::string objectName;
    if (content && content->getClass().getObjectName()) {
        objectName = *content->getClass().getObjectName();
    }
    // For type 3, sender "u1" and target "g9", the result is {"qv": {"cType": "GRP", "fId": "u1",
    // "oName": the object name, "tId": "g9"}}. Without a content, or for one whose type has no
    // object name, "oName" is still present but empty.
    return nlohmann::json{{"qv",
                           {{"cType", code},
                            {"fId", fromUserId.value_or("")},
                            {"oName", objectName},
                            {"tId", targetId.value_or("")}}}};
}

pf::ImagePtr QVKitUtility::imageNamed(const std::string& name, const std::string& bundle) {
    auto path = pf::resourcePath(bundle + "/" + name + ".png");
    return path ? pf::Image::fromFile(*path) : nullptr;
}

pf::ImagePtr QVKitUtility::imageNamed(const std::string& name) {
    auto image = imageNamed(name, kQVKitBundle);
    // A missing image is passed on as null, since there is nothing to attach the name to.
    return image ? image->withName(name) : image;
}

pf::ImagePtr QVKitUtility::createImageWithColor(const pf::Color& color) {
    return pf::Image::filled(pf::Size{1, 1}, color);
}
