#pragma once
// The screen server's HTTP, on its own sockets. A connection is read by one
// poll loop, never by a thread of its own, and must keep delivering its
// request (see Options); only a whole request reaches a worker. Every reply closes its connection.
// So no client, however slow or however many, holds a thread the page needs.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pf::detail {

struct HttpRequest {
    std::string method;
    // The target's path, without the query.
    std::string path;
    // The query's names and values, percent-decoded.
    std::map<std::string, std::string> query;
    // Names in lower case, in the order given.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    bool hasHeader(std::string_view lowerName) const;
    std::string header(std::string_view lowerName) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A stream instead of a body: called once on a thread of its own with a
    // writer (false once the client is gone); the reply ends when it returns.
    std::function<void(const std::function<bool(std::string_view)>& write)> stream;

    static HttpResponse text(int status, std::string body);
};

// Reads one request from the bytes of a connection as they arrive.
class HttpRequestReader {
  public:
    enum class State { NeedMore, Whole, Refused };
    // Called once the head has arrived: a reply that refuses the request
    // there and then, or none and the largest body the request may have.
    using Admit = std::function<std::optional<HttpResponse>(const HttpRequest&, size_t& maxBody)>;

    static constexpr size_t kMaxHeadBytes = 8 * 1024;
    static constexpr size_t kMaxHeaders = 64;

    explicit HttpRequestReader(Admit admit);

    State feed(std::string_view bytes);
    State state() const { return state_; }
    // Once Whole.
    HttpRequest& request() { return request_; }
    // Once Refused.
    const HttpResponse& refusal() const { return refusal_; }
    // The head asked to hear "100 Continue" before it sends its body; true once.
    bool takeContinue();

  private:
    State refuse(HttpResponse r);
    State readHead();

    Admit admit_;
    State state_ = State::NeedMore;
    bool inBody_ = false;
    bool wantsContinue_ = false;
    size_t bodyLength_ = 0;
    std::string buffer_;
    HttpRequest request_;
    HttpResponse refusal_;
};

// A reply's bytes; a stream's head only (it has no length and ends with the
// connection).
std::string serializeResponse(const HttpResponse& r);

class LoopbackHttpServer {
  public:
    struct Options {
        // The longest wait for the request's next byte, and the time a
        // request may take beyond what its bytes earn at the slowest rate:
        // a picture that keeps arriving lives however large, a request that
        // stops or trickles below the rate is dropped about this long into it.
        // Bytes that came while the server was kept from reading them count.
        // Timed by the platform clock, which a test may move.
        std::chrono::milliseconds requestTimeLimit{5000};
        size_t slowestBytesPerSecond = 4096;
        // Connections still sending their requests; past it a newcomer is
        // answered 503 and those sending keep their time.
        size_t maxReading = 1024;
        // Whole requests waiting for a worker; past it they are answered 503.
        size_t maxWaiting = 64;
        int workers = 4;
    };
    using Respond = std::function<HttpResponse(HttpRequest&)>;

    LoopbackHttpServer(Options options, HttpRequestReader::Admit admit, Respond respond);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Binds 127.0.0.1:port (0: any free one) and serves; the bound port, or
    // nothing.
    std::optional<int> start(int port);
    // Ends every connection and stream and joins every thread. Idempotent.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pf::detail
