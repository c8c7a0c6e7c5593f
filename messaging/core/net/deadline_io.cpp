#include "messaging/core/net/deadline_io.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "messaging/core/net/net_time.h"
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

// How often a paced wait looks whether the peer took more of what was sent.
constexpr pf::Duration kLookEvery = std::chrono::seconds(1);

}  // namespace

TransferPace::TransferPace(int fd, pf::Duration idle, int64_t slowestBytesPerSecond)
    : fd_(fd),
      idle_(idle),
      slowestBytesPerSecond_(std::max<int64_t>(slowestBytesPerSecond, 1)),
      handed_(slowestBytesPerSecond_) {
    lastLook_ = pf::Clock::now();
    StartPhase(lastLook_);
}

void TransferPace::StartPhase(pf::TimePoint at) {
    phaseStart_ = lastProgress_ = at;
    phaseBytes_ = 0;
}

void TransferPace::AwaitAnswer() {
    answerAwaited_ = true;
    LookAtTaken();
}

pf::TimePoint TransferPace::nextStep() const {
    // Each byte earns the time it takes at the slowest honest rate (held
    // far inside the clock's range).
    const double seconds =
        static_cast<double>(phaseBytes_) / static_cast<double>(slowestBytesPerSecond_);
    const auto earned = std::chrono::duration_cast<pf::Duration>(
        std::chrono::duration<double>(std::min(seconds, 1e7)));
    return std::min(lastProgress_ + idle_, phaseStart_ + idle_ + earned);
}

void TransferPace::Moved(size_t bytes) {
    if (bytes == 0) return;
    phaseBytes_ += bytes;
    // The answer's phase may start ahead of the present.
    lastProgress_ = std::max(lastProgress_, pf::Clock::now());
}

void TransferPace::LookAtTaken() {
    const pf::TimePoint now = pf::Clock::now();
    int unsent = 0;
    // Where the socket cannot tell, what it accepted counts as taken.
    if (ioctl(fd_, SIOCOUTQ, &unsent) != 0 || unsent < 0) unsent = 0;
    const uint64_t handed = handed_.handed();
    const uint64_t taken = handed - std::min<uint64_t>(handed, static_cast<uint64_t>(unsent));
    if (taken > taken_) {
        Moved(static_cast<size_t>(taken - taken_));
        taken_ = taken;
    }
    const pf::TimePoint lookedBefore = lastLook_;
    lastLook_ = now;
    if (answerAwaited_ && taken_ == handed) {
        answerAwaited_ = false;
        // The last byte reaches the peer, behind the others, no sooner than
        // the slowest rate carries them from when each was handed over. It
        // was taken after the look before this one: a look that came late
        // (a busy machine, a clock moved meanwhile) does not put the answer's
        // time off.
        const auto arrival = pf::TimePoint(std::chrono::duration_cast<pf::Duration>(
            std::chrono::nanoseconds(handed_.ArrivalOf(taken_))));
        StartPhase(std::max(lookedBefore, arrival));
    }
}

bool TransferPace::WaitFor(short events) {
    for (;;) {
        const pf::TimePoint until = nextStep();
        const pf::TimePoint now = pf::Clock::now();
        if (now >= until) {
            // What is there already is still taken; nothing more is waited for.
            pollfd p{fd_, events, 0};
            if (poll(&p, 1, 0) > 0) return true;
            errno = ETIMEDOUT;
            return false;
        }
        if (WaitReady(fd_, events, std::min(until, now + kLookEvery))) return true;
        if (errno != ETIMEDOUT) return false;
        // Bytes still leaving are progress, though nothing can be sent or
        // has arrived.
        LookAtTaken();
    }
}

bool TransferPace::SendAll(const char* data, size_t length) {
    size_t sent = 0;
    while (sent < length) {
        if (pf::Clock::now() >= nextStep()) {
            errno = ETIMEDOUT;
            return false;
        }
        // Stamped before the send: the peer may take the bytes, and the
        // clock move on, before this thread is back from it.
        const int64_t handedAt = NowTicks();
        ssize_t n = send(fd_, data + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(POLLOUT)) return false;
            continue;
        }
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
        handed_.Handed(static_cast<uint64_t>(n), handedAt);
        LookAtTaken();
    }
    return true;
}

ssize_t TransferPace::Recv(char* buffer, size_t length) {
    for (;;) {
        if (!WaitFor(POLLIN)) return -1;
        ssize_t n = recv(fd_, buffer, length, 0);
        if (n > 0) {
            Moved(static_cast<size_t>(n));
            LookAtTaken();
        }
        if (n >= 0) return n;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
}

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
