#pragma once
// The marker row "unread history starts here": a content that lives only on
// the chat screen. It is never sent or stored (persistent flag 0); the kit
// registers it so that its object name is known.
#include <cstdint>
#include <memory>
#include <string>

#include "messaging/lib/content/qv_message_content.h"

class QVMessageModel;

class QVOldMessageNotificationMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:OldMsgNtf"; }
    static uint32_t persistentFlag() { return 0; }

    std::optional<pf::Bytes> encode() const override { return std::nullopt; }
    void decodeWithData(const std::optional<pf::Bytes>&) override {}
};

// The marker's row on a chat screen of that conversation: a message sent by
// this user (direction 1) that is not stored (id -1), whose row then carries
// the id of the message below it.
std::shared_ptr<QVMessageModel> QVHistoryMarkerRow(uint64_t conversationType,
                                                   const std::string& targetId,
                                                   int64_t nextMessageId);
bool QVIsHistoryMarker(const QVMessageModel& row);
