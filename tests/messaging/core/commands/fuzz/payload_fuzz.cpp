// Every message of the payload schema read from a peer's bytes: the first
// byte chooses the message, the rest is parsed and every field read back
// through the accessors the engine uses, nested messages included. The
// hand-written readers must answer as protobuf does, and the hand-written
// writers must write protobuf's bytes, both for what was read and for field
// values taken straight from the bytes (values no reader gives, such as a
// type beyond int32, included).
#include <google/protobuf/descriptor.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "messaging/core/commands/payload.h"
#include "tests/messaging/core/commands/payload_writers.h"
#include "tests/support/fuzz_target.h"

namespace {

namespace gp = google::protobuf;

const std::vector<std::string>& MessageNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        auto env = CPayloadEnvironment::Shared();
        const gp::FileDescriptor* file = env->pool().FindFileByName("CSMsg.proto");
        for (int i = 0; file != nullptr && i < file->message_type_count(); ++i) {
            out.push_back(file->message_type(i)->full_name());
        }
        return out;
    }();
    return names;
}

size_t ReadAll(const CPayload& payload, const gp::Descriptor* type) {
    size_t seen = 0;
    for (int i = 0; i < type->field_count(); ++i) {
        const gp::FieldDescriptor* f = type->field(i);
        const std::string& name = f->name();
        int count = payload.Count(name);
        if (f->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE) {
            for (int k = 0; k < count; ++k) {
                seen += ReadAll(payload.Element(name, k), f->message_type());
            }
        } else if (f->cpp_type() == gp::FieldDescriptor::CPPTYPE_STRING) {
            if (f->is_repeated()) {
                for (int k = 0; k < count; ++k) seen += payload.StringElement(name, k).size();
            } else {
                seen += payload.GetString(name).size();
            }
        } else if (!f->is_repeated()) {
            seen += static_cast<size_t>(payload.GetInt(name) & 1);
        }
    }
    return seen;
}

void WritesAsPayload(const DownStreamFields& f) {
    if (EncodeDownStreamMessage(f) != DownStreamByReflection(*CPayloadEnvironment::Shared(), f)) {
        std::abort();
    }
}

void WritesAsPayload(const UpStreamFields& f) {
    const auto sessionId = static_cast<int32_t>(f.sessionId);
    if (EncodeUpStreamMessage(sessionId, f.classname, f.content, f.pushText, f.appData) !=
        UpStreamByReflection(*CPayloadEnvironment::Shared(), sessionId, f.classname, f.content,
                             f.pushText, f.appData)) {
        std::abort();
    }
}

template <class Fields>
void ReadsAsPayload(const CPayload& payload,
                    bool (*parse)(const CPayloadEnvironment&, const void*, size_t, Fields&),
                    const uint8_t* data, size_t size) {
    Fields fields;
    const bool read = parse(*CPayloadEnvironment::Shared(), data, size, fields);
    if (read != static_cast<bool>(payload)) std::abort();
    if (read && !(fields == Fields::Of(payload))) std::abort();
    if (read) WritesAsPayload(fields);
}

// Field values as the bytes come: integers little-endian in their own width,
// texts after a length byte; where the bytes run out, 0 and empty.
class Values {
  public:
    Values(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    uint64_t Bits(int bytes) {
        uint64_t value = 0;
        for (int i = 0; i < bytes && at_ < end_; ++i) value |= uint64_t{*at_++} << (8 * i);
        return value;
    }
    std::string Text() {
        const size_t length =
            std::min(static_cast<size_t>(Bits(1)), static_cast<size_t>(end_ - at_));
        std::string text(reinterpret_cast<const char*>(at_), length);
        at_ += length;
        return text;
    }

  private:
    const uint8_t* at_;
    const uint8_t* end_;
};

void WritersAgreeOnEveryValue(const uint8_t* data, size_t size) {
    Values values(data, size);
    const uint64_t present = values.Bits(1);
    DownStreamFields down;
    down.type = static_cast<int64_t>(values.Bits(8));
    down.dataTime = static_cast<int64_t>(values.Bits(8));
    down.status = static_cast<int64_t>(values.Bits(8));
    down.msgId = static_cast<int64_t>(values.Bits(8));
    down.hasGroupId = (present & 1) != 0;
    down.hasMsgId = (present & 2) != 0;
    down.fromUserId = values.Text();
    down.groupId = values.Text();
    down.classname = values.Text();
    down.content = values.Text();
    WritesAsPayload(down);
    UpStreamFields up;
    up.sessionId = static_cast<int32_t>(values.Bits(4));
    up.classname = values.Text();
    up.content = values.Text();
    up.pushText = values.Text();
    up.appData = values.Text();
    WritesAsPayload(up);
}

}  // namespace

PEMO_FUZZ_TARGET(PayloadReadersAndWriters, "tests/messaging/core/commands/fuzz/payload") {
    const auto& names = MessageNames();
    if (size < 1 || names.empty()) return 0;
    const std::string& name = names[data[0] % names.size()];
    auto env = CPayloadEnvironment::Shared();
    WritersAgreeOnEveryValue(data + 1, size - 1);
    CPayload payload = CPayload::Parse(*env, name, data + 1, size - 1);
    // The hand-written readers read every message as CPayload does.
    if (name == "com.qvnet.sdk.DownStreamMessage") {
        ReadsAsPayload(payload, &ParseDownStreamMessage, data + 1, size - 1);
    }
    if (name == "com.qvnet.sdk.UpStreamMessage") {
        ReadsAsPayload(payload, &ParseUpStreamMessage, data + 1, size - 1);
    }
    if (!payload) return 0;
    volatile size_t seen = ReadAll(payload, env->Find(name));
    (void)seen;
    // What was read goes out again as the engine would send it.
    std::string again = payload.Serialize();
    CPayload::Parse(*env, name, again.data(), again.size());
    return 0;
}
