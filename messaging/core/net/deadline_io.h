#pragma once
// Blocking exchanges on sockets of their own (navigation, file transfer),
// each bounded twice on the program's clock: by an idle time between two
// steps, and by an overall deadline that a server sending a byte now and
// then cannot push back. A step that runs out of time fails with errno
// ETIMEDOUT.
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "messaging/core/net/arrival_schedule.h"
#include "platform/foundation/clock.h"

namespace Vessiq {

struct IoDeadline {
    pf::TimePoint overall;
    pf::Duration idle;
    // The earlier of the overall deadline and the idle time from now.
    pf::TimePoint nextStep() const;
};

// The time a transfer of any length may take, earned by the bytes that move
// on its socket: the peer taking what was sent (what the socket still holds
// unsent does not count), and what arrives. Each phase of an exchange (a
// request, its answer) may last the idle time plus the time its bytes take
// at the slowest honest rate, and no wait for the next byte may be longer
// than the idle time. A link that keeps delivering at that rate or faster
// lives however long the transfer; one that stops, or trickles far below
// it, is dropped about an idle time into its phase. The answer's phase
// starts once the peer took the request's last byte and that byte, sent
// behind the others at the slowest rate, can have reached the peer: a hop
// that acknowledges ahead of the peer does not shorten it.
class TransferPace {
  public:
    // On a connected socket from OpenStreamSocket; the first phase starts.
    TransferPace(int fd, pf::Duration idle, int64_t slowestBytesPerSecond);
    // The request is all handed to the socket: the answer's phase, with an
    // allowance of its own, starts once the peer has taken the last byte
    // and it can have arrived.
    void AwaitAnswer();
    // Sends every byte; false when a send failed or time ran out.
    bool SendAll(const char* data, size_t length);
    // One receive: the bytes received, 0 when the peer closed, -1 when it
    // failed or time ran out (bytes that had arrived by then are still had).
    ssize_t Recv(char* buffer, size_t length);
    // When the next step must have happened.
    pf::TimePoint nextStep() const;

  private:
    void StartPhase(pf::TimePoint at);
    bool WaitFor(short events);
    // Counts what the peer took of the sent bytes since the last look.
    void LookAtTaken();
    void Moved(size_t bytes);

    const int fd_;
    const pf::Duration idle_;
    const int64_t slowestBytesPerSecond_;
    pf::TimePoint phaseStart_;
    pf::TimePoint lastProgress_;
    // When the peer was last seen to have taken no more than it had then.
    pf::TimePoint lastLook_;
    uint64_t phaseBytes_ = 0;
    ArrivalSchedule handed_;  // to the socket
    uint64_t taken_ = 0;      // of those, by the peer
    bool answerAwaited_ = false;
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
