// Every message of the payload schema read from a peer's bytes: the first
// byte chooses the message, the rest is parsed and every field read back
// through the accessors the engine uses, nested messages included.
#include <google/protobuf/descriptor.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "messaging/core/commands/payload.h"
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

template <class Fields>
void ReadsAsPayload(const CPayload& payload,
                    bool (*parse)(const CPayloadEnvironment&, const void*, size_t, Fields&),
                    const uint8_t* data, size_t size) {
    Fields fields;
    const bool read = parse(*CPayloadEnvironment::Shared(), data, size, fields);
    if (read != static_cast<bool>(payload)) std::abort();
    if (read && !(fields == Fields::Of(payload))) std::abort();
}

}  // namespace

PEMO_FUZZ_TARGET(PayloadReaders, "tests/messaging/core/commands/fuzz/payload") {
    const auto& names = MessageNames();
    if (size < 1 || names.empty()) return 0;
    const std::string& name = names[data[0] % names.size()];
    auto env = CPayloadEnvironment::Shared();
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
