/*
 * Accepts loopback connections on one thread and runs each handler on another, with an eventfd as
 * the signal between them. A returning handler or stop() writes to it, which ends the accept
 * thread's poll; that thread then joins the finished handlers and closes their sockets, or leaves
 * when stopping_ is set. mu_ guards the connection list. The free functions open, connect and
 * write to sockets without a TcpListener.
 */
#include "sandbox/common/tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace sandbox {

TcpListener::~TcpListener() {
    stop();
}

int listenOnLoopback(int port, int& boundPort, ListenOptions options) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set before listening, so that the handshake already announces them.
    if (options.maxSegment > 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &options.maxSegment, sizeof options.maxSegment);
    if (options.receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer,
                     sizeof options.receiveBuffer);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    // For port 0 the system picks the port in bind(), so the real one is read back through
    // getsockname().
    boundPort = ntohs(addr.sin_port);
    return fd;
}

int connectToLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool TcpListener::start(Handler handler, ListenOptions options) {
    if (acceptThread_.joinable()) return false;
    int port = 0;
    int fd = listenOnLoopback(0, port, options);
    if (fd < 0) return false;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    port_ = port;
    stopping_ = false;
    handler_ = std::move(handler);
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void TcpListener::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) {
            // Reading sets the counter back to zero, without which poll() would return at once
            // every time. Three handlers ending together may give a single wake-up, so the whole
            // list is searched.
            uint64_t count = 0;
            (void)!::read(wakeFd_, &count, sizeof count);
            if (stopping_) return;
            std::lock_guard g(mu_);
            reapFinished();
            continue;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::lock_guard g(mu_);
        reapFinished();
        // The thread keeps a reference to its entry, which a std::list leaves in place while
        // others are added or erased.
        auto& conn = connections_.emplace_back();
        conn.fd = c;
        conn.thread = std::thread([this, &conn] {
            handler_(conn.fd);
            // Set before the write, so that the accept loop finds the entry finished when it
            // wakes.
            conn.done = true;
            uint64_t one = 1;
            (void)!::write(wakeFd_, &one, sizeof one);
        });
    }
}

// Called with mu_ held.
void TcpListener::reapFinished() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->done) {
            // The wait is short, as done is set just before the thread's last write.
            it->thread.join();
            ::close(it->fd);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void TcpListener::stop() {
    if (!acceptThread_.joinable()) return;
    // Set before the write, or the loop could wake, see no stop and poll again.
    stopping_ = true;
    uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    acceptThread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    std::lock_guard g(mu_);
    // All are shut down before the first join, so blocked reads end together. Joining with mu_
    // held cannot deadlock on it, because the connection threads' own code here never takes it.
    for (auto& c : connections_) ::shutdown(c.fd, SHUT_RDWR);
    for (auto& c : connections_) {
        c.thread.join();
        ::close(c.fd);
    }
    connections_.clear();
    // Only now: a handler that returns tells the accept loop through it.
    ::close(wakeFd_);
    wakeFd_ = -1;
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
        // which would by default end the process.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // If 4 of 10 bytes were taken, the next round sends the other 6.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace sandbox
