/*
 * Makes and recognises the row that marks where unread history starts, passing it through the same
 * builders as any other row.
 */
#include "messaging/kit/base/qv_old_message_notification_message.h"

#include "messaging/kit/base/qv_message_model.h"

const QVMessageContentClass& QVOldMessageNotificationMessage::contentClass() {
    return QVMessageContentClass::of<QVOldMessageNotificationMessage>(
        "QVOldMessageNotificationMessage");
}

std::shared_ptr<QVMessageModel> QVHistoryMarkerRow(uint64_t conversationType,
                                                   const std::string& targetId,
                                                   int64_t nextMessageId) {
    auto message = QVMessage::initWithType(static_cast<uint32_t>(conversationType), targetId,
                                           QVMessageDirection_SEND, -1,
                                           std::make_shared<QVOldMessageNotificationMessage>());
    auto row = QVMessageModel::initWithMessage(message);
    // Replaces the -1 copied from the message. The marker then shares its id with the message
    // below it, so an id alone does not tell the two rows apart.
    row->messageId = nextMessageId;
    return row;
}

bool QVIsHistoryMarker(const QVMessageModel& row) {
    // Compares addresses, which relies on contentClass() giving the same object at each call. A
    // row without content is no marker.
    return row.content &&
           &row.content->getClass() == &QVOldMessageNotificationMessage::contentClass();
}
