#pragma once
// The row models of the chat screen: QVMessageModel is one row (a copy of a
// stored message plus what the screen decided to show), and
// QVMessageCellNotificationModel is the payload by which the screen tells the
// message cells that a message's upload progressed or its sending ended.
// Both are made and changed on the main queue.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "messaging/lib/qv_message.h"
#include "messaging/lib/qv_user_info.h"

class QVMessageModel {
  public:
    QVMessageModel() = default;
    // A row for `message`; null gives a row whose fields are all zero or none.
    // Texts and the content are shared with the message, not copied deeply.
    static std::shared_ptr<QVMessageModel> initWithMessage(const QVMessagePtr& message);

    // Set by the chat screen.
    bool isDisplayMessageTime = false;
    bool isDisplayNickname = false;
    // The sender, once a cell has loaded it.
    std::shared_ptr<QVUserInfo> userInfo;
    uint64_t conversationType = 0;
    std::optional<std::string> targetId;
    int64_t messageId = 0;  // -1: the row has no stored message
    uint64_t messageDirection = 0;
    std::optional<std::string> senderUserId;
    uint64_t receivedStatus = 0;  // 2: a voice message was listened to
    uint64_t sentStatus = 0;      // 10 sending, 20 failed, 30 sent
    int64_t receivedTime = 0;     // milliseconds since 1970
    int64_t sentTime = 0;         // milliseconds since 1970
    std::optional<std::string> objectName;
    QVMessageContentPtr content;
    std::optional<std::string> extra;
};

// Posted on the main queue with a std::shared_ptr<QVMessageCellNotificationModel>
// as object and no user information; every message cell observes it and
// acts only on its own message id.
inline constexpr const char* kQVMessageCellUpdateSendingStatusNotification =
    "KNotificationMessageBaseCellUpdateSendingStatus";

// The actions a sending-status notice carries.
inline constexpr const char* kQVCellStatusSendBegin = "CONVERSATION_CELL_STATUS_SEND_BEGIN";
inline constexpr const char* kQVCellStatusSendFailed = "CONVERSATION_CELL_STATUS_SEND_FAILED";
inline constexpr const char* kQVCellStatusSendSuccess = "CONVERSATION_CELL_STATUS_SEND_SUCCESS";
inline constexpr const char* kQVCellStatusSendProgress = "CONVERSATION_CELL_STATUS_SEND_PROGRESS";

class QVMessageCellNotificationModel {
  public:
    int64_t messageId = 0;
    std::string actionName;
    int64_t progress = 0;  // percent; only with the progress action
};
