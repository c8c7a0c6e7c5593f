#pragma once
// Blocking exchanges on sockets of their own (navigation, file transfer),
// each bounded twice on the program's clock: by an idle time between two
// steps, and by an overall deadline that a server sending a byte now and
// then cannot push back. A step that runs out of time fails with errno
// ETIMEDOUT.
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/foundation/clock.h"

namespace Vessiq {

struct IoDeadline {
    pf::TimePoint overall;
    pf::Duration idle;
    // The earlier of the overall deadline and the idle time from now.
    pf::TimePoint nextStep() const;
};

// On a socket from OpenStreamSocket (tcp_connect.h), which never blocks:
// connects to a dotted IPv4 address; false when it failed or time ran out.
bool ConnectBefore(int fd, const std::string& address, int port, const IoDeadline& deadline);
// Sends every byte; false when a send failed or time ran out.
bool SendAllBefore(int fd, const char* data, size_t length, const IoDeadline& deadline);
// One receive: the bytes received, 0 when the peer closed, -1 when it failed
// or time ran out.
ssize_t RecvBefore(int fd, char* buffer, size_t length, const IoDeadline& deadline);

}  // namespace Vessiq
