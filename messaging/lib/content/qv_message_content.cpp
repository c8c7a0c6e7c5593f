/*
 * Describes content classes at run time and holds the reading and writing steps the content types
 * share. Descriptions land in one process-wide table under a mutex, where an archive's class name
 * leads back to a class that can make an instance. Body bytes go through readBody, which parses
 * them and insists on a JSON object; the archive path picks the class first and lets the new
 * object read its own fields.
 */
#include "messaging/lib/content/qv_message_content.h"

#include <map>
#include <mutex>
#include <vector>

#include "messaging/lib/qv_json_values.h"

// Defined with the library's content types: makes each of them known by name.
void qvRegisterBuiltInContentClasses();

namespace {

// The vector owns the descriptions and byName holds bare pointers to them, so no entry may be
// erased while a pointer handed out can still be in use. The mutex guards both containers.
struct ClassTable {
    std::mutex mu;
    std::vector<std::unique_ptr<QVMessageContentClass>> owned;
    std::map<std::string, const QVMessageContentClass*, std::less<>> byName;
};

ClassTable& classTable() {
    // Lives for the whole process, like the classes it describes.
    static ClassTable* table = new ClassTable;
    return *table;
}

}  // namespace

const QVMessageContentClass& QVMessageContentClass::add(
    std::unique_ptr<QVMessageContentClass> cls) {
    ClassTable& table = classTable();
    std::lock_guard lock(table.mu);
    const QVMessageContentClass* kept = cls.get();
    // An earlier entry of the same name stays in place; the later description is still owned and
    // returned, but lookups by name give the first.
    table.byName.emplace(kept->name(), kept);
    table.owned.push_back(std::move(cls));
    return *kept;
}

const QVMessageContentClass* QVMessageContentClass::classNamed(std::string_view name) {
    static std::once_flag builtIns;
    // Runs before the lock is taken: registering goes through add, which locks the same
    // non-recursive mutex, so a call under the lock would deadlock.
    std::call_once(builtIns, qvRegisterBuiltInContentClasses);
    ClassTable& table = classTable();
    std::lock_guard lock(table.mu);
    auto it = table.byName.find(name);
    return it == table.byName.end() ? nullptr : it->second;
}

const QVMessageContentClass& QVMessageContent::contentClass() {
    return QVMessageContentClass::of<QVMessageContent>("QVMessageContent");
}

void QVMessageContent::decodeUserInfo(const nlohmann::json* value) {
    auto dict = QVDictionary::initWithDictionary(value);
    if (!dict) return;
    auto user = std::make_shared<QVUserInfo>();
    user->userId = dict->stringObjectForKey("id");
    user->setName(dict->stringObjectForKey("name"));
    user->portraitUri = dict->stringObjectForKey("icon");
    senderUserInfo = std::move(user);
}

void QVMessageContent::encodeUserInfo(nlohmann::json& body) const {
    if (!senderUserInfo) return;
    nlohmann::json user = nlohmann::json::object();
    const auto& name = senderUserInfo->storedName();
    if (name && !name->empty()) user["name"] = *name;
    if (senderUserInfo->portraitUri) user["icon"] = *senderUserInfo->portraitUri;
    if (senderUserInfo->userId) user["id"] = *senderUserInfo->userId;
    // A sender with no field set still writes an empty "user" object, which decodes to a new
    // QVUserInfo rather than to none.
    body["user"] = std::move(user);
}

pf::Bytes QVMessageContent::bodyBytes(const nlohmann::json& body) {
    return pf::toBytes(qv::compactJson(body));
}

std::optional<QVDictionary> QVMessageContent::readBody(const std::optional<pf::Bytes>& data) {
    if (!data) return std::nullopt;
    auto json = qv::parseJson(std::span<const uint8_t>(*data));
    if (!json) return std::nullopt;
    return QVDictionary::initWithDictionary(std::move(*json));
}

std::optional<QVDictionary> QVMessageContent::readBodyKeepingRaw(
    const std::optional<pf::Bytes>& data) {
    auto body = readBody(data);
    // After a good parse, or for no data at all, rawJSONData stays as it was.
    if (!body && data) rawJSONData = data;
    return body;
}

void QVMessageContent::encodeContent(pf::Coder& coder, const std::string& key,
                                     const QVMessageContentPtr& content) {
    // QVMessageContent does not derive from pf::Codable, so it takes a dynamic cast to learn
    // whether the object's own type does.
    auto codable = std::dynamic_pointer_cast<const pf::Codable>(content);
    if (codable) coder.encodeObject(key, *codable);
}

QVMessageContentPtr QVMessageContent::decodeContent(const pf::Decoder& decoder,
                                                    const std::string& key) {
    auto archived = decoder.decodeJson(key);
    if (!archived) return nullptr;
    // An object must exist before the archive can be read into it, so "$class" is looked at first
    // and decodeObject fills the instance afterwards.
    const nlohmann::json* className = qv::member(*archived, "$class");
    if (!className || !className->is_string()) return nullptr;
    const QVMessageContentClass* cls =
        QVMessageContentClass::classNamed(className->get<std::string>());
    QVMessageContentPtr content = cls ? cls->create() : nullptr;
    auto codable = std::dynamic_pointer_cast<pf::Codable>(content);
    if (!codable || !decoder.decodeObject(key, *codable)) return nullptr;
    return content;
}

const QVMessageContentClass& QVStatusMessage::contentClass() {
    return QVMessageContentClass::of<QVStatusMessage>("QVStatusMessage");
}

const QVMessageContentClass& QVIsTypingStatusMessage::contentClass() {
    return QVMessageContentClass::of<QVIsTypingStatusMessage>("QVIsTypingStatusMessage");
}

const QVMessageContentClass& QVHasReadNotificationMessage::contentClass() {
    return QVMessageContentClass::of<QVHasReadNotificationMessage>("QVHasReadNotificationMessage");
}

const QVMessageContentClass& QVHasReceivedNotificationMessage::contentClass() {
    return QVMessageContentClass::of<QVHasReceivedNotificationMessage>(
        "QVHasReceivedNotificationMessage");
}
