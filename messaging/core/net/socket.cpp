#include "messaging/core/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "messaging/core/net/net_time.h"
#include "messaging/core/net/tcp_connect.h"

namespace Vessiq {

namespace {
std::atomic<uint64_t> g_nextSocketId{1};
}  // namespace

// ---- Mutex

void Mutex::LockSlow() {
    // About a microsecond of asking before going to sleep.
    for (int i = 0; i < 64; ++i) {
        int expected = 0;
        if (state_.load(std::memory_order_relaxed) == 0 &&
            state_.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
            return;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    while (state_.exchange(2, std::memory_order_acquire) != 0) {
        syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr,
                0);
    }
}

void Mutex::Wake() {
    syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// ---- QVSocket

QVSocket::QVSocket(ISocketHandler* handler) : handler_(handler), id_(g_nextSocketId++) {}

QVSocket::~QVSocket() {
    if (handler_ != nullptr) handler_->Remove(this);
    CloseDescriptor();
}

int QVSocket::CloseDescriptor() {
    int fd = descriptor_.exchange(-1);
    if (fd < 0) return 0;
    wantRead_ = false;
    wantWrite_ = false;
    return close(fd);
}

int QVSocket::Close() {
    return CloseDescriptor();
}

bool QVSocket::Ready() const {
    return descriptor_.load() >= 0 && !markedForClose_.load();
}

int QVSocket::SendBytes(const void*, size_t) {
    return -1;
}

void QVSocket::OnSocketError() {
    int fd = descriptor_.load();
    if (fd >= 0) {
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    }
    MarkForClose();
}

void QVSocket::MarkForClose() {
    markTime_ = NowSeconds();
    markedForClose_ = true;
    connected_ = false;
    if (handler_ != nullptr) handler_->SetCloseCheck(true);
}

void QVSocket::SetTimeout(int seconds) {
    if (seconds > 0) {
        timeoutStart_ = NowSeconds();
        timeoutSeconds_ = seconds;
        if (handler_ != nullptr) handler_->SetTimeoutCheck(true);
    } else {
        timeoutStart_ = 0;
        timeoutSeconds_ = 0;
    }
}

// ---- TcpSocket

TcpSocket::TcpSocket(ISocketHandler* handler) : QVSocket(handler) {}

TcpSocket::~TcpSocket() {
    TcpSocket::Close();
}

bool TcpSocket::Open(const std::string& address, int port) {
    sockaddr_in endpoint;
    bool valid = Ipv4Endpoint(address, port, endpoint);
    if (!valid || (handler_ != nullptr && handler_->Count() >= handler_->MaxCount())) {
        MarkForClose();
        return false;
    }
    if (connecting_) {
        connecting_ = false;
        SetTimeout(0);
    }
    int fd = OpenStreamSocket();
    if (fd < 0) {
        MarkForClose();
        return false;
    }
    descriptor_ = fd;
    SetOptions();
    switch (StartConnect(fd, endpoint)) {
        case ConnectStart::Connected:
            connectCompleted_ = true;
            if (handler_ != nullptr) handler_->SetConnectCheck(true);
            return true;
        case ConnectStart::Pending:
            if (!connecting_) {
                connecting_ = true;
                SetTimeout(connectTimeout);
            }
            return true;
        case ConnectStart::Failed:
            break;
    }
    MarkForClose();
    CloseDescriptor();
    return false;
}

void TcpSocket::SetOptions() {
    // No SIGPIPE option on this system: every send passes MSG_NOSIGNAL.
    int fd = descriptor_.load();
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    // Requests are small and wait for their answers: no Nagle delay behind
    // the peer's delayed acknowledgement.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool TcpSocket::Ready() const {
    return descriptor_.load() >= 0 && !connecting_.load() && !markedForClose_.load();
}

bool TcpSocket::Unread() const {
    const int fd = descriptor_.load();
    int count = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &count) != 0 || count <= 0) return false;
    return receiveRing.pending != nullptr || receiveRing.Free() > 0;
}

size_t TcpSocket::outputPending() const {
    std::lock_guard lock(outMu_);
    return outputPending_;
}

int64_t TcpSocket::TakenArrival() {
    std::lock_guard lock(outMu_);
    const uint64_t handed = handed_.handed();
    const int fd = descriptor_.load();
    int unacknowledged = 0;
    // Where the socket cannot tell, what it accepted counts as taken.
    if (fd < 0 || ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged < 0)
        unacknowledged = 0;
    return handed_.ArrivalOf(handed -
                             std::min<uint64_t>(handed, static_cast<uint64_t>(unacknowledged)));
}

void TcpSocket::SetSlowestRate(int64_t bytesPerSecond) {
    std::lock_guard lock(outMu_);
    handed_.SetRate(bytesPerSecond);
}

namespace {
void CopyFill(const void* context, uint8_t* out, size_t offset, size_t count) {
    memcpy(out, static_cast<const uint8_t*>(context) + offset, count);
}
}  // namespace

void TcpSocket::Queue(size_t length, OutputFill fill, const void* context) {
    outputPending_ += length;
    size_t done = 0;
    while (done < length) {
        if (outputQueue_.empty() || outputQueue_.back().fill == kBlockSize) {
            if (spareBlock_) {
                outputQueue_.push_back(std::move(*spareBlock_));
                spareBlock_.reset();
            } else {
                outputQueue_.emplace_back();
            }
        }
        Block& block = outputQueue_.back();
        size_t take = std::min(length - done, kBlockSize - block.fill);
        fill(context, block.data.get() + block.fill, done, take);
        block.fill += take;
        block.unsent += take;
        done += take;
    }
}

void TcpSocket::UpdateInterest() {
    // Written only when they change: the loop reads them on every pass, and
    // a store per request from another core would take their cache line away
    // each time. (A value already set was set under outMu_, and a loop that
    // reads it after marking itself as polling sees it.)
    if (!wantRead_.load()) wantRead_ = true;
    const bool write = outputPending_ > 0;
    if (wantWrite_.load() != write) wantWrite_ = write;
}

int TcpSocket::SendBytes(const void* data, size_t length) {
    return SendFilled(length, CopyFill, data);
}

int TcpSocket::SendFilled(size_t length, OutputFill fill, const void* context) {
    const bool offLoop = handler_ != nullptr && !handler_->OnLoopThread();
    int result = 0;
    bool sendNow = false;
    bool wake = false;
    {
        std::lock_guard lock(outMu_);
        if (!Ready() && !connecting_) return -2;
        if (!connected_) {
            result = -3;
        } else if (offLoop) {
            // Another thread's request: the connection thread sends it in its
            // next pass together with all that queues meanwhile, one send for
            // many requests. Only the first bytes of a batch need to wake it.
            wake = outputPending_ == 0 && !gathering_;
        } else {
            // Behind what waits; or, while received bytes are being handled,
            // with everything queued once that is done.
            sendNow = outputPending_ == 0 && !gathering_;
        }
        Queue(length, fill, context);
        if (result == 0) UpdateInterest();
    }
    const bool failed = sendNow && SendPending();
    // A failure is the loop's to handle (the caller may hold locks that its
    // reports would need). A loop between its waits reads the write interest
    // set above before it waits again; only one that may already wait must
    // be woken for output.
    if (failed) sendFailed_ = true;
    if (handler_ != nullptr && (failed || (wake && handler_->Polling()))) handler_->Wake();
    return result;
}

void TcpSocket::QueueBytes(const void* data, size_t length) {
    std::lock_guard lock(outMu_);
    Queue(length, CopyFill, data);
    UpdateInterest();
}

void TcpSocket::BeginGathering() {
    std::lock_guard lock(outMu_);
    gathering_ = true;
}

void TcpSocket::Flush() {
    {
        std::lock_guard lock(outMu_);
        gathering_ = false;
        if (outputPending_ == 0 || !connected_ || lost_) return;
    }
    if (SendPending()) HandleLost();
}

void TcpSocket::Consume(size_t sent, int64_t handedAt) {
    outputPending_ -= sent;
    handed_.Handed(sent, handedAt);
    while (sent > 0 && !outputQueue_.empty()) {
        Block& block = outputQueue_.front();
        size_t take = std::min(sent, block.unsent);
        block.offset += take;
        block.unsent -= take;
        sent -= take;
        if (block.unsent > 0) break;
        // The last block is still being filled unless it is full.
        if (outputQueue_.size() == 1 && block.fill < kBlockSize) {
            block.fill = block.offset = 0;
            break;
        }
        block.fill = block.offset = 0;
        if (!spareBlock_) spareBlock_ = std::move(block);
        outputQueue_.pop_front();
    }
}

bool TcpSocket::SendPending() {
    bool failed = false;
    std::lock_guard writer(writerMu_);
    SendQueued(failed);
    std::lock_guard lock(outMu_);
    UpdateInterest();
    return failed;
}

void TcpSocket::SendQueued(bool& failed) {
    const int fd = descriptor_.load();
    if (fd < 0) return;
    constexpr size_t kPieces = 64;
    iovec pieces[kPieces];
    // Bytes queued during a send leave with the next round; a few rounds at
    // most, so that a steady stream from other threads cannot keep the loop
    // from its reads (what is left makes the socket wait for writability).
    for (int round = 0; round < 4; ++round) {
        size_t count = 0;
        {
            std::lock_guard lock(outMu_);
            if (outputPending_ == 0) return;
            // Only the sender takes blocks off the front, and bytes are only
            // ever added behind the ones taken here: these stay in place.
            for (Block& block : outputQueue_) {
                if (count == kPieces) break;
                if (block.unsent == 0) continue;
                pieces[count].iov_base = block.data.get() + block.offset;
                pieces[count].iov_len = block.unsent;
                ++count;
            }
        }
        size_t total = 0;
        for (size_t i = 0; i < count; ++i) total += pieces[i].iov_len;
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = count;
        // Stamped before the send: the peer may take the bytes, and the
        // clock move on, before this thread is back from it.
        const int64_t handedAt = NowTicks();
        ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) failed = true;
            return;
        }
        std::lock_guard lock(outMu_);
        Consume(static_cast<size_t>(n), handedAt);
        if (static_cast<size_t>(n) < total) return;  // the socket is full
    }
}

void TcpSocket::HandleLost() {
    OnDisconnected();
    MarkForClose();
    lost_ = true;
}

void TcpSocket::OnWritable() {
    int fd = descriptor_.load();
    if (fd < 0) return;
    if (connecting_) {
        if (PendingConnectError(fd) != 0) {
            if (handler_ != nullptr) handler_->SetInterest(this, false, false);
            connecting_ = false;
            SetTimeout(0);
            MarkForClose();
            OnConnectFailed();
            return;
        }
        if (handler_ != nullptr) handler_->SetInterest(this, true, false);
        connecting_ = false;
        SetTimeout(0);
        connectCompleted_ = true;
        if (handler_ != nullptr) handler_->SetConnectCheck(true);
        return;
    }
    if (SendPending()) HandleLost();
}

void TcpSocket::OnReadable() {
    int fd = descriptor_.load();
    if (fd < 0) return;
    // The rest of a frame larger than the ring goes straight into its body
    // (OnRawData finds it there). Else never more than the ring can hold:
    // bytes read are never dropped.
    size_t room = 0;
    uint8_t* into = receiveRing.PendingRun(room);
    const bool intoBody = into != nullptr;
    if (!intoBody) {
        into = receiveBuffer_.get();
        room = std::min(kBlockSize, receiveRing.Free());
    }
    if (room == 0) return;
    ssize_t n;
    do {
        n = recv(fd, into, room, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        if (intoBody) receiveRing.CommitPending(static_cast<size_t>(n));
        OnRawData(into, static_cast<size_t>(n));
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n == 0) writeShut_ = true;
    HandleLost();
}

void TcpSocket::OnConnectTimeout() {
    MarkForClose();
    OnConnectFailed();
    if (connecting_) {
        connecting_ = false;
        SetTimeout(0);
    }
}

int TcpSocket::Close() {
    std::lock_guard writer(writerMu_);
    int fd = descriptor_.load();
    if (fd < 0) return 0;
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // What is still queued (a DISCONNECT, say) gets one chance to leave.
    if (!lost_) {
        bool failed = false;
        SendQueued(failed);
    }
    std::lock_guard lock(outMu_);
    if (!lost_ && connected_ && !writeShut_) shutdown(fd, SHUT_WR);
    if (!lost_) {
        char discard[1000];
        while (recv(fd, discard, sizeof discard, 0) < 0 && errno == EINTR) {
        }
    }
    outputQueue_.clear();
    outputPending_ = 0;
    return CloseDescriptor();
}

// ---- SocketHandler

SocketHandler::SocketHandler() {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

SocketHandler::~SocketHandler() {
    for (auto& [fd, socket] : registered_) {
        if (socket == nullptr) continue;
        socket->Close();
        socket->DetachHandler();
    }
    std::lock_guard lock(mu_);
    for (QVSocket* socket : addQueue_) socket->DetachHandler();
    for (QVSocket* socket : deleteQueue_) socket->DetachHandler();
    registered_.clear();
    addQueue_.clear();
    deleteQueue_.clear();
    removedIds_.clear();
    if (wakeFd_ >= 0) close(wakeFd_);
}

void SocketHandler::Add(QVSocket* socket) {
    if (socket == nullptr) return;
    std::lock_guard lock(mu_);
    addQueue_.push_back(socket);
}

void SocketHandler::Remove(QVSocket* socket) {
    for (auto it = registered_.begin(); it != registered_.end(); ++it) {
        if (it->second == socket) {
            registered_.erase(it);
            return;
        }
    }
    std::lock_guard lock(mu_);
    for (auto* queue : {&addQueue_, &deleteQueue_}) {
        auto it = std::find(queue->begin(), queue->end(), socket);
        if (it != queue->end()) {
            queue->erase(it);
            return;
        }
    }
}

bool SocketHandler::IsRegistered(QVSocket* socket) {
    for (auto& [fd, s] : registered_) {
        if (s == socket) return true;
    }
    return false;
}

size_t SocketHandler::Count() {
    std::lock_guard lock(mu_);
    return registered_.size() + addQueue_.size() + deleteQueue_.size();
}

void SocketHandler::SetInterest(QVSocket* socket, bool read, bool write) {
    socket->wantRead_ = read;
    socket->wantWrite_ = write;
}

void SocketHandler::Wake() {
    if (wakeFd_ < 0) return;
    uint64_t one = 1;
    ssize_t n = write(wakeFd_, &one, sizeof one);
    (void)n;
}

bool SocketHandler::OnLoopThread() const {
    return loopThread_.load() == std::this_thread::get_id();
}

void SocketHandler::RegisterQueued() {
    std::vector<QVSocket*> queued;
    {
        std::lock_guard lock(mu_);
        size_t room = registered_.size() < MaxCount() ? MaxCount() - registered_.size() : 0;
        size_t take = std::min(room, addQueue_.size());
        queued.assign(addQueue_.begin(), addQueue_.begin() + static_cast<ptrdiff_t>(take));
        addQueue_.erase(addQueue_.begin(), addQueue_.begin() + static_cast<ptrdiff_t>(take));
    }
    for (QVSocket* socket : queued) {
        int fd = socket->descriptor();
        if (fd < 0) {
            std::lock_guard lock(mu_);
            deleteQueue_.push_back(socket);
            continue;
        }
        auto it = registered_.find(fd);
        if (it != registered_.end() && it->second != nullptr) {
            QVSocket* other = it->second;
            if (other == socket) continue;
            if (other->id() > socket->id()) {
                std::lock_guard lock(mu_);
                deleteQueue_.push_back(socket);
                continue;
            }
            other->OnRemoved();
            QueueRemoval(other);
        }
        if (socket->markedForClose()) {
            registered_[fd] = socket;
            QueueRemoval(socket);
            socket->Close();
            continue;
        }
        if (socket->connectCompleted_) connectCheck_ = true;
        if (socket->timeoutSeconds_ > 0) timeoutCheck_ = true;
        auto* tcp = dynamic_cast<TcpSocket*>(socket);
        if (tcp != nullptr && tcp->connecting()) {
            SetInterest(socket, false, true);
        } else {
            SetInterest(socket, true, tcp != nullptr && tcp->outputPending() > 0);
        }
        registered_[fd] = socket;
    }
}

int SocketHandler::Poll(int64_t seconds, int64_t microseconds) {
    std::vector<pollfd>& fds = pollFds_;
    std::vector<QVSocket*>& sockets = pollSockets_;
    fds.clear();
    sockets.clear();
    polling_ = true;  // before any write interest is read
    fds.push_back({wakeFd_, POLLIN, 0});
    sockets.push_back(nullptr);
    for (auto& [fd, socket] : registered_) {
        // A socket closed behind the handler's back, or lost, is dropped.
        if (socket == nullptr || socket->descriptor() != fd || socket->lost()) {
            if (socket != nullptr) QueueRemoval(socket);
            continue;
        }
        auto* tcp = dynamic_cast<TcpSocket*>(socket);
        short events = POLLPRI;
        if (tcp != nullptr && tcp->connecting()) {
            events |= POLLOUT;
        } else {
            if (socket->wantRead()) events |= POLLIN;
            if (socket->wantWrite()) events |= POLLOUT;
        }
        fds.push_back({fd, events, 0});
        sockets.push_back(socket);
    }

    const pf::TimePoint start = pf::Clock::now();
    auto deadline = start + std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
    // A virtual clock moves in jumps: each jump, even one made while the
    // last pass was still checking its time-outs, gets a pass of its own,
    // as a real clock's passing time would.
    const bool moved = pf::Clock::isVirtual() && start != lastReturn_;
    if (moved) deadline = start;
    int ready = 0;
    for (;;) {
        auto slice = pf::Clock::pollSlice(deadline - pf::Clock::now());
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(slice).count();
        ready = poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(ms, 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        const pf::TimePoint now = pf::Clock::now();
        if (ready != 0 || now >= deadline || (pf::Clock::isVirtual() && now != start)) break;
    }
    lastReturn_ = pf::Clock::now();
    polling_ = false;
    if (ready <= 0) return ready;

    const bool woken = fds[0].revents & POLLIN;
    if (woken) {
        uint64_t count;
        ssize_t n = read(wakeFd_, &count, sizeof count);
        (void)n;
    }
    for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0 && !woken) continue;
        auto it = registered_.find(fds[i].fd);
        if (it == registered_.end() || it->second != sockets[i]) continue;
        if (fds[i].revents != 0) {
            Dispatch(sockets[i], fds[i].revents);
            continue;
        }
        // Woken for output that other threads queued: it leaves now, all of
        // it together (a socket with events flushes on its own, or polls
        // for writing next).
        auto* tcp = dynamic_cast<TcpSocket*>(sockets[i]);
        if (tcp != nullptr && tcp->connected() && !tcp->connecting() && !tcp->lost() &&
            !tcp->markedForClose() && tcp->outputPending() > 0) {
            tcp->OnWritable();
        }
    }
    return ready;
}

void SocketHandler::Dispatch(QVSocket* socket, short revents) {
    if (revents & POLLNVAL) {
        QueueRemoval(socket);
        return;
    }
    // Marked for closing (our own DISCONNECT, say): it closes at the end of
    // this pass, and the peer's answering close is no news.
    if (socket->markedForClose()) return;
    auto* tcp = dynamic_cast<TcpSocket*>(socket);
    if (tcp != nullptr && tcp->connecting()) {
        if (revents & (POLLOUT | POLLERR | POLLHUP)) socket->OnWritable();
        return;
    }
    bool readable = socket->wantRead() && (revents & (POLLIN | POLLHUP | POLLERR));
    if (readable) socket->OnReadable();
    if ((revents & POLLOUT) && !socket->lost()) socket->OnWritable();
    if (((revents & POLLPRI) || ((revents & POLLERR) && !readable)) && !socket->lost()) {
        socket->OnSocketError();
    }
}

void SocketHandler::RunConnectCheck() {
    bool handled = false;
    for (auto& [fd, socket] : std::map<int, QVSocket*>(registered_)) {
        if (socket == nullptr || !socket->connectCompleted_) continue;
        socket->connected_ = true;
        if (auto* tcp = dynamic_cast<TcpSocket*>(socket)) tcp->OnWritable();
        socket->OnConnected();
        socket->connectCompleted_ = false;
        handled = true;
    }
    if (handled) connectCheck_ = true;
}

void SocketHandler::RunTimeoutCheck() {
    bool armed = false;
    int64_t now = NowSeconds();
    for (auto& [fd, socket] : std::map<int, QVSocket*>(registered_)) {
        if (socket == nullptr || socket->timeoutSeconds_ <= 0) continue;
        if (now - socket->timeoutStart_ > socket->timeoutSeconds_) {
            socket->SetTimeout(0);
            auto* tcp = dynamic_cast<TcpSocket*>(socket);
            if (tcp != nullptr && tcp->connecting()) {
                tcp->OnConnectTimeout();
            } else {
                socket->OnTimeout();
            }
        }
        if (socket->timeoutSeconds_ > 0) armed = true;
    }
    if (armed) timeoutCheck_ = true;
}

void SocketHandler::RunCloseCheck() {
    // The check runs on every pass while sockets are registered; the table is
    // copied (closing changes it) only when one of them is to be closed.
    auto closing = [](QVSocket* socket) {
        return socket != nullptr && (socket->lost() || !socket->connected());
    };
    if (std::none_of(registered_.begin(), registered_.end(),
                     [&](const auto& entry) { return closing(entry.second); })) {
        if (!registered_.empty()) closeCheck_ = true;
        return;
    }
    for (auto& [fd, socket] : std::map<int, QVSocket*>(registered_)) {
        if (socket == nullptr) continue;
        if (socket->lost()) {
            QueueRemoval(socket);
            continue;
        }
        auto* tcp = dynamic_cast<TcpSocket*>(socket);
        // A connect still under way is not a closed connection.
        bool starting = socket->connectCompleted_ || (tcp != nullptr && tcp->connecting());
        if (!socket->connected() && (socket->markedForClose() || !starting)) {
            SetInterest(socket, false, false);
            socket->Close();
            QueueRemoval(socket);
        }
    }
    if (!registered_.empty()) closeCheck_ = true;
}

void SocketHandler::TakeOutRemoved() {
    for (uint64_t id : removedIds_) {
        for (auto it = registered_.begin(); it != registered_.end(); ++it) {
            if (it->second != nullptr && it->second->id() == id) {
                registered_.erase(it);
                break;
            }
        }
    }
    removedIds_.clear();
}

int SocketHandler::Select(int64_t seconds, int64_t microseconds) {
    loopThread_ = std::this_thread::get_id();
    RegisterQueued();
    int ready = Poll(seconds, microseconds);
    // Failures are rare: the table is copied (its handlers may change it)
    // only when there is one to handle, not on every pass.
    auto sendFailed = [](QVSocket* socket) {
        auto* tcp = dynamic_cast<TcpSocket*>(socket);
        return tcp != nullptr && tcp->SendFailurePending();
    };
    if (std::any_of(registered_.begin(), registered_.end(),
                    [&](const auto& entry) { return sendFailed(entry.second); })) {
        for (auto& [fd, socket] : std::map<int, QVSocket*>(registered_)) {
            auto* tcp = dynamic_cast<TcpSocket*>(socket);
            if (tcp != nullptr && tcp->TakeSendFailure() && !tcp->lost()) tcp->HandleLost();
        }
    }
    if (connectCheck_.exchange(false)) RunConnectCheck();
    if (timeoutCheck_.exchange(false)) RunTimeoutCheck();
    if (closeCheck_.exchange(false)) RunCloseCheck();
    TakeOutRemoved();
    std::vector<QVSocket*> deleted;
    {
        std::lock_guard lock(mu_);
        deleted.swap(deleteQueue_);
    }
    for (QVSocket* socket : deleted) socket->OnRemoved();
    return ready;
}

}  // namespace Vessiq
