#pragma once
// The socket layer under the QVTP session: a lock, a socket base, a
// non-blocking TCP socket with an output queue and a receive ring, and a
// handler that runs one poll pass at a time over its sockets.
#include <poll.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "messaging/core/net/arrival_schedule.h"
#include "messaging/core/net/qvtp_codec.h"
#include "platform/foundation/clock.h"

namespace Vessiq {

class IMutex {
  public:
    virtual ~IMutex() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

// Held only for short stretches by threads on different cores: a waiter
// spins a little before it sleeps, since the holder lets go in about the time
// a sleep and a wake-up would take.
class Mutex : public IMutex {
  public:
    void Lock() override { lock(); }
    void Unlock() override { unlock(); }
    void lock() {
        int expected = 0;
        if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) LockSlow();
    }
    void unlock() {
        if (state_.exchange(0, std::memory_order_release) == 2) Wake();
    }

  private:
    void LockSlow();
    void Wake();

    std::atomic<int> state_{0};  // 0 free, 1 held, 2 held with a sleeper
};

class MutexGuard {
  public:
    explicit MutexGuard(IMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~MutexGuard() { mutex_.Unlock(); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

  private:
    IMutex& mutex_;
};

class ISocketHandler;

class QVSocket {
  public:
    explicit QVSocket(ISocketHandler* handler);
    virtual ~QVSocket();
    QVSocket(const QVSocket&) = delete;
    QVSocket& operator=(const QVSocket&) = delete;

    virtual int Close();
    virtual bool Ready() const;
    virtual int SendBytes(const void* data, size_t length);
    virtual void OnReadable() {}
    virtual void OnWritable() {}
    virtual void OnSocketError();
    virtual void OnRemoved() {}
    virtual void OnConnected() {}
    virtual void OnConnectFailed() {}
    virtual void SetOptions() = 0;
    virtual void OnDisconnected() {}
    virtual void OnTimeout() {}
    virtual void OnConnectTimeout() {}

    void MarkForClose();
    // seconds > 0 arms the time-out from now; 0 clears it.
    void SetTimeout(int seconds);

    ISocketHandler* handler() const { return handler_; }
    void DetachHandler() { handler_ = nullptr; }
    int descriptor() const { return descriptor_.load(); }
    bool markedForClose() const { return markedForClose_.load(); }
    bool connected() const { return connected_.load(); }
    bool lost() const { return lost_.load(); }
    uint64_t id() const { return id_; }
    bool connectCompleted() const { return connectCompleted_; }
    int64_t timeoutStart() const { return timeoutStart_; }
    int timeoutSeconds() const { return timeoutSeconds_; }
    bool wantRead() const { return wantRead_.load(); }
    bool wantWrite() const { return wantWrite_.load(); }

  protected:
    friend class SocketHandler;
    // Closes the descriptor (caller holds whatever guards it).
    int CloseDescriptor();

    ISocketHandler* handler_;
    std::atomic<int> descriptor_{-1};
    std::atomic<bool> markedForClose_{false};
    std::atomic<bool> connected_{false};
    std::atomic<int64_t> markTime_{0};  // marked from the channel thread and from a stop
    int64_t timeoutStart_ = 0;
    int timeoutSeconds_ = 0;
    std::atomic<bool> lost_{false};
    const uint64_t id_;
    bool connectCompleted_ = false;
    std::atomic<bool> wantRead_{false};
    std::atomic<bool> wantWrite_{false};
};

class TcpSocket : public QVSocket {
  public:
    static constexpr size_t kBlockSize = 20480;

    explicit TcpSocket(ISocketHandler* handler);
    ~TcpSocket() override;

    // Starts a non-blocking connect to a dotted IPv4 address; true when it
    // succeeded or is in progress.
    bool Open(const std::string& address, int port);

    int Close() override;
    bool Ready() const override;
    // 0 sent or queued while connected; -3 queued before the connection is
    // up; -2 neither ready nor connecting (nothing queued). Safe from any
    // thread: a send error met off the loop thread is handled by the next pass.
    int SendBytes(const void* data, size_t length) override;
    // Puts bytes `offset` to `offset + count` of some output at `out`.
    using OutputFill = void (*)(const void* context, uint8_t* out, size_t offset, size_t count);
    // SendBytes of `length` bytes that `fill` writes straight into the
    // output queue, so that a caller that builds its bytes (scrambles them,
    // say) need not build them elsewhere first.
    int SendFilled(size_t length, OutputFill fill, const void* context);
    // Queues bytes behind whatever waits, to leave with the next Flush (or
    // when the loop finds the socket writable). Connection thread only.
    void QueueBytes(const void* data, size_t length);
    // From here to the next Flush, bytes sent from any thread are queued:
    // the connection thread sends them together at the Flush.
    void BeginGathering();
    // Ends gathering and sends what is queued as far as the socket takes it.
    void Flush();
    void OnReadable() override;
    void OnWritable() override;
    void SetOptions() override;
    void OnConnectTimeout() override;
    virtual void OnRawData(const uint8_t* data, size_t length) { (void)data, (void)length; }

    bool connecting() const { return connecting_.load(); }
    // Received bytes that the kernel holds and the loop can take in on its
    // next pass (connection thread): the link has moved them, though the
    // loop was busy (handling what came before, or kept from the processor).
    bool Unread() const;
    bool writeShut() const { return writeShut_; }
    size_t outputPending() const;
    // When the bytes of this connection that the peer (or a hop on the
    // way) acknowledged reach the peer at the latest: each counted from when
    // it was handed to the kernel, at `SetSlowestRate`, behind those before
    // it. 0 before any was taken.
    int64_t TakenArrival();
    void SetSlowestRate(int64_t bytesPerSecond);
    // Used by the handler for failures that another thread met while sending.
    bool TakeSendFailure() { return sendFailed_.exchange(false); }
    bool SendFailurePending() const { return sendFailed_.load(); }
    void HandleLost();

    ByteRing receiveRing;
    int connectTimeout = 5;

  protected:
    struct Block {
        std::unique_ptr<uint8_t[]> data{new uint8_t[kBlockSize]};
        size_t fill = 0;
        size_t offset = 0;
        size_t unsent = 0;
    };
    // With outMu_ held.
    void Queue(size_t length, OutputFill fill, const void* context);
    void UpdateInterest();
    // Drops the first `sent` bytes of the queue, handed to the socket by a
    // send that began at `handedAt`.
    void Consume(size_t sent, int64_t handedAt);
    // With writerMu_ held: sends what is queued as far as the socket takes
    // it. The queue is locked only to look at it and to drop what left, so
    // other threads go on queueing while the bytes are in the kernel.
    void SendQueued(bool& failed);
    // SendQueued with writerMu_ taken, then the write interest updated; true
    // when the send failed.
    bool SendPending();

    std::atomic<bool> connecting_{false};
    bool writeShut_ = false;
    std::unique_ptr<uint8_t[]> receiveBuffer_{new uint8_t[kBlockSize + 1]};
    // Held across a send: one sender at a time. Taken before outMu_.
    std::mutex writerMu_;
    // The queue is written by callers and by the connection thread; its own
    // cache line keeps it from slowing what each uses alone.
    alignas(64) mutable Mutex outMu_;
    std::deque<Block> outputQueue_;
    // A sent block kept for the next, so that a steady stream allocates nothing.
    std::optional<Block> spareBlock_;
    size_t outputPending_ = 0;
    // What was handed to the kernel, and when (with outMu_).
    ArrivalSchedule handed_;
    bool gathering_ = false;
    std::atomic<bool> sendFailed_{false};
};

class ISocketHandler {
  public:
    virtual ~ISocketHandler() = default;
    virtual void Add(QVSocket* socket) = 0;
    virtual void Remove(QVSocket* socket) = 0;
    virtual int Poll(int64_t seconds, int64_t microseconds) = 0;
    virtual void SetInterest(QVSocket* socket, bool read, bool write) = 0;
    virtual int Select(int64_t seconds, int64_t microseconds) = 0;
    virtual bool IsRegistered(QVSocket* socket) = 0;
    virtual size_t Count() = 0;
    virtual size_t MaxCount() { return 1024; }
    virtual void SetConnectCheck(bool on) = 0;
    virtual void SetTimeoutCheck(bool on) = 0;
    virtual void SetCloseCheck(bool on) = 0;
    // Cuts a pass short so that another thread's output goes out at once.
    virtual void Wake() = 0;
    // True on the thread that runs the passes.
    virtual bool OnLoopThread() const = 0;
    // False while a pass is certain to look at the sockets' write interest
    // before it next waits: output queued meanwhile needs no Wake.
    virtual bool Polling() const { return true; }
};

class SocketHandler : public ISocketHandler {
  public:
    SocketHandler();
    ~SocketHandler() override;

    void Add(QVSocket* socket) override;
    void Remove(QVSocket* socket) override;
    int Poll(int64_t seconds, int64_t microseconds) override;
    void SetInterest(QVSocket* socket, bool read, bool write) override;
    int Select(int64_t seconds, int64_t microseconds) override;
    bool IsRegistered(QVSocket* socket) override;
    size_t Count() override;
    void SetConnectCheck(bool on) override { connectCheck_ = on; }
    void SetTimeoutCheck(bool on) override { timeoutCheck_ = on; }
    void SetCloseCheck(bool on) override { closeCheck_ = on; }
    void Wake() override;
    bool OnLoopThread() const override;
    bool Polling() const override { return polling_.load(); }

  private:
    void RegisterQueued();
    void QueueRemoval(QVSocket* socket) { removedIds_.push_back(socket->id()); }
    void Dispatch(QVSocket* socket, short revents);
    void RunConnectCheck();
    void RunTimeoutCheck();
    void RunCloseCheck();
    void TakeOutRemoved();

    std::mutex mu_;  // guards the add and delete queues
    std::map<int, QVSocket*> registered_;
    std::vector<QVSocket*> addQueue_;
    std::vector<QVSocket*> deleteQueue_;
    std::vector<uint64_t> removedIds_;
    std::atomic<bool> connectCheck_{false};
    std::atomic<bool> timeoutCheck_{false};
    std::atomic<bool> closeCheck_{false};
    int wakeFd_ = -1;
    // From before the interests are read for a wait to its end.
    std::atomic<bool> polling_{false};
    std::atomic<std::thread::id> loopThread_{};
    // When the last wait ended, on the program's clock.
    pf::TimePoint lastReturn_{};
    // Kept between passes so that a pass allocates nothing.
    std::vector<pollfd> pollFds_;
    std::vector<QVSocket*> pollSockets_;
};

}  // namespace Vessiq
