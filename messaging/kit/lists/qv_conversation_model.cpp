/*
 * Makes the model behind a list row by copying a stored conversation, and picks the row's kind
 * from the conversation type. The longer init calls the shorter one and fills in the rest, so both
 * return a newly made model. The two kind functions part ways only for type 6, where a load also
 * looks at the latest content.
 */
#include "messaging/kit/lists/qv_conversation_model.h"

#include <typeinfo>

#include "messaging/lib/content/qv_notification_messages.h"

QVConversationModelPtr QVConversationModel::init(uint32_t conversationModelType,
                                                 const QVConversationPtr& conversation,
                                                 std::any extend) {
    // Without a conversation the model goes back holding just kind and extension, its other fields
    // at their defaults.
    auto model = init(conversationModelType, std::move(extend));
    if (!conversation) return model;
    model->conversationType = conversation->conversationType;
    model->targetId = conversation->targetId.value_or("");
    model->conversationTitle = conversation->conversationTitle.value_or("");
    model->unreadMessageCount = conversation->unreadMessageCount;
    model->isTop = conversation->isTop;
    model->sentStatus = conversation->sentStatus;
    model->receivedTime = conversation->receivedTime;
    model->sentTime = conversation->sentTime;
    model->draft = conversation->draft.value_or("");
    model->objectName = conversation->objectName.value_or("");
    model->senderUserId = conversation->senderUserId.value_or("");
    model->senderUserName = conversation->senderUserName.value_or("");
    model->lastestMessageId = conversation->lastestMessageId;
    // The content is not cloned: row and conversation point at the same object.
    model->lastestMessage = conversation->lastestMessage;
    return model;
}

QVConversationModelPtr QVConversationModel::init(uint32_t conversationModelType, std::any extend) {
    auto model = std::make_shared<QVConversationModel>();
    model->conversationModelType = conversationModelType;
    model->extend = std::move(extend);
    return model;
}

uint32_t QVConversationModel::kindForLoad(const QVConversationPtr& conversation) {
    if (!conversation) return QV_CONVERSATION_MODEL_TYPE_NORMAL;
    uint32_t type = conversation->conversationType;
    if (type == 7 || type == 8) return QV_CONVERSATION_MODEL_TYPE_PUBLIC_SERVICE;
    const auto* latest = conversation->lastestMessage.get();
    // The null test has to come first, since typeid on a dereferenced null pointer throws. The
    // comparison is exact, so content of a class derived from the contact notice stays normal.
    if (type == 6 && latest && typeid(*latest) == typeid(QVContactNotificationMessage))
        return QV_CONVERSATION_MODEL_TYPE_CUSTOMIZATION;
    return QV_CONVERSATION_MODEL_TYPE_NORMAL;
}

uint32_t QVConversationModel::kindForReceipt(uint32_t conversationType) {
    return conversationType == 7 || conversationType == 8
               ? QV_CONVERSATION_MODEL_TYPE_PUBLIC_SERVICE
               : QV_CONVERSATION_MODEL_TYPE_NORMAL;
}
