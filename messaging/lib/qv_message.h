#pragma once
// One message as the library hands it to the kit and the application.
// Messages are shared (the send path and the caller hold the same one);
// copyWithZone() makes a new message that shares the content object.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "messaging/core/base/records.h"
#include "messaging/lib/content/qv_message_content.h"
#include "platform/foundation/keyed_archive.h"

// Conversation types (1 private, 2 discussion, 3 group, 4 chat room, 5
// customer service, 6 system, 7 and 8 public service) are plain numbers, the
// same in the engine and the store.

enum : uint32_t {
    QVMessageDirection_SEND = 1,
    QVMessageDirection_RECEIVE = 2,
};

class QVMessage;
using QVMessagePtr = std::shared_ptr<QVMessage>;

class QVMessage : public pf::Codable {
  public:
    // Which reader turns an engine record into a message; they differ in the
    // extra text and in records without a body.
    enum class RecordUse {
        Receive,        // extra "" when absent; no object name: a plain content keeps the body
        LocalHistory,   // extra as stored; a record without a body gives no message
        RemoteHistory,  // no extra; a record without a body gives no message
    };

    QVMessage() = default;

    // The five values, objectName from the shared mapper for the content's
    // class (none for a class nobody registered) and sentTime now.
    static QVMessagePtr initWithType(uint32_t conversationType, std::optional<std::string> targetId,
                                     uint32_t direction, int64_t messageId,
                                     QVMessageContentPtr content);
    // From a dictionary with the store's older column names
    // ("conversation_category", "target_id", "id", "message_direction", ...);
    // a missing key gives 0, false or none.
    static QVMessagePtr messageWithJSON(const nlohmann::json& dictionary);
    // From an engine record; null when the use leaves the record out.
    static QVMessagePtr messageWithRecord(const CMessageInfo& record, RecordUse use);

    // A new message with every value copied; the content object is shared.
    QVMessagePtr copyWithZone() const { return std::make_shared<QVMessage>(*this); }

    // One key per property, named as the property. A content is archived only
    // when its class archives itself.
    std::string archiveClassName() const override { return "QVMessage"; }
    void encodeWithCoder(pf::Coder& coder) const override;
    bool initWithCoder(const pf::Decoder& decoder) override;

    uint32_t conversationType = 0;
    std::optional<std::string> targetId;
    int64_t messageId = 0;  // 0: not stored
    uint32_t messageDirection = 0;
    std::optional<std::string> senderUserId;
    uint32_t receivedStatus = 0;  // 0 unread, 1 read
    uint32_t sentStatus = 0;      // 10 sending, 20 failed, 30 sent
    int64_t receivedTime = 0;     // milliseconds since 1970
    int64_t sentTime = 0;         // milliseconds since 1970
    std::optional<std::string> objectName;
    QVMessageContentPtr content;
    std::optional<std::string> extra;
};
