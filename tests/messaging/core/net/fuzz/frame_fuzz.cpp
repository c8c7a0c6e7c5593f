// Feeds arbitrary server bytes, cut into arbitrary chunks, through the
// session's receive path: the ring, the frame decoder, the body reader and
// the packet dispatch, with the engine's publish handler registered so that
// every PUBLISH payload reaches the client's readers (pushed messages,
// notices, own messages echoed back) as it would in the program.
#include <cstddef>
#include <cstdint>

#include "messaging/core/net/channel.h"
#include "messaging/core/net/session.h"
#include "messaging/core/qvnet_client.h"
#include "tests/support/fuzz_target.h"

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

// A client without a store: what it reads is handled as far as it goes
// without one. Made once; the engine keeps one client per process.
QVnetClient& Client() {
    static QVnetClient* client = [] {
        auto* c = new QVnetClient(nullptr);
        c->RegisterMessageType("QV:TxtMsg", 3);
        return c;
    }();
    return *client;
}

}  // namespace

PEMO_FUZZ_TARGET(QvtpFrames, "tests/messaging/core/net/fuzz/corpus") {
    static Sink sink;
    QVnetClient& client = Client();
    SetPublishHandler(
        [&client](CChannel*, const char* topic, const char* targetId, int qos, const char* payload,
                  int32_t length) { client.OnPublish(topic, targetId, qos, payload, length); });
    {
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
    }
    SetPublishHandler(nullptr);
    return 0;
}
