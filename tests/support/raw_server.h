#pragma once
// A TCP listener on loopback with a port of its own, for tests that play a
// remote server byte by byte (one that drips, never ends a line, or stops
// answering). Every connection it accepted is closed with it.
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pf::test {

class RawServer {
  public:
    RawServer() : RawServer(0, 0) {}
    // The accepted connections take what the client sends in segments of at
    // most `maxSegment` bytes into a receive buffer of `receiveBuffer`, as a
    // slow link does (0: loopback's own).
    RawServer(int maxSegment, int receiveBuffer);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    // 0 when no port could be had.
    int port() const { return port_; }
    // "127.0.0.1:<port>".
    std::string hostPort() const;
    // The next connection, or -1 when none came within `bound`.
    int accept(std::chrono::milliseconds bound = std::chrono::seconds(10));

    // Reads from `fd` until what was read holds `text`; false when the
    // connection ended or `bound` passed first. What was read goes to `got`.
    static bool readUntil(int fd, std::string_view text, std::string* got = nullptr,
                          std::chrono::milliseconds bound = std::chrono::seconds(10));
    // False when the connection would not take every byte.
    static bool sendAll(int fd, std::string_view bytes);
    // True when the other side closed the connection within `bound`
    // (whatever else it sends is read and dropped).
    static bool waitClosed(int fd, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Closes a connection it accepted before the server ends.
    void close(int fd);

  private:
    int listener_ = -1;
    int port_ = 0;
    std::mutex mu_;
    std::vector<int> accepted_;
};

}  // namespace pf::test
