#pragma once
// A plain TCP server on 127.0.0.1 with a port the system chooses: one thread
// accepts, each connection is served by a handler on a thread of its own,
// which is joined as soon as its handler returns.
#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>

namespace sandbox {

// What a listening socket gives the connections it accepts (0: the system's).
struct ListenOptions {
    // The largest segment the peer may send, in bytes.
    int maxSegment = 0;
    // The accepted connections' receive buffer, in bytes.
    int receiveBuffer = 0;
};

class TcpListener {
  public:
    // Serves one connection; the listener closes `fd` when it returns.
    using Handler = std::function<void(int fd)>;

    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // False when it could not listen or is already started.
    bool start(Handler handler, ListenOptions options = {});
    // Stops accepting, shuts down open connections (their reads end), waits
    // for every handler to return. Idempotent.
    void stop();
    int port() const { return port_; }

  private:
    struct Connection {
        int fd;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void acceptLoop();
    void reapFinished();

    Handler handler_;
    int listenFd_ = -1;
    // eventfd: tells the accept loop that a handler returned, or to end.
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
    std::thread acceptThread_;
    std::mutex mu_;
    std::list<Connection> connections_;
};

// A listening socket on 127.0.0.1:`port` (0: the system chooses), its port
// in `boundPort`; -1 when it cannot listen.
int listenOnLoopback(int port, int& boundPort, ListenOptions options = {});

// A blocking connection to 127.0.0.1:`port`; -1 when it cannot connect.
int connectToLoopback(int port);

// Writes all bytes (retrying short writes); false when the peer is gone.
bool sendAll(int fd, std::string_view bytes);

}  // namespace sandbox
