#include "tests/support/throttling_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace pf::test {

namespace {

// What the relay holds of the server's bytes beyond the kernel's buffers.
constexpr size_t kWindow = 16 * 1024;
// The server side's receive buffer: small, so that a server that sends
// more than the link passes soon waits, as it would on a slow link.
constexpr int kServerBuffer = 64 * 1024;
// The longest burst after a pause: a link does not save up its rate.
constexpr std::chrono::milliseconds kBurst(20);

}  // namespace

bool ThrottlingRelay::Start(int targetPort, size_t bytesPerSecond) {
    targetPort_ = targetPort;
    rate_ = bytesPerSecond;
    return listener_.start([this](int client) { Serve(client); });
}

std::string ThrottlingRelay::address() const {
    return "127.0.0.1:" + std::to_string(port());
}

void ThrottlingRelay::Serve(int client) {
    ++connections_;
    const int server = sandbox::connectToLoopback(targetPort_);
    if (server < 0) return;
    ::setsockopt(server, SOL_SOCKET, SO_RCVBUF, &kServerBuffer, sizeof kServerBuffer);
    using Clock = std::chrono::steady_clock;
    const double perSecond = static_cast<double>(rate_);
    const double burst = std::max(1.0, perSecond * std::chrono::duration<double>(kBurst).count());
    std::vector<uint8_t> window;  // the server's bytes not yet passed on, from `head`
    size_t head = 0;
    std::vector<uint8_t> up(64 * 1024);
    double allowance = 0;
    bool serverDone = false;
    auto last = Clock::now();
    for (;;) {
        const size_t pending = window.size() - head;
        if (serverDone && pending == 0) break;
        const bool readServer = !serverDone && pending < kWindow;
        pollfd fds[2] = {{client, POLLIN, 0},
                         {server, static_cast<short>(readServer ? POLLIN : 0), 0}};
        if (::poll(fds, 2, pending > 0 ? 5 : 200) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) {
            // The client's bytes go through at once.
            const ssize_t n = ::recv(client, up.data(), up.size(), 0);
            if (n <= 0) break;
            if (!sandbox::sendAll(
                    server, {reinterpret_cast<const char*>(up.data()), static_cast<size_t>(n)})) {
                break;
            }
        }
        if (readServer && fds[1].revents != 0) {
            window.erase(window.begin(), window.begin() + static_cast<ptrdiff_t>(head));
            head = 0;
            const size_t at = window.size();
            window.resize(at + kWindow - pending);
            const ssize_t n = ::recv(server, window.data() + at, window.size() - at, 0);
            window.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
            if (n <= 0) serverDone = true;
        }
        const auto now = Clock::now();
        allowance += perSecond * std::chrono::duration<double>(now - last).count();
        last = now;
        if (window.size() == head) {
            allowance = std::min(allowance, burst);
            continue;
        }
        const size_t take = std::min(window.size() - head, static_cast<size_t>(allowance));
        if (take == 0) continue;
        const ssize_t sent =
            ::send(client, window.data() + head, take, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        if (sent > 0) {
            head += static_cast<size_t>(sent);
            allowance -= static_cast<double>(sent);
            toClients_ += static_cast<uint64_t>(sent);
            if (head == window.size()) window.clear(), head = 0;
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(server);
}

}  // namespace pf::test
