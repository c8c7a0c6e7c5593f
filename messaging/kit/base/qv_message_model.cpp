/*
 * Builds a chat row by copying a message's fields one by one; the content pointer is shared, so
 * both refer to the same content object.
 */
#include "messaging/kit/base/qv_message_model.h"

std::shared_ptr<QVMessageModel> QVMessageModel::initWithMessage(const QVMessagePtr& message) {
    auto model = std::make_shared<QVMessageModel>();
    if (!message) return model;
    model->conversationType = message->conversationType;
    model->targetId = message->targetId;
    model->messageId = message->messageId;
    model->messageDirection = message->messageDirection;
    model->senderUserId = message->senderUserId;
    model->receivedStatus = message->receivedStatus;
    model->sentStatus = message->sentStatus;
    model->sentTime = message->sentTime;
    model->objectName = message->objectName;
    model->content = message->content;
    // The copy brings neither display choices nor a loaded sender: these start unset, to be filled
    // in by the screen and the cells.
    model->isDisplayMessageTime = false;
    model->userInfo = nullptr;
    model->receivedTime = message->receivedTime;
    model->extra = message->extra;
    return model;
}
