// Feeds arbitrary server bytes, cut into arbitrary chunks, through the
// session's receive path: the ring, the frame decoder, the body reader and
// the packet dispatch.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "messaging/core/net/channel.h"
#include "messaging/core/net/session.h"

namespace {

class Sink : public Vessiq::ICallback {
  public:
    int OnData(const char* data, int32_t length) override {
        // Touch every byte so the sanitizers see any overrun.
        unsigned sum = 0;
        for (int32_t i = 0; i < length; ++i) sum += static_cast<unsigned char>(data[i]);
        return sum != 1;
    }
    void OnStatus(int32_t, const char* text) override {
        volatile size_t n = 0;
        while (text != nullptr && text[n] != '\0') n = n + 1;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sink sink;
    CChannel channel;
    Vessiq::CQvSocket session(nullptr, &channel, &sink);
    // The first two bytes choose the chunk size; the rest is the stream.
    size_t chunk = 1;
    if (size >= 2) {
        chunk = 1 + ((static_cast<size_t>(data[0]) << 8 | data[1]) % 4096);
        data += 2;
        size -= 2;
    }
    while (size > 0 && !session.lost()) {
        size_t n = size < chunk ? size : chunk;
        session.OnRawData(data, n);
        data += n;
        size -= n;
    }
    return 0;
}
