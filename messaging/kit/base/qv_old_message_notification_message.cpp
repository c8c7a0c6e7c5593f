#include "messaging/kit/base/qv_old_message_notification_message.h"

const QVMessageContentClass& QVOldMessageNotificationMessage::contentClass() {
    return QVMessageContentClass::of<QVOldMessageNotificationMessage>(
        "QVOldMessageNotificationMessage");
}
