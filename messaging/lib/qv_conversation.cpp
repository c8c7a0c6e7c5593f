/*
 * Builds a conversation-list row from a JSON dictionary or an engine record, prints it as JSON
 * text, and writes it to or reads it from a keyed archive. Both factories fill the plain fields
 * first and then pass the object name and body bytes to the shared QVMessageMapper, whose result
 * becomes the latest message. What jsonDict holds depends on the route: the whole row for the
 * dictionary factory, the latest message's body for the record factory. Neither factory sets
 * senderUserName; within this class only initWithCoder fills it.
 */
#include "messaging/lib/qv_conversation.h"

#include <algorithm>
#include <limits>

#include "messaging/lib/content/qv_message_mapper.h"
#include "messaging/lib/qv_json_converter.h"
#include "messaging/lib/qv_json_values.h"

namespace {

// Clamps rather than casts, so an outsized count keeps its sign: 3000000000 becomes 2147483647,
// where a bare cast would give -1294967296.
int32_t toInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

QVConversationPtr QVConversation::conversationWithProperties(const nlohmann::json& dictionary) {
    auto c = std::make_shared<QVConversation>();
    c->jsonDict = dictionary;
    auto at = [&](const char* key) { return qv::member(dictionary, key); };
    // The type and the two status fields keep the low 32 bits of the stored number, so -1 reads as
    // 4294967295; only the unread count is clamped.
    c->conversationType = static_cast<uint32_t>(qv::integerValue(at("conversation_category")));
    c->targetId = qv::textValue(at("target_id"));
    c->conversationTitle = qv::textValue(at("conversation_title"));
    c->unreadMessageCount = toInt32(qv::integerValue(at("unread_count")));
    c->isTop = qv::boolValue(at("is_top"));
    c->receivedStatus = static_cast<uint32_t>(qv::integerValue(at("read_status")));
    c->sentStatus = static_cast<uint32_t>(qv::integerValue(at("send_status")));
    c->receivedTime = qv::integerValue(at("receive_time"));
    c->sentTime = qv::integerValue(at("send_time"));
    c->draft = qv::textValue(at("draft_message"));
    c->objectName = qv::textValue(at("object_name"));
    c->senderUserId = qv::textValue(at("sender_user_id"));
    c->lastestMessageId = qv::integerValue(at("last_message_id"));
    // The mapper chooses the content by type name, so without one lastestMessage stays null even
    // when the dictionary has a body.
    if (c->objectName) {
        const nlohmann::json* body = at("content");
        std::optional<pf::Bytes> data;
        // The is_string test must come first, since get_ref throws on a value of another kind.
        // With no string body, data stays empty and the mapper is still called with the object
        // name alone.
        if (body && body->is_string()) data = pf::toBytes(body->get_ref<const std::string&>());
        c->lastestMessage =
            QVMessageMapper::sharedMapper().messageContentWithTypeIdentifier(c->objectName, data);
    }
    return c;
}

QVConversationPtr QVConversation::conversationWithRecord(const CConversationInfo& record) {
    auto c = std::make_shared<QVConversation>();
    const CMessageInfo& latest = record.latestMessage;
    c->targetId = record.targetId.Text();
    c->conversationTitle = record.conversationTitle.Text();
    c->conversationType = static_cast<uint32_t>(record.conversationType);
    c->isTop = record.isTop != 0;
    // The engine's count is unsigned. Capping it at 2147483647 before the cast keeps 3000000000
    // from turning negative.
    c->unreadMessageCount = static_cast<int32_t>(
        std::min<uint32_t>(record.unreadMessageCount, std::numeric_limits<int32_t>::max()));
    c->draft = record.draft.Text();
    c->senderUserId = latest.senderUserId.Text();
    c->receivedStatus = static_cast<uint32_t>(latest.receivedStatus);
    c->sentStatus = static_cast<uint32_t>(latest.sentStatus);
    c->lastestMessageId = latest.messageId;
    c->receivedTime = latest.receivedTime;
    c->sentTime = latest.sentTime;
    // Has to be set before the body is handled, because the mapper call below takes the type from
    // c->objectName.
    c->objectName = latest.objectName.Text();
    // Here the body decides, not the object name: when the latest message has no text, both
    // jsonDict and lastestMessage stay unset.
    if (auto body = latest.content.Text()) {
        c->jsonDict = QVJSONConverter::dictionaryWithJSONString(body);
        c->lastestMessage = QVMessageMapper::sharedMapper().messageContentWithTypeIdentifier(
            c->objectName, pf::toBytes(*body));
    }
    return c;
}

std::string QVConversation::description() const {
    // ordered_json keeps the order of insertion; plain nlohmann::json would sort the keys by name.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (conversationTitle) out["conversationTitle"] = *conversationTitle;
    if (targetId) out["targetId"] = *targetId;
    out["unreadMessageCount"] = unreadMessageCount;
    out["receivedTime"] = receivedTime;
    out["sentTime"] = sentTime;
    out["lastestMessageId"] = lastestMessageId;
    if (objectName) out["objectName"] = *objectName;
    if (senderUserId) out["senderUserId"] = *senderUserId;
    // Gives one compact line with non-ASCII text left unescaped. The replace handler puts U+FFFD
    // where a string holds invalid UTF-8; the default handler would throw instead.
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Some keys differ from the field names (senderId for senderUserId, lastestMsgId for
// lastestMessageId), so a key changed here must change in initWithCoder too, or the value is lost
// on reading. The unsigned fields are widened to 64 bits, which stores 4294967295 as itself and
// not as -1.
void QVConversation::encodeWithCoder(pf::Coder& coder) const {
    coder.encodeInt64("conversationType", conversationType);
    coder.encodeString("targetId", targetId);
    coder.encodeString("conversationTitle", conversationTitle);
    coder.encodeInt32("unreadMsgCount", unreadMessageCount);
    coder.encodeBool("isTop", isTop);
    coder.encodeInt64("receivedStatus", receivedStatus);
    coder.encodeInt64("sentStatus", sentStatus);
    coder.encodeInt64("receivedTime", receivedTime);
    coder.encodeInt64("sentTime", sentTime);
    coder.encodeString("draft", draft);
    coder.encodeString("objectName", objectName);
    coder.encodeString("senderId", senderUserId);
    coder.encodeString("senderName", senderUserName);
    coder.encodeInt64("lastestMsgId", lastestMessageId);
    QVMessageContent::encodeContent(coder, "lastestMsg", lastestMessage);
    if (jsonDict) coder.encodeJson("jsonDict", *jsonDict);
}

// Assigns every field, so nothing the object held before survives. The result is true whatever the
// archive contained and tells nothing about absent keys.
bool QVConversation::initWithCoder(const pf::Decoder& decoder) {
    conversationType = static_cast<uint32_t>(decoder.decodeInt64("conversationType"));
    targetId = decoder.decodeString("targetId");
    conversationTitle = decoder.decodeString("conversationTitle");
    unreadMessageCount = decoder.decodeInt32("unreadMsgCount");
    isTop = decoder.decodeBool("isTop");
    receivedStatus = static_cast<uint32_t>(decoder.decodeInt64("receivedStatus"));
    sentStatus = static_cast<uint32_t>(decoder.decodeInt64("sentStatus"));
    receivedTime = decoder.decodeInt64("receivedTime");
    sentTime = decoder.decodeInt64("sentTime");
    draft = decoder.decodeString("draft");
    objectName = decoder.decodeString("objectName");
    senderUserId = decoder.decodeString("senderId");
    senderUserName = decoder.decodeString("senderName");
    lastestMessageId = decoder.decodeInt64("lastestMsgId");
    lastestMessage = QVMessageContent::decodeContent(decoder, "lastestMsg");
    jsonDict = decoder.decodeJson("jsonDict");
    return true;
}
