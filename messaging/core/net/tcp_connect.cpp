/*
 * Splits a TCP connect into steps that return at once, so one thread can wait on many sockets or
 * keep a deadline.
 */
#include "messaging/core/net/tcp_connect.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace Vessiq {

int OpenStreamSocket() {
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

bool Ipv4Endpoint(const std::string& address, int port, sockaddr_in& endpoint) {
    endpoint = sockaddr_in{};
    endpoint.sin_family = AF_INET;
    // Expects 0 to 65535: the cast keeps the low 16 bits, so 65616 would become port 80.
    endpoint.sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) == 1;
}

ConnectStart StartConnect(int fd, const sockaddr_in& endpoint) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) == 0) {
        return ConnectStart::Connected;
    }
    // A signal does not stop a non-blocking connect: it goes on as one pending.
    if (errno == EINPROGRESS || errno == EINTR) return ConnectStart::Pending;
    return ConnectStart::Failed;
}

int PendingConnectError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so keep the first result: a second call could return 0 for
    // a failed connect.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

}  // namespace Vessiq
