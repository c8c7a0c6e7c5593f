#pragma once
// A TCP relay on 127.0.0.1 that passes what a server sends to its client at
// a fixed rate, as a slow mobile link (2G, EDGE) delivers it, and what the
// client sends at a rate of its own (or at once). It reads from either side
// no further ahead than a small window, so that side's writes wait as they
// would on such a link; or, on the way up, as a buffering hop (the
// split-connection proxy of many mobile and satellite networks) does: it
// takes a quarter of a megabyte from the client before the server has it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sandbox/common/tcp_listener.h"

namespace pf::test {

class ThrottlingRelay {
  public:
    ThrottlingRelay() = default;
    ~ThrottlingRelay() { Stop(); }
    ThrottlingRelay(const ThrottlingRelay&) = delete;
    ThrottlingRelay& operator=(const ThrottlingRelay&) = delete;

    // How far ahead of the server the relay takes the client's bytes.
    enum class Uplink {
        // A small window: the client's sends wait on the link.
        Direct,
        // Up to kHopAhead bytes, acknowledged to the client at once.
        BufferingHop,
    };
    static constexpr size_t kHopAhead = 256 * 1024;

    // Listens (port chosen by the system) and forwards every connection to
    // 127.0.0.1:targetPort, the server's bytes at `bytesPerSecond` and the
    // client's at `uplinkBytesPerSecond` (0: at once); false when it could
    // not listen.
    bool Start(int targetPort, size_t bytesPerSecond, size_t uplinkBytesPerSecond = 0,
               Uplink uplink = Uplink::Direct);
    // From now on the client's bytes go no further: a buffering hop still
    // takes them as far as it holds, and passes none of them on.
    void HoldUplink() { uplinkHeld_ = true; }
    // The same for the connections open now only; later ones pass.
    void HoldUplinksOpenNow() { heldThrough_ = connections_.load(); }
    // The client's bytes go on again, those held first (the link healed).
    void ReleaseUplink() {
        uplinkHeld_ = false;
        heldThrough_ = 0;
    }
    // As a split-connection proxy: when the client's side closes, what the
    // relay took from it still goes to the server (once not held), and only
    // then does the server's side close. Without it both sides close at once.
    void DeliverAfterClientCloses(bool deliver) { deliverAfterClose_ = deliver; }
    // Closes every connection and waits for them. Idempotent.
    void Stop() {
        stopping_ = true;
        listener_.stop();
    }
    int port() const { return listener_.port(); }
    // "127.0.0.1:<port>", as a navigation answer names a server.
    std::string address() const;

    // Connections accepted so far.
    int connections() const { return connections_.load(); }
    // Bytes passed to clients so far, over every connection.
    uint64_t bytesToClients() const { return toClients_.load(); }
    // Bytes passed to the server so far, over every connection.
    uint64_t bytesToServer() const { return toServer_.load(); }

  private:
    void Serve(int client);

    sandbox::TcpListener listener_;
    int targetPort_ = 0;
    size_t rate_ = 0;
    size_t uplinkRate_ = 0;
    Uplink uplink_ = Uplink::Direct;
    std::atomic<bool> uplinkHeld_{false};
    // Connections up to this number (from 1) are held.
    std::atomic<int> heldThrough_{0};
    std::atomic<bool> deliverAfterClose_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<uint64_t> toClients_{0};
    std::atomic<uint64_t> toServer_{0};
};

}  // namespace pf::test
