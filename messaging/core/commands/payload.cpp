/*
 * Builds message types at run time from a serialized descriptor set and lets callers fill, read,
 * parse and serialize such messages by field name. The environment owns the pool, the factory and
 * a table of types. A payload points at one message in a tree and shares ownership of the root and
 * the environment, so a child payload stays usable after its parent is gone. The two chat message
 * types also have hand-written encoders and decoders; a decoder that meets anything out of the
 * ordinary drops its work and has protobuf parse the same bytes from the start.
 */
#include "messaging/core/commands/payload.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/unknown_field_set.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/foundation/text.h"

namespace gp = google::protobuf;

namespace {

// Subtracting 55 or 87 maps a letter to ten and up: 'A' is 65 and 'a' is 97, so both give 10. A
// character that is neither digit nor letter counts as 0 instead of failing.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 55;
    if (c >= 'a' && c <= 'z') return c - 87;
    return 0;
}

// Text of a peer that is not UTF-8 is kept as sent, but protobuf writes a
// line for every such field it parses: a peer could flood the log. The
// complaint is written once per process; everything else as protobuf would.
void LogOnceHandler(gp::LogLevel level, const char* file, int line, const std::string& message) {
    static std::atomic<bool> toldUtf8{false};
    if (message.find("invalid UTF-8") != std::string::npos) {
        // The exchange returns the old value, so of several threads complaining at once exactly
        // one sees false and goes on to write.
        if (toldUtf8.exchange(true)) return;
    }
    static const char* const kLevels[] = {"INFO", "WARNING", "ERROR", "FATAL"};
    // The range check keeps a level outside the four names from indexing past the table; it is
    // printed as "?".
    const char* name = level >= 0 && level <= 3 ? kLevels[level] : "?";
    std::fprintf(stderr, "[libprotobuf %s %s:%d] %s%s\n", name, file, line, message.c_str(),
                 message.find("invalid UTF-8") != std::string::npos
                     ? " (said once; later fields like it are not logged)"
                     : "");
    std::fflush(stderr);
}

}  // namespace

// Two digits make one byte, high half first: "4a" gives 4 * 16 + 10 = 74. With an odd number of
// digits the last one is dropped, since the loop needs a full pair.
std::string DecodeSchemaHex(std::string_view hex) {
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>((HexValue(hex[i]) << 4) + HexValue(hex[i + 1])));
    }
    return out;
}

CPayloadEnvironment::CPayloadEnvironment() : pool_(std::make_unique<gp::DescriptorPool>()) {}

CPayloadEnvironment::~CPayloadEnvironment() {
    // Messages made by the factory must not outlive it; the factory goes
    // before the pool it reads.
    factory_.reset();
    pool_.reset();
}

// Returns null if the set does not parse, holds no files, or has a file the pool refuses. The
// result has to be held by a shared_ptr, because every payload made from it takes a share through
// shared_from_this().
std::shared_ptr<CPayloadEnvironment> CPayloadEnvironment::Create(std::string_view descriptorSet) {
    static std::once_flag logOnce;
    // The handler is global to protobuf in this process, so it is installed once, before the first
    // parse that could log.
    std::call_once(logOnce, [] { gp::SetLogHandler(&LogOnceHandler); });
    gp::FileDescriptorSet set;
    // The size is checked before the cast because protobuf takes an int, and a larger size would
    // turn negative. Empty input parses as a valid empty set, so the file count is what rejects
    // it.
    if (descriptorSet.size() > static_cast<size_t>(INT_MAX) ||
        !set.ParseFromArray(descriptorSet.data(), static_cast<int>(descriptorSet.size())) ||
        set.file_size() == 0) {
        return nullptr;
    }
    std::shared_ptr<CPayloadEnvironment> env(new CPayloadEnvironment());
    for (const auto& file : set.file()) {
        // The pool resolves imports only against files it has already built, so the set must list
        // a file after those it depends on; otherwise the build fails and no environment is
        // returned.
        if (env->pool_->BuildFile(file) == nullptr) return nullptr;
    }
    env->factory_ = std::make_unique<gp::DynamicMessageFactory>(env->pool_.get());
    std::vector<const gp::Descriptor*> pending;
    for (const auto& file : set.file()) {
        const gp::FileDescriptor* built = env->pool_->FindFileByName(file.name());
        if (built == nullptr) continue;
        for (int i = 0; i < built->message_type_count(); ++i) {
            pending.push_back(built->message_type(i));
        }
    }
    // Walks the nested types with an explicit stack. The order of visits does not matter, since
    // each type is stored under its own full name. The stored descriptor and prototype are
    // borrowed from the pool and the factory.
    while (!pending.empty()) {
        const gp::Descriptor* d = pending.back();
        pending.pop_back();
        for (int i = 0; i < d->nested_type_count(); ++i) pending.push_back(d->nested_type(i));
        const gp::Message* prototype = env->factory_->GetPrototype(d);
        if (prototype != nullptr) env->types_[d->full_name()] = Type{d, prototype};
    }
    return env;
}

// The built-in schema is decoded on the first call and shared from then on. If building it gives
// null, that null is kept too: later calls do not try again.
std::shared_ptr<CPayloadEnvironment> CPayloadEnvironment::Shared() {
    static std::once_flag once;
    static std::shared_ptr<CPayloadEnvironment> shared;
    std::call_once(once, [] { shared = Create(DecodeSchemaHex(kCSMsgSchemaHex)); });
    return shared;
}

const gp::Descriptor* CPayloadEnvironment::Find(std::string_view fullName) const {
    auto it = types_.find(fullName);
    return it == types_.end() ? nullptr : it->second.descriptor;
}

// Copies nothing from the prototype but its type: the new message starts empty. The returned
// pointer does not keep the environment alive, so the caller must, as CPayload does by holding a
// share of it.
std::unique_ptr<gp::Message> CPayloadEnvironment::New(std::string_view fullName) const {
    auto it = types_.find(fullName);
    if (it == types_.end()) return nullptr;
    return std::unique_ptr<gp::Message>(it->second.prototype->New());
}

CPayload CPayload::Create(const CPayloadEnvironment& env, std::string_view fullName) {
    std::shared_ptr<gp::Message> msg = env.New(fullName);
    if (!msg) return {};
    // The raw pointer is taken before the move, which leaves `msg` null. In a fresh payload the
    // root and the current message are the same object; in a child payload they differ.
    gp::Message* raw = msg.get();
    return CPayload(env.shared_from_this(), std::move(msg), raw);
}

// Gives an empty payload for an unknown type, malformed bytes or a length beyond int. Null data is
// accepted with length 0 and yields a message with no fields set. The partial parse does not fail
// on missing required fields, so callers have to check for what they need.
CPayload CPayload::Parse(const CPayloadEnvironment& env, std::string_view fullName,
                         const void* data, size_t length) {
    if (length > static_cast<size_t>(INT_MAX) || (data == nullptr && length != 0)) return {};
    CPayload p = Create(env, fullName);
    if (!p) return {};
    if (!p.msg_->ParsePartialFromArray(data, static_cast<int>(length))) return {};
    return p;
}

std::string CPayload::TypeName() const {
    return msg_ ? msg_->GetDescriptor()->full_name() : "";
}

// Null for an unknown name and also for an empty payload. The accessors rely on this: their test
// of the field is what keeps them from touching a null `msg_`.
const gp::FieldDescriptor* CPayload::Field(std::string_view name) const {
    if (!msg_) return nullptr;
    // A payload has a handful of fields: comparing their names costs less
    // than the pool's hashed lookup of a key built for it.
    const gp::Descriptor* d = msg_->GetDescriptor();
    for (int i = 0; i < d->field_count(); ++i) {
        const gp::FieldDescriptor* f = d->field(i);
        if (f->name() == name) return f;
    }
    return nullptr;
}

// Works for string and bytes fields alike, as protobuf gives both the same C++ type. On false
// nothing has changed.
bool CPayload::SetString(std::string_view field, std::string_view value) {
    const gp::FieldDescriptor* f = Field(field);
    if (!f || f->is_repeated() || f->cpp_type() != gp::FieldDescriptor::CPPTYPE_STRING) {
        return false;
    }
    msg_->GetReflection()->SetString(msg_, f, std::string(value));
    return true;
}

// The value is cut to the field's own type without a range check: 4294967297 put in an int32 field
// is stored as 1. For a bool anything but 0 is true.
bool CPayload::SetInt(std::string_view field, int64_t value) {
    const gp::FieldDescriptor* f = Field(field);
    if (!f || f->is_repeated()) return false;
    const gp::Reflection* r = msg_->GetReflection();
    switch (f->cpp_type()) {
        case gp::FieldDescriptor::CPPTYPE_INT32:
            r->SetInt32(msg_, f, static_cast<int32_t>(value));
            return true;
        case gp::FieldDescriptor::CPPTYPE_INT64:
            r->SetInt64(msg_, f, value);
            return true;
        case gp::FieldDescriptor::CPPTYPE_UINT32:
            r->SetUInt32(msg_, f, static_cast<uint32_t>(value));
            return true;
        case gp::FieldDescriptor::CPPTYPE_UINT64:
            r->SetUInt64(msg_, f, static_cast<uint64_t>(value));
            return true;
        case gp::FieldDescriptor::CPPTYPE_BOOL:
            r->SetBool(msg_, f, value != 0);
            return true;
        case gp::FieldDescriptor::CPPTYPE_ENUM:
            // A number the schema does not list goes out as an unknown field
            // with the same tag, so the wire still carries it.
            r->ClearField(msg_, f);
            r->MutableUnknownFields(msg_)->DeleteByNumber(f->number());
            r->SetEnumValue(msg_, f, static_cast<int>(value));
            return true;
        default:
            return false;
    }
}

bool CPayload::AddString(std::string_view field, std::string_view value) {
    const gp::FieldDescriptor* f = Field(field);
    if (!f || !f->is_repeated() || f->cpp_type() != gp::FieldDescriptor::CPPTYPE_STRING) {
        return false;
    }
    msg_->GetReflection()->AddString(msg_, f, std::string(value));
    return true;
}

// On a repeated field each call appends a new message; on a single one, repeated calls return the
// same message, created by the first. The child shares the root, so filling it changes this
// payload's tree directly.
CPayload CPayload::AddMessage(std::string_view field) {
    const gp::FieldDescriptor* f = Field(field);
    if (!f || f->cpp_type() != gp::FieldDescriptor::CPPTYPE_MESSAGE) return {};
    const gp::Reflection* r = msg_->GetReflection();
    gp::Message* child = f->is_repeated() ? r->AddMessage(msg_, f) : r->MutableMessage(msg_, f);
    return CPayload(env_, root_, child);
}

// Missing required fields do not stop the writing. An empty payload and a message with nothing set
// both give an empty string.
std::string CPayload::Serialize() const {
    return msg_ ? msg_->SerializePartialAsString() : "";
}

// An absent field reads as 0, not as a default the schema may declare. Use Count to tell absent
// from a 0 that was sent, where the field tracks presence. A uint64 above the int64 range comes
// back negative.
int64_t CPayload::GetInt(std::string_view field) const {
    const gp::FieldDescriptor* f = Field(field);
    if (!f || f->is_repeated()) return 0;
    const gp::Reflection* r = msg_->GetReflection();
    if (!r->HasField(*msg_, f)) {
        if (f->cpp_type() != gp::FieldDescriptor::CPPTYPE_ENUM) return 0;
        // A closed enum keeps a number it does not list among the unknown
        // fields; the core reads the number the wire carried.
        const gp::UnknownFieldSet& unknown = r->GetUnknownFields(*msg_);
        int64_t found = 0;
        for (int i = 0; i < unknown.field_count(); ++i) {
            const gp::UnknownField& u = unknown.field(i);
            if (u.number() == f->number() && u.type() == gp::UnknownField::TYPE_VARINT) {
                // The loop does not stop at a match, so the last occurrence wins, as for an
                // ordinary single field. The cut to int32 restores negatives: -1 travels as 64 one
                // bits and becomes -1 again.
                found = static_cast<int32_t>(u.varint());
            }
        }
        return found;
    }
    switch (f->cpp_type()) {
        case gp::FieldDescriptor::CPPTYPE_INT32:
            return r->GetInt32(*msg_, f);
        case gp::FieldDescriptor::CPPTYPE_INT64:
            return r->GetInt64(*msg_, f);
        case gp::FieldDescriptor::CPPTYPE_UINT32:
            return r->GetUInt32(*msg_, f);
        case gp::FieldDescriptor::CPPTYPE_UINT64:
            return static_cast<int64_t>(r->GetUInt64(*msg_, f));
        case gp::FieldDescriptor::CPPTYPE_BOOL:
            return r->GetBool(*msg_, f) ? 1 : 0;
        case gp::FieldDescriptor::CPPTYPE_ENUM:
            return r->GetEnumValue(*msg_, f);
        default:
            return 0;
    }
}

std::string CPayload::GetString(std::string_view field) const {
    const gp::FieldDescriptor* f = Field(field);
    if (!f || f->is_repeated() || f->cpp_type() != gp::FieldDescriptor::CPPTYPE_STRING) return "";
    const gp::Reflection* r = msg_->GetReflection();
    if (!r->HasField(*msg_, f)) return "";
    return r->GetString(*msg_, f);
}

// For a single field the answer is 0 or 1, which makes this the presence test that
// DownStreamFields::Of uses for its two optional fields.
int CPayload::Count(std::string_view field) const {
    const gp::FieldDescriptor* f = Field(field);
    if (!f) return 0;
    const gp::Reflection* r = msg_->GetReflection();
    if (f->is_repeated()) return r->FieldSize(*msg_, f);
    if (r->HasField(*msg_, f)) return 1;
    // An unlisted enum number is present on the wire, only kept elsewhere.
    if (f->cpp_type() == gp::FieldDescriptor::CPPTYPE_ENUM) {
        const gp::UnknownFieldSet& unknown = r->GetUnknownFields(*msg_);
        for (int i = 0; i < unknown.field_count(); ++i) {
            if (unknown.field(i).number() == f->number()) return 1;
        }
    }
    return 0;
}

// The payload returned is a view into the same tree, so writing through it changes this message
// although the method is const. An index out of range gives an empty payload; a single field has
// only index 0.
CPayload CPayload::Element(std::string_view field, int index) const {
    const gp::FieldDescriptor* f = Field(field);
    if (!f || f->cpp_type() != gp::FieldDescriptor::CPPTYPE_MESSAGE || index < 0) return {};
    const gp::Reflection* r = msg_->GetReflection();
    if (f->is_repeated()) {
        if (index >= r->FieldSize(*msg_, f)) return {};
        return CPayload(env_, root_, r->MutableRepeatedMessage(msg_, f, index));
    }
    // Presence is tested first because MutableMessage would create the missing message, and a mere
    // read would then alter what Serialize writes.
    if (index != 0 || !r->HasField(*msg_, f)) return {};
    return CPayload(env_, root_, r->MutableMessage(msg_, f));
}

std::string CPayload::StringElement(std::string_view field, int index) const {
    const gp::FieldDescriptor* f = Field(field);
    if (!f || !f->is_repeated() || f->cpp_type() != gp::FieldDescriptor::CPPTYPE_STRING ||
        index < 0) {
        return "";
    }
    const gp::Reflection* r = msg_->GetReflection();
    if (index >= r->FieldSize(*msg_, f)) return "";
    return r->GetRepeatedString(*msg_, f, index);
}

// ---- UpStreamMessage and DownStreamMessage by hand

namespace {

// Field numbers and the enum numbers the schema lists, as in CSMsg.proto.
constexpr int kChannelTypeFirst = 1;
// Both ends are included. The range has to agree with the schema's enum: a number outside it is
// left to protobuf when reading and moved to the end when writing.
constexpr int kChannelTypeLast = 8;

// Seven bits a byte, lowest first, with the top bit set on all but the last. 300 becomes AC 02:
// its low seven bits are 2C, plus the 80 mark, and 300 >> 7 is 2.
void PutVarint(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void PutInt(std::string& out, int field, int64_t value) {
    PutVarint(out, static_cast<uint64_t>(field) << 3);
    // Negative numbers, int32 ones too, go out as ten bytes.
    PutVarint(out, static_cast<uint64_t>(value));
}

// The key holds the field number above three bits of wire type, here 2 for length-delimited. Field
// 2 with "hi" goes out as 12 02 68 69. The length counts bytes, not characters.
void PutText(std::string& out, int field, std::string_view text) {
    PutVarint(out, (static_cast<uint64_t>(field) << 3) | 2);
    PutVarint(out, text.size());
    out.append(text);
}

bool ListedChannelType(int64_t type) {
    return type >= kChannelTypeFirst && type <= kChannelTypeLast;
}

// Reads the common shape of the message payloads: each field with its own
// wire type, an enum a listed number. Anything else (unknown fields, other
// wire types, unlisted numbers, text that is not UTF-8, which protobuf
// reports) is left to protobuf.
class WireReader {
  public:
    // Borrows the bytes, which must outlive the reader. A failed read may leave the position part
    // way through a field, so reading must stop there.
    WireReader(const uint8_t* at, const uint8_t* end) : at_(at), end_(end) {}
    bool AtEnd() const { return at_ == end_; }
    // A key or a length is read by protobuf in five bytes at the most, a
    // longer one refused: such is left to it.
    bool Varint(uint64_t& value, int mostBytes = 10) {
        value = 0;
        for (int shift = 0; shift < 7 * mostBytes; shift += 7) {
            if (at_ == end_) return false;
            const uint8_t byte = *at_++;
            // The tenth byte starts at bit 63 and has room for a single bit; a larger one would
            // lose bits, so it is refused here.
            if (shift == 63 && byte > 1) return false;
            value |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }
    // A varint field, cut to the field's own type as protobuf does.
    template <class Int>
    bool Number(uint64_t wire, Int& value) {
        uint64_t raw = 0;
        if (wire != 0 || !Varint(raw)) return false;
        value = static_cast<Int>(raw);
        return true;
    }
    bool Text(uint64_t wire, std::string& text) {
        uint64_t size = 0;
        // The length is compared with the bytes left before it is used, so a text that claims more
        // than the buffer holds is never copied.
        if (wire != 2 || !Varint(size, 5) || size > static_cast<uint64_t>(end_ - at_)) {
            return false;
        }
        text.assign(reinterpret_cast<const char*>(at_), static_cast<size_t>(size));
        at_ += size;
        return pf::isValidUtf8(text);
    }

  private:
    const uint8_t* at_;
    const uint8_t* end_;
};

// Hands each field's number and wire type to `onField`, which reads it;
// false as soon as one is not read.
template <class OnField>
bool ReadEachField(const void* data, size_t length, OnField onField) {
    const auto* begin = static_cast<const uint8_t*>(data);
    WireReader in(begin, begin + length);
    while (!in.AtEnd()) {
        uint64_t key = 0;
        // A key of 12 hex is 18: 18 >> 3 is field 2 and 18 & 7 is wire type 2. Empty input never
        // enters the loop and counts as read.
        if (!in.Varint(key, 5) || !onField(key >> 3, key & 7, in)) return false;
    }
    return true;
}

// Starts from default fields, so nothing of an earlier message remains. A field that comes twice
// keeps its last value, as in protobuf. On false `out` may be half filled, which ParseFields mends
// by replacing it whole.
bool ReadCommonDownStream(const void* data, size_t length, DownStreamFields& out) {
    out = DownStreamFields();
    return ReadEachField(data, length, [&out](uint64_t field, uint64_t wire, WireReader& in) {
        switch (field) {
            case 1:
                return in.Text(wire, out.fromUserId);
            case 2:
                return in.Number(wire, out.type) && ListedChannelType(out.type);
            case 3:
                out.hasGroupId = true;
                return in.Text(wire, out.groupId);
            case 4:
                return in.Text(wire, out.classname);
            case 5:
                return in.Text(wire, out.content);
            case 6:
                return in.Number(wire, out.dataTime);
            case 7:
                return in.Number(wire, out.status);
            case 8:
                out.hasMsgId = true;
                return in.Number(wire, out.msgId);
            default:
                return false;
        }
    });
}

bool ReadCommonUpStream(const void* data, size_t length, UpStreamFields& out) {
    out = UpStreamFields();
    return ReadEachField(data, length, [&out](uint64_t field, uint64_t wire, WireReader& in) {
        // Read through an int32 so the wire value is cut to 32 bits before it is stored:
        // 4294967297 gives 1.
        int32_t sessionId = 0;
        switch (field) {
            case 1:
                if (!in.Number(wire, sessionId)) return false;
                out.sessionId = sessionId;
                return true;
            case 2:
                return in.Text(wire, out.classname);
            case 3:
                return in.Text(wire, out.content);
            case 4:
                return in.Text(wire, out.pushText);
            case 5:
                return in.Text(wire, out.appData);
            case 6:
                return in.Number(wire, out.clientMsgId);
            default:
                return false;
        }
    });
}

}  // namespace

// The fallback counterpart of ReadCommonUpStream. Both must fill the same members from the same
// schema fields, or a message would read differently depending on which way it was parsed.
UpStreamFields UpStreamFields::Of(const CPayload& message) {
    UpStreamFields f;
    f.sessionId = message.GetInt("sessionId");
    f.classname = message.GetString("classname");
    f.content = message.GetString("content");
    f.pushText = message.GetString("pushText");
    f.appData = message.GetString("appData");
    f.clientMsgId = message.GetInt("clientMsgId");
    return f;
}

namespace {

// Tries the hand reader, then protobuf on the same bytes from the beginning. A false from the hand
// reader only means "not the common shape"; the input is refused only when protobuf cannot parse
// it either. After a false return `out` may hold leftovers and must not be used.
template <class Fields>
bool ParseFields(const CPayloadEnvironment& env, std::string_view fullName,
                 bool (*readCommon)(const void*, size_t, Fields&), const void* data, size_t length,
                 Fields& out) {
    if ((data == nullptr && length != 0) || length > static_cast<size_t>(INT_MAX)) return false;
    if (readCommon(data, length, out)) return true;
    CPayload message = CPayload::Parse(env, fullName, data, length);
    if (!message) return false;
    out = Fields::Of(message);
    return true;
}

}  // namespace

// `env` is needed only for the fallback, and must know this type by its full name for that to
// succeed.
bool ParseUpStreamMessage(const CPayloadEnvironment& env, const void* data, size_t length,
                          UpStreamFields& out) {
    return ParseFields(env, "com.qvnet.sdk.UpStreamMessage", &ReadCommonUpStream, data, length,
                       out);
}

std::string EncodeUpStreamMessage(int32_t sessionId, std::string_view classname,
                                  std::string_view content, std::string_view pushText,
                                  std::string_view appData, int64_t clientMsgId) {
    std::string out;
    // The sum is only a hint to avoid regrowth; the string still grows if keys, lengths and
    // numbers need more.
    out.reserve(27 + classname.size() + content.size() + pushText.size() + appData.size());
    PutInt(out, 1, sessionId);
    PutText(out, 2, classname);
    PutText(out, 3, content);
    // The session id, class name and content are written even when 0 or empty. These last three
    // are left out instead, so for the receiver an empty push text is the same as none.
    if (!pushText.empty()) PutText(out, 4, pushText);
    if (!appData.empty()) PutText(out, 5, appData);
    if (clientMsgId != 0) PutInt(out, 6, clientMsgId);
    return out;
}

// Takes presence separately from value for the group and message ids, because an absent id and an
// empty or 0 one read alike through GetString and GetInt.
DownStreamFields DownStreamFields::Of(const CPayload& message) {
    DownStreamFields f;
    f.fromUserId = message.GetString("fromUserId");
    f.type = message.GetInt("type");
    f.hasGroupId = message.Count("groupId") > 0;
    f.groupId = message.GetString("groupId");
    f.classname = message.GetString("classname");
    f.content = message.GetString("content");
    f.dataTime = message.GetInt("dataTime");
    f.status = message.GetInt("status");
    f.hasMsgId = message.Count("msgId") > 0;
    f.msgId = message.GetInt("msgId");
    return f;
}

// Fields go out in ascending number, the order protobuf writes, except for an unlisted type. Type
// 3 is written as 10 03 right after the sender, while type 12 is written as 10 0C at the very end.
std::string EncodeDownStreamMessage(const DownStreamFields& m) {
    std::string out;
    out.reserve(48 + m.fromUserId.size() + m.groupId.size() + m.classname.size() +
                m.content.size());
    PutText(out, 1, m.fromUserId);
    // An enum is an int32 to protobuf: the cut decides whether it is listed.
    const int32_t type = static_cast<int32_t>(m.type);
    const bool listed = ListedChannelType(type);
    if (listed) PutInt(out, 2, type);
    // The flag decides, not the text: a group id that is present but empty is written with length
    // 0, so decoding brings the flag back as true.
    if (m.hasGroupId) PutText(out, 3, m.groupId);
    PutText(out, 4, m.classname);
    PutText(out, 5, m.content);
    PutInt(out, 6, m.dataTime);
    PutInt(out, 7, m.status);
    if (m.hasMsgId) PutInt(out, 8, m.msgId);
    // An unlisted enum number is an unknown field to protobuf, written last.
    if (!listed) PutInt(out, 2, type);
    return out;
}

// Follows the same two steps as ParseUpStreamMessage. A type outside the listed range always takes
// the protobuf step, where GetInt recovers the number from the unknown fields.
bool ParseDownStreamMessage(const CPayloadEnvironment& env, const void* data, size_t length,
                            DownStreamFields& out) {
    return ParseFields(env, "com.qvnet.sdk.DownStreamMessage", &ReadCommonDownStream, data, length,
                       out);
}
