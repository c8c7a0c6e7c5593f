#pragma once
// Stateless helpers shared by the kit: the time texts of conversation and
// chat rows, the one-line digest of a message content, the payload of a
// local notification, and images of the kit's resource bundle.
//
// Kit texts come from the strings table "VessiqKit"; a key the table lacks
// shows as the key itself.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "messaging/lib/content/qv_message_content.h"
#include "messaging/lib/qv_message.h"
#include "platform/media/color.h"
#include "platform/media/image.h"

inline constexpr const char* kQVKitStringsTable = "VessiqKit";
inline constexpr const char* kQVKitBundle = "Vessiq.bundle";

// The kit's text for `key` ("VessiqKit"), or the key.
std::string QVKitLocalizedString(const std::string& key);

class QVKitUtility {
  public:
    // Seconds since 1970 (the library's millisecond times divided by 1000).
    // Today "HH:mm", yesterday the localized "Yesterday", else "yyyy-MM-dd".
    static std::string ConvertMessageTime(int64_t secs);
    // Today "HH:mm", yesterday "Yesterday HH:mm" (localized), else
    // "yyyy-MM-dd HH:mm".
    static std::string ConvertChatMessageTime(int64_t secs);

    // The one-line digest of a content; none for a discussion notice of an
    // unknown kind and for no content.
    static std::optional<std::string> formatMessage(const QVMessageContentPtr& content);
    // The localized text whose key is the content type's object name.
    static std::string localizedDescription(const QVMessageContentPtr& content);

    // {"qv": {"cType", "fId", "oName", "tId"}}; none for a conversation type
    // without a code (a chat room, for one). Missing ids are written as "".
    static std::optional<nlohmann::json> getNotificationUserInfoDictionary(
        const QVMessagePtr& message);
    static std::optional<nlohmann::json> getNotificationUserInfoDictionary(
        uint64_t conversationType, const std::optional<std::string>& fromUserId,
        const std::optional<std::string>& targetId, const QVMessageContentPtr& content);

    // "<name>.png" in the folder `bundle` of the resources; read anew each
    // time; none when missing or unreadable.
    static pf::ImagePtr imageNamed(const std::string& name, const std::string& bundle);
    // The kit's own bundle image, carrying its name so that a dump of the
    // screen says which picture shows; none when "Vessiq.bundle" lacks it.
    static pf::ImagePtr imageNamed(const std::string& name);
    // One point filled with the colour.
    static pf::ImagePtr createImageWithColor(const pf::Color& color);
};
