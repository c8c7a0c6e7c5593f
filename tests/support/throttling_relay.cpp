#include "tests/support/throttling_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace pf::test {

namespace {

// What the relay holds of one side's bytes beyond the kernel's buffers.
constexpr size_t kWindow = 16 * 1024;
// The server side's receive buffer.
constexpr int kPeerBuffer = 64 * 1024;
// A mobile link's largest segment, and the little a slowed uplink holds
// beyond the relay's window.
constexpr int kMobileSegment = 1400;
constexpr int kUplinkBuffer = 4096;
// The longest burst after a pause: a link does not save up its rate.
constexpr double kBurstSeconds = 0.020;

}  // namespace

bool ThrottlingRelay::Start(int targetPort, size_t bytesPerSecond, size_t uplinkBytesPerSecond,
                            Uplink uplink) {
    targetPort_ = targetPort;
    rate_ = bytesPerSecond;
    uplinkRate_ = uplinkBytesPerSecond;
    uplink_ = uplink;
    uplinkHeld_ = false;
    heldThrough_ = 0;
    deliverAfterClose_ = false;
    stopping_ = false;
    // A slowed uplink takes the client's bytes in a mobile link's segments
    // and buffer: loopback's 64 KiB segments and large buffers would take a
    // long text in at once, and acknowledge the rest in bursts seconds apart.
    sandbox::ListenOptions options;
    if (uplinkRate_ > 0) options = {kMobileSegment, kUplinkBuffer};
    return listener_.start([this](int client) { Serve(client); }, options);
}

std::string ThrottlingRelay::address() const {
    return "127.0.0.1:" + std::to_string(port());
}

namespace {

using Clock = std::chrono::steady_clock;

// One direction of the link: what was read from `from` and not yet passed
// to `to`, passed at `rate` bytes a second (0: at once).
struct Direction {
    int from;
    int to;
    double rate;
    std::atomic<uint64_t>* passed;
    // The most it holds read and not yet passed.
    size_t ahead = kWindow;
    // True: it passes nothing for now.
    std::function<bool()> held = {};
    std::vector<uint8_t> window = {};
    size_t head = 0;
    double allowance = 0;
    bool done = false;

    size_t pending() const { return window.size() - head; }
    bool wantsRead() const { return !done && pending() < ahead; }
    // Reads what `from` has; `done` once it ended.
    void read() {
        window.erase(window.begin(), window.begin() + static_cast<ptrdiff_t>(head));
        head = 0;
        const size_t at = window.size();
        window.resize(ahead);
        const ssize_t n = ::recv(from, window.data() + at, window.size() - at, 0);
        window.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n <= 0) done = true;
    }
    // Passes on what the rate allows; false when `to` failed.
    bool pass(double seconds) {
        if (held && held()) return true;
        if (rate > 0) {
            allowance += rate * seconds;
            if (pending() == 0) {
                allowance = std::min(allowance, std::max(1.0, rate * kBurstSeconds));
                return true;
            }
        }
        const size_t take =
            rate > 0 ? std::min(pending(), static_cast<size_t>(allowance)) : pending();
        if (take == 0) return true;
        const ssize_t sent = ::send(to, window.data() + head, take, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        head += static_cast<size_t>(sent);
        if (rate > 0) allowance -= static_cast<double>(sent);
        if (passed) *passed += static_cast<uint64_t>(sent);
        if (head == window.size()) window.clear(), head = 0;
        return true;
    }
};

}  // namespace

void ThrottlingRelay::Serve(int client) {
    const int number = ++connections_;
    const int server = sandbox::connectToLoopback(targetPort_);
    if (server < 0) return;
    // A small receive buffer, so that a server that sends more than the
    // link passes soon waits, as it would on a slow link.
    ::setsockopt(server, SOL_SOCKET, SO_RCVBUF, &kPeerBuffer, sizeof kPeerBuffer);
    Direction down{server, client, static_cast<double>(rate_), &toClients_};
    Direction up{client, server, static_cast<double>(uplinkRate_), &toServer_};
    if (uplink_ == Uplink::BufferingHop) up.ahead = kHopAhead;
    up.held = [this, number] { return uplinkHeld_ || number <= heldThrough_; };
    auto last = Clock::now();
    // The client's side closed while the relay still owes the server bytes.
    bool clientGone = false;
    while (!stopping_) {
        if (!clientGone && up.done && up.pending() > 0 && deliverAfterClose_) {
            clientGone = true;
            ::shutdown(client, SHUT_RDWR);
            down.window.clear();
            down.head = 0;
        }
        if (clientGone) {
            // What the server answers has nobody to go to.
            if (up.pending() == 0 || down.done) break;
        } else if ((up.done && (up.pending() == 0 || up.held())) ||
                   (down.done && down.pending() == 0)) {
            // Either end ends the link once all it sent is passed (or, held,
            // never will be).
            break;
        }
        const bool waiting = down.pending() > 0 || up.pending() > 0;
        pollfd fds[2] = {
            {clientGone ? -1 : client, static_cast<short>(up.wantsRead() ? POLLIN : 0), 0},
            {server, static_cast<short>(down.wantsRead() ? POLLIN : 0), 0}};
        if (::poll(fds, 2, waiting ? 5 : 200) < 0 && errno != EINTR) break;
        if (up.wantsRead() && fds[0].revents != 0) up.read();
        if (down.wantsRead() && fds[1].revents != 0) {
            down.read();
            if (clientGone) down.window.clear(), down.head = 0;
        }
        const auto now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - last).count();
        last = now;
        if (!up.pass(seconds) || (!clientGone && !down.pass(seconds))) break;
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(server);
}

}  // namespace pf::test
