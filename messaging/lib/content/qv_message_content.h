#pragma once
// Message contents: every message carries one object of a subclass of
// QVMessageContent, which names its type by an object name ("QV:TxtMsg"),
// encodes itself to a JSON body, decodes itself from one and declares by its
// persistent flag whether messages of its type are stored and counted.
//
// A content class is described at run time by a QVMessageContentClass (what
// its class operations answer and how to make one); the mapper binds object
// names to these descriptions.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "messaging/lib/content/qv_dictionary.h"
#include "messaging/lib/qv_user_info.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/text.h"

class QVMessageContent;
using QVMessageContentPtr = std::shared_ptr<QVMessageContent>;

// Persistent flag bits.
inline constexpr uint32_t kQVPersistentStored = 1;   // the message is kept in the store
inline constexpr uint32_t kQVPersistentCounted = 2;  // a received one counts as unread

class QVMessageContentClass {
  public:
    using Factory = std::function<QVMessageContentPtr()>;

    // `objectName` none: the class does not answer getObjectName.
    QVMessageContentClass(std::string name, std::optional<std::string> objectName,
                          uint32_t persistentFlag, Factory make)
        : name_(std::move(name)),
          objectName_(std::move(objectName)),
          persistentFlag_(persistentFlag),
          make_(std::move(make)) {}
    QVMessageContentClass(const QVMessageContentClass&) = delete;
    QVMessageContentClass& operator=(const QVMessageContentClass&) = delete;

    // The class's name ("QVTextMessage").
    const std::string& name() const { return name_; }
    const std::optional<std::string>& getObjectName() const { return objectName_; }
    uint32_t persistentFlag() const { return persistentFlag_; }
    // A new instance made with the plain initialiser.
    QVMessageContentPtr create() const { return make_ ? make_() : nullptr; }

    // The description of content class T, made once and known by name from
    // then on. T: a QVMessageContent with static getObjectName() and
    // persistentFlag().
    template <class T>
    static const QVMessageContentClass& of(const char* name) {
        static const QVMessageContentClass& cls = add(std::make_unique<QVMessageContentClass>(
            name, std::optional<std::string>(T::getObjectName()), T::persistentFlag(),
            [] { return std::make_shared<T>(); }));
        return cls;
    }
    // The described class of this name, the library's own included; null
    // when the program knows none (archives name their contents this way).
    static const QVMessageContentClass* classNamed(std::string_view name);

  private:
    static const QVMessageContentClass& add(std::unique_ptr<QVMessageContentClass> cls);

    std::string name_;
    std::optional<std::string> objectName_;
    uint32_t persistentFlag_;
    Factory make_;
};

// A content type derives from this class, gives its description as
//   static const QVMessageContentClass& contentClass()  // of<T>("T")
// and overrides getClass() with it, declares getObjectName() and, when it
// differs, persistentFlag(), and overrides encode and decodeWithData. A type
// that archives itself also derives from pf::Codable with getClass().name()
// as its archive class name.
class QVMessageContent {
  public:
    QVMessageContent() = default;
    virtual ~QVMessageContent() = default;

    static const QVMessageContentClass& contentClass();
    // The description of the object's own class.
    virtual const QVMessageContentClass& getClass() const { return contentClass(); }

    // Class operations; a subclass that does not declare its own answers these.
    static std::string getObjectName() { return "QV:UdfMsg"; }
    static uint32_t persistentFlag() { return kQVPersistentStored | kQVPersistentCounted; }

    // The UTF-8 JSON body, or none for types without a body.
    virtual std::optional<pf::Bytes> encode() const { return std::nullopt; }
    // Fills the content from a body; the base keeps the data in rawJSONData.
    virtual void decodeWithData(const std::optional<pf::Bytes>& data) { rawJSONData = data; }
    // A short text for conversation lists; none when the type offers none.
    virtual std::optional<std::string> conversationDigest() const { return std::nullopt; }

    // Reads the sender from the value of the member "user": an object gives a
    // new QVUserInfo from its "id", "name" and "icon" texts; anything else
    // changes nothing.
    void decodeUserInfo(const nlohmann::json* value);

    // Archives a content whose class archives itself (a pf::Codable) under
    // `key`; other contents, and none, write nothing.
    static void encodeContent(pf::Coder& coder, const std::string& key,
                              const QVMessageContentPtr& content);
    // The content archived under `key`, made by the class the archive names;
    // none when there is none or its class is unknown or does not archive.
    static QVMessageContentPtr decodeContent(const pf::Decoder& decoder, const std::string& key);

    std::shared_ptr<QVUserInfo> senderUserInfo;
    std::optional<pf::Bytes> rawJSONData;

  protected:
    // Writes "user" into the body when a sender is attached: "name", "icon"
    // and "id", each only when set (a name only when not empty).
    void encodeUserInfo(nlohmann::json& body) const;
    // The body as compact UTF-8 JSON.
    static pf::Bytes bodyBytes(const nlohmann::json& body);
    // The body read as a JSON object; none for none, bad JSON or another top level.
    static std::optional<QVDictionary> readBody(const std::optional<pf::Bytes>& data);
    // readBody; data that is there but no JSON object is kept in rawJSONData.
    std::optional<QVDictionary> readBodyKeepingRaw(const std::optional<pf::Bytes>& data);
};

// True when the content is of type T itself, not of a type derived from it.
template <class T>
bool isExactly(const QVMessageContentPtr& content) {
    return content && &content->getClass() == &T::contentClass();
}

// Declared types without members of their own; nobody registers them.
class QVStatusMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
};

class QVIsTypingStatusMessage : public QVStatusMessage {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
};

class QVHasReadNotificationMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
};

class QVHasReceivedNotificationMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
};
