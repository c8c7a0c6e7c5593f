#pragma once
// Payloads of the message server, made and read by message and field name on
// the registered schema "CSMsg.proto"; no generated classes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace google::protobuf {
class Descriptor;
class DescriptorPool;
class DynamicMessageFactory;
class FieldDescriptor;
class Message;
}  // namespace google::protobuf

// Serialized descriptor set of "CSMsg.proto" as upper-case hexadecimal text.
extern const char* const kCSMsgSchemaHex;

// Package of every payload message.
inline constexpr std::string_view kPayloadPackage = "com.qvnet.sdk";

// Two characters per byte: '0'-'9' give 0-9, 'A'-'Z' their code minus 55,
// 'a'-'z' their code minus 87, anything else 0. An odd last character is
// dropped.
std::string DecodeSchemaHex(std::string_view hex);

// The runtime environment: a descriptor pool holding one descriptor set and
// the factory that makes its messages.
class CPayloadEnvironment : public std::enable_shared_from_this<CPayloadEnvironment> {
  public:
    // Null when the bytes are not a descriptor set or a file in it does not
    // build.
    static std::shared_ptr<CPayloadEnvironment> Create(std::string_view descriptorSet);
    // The environment of the embedded schema, built on first use and shared
    // by every client of the process.
    static std::shared_ptr<CPayloadEnvironment> Shared();

    ~CPayloadEnvironment();
    CPayloadEnvironment(const CPayloadEnvironment&) = delete;
    CPayloadEnvironment& operator=(const CPayloadEnvironment&) = delete;

    // By full name ("com.qvnet.sdk.UpStreamMessage"); null when unknown.
    const google::protobuf::Descriptor* Find(std::string_view fullName) const;
    const google::protobuf::DescriptorPool& pool() const { return *pool_; }

    // A new empty message of that type; null when the name is unknown.
    std::unique_ptr<google::protobuf::Message> New(std::string_view fullName) const;

  private:
    CPayloadEnvironment();
    std::unique_ptr<google::protobuf::DescriptorPool> pool_;
    std::unique_ptr<google::protobuf::DynamicMessageFactory> factory_;
    // Every message type of the set with its prototype, made once: a payload
    // per message finds its type without the pool's or the factory's lock.
    struct Type {
        const google::protobuf::Descriptor* descriptor;
        const google::protobuf::Message* prototype;
    };
    std::map<std::string, Type, std::less<>> types_;
};

// One payload message, or an element inside one (an element keeps the whole
// message alive). An invalid payload reads every field as absent and ignores
// writes. Reads of absent fields give 0 or an empty text; an absent enum reads
// 0, never its first value.
class CPayload {
  public:
    CPayload() = default;

    // Empty message by full name; invalid when the name is unknown.
    static CPayload Create(const CPayloadEnvironment& env, std::string_view fullName);
    // Parses bytes as the named message. Missing required fields are
    // accepted (they read as absent); invalid when the name is unknown or the
    // bytes are not that message.
    static CPayload Parse(const CPayloadEnvironment& env, std::string_view fullName,
                          const void* data, size_t length);

    bool valid() const { return msg_ != nullptr; }
    explicit operator bool() const { return valid(); }
    // Full name of the message type; empty when invalid.
    std::string TypeName() const;

    // Writers return false when the field does not exist or has another kind.
    bool SetString(std::string_view field, std::string_view value);
    // Any integer, bool or enum field; the value is cut to the field's width.
    // An enum number that the schema does not list is still written.
    bool SetInt(std::string_view field, int64_t value);
    bool AddString(std::string_view field, std::string_view value);
    // Appends an element to a repeated message field (or gives the nested
    // message of a singular one); invalid when the field is no message field.
    CPayload AddMessage(std::string_view field);

    std::string Serialize() const;

    int64_t GetInt(std::string_view field) const;
    std::string GetString(std::string_view field) const;
    // Elements of a repeated field, or 1 / 0 for a present / absent singular
    // field (how optional fields are tested).
    int Count(std::string_view field) const;
    // i-th element of a repeated message field (i = 0 for a singular one).
    CPayload Element(std::string_view field, int index) const;
    std::string StringElement(std::string_view field, int index) const;

  private:
    CPayload(std::shared_ptr<const CPayloadEnvironment> env,
             std::shared_ptr<google::protobuf::Message> root, google::protobuf::Message* msg)
        : env_(std::move(env)), root_(std::move(root)), msg_(msg) {}
    const google::protobuf::FieldDescriptor* Field(std::string_view name) const;

    // The factory must outlive every message it made.
    std::shared_ptr<const CPayloadEnvironment> env_;
    std::shared_ptr<google::protobuf::Message> root_;
    google::protobuf::Message* msg_ = nullptr;
};

// ---- The two payloads every text message passes through, written and read
// straight from their fields rather than through protobuf's reflection, byte
// for byte as CPayload writes and reads them.

// An UpStreamMessage: empty push text and app data, and a client message
// id of 0, are left out.
std::string EncodeUpStreamMessage(int32_t sessionId, std::string_view classname,
                                  std::string_view content, std::string_view pushText,
                                  std::string_view appData, int64_t clientMsgId = 0);

// An UpStreamMessage as CPayload reads it (absent fields empty or 0).
struct UpStreamFields {
    int64_t sessionId = 0;
    std::string classname;
    std::string content;
    std::string pushText;
    std::string appData;
    int64_t clientMsgId = 0;  // 0: none came

    static UpStreamFields Of(const CPayload& message);
    bool operator==(const UpStreamFields&) const = default;
};

// False when the bytes are no UpStreamMessage, as for CPayload::Parse.
bool ParseUpStreamMessage(const CPayloadEnvironment& env, const void* data, size_t length,
                          UpStreamFields& out);

// A DownStreamMessage as CPayload reads it: absent fields empty or 0, an
// enum number the schema does not list as the wire carried it.
struct DownStreamFields {
    std::string fromUserId;
    int64_t type = 0;
    bool hasGroupId = false;
    std::string groupId;
    std::string classname;
    std::string content;
    int64_t dataTime = 0;
    int64_t status = 0;
    bool hasMsgId = false;
    int64_t msgId = 0;

    static DownStreamFields Of(const CPayload& message);
    bool operator==(const DownStreamFields&) const = default;
};

// Every field but the optional ones left out unless marked present.
std::string EncodeDownStreamMessage(const DownStreamFields& message);
// False when the bytes are no DownStreamMessage, as for CPayload::Parse.
bool ParseDownStreamMessage(const CPayloadEnvironment& env, const void* data, size_t length,
                            DownStreamFields& out);
