/*
 * Keeps the bindings from object names to content classes and makes contents from received bytes.
 * A lookup by name yields the class, which creates an instance that then decodes itself.
 * Registration takes the lock exclusively and lookups share it; decoding runs after the lookup has
 * released it.
 */
#include "messaging/lib/content/qv_message_mapper.h"

#include <mutex>

#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/qv_json_values.h"

QVMessageMapper& QVMessageMapper::sharedMapper() {
    // The nullptr argument selects the private constructor, since the default one throws. The
    // instance is never deleted, so it stays usable while other statics are being destroyed.
    static QVMessageMapper* mapper = new QVMessageMapper(nullptr);
    return *mapper;
}

QVMessageMapper::QVMessageMapper() {
    throw QVException("Illegal designated initialization method",
                      "[QVMessageMapper init] is forbiden to use, use singleton!");
}

QVMessageMapper::QVMessageMapper(std::nullptr_t) {}

bool QVMessageMapper::registerMessageType(const QVMessageContentClass& cls,
                                          const std::optional<std::string>& identifier) {
    if (!identifier) return false;
    std::unique_lock lock(mu_);
    return mapping_.emplace(*identifier, &cls).second;
}

std::optional<std::string> QVMessageMapper::messageTypeIdentifierForClass(
    const QVMessageContentClass& cls) const {
    std::shared_lock lock(mu_);
    for (const auto& [identifier, bound] : mapping_) {
        // Classes are matched by name, not by address. The map runs in key order, so for a class
        // bound to both "QV:A" and "QV:B" the answer is "QV:A", whichever was registered first.
        if (bound->name() == cls.name()) return identifier;
    }
    return std::nullopt;
}

const QVMessageContentClass* QVMessageMapper::messageClassWithTypeIdenfifier(
    const std::optional<std::string>& identifier) const {
    if (!identifier) return nullptr;
    std::shared_lock lock(mu_);
    auto it = mapping_.find(*identifier);
    return it == mapping_.end() ? nullptr : it->second;
}

QVMessageContentPtr QVMessageMapper::messageContentWithTypeIdentifier(
    const std::optional<std::string>& identifier, const std::optional<pf::Bytes>& data) const {
    const QVMessageContentClass* cls = messageClassWithTypeIdenfifier(identifier);
    if (!cls) return nullptr;
    return messageContentWithClass(cls, data);
}

QVMessageContentPtr QVMessageMapper::messageContentWithClass(
    const QVMessageContentClass* cls, const std::optional<pf::Bytes>& data) const {
    if (!cls) return nullptr;
    // A body nested past the reading bound is no content any class can read:
    // it stays unknown, with the bytes kept as they came.
    if (data && qv::nestsTooDeep(std::span<const uint8_t>(*data))) {
        // Decided before create, so the class asked for never gets to parse such bytes; callers
        // must not assume that the result is of the type cls describes.
        auto unknown = std::make_shared<QVUnknownMessage>();
        unknown->decodeWithData(data);
        return unknown;
    }
    QVMessageContentPtr content = cls->create();
    if (content) content->decodeWithData(data);
    return content;
}

std::map<std::string, const QVMessageContentClass*> QVMessageMapper::messageTypeIdentifierMapping()
    const {
    std::shared_lock lock(mu_);
    return mapping_;
}
