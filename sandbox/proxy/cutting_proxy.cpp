/*
 * Forwards TCP connections to one target and breaks them on a plan or on request. One thread
 * accepts clients, connects each to the target and gives it a Link with its plan; a thread per
 * Link then copies bytes both ways until both sides close, a write fails or a cut is due. mu_
 * guards the links, plans and cut records, while eventMu_ guards only the counter that wakes
 * WaitFor. Eventfds wake threads blocked in poll, for a stop or a cut from outside.
 */
#include "sandbox/proxy/cutting_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "sandbox/common/tcp_listener.h"

namespace sandbox::proxy {

namespace {

using Clock = std::chrono::steady_clock;

// Takes a numeric IPv4 address only: inet_pton refuses names, so "localhost" gives -1. On success
// the caller owns the descriptor.
int ConnectTo(const std::string& host, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    // Without this, Nagle's algorithm could hold back small forwarded pieces and blur the timing
    // of the cuts.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Ends a socket the way the cut asks: a reset drops whatever is unsent.
void CloseAs(int fd, CutKind kind) {
    if (fd < 0) return;
    if (kind == CutKind::Reset) {
        // Linger switched on with a time of zero makes close() send a reset instead of a FIN.
        linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else {
        shutdown(fd, SHUT_RDWR);
    }
    close(fd);
}

// send may take only part of the data, so this loops until the rest is out. MSG_NOSIGNAL turns a
// closed peer into an error return; without it SIGPIPE could end the process.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string Describe(const CutRecord& cut) {
    return "cut " + std::to_string(cut.connection) +
           (cut.kind == CutKind::Reset ? " rst" : " fin") + " after " + std::to_string(cut.bytes) +
           " bytes " + std::to_string(cut.after.count()) + " ms";
}

CuttingProxy::~CuttingProxy() {
    Stop();
}

bool CuttingProxy::Start(const std::string& targetHost, int targetPort, int listenPort) {
    // Refuses a second start while running. After Stop it may start again, and serials, recorded
    // cuts and queued plans carry on from before.
    if (listenFd_ >= 0) return false;
    targetHost_ = targetHost;
    targetPort_ = targetPort;
    listenFd_ = listenOnLoopback(listenPort, port_);
    if (listenFd_ < 0) return false;
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void CuttingProxy::Stop() {
    if (listenFd_ < 0) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
    // Joined first, so that no new link can appear while the existing ones are taken down.
    if (acceptThread_.joinable()) acceptThread_.join();
    std::list<Link> links;
    {
        std::lock_guard hold(mu_);
        // Swapping a std::list keeps its elements in place, so the Link references held by the
        // threads stay valid. The joins below run without mu_, because a link's thread locks it in
        // Record.
        links.swap(links_);
    }
    for (auto& link : links) {
        // The kind first: the link's thread reads it once it sees cutNow.
        link.outsideKind = CutKind::Close;
        link.cutNow = true;
        n = write(link.wake, &one, sizeof one);
    }
    for (auto& link : links) {
        if (link.thread.joinable()) link.thread.join();
        close(link.wake);
    }
    close(listenFd_);
    close(stopFd_);
    listenFd_ = -1;
    stopFd_ = -1;
}

void CuttingProxy::QueuePlans(std::vector<CutPlan> plans) {
    std::lock_guard hold(mu_);
    queued_.insert(queued_.end(), plans.begin(), plans.end());
}

void CuttingProxy::SetRandomCuts(std::optional<RandomCuts> cuts) {
    std::lock_guard hold(mu_);
    random_ = cuts;
    // Setting cuts restarts the sequence from the seed. Links already open keep the plan they were
    // given.
    if (cuts) rng_.seed(cuts->seed);
}

// Only asks for the cuts and returns; each link's thread makes and records its own. The kind is
// stored before cutNow for the same reason as in Stop.
void CuttingProxy::CutAll(CutKind kind) {
    std::lock_guard hold(mu_);
    uint64_t one = 1;
    for (auto& link : links_) {
        if (link.done) continue;
        link.outsideKind = kind;
        link.cutNow = true;
        [[maybe_unused]] ssize_t n = write(link.wake, &one, sizeof one);
    }
}

int CuttingProxy::connections() const {
    std::lock_guard hold(mu_);
    return serial_;
}

int CuttingProxy::openConnections() const {
    std::lock_guard hold(mu_);
    int open = 0;
    // Finished links stay in the list until the next accept or Stop, so they must be left out of
    // the count.
    for (const auto& link : links_) open += !link.done;
    return open;
}

std::vector<CutRecord> CuttingProxy::cuts() const {
    std::lock_guard hold(mu_);
    return cuts_;
}

size_t CuttingProxy::cutCount() const {
    std::lock_guard hold(mu_);
    return cuts_.size();
}

void CuttingProxy::Record(const CutRecord& cut) {
    {
        std::lock_guard hold(mu_);
        cuts_.push_back(cut);
    }
    // Called with mu_ released. WaitFor can run pred, which may lock mu_, while holding eventMu_,
    // so taking eventMu_ under mu_ could deadlock.
    Changed();
}

void CuttingProxy::Changed() {
    {
        std::lock_guard hold(eventMu_);
        ++events_;
    }
    eventCv_.notify_all();
}

bool CuttingProxy::WaitFor(const std::function<bool()>& pred,
                           std::chrono::milliseconds bound) const {
    const auto end = Clock::now() + bound;
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard hold(eventMu_);
            // The counter is read before pred runs. If it is 4 here and a cut raises it to 5 while
            // pred is running, the wait below returns at once instead of missing the event.
            seen = events_;
        }
        if (pred()) return true;
        std::unique_lock hold(eventMu_);
        // At the time limit pred gets one last try, and that result is returned.
        if (!eventCv_.wait_until(hold, end, [&] { return events_ != seen; })) return pred();
    }
}

// Needs mu_.
CutPlan CuttingProxy::NextPlan() {
    if (!queued_.empty()) {
        CutPlan plan = queued_.front();
        queued_.erase(queued_.begin());
        return plan;
    }
    CutPlan plan;
    // An empty plan has no limits, so only CutAll or Stop can cut such a connection.
    if (!random_) return plan;
    const RandomCuts& r = *random_;
    // Draw every value whether it is used or not, so that the sequence of
    // plans depends on the seed alone.
    std::uniform_real_distribution<double> share(0.0, 1.0);
    // share yields values from 0 up to but not including 1, so a share of 0 never matches and a
    // share of 1 always does.
    bool byBytes = share(rng_) < r.byBytesShare;
    bool reset = share(rng_) < r.resetShare;
    uint64_t bytes = std::uniform_int_distribution<uint64_t>(r.minBytes, r.maxBytes)(rng_);
    auto ms = std::uniform_int_distribution<int64_t>(r.minTime.count(), r.maxTime.count())(rng_);
    // Counts all recorded cuts, including queued and outside ones, at the moment the connection
    // opens. With maxCuts 2 and two cuts recorded, later connections get an empty plan, while
    // those already open keep theirs.
    if (r.maxCuts >= 0 && cuts_.size() >= static_cast<size_t>(r.maxCuts)) return plan;
    plan.kind = reset ? CutKind::Reset : CutKind::Close;
    plan.afterTime = std::chrono::milliseconds(ms);
    // The time limit is always set, so with both limits the one reached first cuts.
    if (byBytes) plan.afterBytes = bytes;
    return plan;
}

void CuttingProxy::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Stop's write is never read back, so stopFd_ stays readable and this check holds on any
        // later pass.
        if (fds[1].revents != 0) return;
        int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Done outside mu_, so a slow connect does not block the accessors.
        int server = ConnectTo(targetHost_, targetPort_);
        if (server < 0) {
            // A client whose target cannot be reached sees a reset; it uses up no serial and no
            // plan.
            CloseAs(client, CutKind::Reset);
            continue;
        }
        {
            std::lock_guard hold(mu_);
            // Threads of finished links are joined here, so they do not pile up.
            for (auto it = links_.begin(); it != links_.end();) {
                if (it->done) {
                    // Joining under mu_ cannot deadlock, as done is set last in Forward, after its
                    // final use of the lock.
                    it->thread.join();
                    close(it->wake);
                    it = links_.erase(it);
                } else {
                    ++it;
                }
            }
            Link& link = links_.emplace_back();
            link.serial = ++serial_;
            link.client = client;
            link.server = server;
            link.wake = eventfd(0, EFD_CLOEXEC);
            link.plan = NextPlan();
            // Started last, since Forward reads the link's fields without mu_. List elements do
            // not move, so the reference stays good when other links are erased.
            link.thread = std::thread([this, &link] { Forward(link); });
        }
        Changed();
    }
}

void CuttingProxy::Forward(Link& link) {
    const Clock::time_point opened = Clock::now();
    uint64_t passed = 0;
    const CutPlan plan = link.plan;
    std::optional<CutKind> cut;
    bool clientOpen = true, serverOpen = true;
    char buffer[16384];
    auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opened);
    };
    while ((clientOpen || serverOpen) && !cut) {
        if (link.cutNow) {
            cut = link.outsideKind;
            break;
        }
        int timeout = -1;
        if (plan.afterTime) {
            // Worked out anew from the opening time on each pass: with a limit of 500 ms and 120
            // ms gone, poll waits at most 380 ms.
            auto left = *plan.afterTime - elapsed();
            if (left.count() <= 0) {
                cut = plan.kind;
                break;
            }
            timeout = static_cast<int>(left.count());
        }
        // poll skips negative descriptors, so a side that has closed no longer wakes the loop. The
        // wake descriptor needs no check of its own, because cutNow is read at the top.
        pollfd fds[3] = {{clientOpen ? link.client : -1, POLLIN, 0},
                         {serverOpen ? link.server : -1, POLLIN, 0},
                         {link.wake, POLLIN, 0}};
        int ready = poll(fds, 3, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        for (int side = 0; side < 2 && !cut; ++side) {
            if (fds[side].revents == 0) continue;
            int from = side == 0 ? link.client : link.server;
            int to = side == 0 ? link.server : link.client;
            size_t want = sizeof buffer;
            if (plan.afterBytes) {
                // Caps the read so the cut falls on the exact byte: with a limit of 100 and 90
                // passed, at most 10 are read. A limit of 0 reads nothing and cuts as soon as
                // either side has something.
                uint64_t left = *plan.afterBytes > passed ? *plan.afterBytes - passed : 0;
                if (left < want) want = static_cast<size_t>(left);
            }
            ssize_t n = want > 0 ? recv(from, buffer, want, 0) : 0;
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0 && want > 0) {
                // One side closed: pass the close on and keep the other way open.
                shutdown(to, SHUT_WR);
                (side == 0 ? clientOpen : serverOpen) = false;
                continue;
            }
            if (n > 0 && !WriteAll(to, buffer, static_cast<size_t>(n))) {
                // A failed write ends the link without a cut, so nothing is recorded.
                clientOpen = serverOpen = false;
                break;
            }
            passed += static_cast<uint64_t>(n > 0 ? n : 0);
            if (plan.afterBytes && passed >= *plan.afterBytes) cut = plan.kind;
        }
    }
    // Recorded before the sockets close, so a peer that notices the cut finds it already in
    // cuts().
    if (cut) Record(CutRecord{link.serial, passed, elapsed(), *cut});
    CutKind how = cut.value_or(CutKind::Close);
    CloseAs(link.client, how);
    CloseAs(link.server, how);
    // Must stay last: from here on the accept thread may join this thread and erase the link.
    link.done = true;
}

}  // namespace sandbox::proxy
