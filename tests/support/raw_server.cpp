/*
 * Listens on a loopback port and hands each accepted connection to the test as a bare descriptor,
 * which the static helpers then read from, write to or watch for its close. Waits for input go
 * through waitFor, which polls against a fixed deadline. accepted_, guarded by mu_, records the
 * descriptors still owned here, so that close and the destructor do not both close one.
 */
#include "tests/support/raw_server.h"

#include "sandbox/common/tcp_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pf::test {

namespace {

using std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline` (real time: the peer under
// test runs on real threads whatever clock it follows).
bool waitFor(int fd, short events, steady_clock::time_point deadline) {
    for (;;) {
        // Worked out anew each round, so a poll broken off by a signal does not restart the full
        // bound. Less than one millisecond left rounds to 0 and counts as expired.
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

}  // namespace

RawServer::RawServer(int maxSegment, int receiveBuffer) {
    listener_ = sandbox::listenOnLoopback(0, port_, {maxSegment, receiveBuffer});
    // Port 0 marks a server without a listener; accept then returns -1 at once.
    if (listener_ < 0) port_ = 0;
}

RawServer::~RawServer() {
    std::lock_guard hold(mu_);
    for (int fd : accepted_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
}

std::string RawServer::hostPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

int RawServer::accept(std::chrono::milliseconds bound) {
    if (port_ == 0 || !waitFor(listener_, POLLIN, steady_clock::now() + bound)) return -1;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        std::lock_guard hold(mu_);
        accepted_.push_back(fd);
    }
    return fd;
}

bool RawServer::readUntil(int fd, std::string_view text, std::string* got,
                          std::chrono::milliseconds bound) {
    auto deadline = steady_clock::now() + bound;
    std::string read;
    // The whole of what was read is searched, because the text may arrive split, as "GE" and then
    // "T /".
    while (read.find(text) == std::string::npos) {
        if (!waitFor(fd, POLLIN, deadline)) break;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        read.append(chunk, static_cast<size_t>(n));
    }
    bool found = read.find(text) != std::string::npos;
    if (got) *got = std::move(read);
    return found;
}

bool RawServer::sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
        // which would by default end the test program.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool RawServer::waitClosed(int fd, std::chrono::milliseconds bound) {
    auto deadline = steady_clock::now() + bound;
    for (;;) {
        if (!waitFor(fd, POLLIN, deadline)) return false;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        // A reset counts as closed too: a peer that closes with unread data may send one instead
        // of an orderly end.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
        if (n < 0) return false;
    }
}

void RawServer::close(int fd) {
    std::lock_guard hold(mu_);
    auto it = std::find(accepted_.begin(), accepted_.end(), fd);
    // A descriptor not on the list is left alone, since its number may already belong to something
    // else.
    if (it == accepted_.end()) return;
    accepted_.erase(it);
    ::close(fd);
}

}  // namespace pf::test
