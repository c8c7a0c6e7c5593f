#pragma once
// One row of the conversation list: identity, title, unread count, pin flag,
// draft, and a summary of the latest message.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "messaging/core/base/records.h"
#include "messaging/lib/content/qv_message_content.h"
#include "platform/foundation/keyed_archive.h"

class QVConversation;
using QVConversationPtr = std::shared_ptr<QVConversation>;

class QVConversation : public pf::Codable {
  public:
    // From a dictionary with the store's column names ("conversation_category",
    // "target_id", "conversation_title", "unread_count", ...), kept as jsonDict.
    // The latest content is read only when "object_name" is there.
    static QVConversationPtr conversationWithProperties(const nlohmann::json& dictionary);
    // From an engine record; jsonDict is the latest message's body read as JSON.
    static QVConversationPtr conversationWithRecord(const CConversationInfo& record);

    // JSON text with "conversationTitle", "targetId", "unreadMessageCount",
    // "receivedTime", "sentTime", "lastestMessageId", "objectName" and
    // "senderUserId", in that order; absent values are left out.
    std::string description() const;

    // Keys "conversationType", "targetId", "conversationTitle",
    // "unreadMsgCount", "isTop", "receivedStatus", "sentStatus",
    // "receivedTime", "sentTime", "draft", "objectName", "senderId",
    // "senderName", "lastestMsgId", "lastestMsg", "jsonDict".
    std::string archiveClassName() const override { return "QVConversation"; }
    void encodeWithCoder(pf::Coder& coder) const override;
    bool initWithCoder(const pf::Decoder& decoder) override;

    uint32_t conversationType = 0;
    std::optional<std::string> targetId;
    std::optional<std::string> conversationTitle;
    int32_t unreadMessageCount = 0;
    bool isTop = false;
    uint32_t receivedStatus = 0;
    uint32_t sentStatus = 0;
    int64_t receivedTime = 0;
    int64_t sentTime = 0;
    std::optional<std::string> draft;
    std::optional<std::string> objectName;
    std::optional<std::string> senderUserId;
    std::optional<std::string> senderUserName;
    int64_t lastestMessageId = 0;
    QVMessageContentPtr lastestMessage;
    std::optional<nlohmann::json> jsonDict;
};
