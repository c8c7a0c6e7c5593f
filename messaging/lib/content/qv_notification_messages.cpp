/*
 * Gives each notification content its factory, its JSON body and, for the contact and discussion
 * types, its keyed archive. Encoding fills a fresh JSON object and turns it into bytes with
 * bodyBytes; decoding reads the same member names back through readBodyKeepingRaw, and when that
 * gives no object the fields keep their values. The member names are the wire format, so encode
 * and decodeWithData of a type must change together. Of these types only the contact notification
 * carries the sender in its body.
 */
#include "messaging/lib/content/qv_notification_messages.h"

#include "messaging/lib/qv_json_values.h"

using qv::putText;

// ---- QVInformationNotificationMessage

const QVMessageContentClass& QVInformationNotificationMessage::contentClass() {
    return QVMessageContentClass::of<QVInformationNotificationMessage>(
        "QVInformationNotificationMessage");
}

std::shared_ptr<QVInformationNotificationMessage>
QVInformationNotificationMessage::notificationWithMessage(std::optional<std::string> message,
                                                          std::optional<std::string> extra) {
    auto n = std::make_shared<QVInformationNotificationMessage>();
    n->message = std::move(message);
    n->extra = std::move(extra);
    return n;
}

std::optional<pf::Bytes> QVInformationNotificationMessage::encode() const {
    nlohmann::json body = nlohmann::json::object();
    putText(body, "message", message);
    putText(body, "extra", extra);
    return bodyBytes(body);
}

void QVInformationNotificationMessage::decodeWithData(const std::optional<pf::Bytes>& data) {
    auto body = readBodyKeepingRaw(data);
    if (!body) return;
    // From here on the body decides each field: one that it lacks is reset to none, even if the
    // object held a value before.
    message = body->stringObjectForKey("message");
    // Both a text and an object are taken: "abc" gives abc and {"a":1} gives the text {"a":1},
    // while a number such as 5 gives none.
    extra = body->stringObjectForKey("extra");
}

// ---- QVContactNotificationMessage

const QVMessageContentClass& QVContactNotificationMessage::contentClass() {
    // This name also serves archives, as archiveClassName, and classNamed looks the class up by it
    // when they are read. Changing the string would leave existing archives without a class to
    // make.
    return QVMessageContentClass::of<QVContactNotificationMessage>("QVContactNotificationMessage");
}

std::shared_ptr<QVContactNotificationMessage>
QVContactNotificationMessage::notificationWithOperation(std::optional<std::string> operation,
                                                        std::optional<std::string> sourceUserId,
                                                        std::optional<std::string> targetUserId,
                                                        std::optional<std::string> message,
                                                        std::optional<std::string> extra) {
    // The arguments are taken over unchecked, and one given as none stays none. The sender is not
    // among them: senderUserInfo has to be set afterwards for encode to write it.
    auto n = std::make_shared<QVContactNotificationMessage>();
    n->operation = std::move(operation);
    n->sourceUserId = std::move(sourceUserId);
    n->targetUserId = std::move(targetUserId);
    n->message = std::move(message);
    n->extra = std::move(extra);
    return n;
}

std::optional<pf::Bytes> QVContactNotificationMessage::encode() const {
    nlohmann::json body = nlohmann::json::object();
    putText(body, "operation", operation);
    putText(body, "sourceUserId", sourceUserId);
    putText(body, "targetUserId", targetUserId);
    putText(body, "message", message);
    putText(body, "extra", extra);
    // Adds the member "user", for example {"id":"u1"} when the id alone is set, and nothing when
    // no sender is attached.
    encodeUserInfo(body);
    return bodyBytes(body);
}

void QVContactNotificationMessage::decodeWithData(const std::optional<pf::Bytes>& data) {
    auto body = readBodyKeepingRaw(data);
    if (!body) return;
    operation = body->stringObjectForKey("operation");
    sourceUserId = body->stringObjectForKey("sourceUserId");
    targetUserId = body->stringObjectForKey("targetUserId");
    message = body->stringObjectForKey("message");
    extra = body->stringObjectForKey("extra");
    // Unlike the texts above, a sender already attached survives a body whose "user" is missing or
    // not an object, since decodeUserInfo then returns without touching it.
    decodeUserInfo(body->objectForKey("user"));
}

// The archive holds these five texts alone; the sender travels in the JSON body. initWithCoder
// reads the same keys, so the two must stay in step.
void QVContactNotificationMessage::encodeWithCoder(pf::Coder& coder) const {
    coder.encodeString("operation", operation);
    coder.encodeString("sourceUserId", sourceUserId);
    coder.encodeString("targetUserId", targetUserId);
    coder.encodeString("message", message);
    coder.encodeString("extra", extra);
}

bool QVContactNotificationMessage::initWithCoder(const pf::Decoder& decoder) {
    operation = decoder.decodeString("operation");
    sourceUserId = decoder.decodeString("sourceUserId");
    targetUserId = decoder.decodeString("targetUserId");
    message = decoder.decodeString("message");
    extra = decoder.decodeString("extra");
    // No field is required, so the object is accepted whatever the reads above gave.
    return true;
}

// ---- QVProfileNotificationMessage

const QVMessageContentClass& QVProfileNotificationMessage::contentClass() {
    return QVMessageContentClass::of<QVProfileNotificationMessage>("QVProfileNotificationMessage");
}

std::shared_ptr<QVProfileNotificationMessage>
QVProfileNotificationMessage::notificationWithOperation(std::optional<std::string> operation,
                                                        std::optional<std::string> data,
                                                        std::optional<std::string> extra) {
    auto n = std::make_shared<QVProfileNotificationMessage>();
    n->operation = std::move(operation);
    n->data = std::move(data);
    n->extra = std::move(extra);
    return n;
}

std::optional<pf::Bytes> QVProfileNotificationMessage::encode() const {
    nlohmann::json body = nlohmann::json::object();
    putText(body, "operation", operation);
    putText(body, "data", data);
    putText(body, "extra", extra);
    return bodyBytes(body);
}

// The parameter is called bytes because the field data is assigned below; a parameter named data
// would hide that field.
void QVProfileNotificationMessage::decodeWithData(const std::optional<pf::Bytes>& bytes) {
    auto body = readBodyKeepingRaw(bytes);
    if (!body) return;
    operation = body->stringObjectForKey("operation");
    data = body->stringObjectForKey("data");
    extra = body->stringObjectForKey("extra");
}

// ---- QVCommandNotificationMessage

const QVMessageContentClass& QVCommandNotificationMessage::contentClass() {
    return QVMessageContentClass::of<QVCommandNotificationMessage>("QVCommandNotificationMessage");
}

std::shared_ptr<QVCommandNotificationMessage> QVCommandNotificationMessage::notificationWithName(
    std::optional<std::string> name, std::optional<std::string> data) {
    auto n = std::make_shared<QVCommandNotificationMessage>();
    n->name = std::move(name);
    n->data = std::move(data);
    return n;
}

std::optional<pf::Bytes> QVCommandNotificationMessage::encode() const {
    nlohmann::json body = nlohmann::json::object();
    putText(body, "name", name);
    putText(body, "data", data);
    return bodyBytes(body);
}

void QVCommandNotificationMessage::decodeWithData(const std::optional<pf::Bytes>& bytes) {
    auto body = readBodyKeepingRaw(bytes);
    if (!body) return;
    name = body->stringObjectForKey("name");
    // Command data may arrive as nested JSON: the object {"on":true} ends up here as the text
    // {"on":true}, which the application can parse again, whereas a bare true or an array gives
    // none.
    data = body->stringObjectForKey("data");
}

// ---- QVDiscussionNotificationMessage

const QVMessageContentClass& QVDiscussionNotificationMessage::contentClass() {
    return QVMessageContentClass::of<QVDiscussionNotificationMessage>(
        "QVDiscussionNotificationMessage");
}

std::shared_ptr<QVDiscussionNotificationMessage>
QVDiscussionNotificationMessage::notificationWithType(int64_t type,
                                                      std::optional<std::string> operatorId,
                                                      std::optional<std::string> extension) {
    auto n = std::make_shared<QVDiscussionNotificationMessage>();
    n->type = type;
    // An absent operator or extension is stored as an empty text here, but decoding a body that
    // lacks the member leaves the field none. Code reading these fields has to expect both.
    n->operatorId = operatorId.value_or("");
    n->extension = extension.value_or("");
    return n;
}

std::optional<pf::Bytes> QVDiscussionNotificationMessage::encode() const {
    nlohmann::json body = nlohmann::json::object();
    // Written directly, as it is a plain integer and not optional; an object whose type was not
    // set sends 0.
    body["type"] = type;
    // The body says "operator" while the archive key is "operatorId". Both are stored formats, so
    // neither spelling can be changed to match the other.
    putText(body, "operator", operatorId);
    putText(body, "extension", extension);
    return bodyBytes(body);
}

void QVDiscussionNotificationMessage::decodeWithData(const std::optional<pf::Bytes>& data) {
    auto body = readBodyKeepingRaw(data);
    if (!body) return;
    auto number = body->numberObjectForKey("type");
    // Only a number or a boolean counts: 3 gives 3 and true gives 1, while the text "3" or a
    // missing member gives 0, which is none of the types listed for this class.
    type = number ? qv::integerValue(*number) : 0;
    operatorId = body->stringObjectForKey("operator");
    extension = body->stringObjectForKey("extension");
}

void QVDiscussionNotificationMessage::encodeWithCoder(pf::Coder& coder) const {
    coder.encodeString("operatorId", operatorId);
    coder.encodeString("extension", extension);
    coder.encodeInt64("type", type);
}

bool QVDiscussionNotificationMessage::initWithCoder(const pf::Decoder& decoder) {
    operatorId = decoder.decodeString("operatorId");
    extension = decoder.decodeString("extension");
    type = decoder.decodeInt64("type");
    return true;
}

// ---- QVGroupNotificationMessage

const QVMessageContentClass& QVGroupNotificationMessage::contentClass() {
    // This class is not a pf::Codable, so encodeContent writes nothing for it; its fields leave
    // the object through encode.
    return QVMessageContentClass::of<QVGroupNotificationMessage>("QVGroupNotificationMessage");
}

std::shared_ptr<QVGroupNotificationMessage> QVGroupNotificationMessage::notificationWithOperation(
    std::optional<std::string> operation, std::optional<std::string> operatorUserId,
    std::optional<std::string> data, std::optional<std::string> message,
    std::optional<std::string> extra) {
    auto n = std::make_shared<QVGroupNotificationMessage>();
    n->operation = std::move(operation);
    n->operatorUserId = std::move(operatorUserId);
    n->data = std::move(data);
    n->message = std::move(message);
    n->extra = std::move(extra);
    return n;
}

std::optional<pf::Bytes> QVGroupNotificationMessage::encode() const {
    nlohmann::json body = nlohmann::json::object();
    putText(body, "operation", operation);
    putText(body, "operatorUserId", operatorUserId);
    putText(body, "data", data);
    putText(body, "message", message);
    putText(body, "extra", extra);
    return bodyBytes(body);
}

void QVGroupNotificationMessage::decodeWithData(const std::optional<pf::Bytes>& bytes) {
    auto body = readBodyKeepingRaw(bytes);
    if (!body) return;
    // No value is rejected here, so whoever handles the notification has to cope with an
    // unfamiliar or absent operation.
    operation = body->stringObjectForKey("operation");
    operatorUserId = body->stringObjectForKey("operatorUserId");
    data = body->stringObjectForKey("data");
    message = body->stringObjectForKey("message");
    extra = body->stringObjectForKey("extra");
}
