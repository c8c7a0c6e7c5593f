#pragma once
// The marker row "unread history starts here": a content that lives only on
// the chat screen. It is never sent or stored (persistent flag 0); the kit
// registers it so that its object name is known.
#include <string>

#include "messaging/lib/content/qv_message_content.h"

class QVOldMessageNotificationMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:OldMsgNtf"; }
    static uint32_t persistentFlag() { return 0; }

    std::optional<pf::Bytes> encode() const override { return std::nullopt; }
    void decodeWithData(const std::optional<pf::Bytes>&) override {}
};
