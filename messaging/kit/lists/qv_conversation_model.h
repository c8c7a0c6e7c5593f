#pragma once
// The view model of one row of a conversation list, copied from a stored
// conversation; the row cell writes back the title it shows.
#include <any>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "messaging/lib/content/qv_message_content.h"
#include "messaging/lib/qv_conversation.h"

// Row kinds.
enum QVConversationModelType : uint32_t {
    QV_CONVERSATION_MODEL_TYPE_NORMAL = 1,
    QV_CONVERSATION_MODEL_TYPE_COLLECTION = 2,
    QV_CONVERSATION_MODEL_TYPE_CUSTOMIZATION = 3,
    QV_CONVERSATION_MODEL_TYPE_PUBLIC_SERVICE = 4,
};

class QVConversationModel;
using QVConversationModelPtr = std::shared_ptr<QVConversationModel>;

class QVConversationModel {
  public:
    // Kind and extension as given, the rest copied from the conversation
    // (empty and zero without one); receivedStatus and jsonDict stay unset.
    static QVConversationModelPtr init(uint32_t conversationModelType,
                                       const QVConversationPtr& conversation, std::any extend);
    // Only kind and extension: for rows an application builds itself.
    static QVConversationModelPtr init(uint32_t conversationModelType, std::any extend);

    // The kind of a row of a full load: public service for types 7 and 8,
    // custom for a system conversation whose latest content is exactly a
    // contact notice, else normal.
    static uint32_t kindForLoad(const QVConversationPtr& conversation);
    // The kind of a row refreshed by a received message: public service for
    // types 7 and 8, else normal.
    static uint32_t kindForReceipt(uint32_t conversationType);

    uint32_t conversationModelType = 0;
    std::any extend;
    uint32_t conversationType = 0;
    std::string targetId;
    std::string conversationTitle;
    int64_t unreadMessageCount = 0;
    bool isTop = false;
    uint32_t receivedStatus = 0;
    uint32_t sentStatus = 0;
    int64_t receivedTime = 0;
    int64_t sentTime = 0;
    std::string draft;
    std::string objectName;
    std::string senderUserId;
    std::string senderUserName;
    int64_t lastestMessageId = 0;
    QVMessageContentPtr lastestMessage;
    nlohmann::json jsonDict = nlohmann::json::object();
};
