#include "messaging/core/net/deadline_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "messaging/core/net/tcp_connect.h"

namespace Vessiq {

namespace {

// Waits until the socket is ready for `events` (or in error); false with
// ETIMEDOUT when `until` came first. A virtual clock is looked at between
// short real waits, so that advancing it ends the wait.
bool WaitReady(int fd, short events, pf::TimePoint until) {
    for (;;) {
        pf::TimePoint now = pf::Clock::now();
        if (now >= until) {
            errno = ETIMEDOUT;
            return false;
        }
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(pf::Clock::pollSlice(until - now));
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, static_cast<int>(std::clamp<int64_t>(ms.count(), 1, 1 << 30)));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

}  // namespace

pf::TimePoint IoDeadline::nextStep() const {
    return std::min(overall, pf::Clock::now() + idle);
}

bool ConnectBefore(int fd, const std::string& address, int port, const IoDeadline& deadline) {
    sockaddr_in endpoint;
    if (!Ipv4Endpoint(address, port, endpoint)) return false;
    switch (StartConnect(fd, endpoint)) {
        case ConnectStart::Connected:
            return true;
        case ConnectStart::Failed:
            return false;
        case ConnectStart::Pending:
            break;
    }
    if (!WaitReady(fd, POLLOUT, deadline.nextStep())) return false;
    errno = PendingConnectError(fd);
    return errno == 0;
}

bool SendAllBefore(int fd, const char* data, size_t length, const IoDeadline& deadline) {
    size_t sent = 0;
    while (sent < length) {
        if (pf::Clock::now() >= deadline.overall) {
            errno = ETIMEDOUT;
            return false;
        }
        ssize_t n = send(fd, data + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitReady(fd, POLLOUT, deadline.nextStep())) return false;
            continue;
        }
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

ssize_t RecvBefore(int fd, char* buffer, size_t length, const IoDeadline& deadline) {
    pf::TimePoint until = deadline.nextStep();
    for (;;) {
        if (!WaitReady(fd, POLLIN, until)) return -1;
        ssize_t n = recv(fd, buffer, length, 0);
        if (n >= 0) return n;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
}

}  // namespace Vessiq
