#include "messaging/core/commands/payload.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/unknown_field_set.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <mutex>
#include <vector>

namespace gp = google::protobuf;

namespace {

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
        if (toldUtf8.exchange(true)) return;
    }
    static const char* const kLevels[] = {"INFO", "WARNING", "ERROR", "FATAL"};
    const char* name = level >= 0 && level <= 3 ? kLevels[level] : "?";
    std::fprintf(stderr, "[libprotobuf %s %s:%d] %s%s\n", name, file, line, message.c_str(),
                 message.find("invalid UTF-8") != std::string::npos
                     ? " (said once; later fields like it are not logged)"
                     : "");
    std::fflush(stderr);
}

}  // namespace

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

std::shared_ptr<CPayloadEnvironment> CPayloadEnvironment::Create(std::string_view descriptorSet) {
    static std::once_flag logOnce;
    std::call_once(logOnce, [] { gp::SetLogHandler(&LogOnceHandler); });
    gp::FileDescriptorSet set;
    if (descriptorSet.size() > static_cast<size_t>(INT_MAX) ||
        !set.ParseFromArray(descriptorSet.data(), static_cast<int>(descriptorSet.size())) ||
        set.file_size() == 0) {
        return nullptr;
    }
    std::shared_ptr<CPayloadEnvironment> env(new CPayloadEnvironment());
    for (const auto& file : set.file()) {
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
    while (!pending.empty()) {
        const gp::Descriptor* d = pending.back();
        pending.pop_back();
        for (int i = 0; i < d->nested_type_count(); ++i) pending.push_back(d->nested_type(i));
        const gp::Message* prototype = env->factory_->GetPrototype(d);
        if (prototype != nullptr) env->types_[d->full_name()] = Type{d, prototype};
    }
    return env;
}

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

std::unique_ptr<gp::Message> CPayloadEnvironment::New(std::string_view fullName) const {
    auto it = types_.find(fullName);
    if (it == types_.end()) return nullptr;
    return std::unique_ptr<gp::Message>(it->second.prototype->New());
}

CPayload CPayload::Create(const CPayloadEnvironment& env, std::string_view fullName) {
    std::shared_ptr<gp::Message> msg = env.New(fullName);
    if (!msg) return {};
    gp::Message* raw = msg.get();
    return CPayload(env.shared_from_this(), std::move(msg), raw);
}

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

bool CPayload::SetString(std::string_view field, std::string_view value) {
    const gp::FieldDescriptor* f = Field(field);
    if (!f || f->is_repeated() || f->cpp_type() != gp::FieldDescriptor::CPPTYPE_STRING) {
        return false;
    }
    msg_->GetReflection()->SetString(msg_, f, std::string(value));
    return true;
}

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

CPayload CPayload::AddMessage(std::string_view field) {
    const gp::FieldDescriptor* f = Field(field);
    if (!f || f->cpp_type() != gp::FieldDescriptor::CPPTYPE_MESSAGE) return {};
    const gp::Reflection* r = msg_->GetReflection();
    gp::Message* child = f->is_repeated() ? r->AddMessage(msg_, f) : r->MutableMessage(msg_, f);
    return CPayload(env_, root_, child);
}

std::string CPayload::Serialize() const {
    return msg_ ? msg_->SerializePartialAsString() : "";
}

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

CPayload CPayload::Element(std::string_view field, int index) const {
    const gp::FieldDescriptor* f = Field(field);
    if (!f || f->cpp_type() != gp::FieldDescriptor::CPPTYPE_MESSAGE || index < 0) return {};
    const gp::Reflection* r = msg_->GetReflection();
    if (f->is_repeated()) {
        if (index >= r->FieldSize(*msg_, f)) return {};
        return CPayload(env_, root_, r->MutableRepeatedMessage(msg_, f, index));
    }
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
