#pragma once
// Connecting an IPv4 stream socket without blocking: the poll loop's
// sockets and the blocking exchanges with deadlines start it the same way,
// and read the outcome of a pending connect the same way.
#include <netinet/in.h>

#include <string>

namespace Vessiq {

// A new non-blocking, close-on-exec IPv4 stream socket; -1 when none could be
// made.
int OpenStreamSocket();
// The address of a dotted IPv4 text and a port; false for any other text.
bool Ipv4Endpoint(const std::string& address, int port, sockaddr_in& endpoint);

enum class ConnectStart { Connected, Pending, Failed };
// Starts connecting a non-blocking socket; Failed leaves errno set.
ConnectStart StartConnect(int fd, const sockaddr_in& endpoint);
// Once a pending connect's socket is writable: 0 when it connected, else the
// error that ended it.
int PendingConnectError(int fd);

}  // namespace Vessiq
