/*
 * Builds messages from a caller's values, a JSON dictionary or an engine record, and writes and
 * reads them as keyed archives. The shared mapper links content and object name in both
 * directions: a new message gets its name from the content's class, while the two readers pass the
 * stored name and body to the mapper to get a content. The readers therefore have to fill
 * objectName before they build the content. The archive keeps name and content under separate keys
 * and does not use the mapper here.
 */
#include "messaging/lib/qv_message.h"

#include "messaging/lib/content/qv_message_mapper.h"
#include "messaging/lib/qv_json_values.h"
#include "platform/foundation/date_format.h"

namespace {

// None stands for a buffer without a pointer. A buffer that is set goes through View() even when
// it has no length, so the content decoder can tell an absent body from an empty one.
std::optional<pf::Bytes> bytes(const CDataBuffer& buffer) {
    if (!buffer.Get()) return std::nullopt;
    return pf::toBytes(buffer.View());
}

}  // namespace

QVMessagePtr QVMessage::initWithType(uint32_t conversationType, std::optional<std::string> targetId,
                                     uint32_t direction, int64_t messageId,
                                     QVMessageContentPtr content) {
    auto message = std::make_shared<QVMessage>();
    message->conversationType = conversationType;
    message->targetId = std::move(targetId);
    message->messageDirection = direction;
    message->messageId = messageId;
    // The class has to be read before content is moved into the message below, since the move
    // leaves the parameter null. Without a content, objectName stays none.
    if (content) {
        message->objectName =
            QVMessageMapper::sharedMapper().messageTypeIdentifierForClass(content->getClass());
    }
    message->content = std::move(content);
    // Multiplying before the cast keeps the fraction of a second: 12.5 seconds become 12500
    // milliseconds, where casting first would give 12000.
    message->sentTime = static_cast<int64_t>(pf::nowSecondsSince1970() * 1000);
    return message;
}

QVMessagePtr QVMessage::messageWithJSON(const nlohmann::json& dictionary) {
    auto message = std::make_shared<QVMessage>();
    auto at = [&](const char* key) { return qv::member(dictionary, key); };
    message->conversationType =
        static_cast<uint32_t>(qv::integerValue(at("conversation_category")));
    message->targetId = qv::textValue(at("target_id"));
    message->messageId = qv::integerValue(at("id"));
    // The dictionary holds a flag, not a direction number: true gives 2 (receive), false or a
    // missing key gives 1 (send). The result is never the 0 of a default-constructed message.
    message->messageDirection = qv::boolValue(at("message_direction")) ? QVMessageDirection_RECEIVE
                                                                       : QVMessageDirection_SEND;
    message->senderUserId = qv::textValue(at("sender_user_id"));
    message->receivedStatus = static_cast<uint32_t>(qv::integerValue(at("read_status")));
    message->sentStatus = static_cast<uint32_t>(qv::integerValue(at("send_status")));
    message->receivedTime = qv::integerValue(at("receive_time"));
    message->sentTime = qv::integerValue(at("send_time"));
    message->objectName = qv::textValue(at("object_name"));
    message->extra = qv::textValue(at("extra"));
    const nlohmann::json* body = at("content");
    std::optional<pf::Bytes> data;
    // A body that is not a JSON string, such as a nested object, counts as absent. The mapper is
    // still asked below, with the object name and no data.
    if (body && body->is_string()) data = pf::toBytes(body->get_ref<const std::string&>());
    message->content =
        QVMessageMapper::sharedMapper().messageContentWithTypeIdentifier(message->objectName, data);
    return message;
}

QVMessagePtr QVMessage::messageWithRecord(const CMessageInfo& record, RecordUse use) {
    if (use != RecordUse::Receive && !record.content.Get()) return nullptr;
    auto message = std::make_shared<QVMessage>();
    message->targetId = record.targetId.Text();
    message->conversationType = static_cast<uint32_t>(record.conversationType);
    message->messageId = record.messageId;
    // The record counts directions from 0 and the message from 1, so a plain cast would be wrong:
    // 0 becomes 1 (send), and 1 or another nonzero value becomes 2 (receive).
    message->messageDirection =
        record.messageDirection == 0 ? QVMessageDirection_SEND : QVMessageDirection_RECEIVE;
    message->senderUserId = record.senderUserId.Text();
    message->receivedStatus = static_cast<uint32_t>(record.receivedStatus);
    message->sentStatus = static_cast<uint32_t>(record.sentStatus);
    message->receivedTime = record.receivedTime;
    message->sentTime = record.sentTime;
    message->objectName = record.objectName.Text();
    // Without a name the mapper has no type to look up, so a received message gets the base
    // content, which is handed the raw body, or none if there is no body. History records without
    // a name still go through the mapper.
    if (use == RecordUse::Receive && !message->objectName) {
        message->content = std::make_shared<QVMessageContent>();
        message->content->decodeWithData(bytes(record.content));
    } else {
        message->content = QVMessageMapper::sharedMapper().messageContentWithTypeIdentifier(
            message->objectName, bytes(record.content));
    }
    switch (use) {
        case RecordUse::Receive:
            message->extra = record.extra.Text().value_or("");
            break;
        case RecordUse::LocalHistory:
            message->extra = record.extra.Text();
            break;
        case RecordUse::RemoteHistory:
            break;
    }
    return message;
}

// Keys and integer widths form a pair with initWithCoder and must change together, or existing
// archives no longer read back. The unsigned fields are widened to 64 bits so that large values
// stay positive; the direction alone uses 32.
void QVMessage::encodeWithCoder(pf::Coder& coder) const {
    coder.encodeInt64("conversationType", conversationType);
    coder.encodeString("targetId", targetId);
    coder.encodeInt64("messageId", messageId);
    coder.encodeInt32("messageDirection", static_cast<int32_t>(messageDirection));
    coder.encodeString("senderUserId", senderUserId);
    coder.encodeInt64("receivedStatus", receivedStatus);
    coder.encodeInt64("sentStatus", sentStatus);
    coder.encodeInt64("receivedTime", receivedTime);
    coder.encodeInt64("sentTime", sentTime);
    coder.encodeString("objectName", objectName);
    QVMessageContent::encodeContent(coder, "content", content);
    coder.encodeString("extra", extra);
}

// Overwrites the fields of an existing object and always returns true, so the result does not tell
// whether a key was missing.
bool QVMessage::initWithCoder(const pf::Decoder& decoder) {
    conversationType = static_cast<uint32_t>(decoder.decodeInt64("conversationType"));
    targetId = decoder.decodeString("targetId");
    messageId = decoder.decodeInt64("messageId");
    messageDirection = static_cast<uint32_t>(decoder.decodeInt32("messageDirection"));
    senderUserId = decoder.decodeString("senderUserId");
    receivedStatus = static_cast<uint32_t>(decoder.decodeInt64("receivedStatus"));
    sentStatus = static_cast<uint32_t>(decoder.decodeInt64("sentStatus"));
    receivedTime = decoder.decodeInt64("receivedTime");
    sentTime = decoder.decodeInt64("sentTime");
    // Read from its own key, not derived from the content, so the type name survives even when the
    // content's class does not archive itself.
    objectName = decoder.decodeString("objectName");
    content = QVMessageContent::decodeContent(decoder, "content");
    extra = decoder.decodeString("extra");
    return true;
}
