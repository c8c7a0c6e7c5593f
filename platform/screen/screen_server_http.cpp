/*
 * Answers HTTP/1.x requests on the loopback address, one request per connection. A single thread
 * accepts connections and reads them with poll, feeding what arrives to an incremental parser
 * until the request is whole or refused. A whole request passes through a bounded queue to worker
 * threads, which call the respond function and write the reply; a streamed reply moves on to a
 * thread of its own. The descriptor's ownership travels the same way, and the last holder closes
 * it. One mutex guards the queue, the sockets being answered, the streams and the stopping flag;
 * stop() shuts the sockets down so that blocked threads wake and can be joined.
 */
#include "platform/screen/screen_server_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "platform/foundation/clock.h"
#include "platform/foundation/text.h"

namespace pf::detail {

namespace {

// How long accepting rests when the process has no descriptor to spare.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// Bounds one turn of accepting, so that connections already being read get their bytes taken and
// their deadlines checked in between.
constexpr int kAcceptBatch = 64;
// A client taking a reply (or a piece of a stream) must take some of it within
// this of the last it took.
constexpr auto kWriteTimeLimit = std::chrono::seconds(5);

// Spelled out rather than left to isalnum, whose answer depends on the locale. Neither blanks nor
// ':' pass, so a header line such as "Host : x" is refused.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Changes ASCII letters alone. Header names are stored in this form, which is what lets the
// lookups compare them exactly.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The result points into the argument's characters and must not outlive them. A value of nothing
// but blanks becomes empty.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A status without a case here still gives a well-formed status line; clients go by the number.
const char* reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
    }
    return "Unknown";
}

// Sends all of `data` unless the client takes nothing for kWriteTimeLimit.
bool writeAll(int fd, std::string_view data) {
    // The limit counts from the last progress, not from the start: a large reply to a slow client
    // may take far longer than five seconds in total, as long as some of it is taken in time.
    auto until = Clock::now() + kWriteTimeLimit;
    while (!data.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE,
        // which by default ends the process. The accepted sockets are non-blocking, so a full send
        // buffer shows as EAGAIN rather than holding the thread here.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<size_t>(n));
            until = Clock::now() + kWriteTimeLimit;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto now = Clock::now();
            if (now >= until) return false;
            // Rounded up: a remainder below one millisecond would otherwise become a timeout of 0
            // and the loop would spin.
            auto slice =
                std::chrono::ceil<std::chrono::milliseconds>(Clock::pollSlice(until - now));
            pollfd p{fd, POLLOUT, 0};
            // Readiness, a timeout and a socket error are not told apart here: the next send() or
            // the check of the limit decides.
            if (::poll(&p, 1, static_cast<int>(slice.count())) < 0 && errno != EINTR) return false;
            continue;
        }
        return false;
    }
    return true;
}

// What fits into the socket now; for refusals from the reading loop, which
// never waits on a client.
void writeWhatFits(int fd, std::string_view data) {
    (void)::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Closes a connection just answered from the reading loop. What the client
// already sent is read first: closing with it unread would reset the
// connection and could lose the answer on its way.
void closeAnswered(int fd) {
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    // At most 16 reads of 4096 bytes, 64 KiB, so that a client that keeps sending cannot hold up
    // the reading loop.
    for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(fd);
}

}  // namespace

// The name must be given in lower case; "Host" would find nothing.
bool HttpRequest::hasHeader(std::string_view lowerName) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return h.first == lowerName; });
}

// The first value when a name is repeated, and empty when there is none; hasHeader() tells a
// missing header from an empty one.
std::string HttpRequest::header(std::string_view lowerName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerName) return value;
    return {};
}

HttpResponse HttpResponse::text(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

HttpRequestReader::HttpRequestReader(Admit admit) : admit_(std::move(admit)) {}

// Refusal is final: feed() ignores what comes later. Clearing the buffer also invalidates the
// views readHead() holds into it, so callers return at once.
HttpRequestReader::State HttpRequestReader::refuse(HttpResponse r) {
    refusal_ = std::move(r);
    buffer_.clear();
    return state_ = State::Refused;
}

// Clears the flag as it reads it, so the interim reply goes out at most once per request.
bool HttpRequestReader::takeContinue() {
    return std::exchange(wantsContinue_, false);
}

// Takes pieces of any size. Until the blank line they gather in buffer_, afterwards they go
// straight to the request's body; once the state is Whole or Refused, further bytes are dropped.
HttpRequestReader::State HttpRequestReader::feed(std::string_view bytes) {
    if (state_ != State::NeedMore) return state_;
    if (inBody_) {
        // Bytes beyond the announced length are left out: with a length of 10 and 7 bytes held, a
        // piece of 5 gives 3.
        size_t take = std::min(bytes.size(), bodyLength_ - request_.body.size());
        request_.body.append(bytes.substr(0, take));
        if (request_.body.size() == bodyLength_) state_ = State::Whole;
        return state_;
    }
    // Only the new bytes and the three before them can complete the blank line.
    size_t from = buffer_.size() < 3 ? 0 : buffer_.size() - 3;
    buffer_.append(bytes);
    size_t end = buffer_.find("\r\n\r\n", from);
    if (end == std::string::npos) {
        if (buffer_.size() > kMaxHeadBytes)
            return refuse(HttpResponse::text(431, "the request's head is too long\n"));
        return state_;
    }
    // The blank line may come in the very piece that crosses the limit. Measured by the head's end
    // and not by the buffer's size, which may include the start of a body.
    if (end + 4 > kMaxHeadBytes)
        return refuse(HttpResponse::text(431, "the request's head is too long\n"));
    // The start of the body may have come with the head; it is copied out before the buffer is
    // cut.
    std::string rest = buffer_.substr(end + 4);
    // Drops the blank line and the line end before it, so the last header line ends with the
    // buffer instead of "\r\n".
    buffer_.resize(end);
    if (readHead() != State::NeedMore) return state_;
    buffer_.clear();
    size_t maxBody = 0;
    // Asked before any of the body is kept, so an unwelcome request is refused on its head alone.
    // The allowance starts at 0: unless admit_ raises it, a request with a body is refused.
    if (auto refusal = admit_(request_, maxBody)) return refuse(std::move(*refusal));
    if (bodyLength_ > maxBody) {
        return refuse(HttpResponse::text(
            413, maxBody == 0 ? "the body is too large: this request takes none\n"
                              : "the body is too large: " + std::to_string(bodyLength_) +
                                    " bytes, where this address takes at most " +
                                    std::to_string(maxBody) + "\n"));
    }
    if (bodyLength_ == 0) return state_ = State::Whole;
    inBody_ = true;
    // A client that has already sent part of its body is not waiting for the interim reply.
    wantsContinue_ = lower(request_.header("expect")) == "100-continue" && rest.empty();
    // Goes one level deep, since inBody_ is now set. An empty rest leaves the state at NeedMore.
    return feed(rest);
}

// Parses the head that feed() left in buffer_; the views below point into it. NeedMore, the state
// left unchanged, means success here.
HttpRequestReader::State HttpRequestReader::readHead() {
    std::string_view head = buffer_;
    size_t eol = head.find("\r\n");
    std::string_view line = head.substr(0, eol);
    head.remove_prefix(eol == std::string_view::npos ? head.size() : eol + 2);

    // METHOD SP target SP HTTP/1.x
    size_t sp1 = line.find(' ');
    // Carries a missing first space over, so that the one check below covers both.
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos)
        return refuse(HttpResponse::text(400, "malformed request line\n"));
    std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    // The target ends at the second space, so a surplus space lands in the version: "GET /a b
    // HTTP/1.1" gives the version "b HTTP/1.1" and is refused. A target in the form of a full URL
    // fails for want of a leading '/'.
    if (method.empty() || !std::all_of(method.begin(), method.end(), isTokenChar) ||
        (version != "HTTP/1.1" && version != "HTTP/1.0") || !target.starts_with('/') ||
        target.find_first_of(" \t") != std::string_view::npos)
        return refuse(HttpResponse::text(400, "malformed request line\n"));
    request_.method = method;
    size_t q = target.find('?');
    // The path is kept as sent, while the query's names and values are decoded. Without a '?', q
    // is npos and substr takes the whole target.
    request_.path = target.substr(0, q);
    if (q != std::string_view::npos) {
        std::string_view query = target.substr(q + 1);
        // Split before decoding, so that an encoded '&' or '=' stays part of its name or value.
        // "a=1&b" gives a the value "1" and b an empty one.
        while (!query.empty()) {
            size_t amp = query.find('&');
            std::string_view pair = query.substr(0, amp);
            query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
            size_t eq = pair.find('=');
            auto name = percentDecode(pair.substr(0, eq));
            auto value = percentDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
            if (!name || !value) return refuse(HttpResponse::text(400, "malformed query\n"));
            request_.query.emplace(std::move(*name), std::move(*value));
        }
    }

    bool hasLength = false;
    while (!head.empty()) {
        eol = head.find("\r\n");
        line = head.substr(0, eol);
        head.remove_prefix(eol == std::string_view::npos ? head.size() : eol + 2);
        size_t colon = line.find(':');
        // The test for npos must come before the range, which would otherwise run past the line.
        // Since a name may hold no blank, a continuation line that starts with one is refused too.
        if (colon == 0 || colon == std::string_view::npos ||
            !std::all_of(line.begin(), line.begin() + static_cast<long>(colon), isTokenChar))
            return refuse(HttpResponse::text(400, "malformed header line\n"));
        if (request_.headers.size() == kMaxHeaders)
            return refuse(HttpResponse::text(431, "too many header lines\n"));
        std::string name = lower(line.substr(0, colon));
        std::string_view value = trimmed(line.substr(colon + 1));
        // Two hosts leave open which one the request is for.
        if (name == "host" && request_.hasHeader("host"))
            return refuse(HttpResponse::text(400, "more than one Host header\n"));
        // The body's end is found by Content-Length alone; a chunked body let through here would
        // be taken for no body at all.
        if (name == "transfer-encoding")
            return refuse(HttpResponse::text(501, "bodies must come with their length\n"));
        if (name == "content-length") {
            // Digits are checked first because stoull would also take a sign. Twelve of them, at
            // most 999999999999, fit 64 bits easily, so stoull cannot throw. A second length is
            // refused even when it equals the first.
            if (hasLength || value.empty() || value.size() > 12 ||
                !std::all_of(value.begin(), value.end(),
                             [](char c) { return c >= '0' && c <= '9'; }))
                return refuse(HttpResponse::text(400, "malformed Content-Length\n"));
            hasLength = true;
            bodyLength_ = std::stoull(std::string(value));
        }
        request_.headers.emplace_back(std::move(name), std::string(value));
    }
    return state_;
}

// A streamed reply carries neither length nor body here: its pieces are written later, and the
// closing of the connection marks its end.
std::string serializeResponse(const HttpResponse& r) {
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
    if (!r.stream) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!r.stream) out += r.body;
    return out;
}

// The options and the two callbacks are set before any thread starts and only read afterwards, so
// they need no lock. admit runs on the reading thread and holds up other connections while it
// works; respond may run on several workers at once.
struct LoopbackHttpServer::Impl {
    Options options;
    HttpRequestReader::Admit admit;
    Respond respond;

    int listener = -1;
    // stop() writes to the second end and the loop polls the first: with no connection to time
    // out, poll would otherwise sleep without limit.
    int wake[2] = {-1, -1};
    std::thread loop;
    std::vector<std::thread> workers;

    // Has no destructor that closes fd: whoever removes an entry must have closed the descriptor
    // or handed it on.
    struct Reading {
        int fd;
        TimePoint start;
        TimePoint lastArrival;
        uint64_t bytes = 0;
        HttpRequestReader reader;
    };
    // When the request must have gone on (see Options).
    TimePoint deadline(const Reading& r) const {
        // The earlier of two limits holds. With 5 s and 4096 bytes per second, 8192 bytes earn 2
        // s: the request must be whole 7 s after its start, and no gap may reach 5 s.
        auto limit = options.requestTimeLimit;
        double seconds = static_cast<double>(r.bytes) /
                         static_cast<double>(std::max<size_t>(options.slowestBytesPerSecond, 1));
        // The cap of 1e7 seconds keeps a large byte count from overflowing the conversion; the max
        // above avoids a division by zero.
        auto earned = std::chrono::duration_cast<Duration>(
            std::chrono::duration<double>(std::min(seconds, 1e7)));
        return std::min(r.lastArrival + limit, r.start + limit + earned);
    }
    struct Whole {
        int fd;
        HttpRequest request;
    };

    // Guards the members from here down to streams.
    std::mutex mu;
    std::condition_variable work;
    bool stopping = false;
    std::deque<Whole> waiting;
    // Sockets a worker or a stream writes to, for stop() to cut.
    std::vector<int> answering;
    // The flag is shared by the thread and the list entry, because a std::thread cannot be asked
    // whether its function has returned.
    struct Stream {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::list<Stream> streams;

    // Removing and closing happen under one lock: otherwise the number could be reused for a new
    // connection while still listed, and stop() would shut down the wrong socket. The caller must
    // not hold mu.
    void cut(int fd) {
        std::lock_guard g(mu);
        answering.erase(std::remove(answering.begin(), answering.end(), fd), answering.end());
        ::close(fd);
    }

    // Reads what has come on r's connection; false once the connection is
    // done with here (answered, closed or handed to a worker).
    bool take(Reading& r) {
        char chunk[16 * 1024];
        ssize_t n = ::recv(r.fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
        // The client ended its side before the request was whole, or the connection failed: closed
        // without an answer.
        if (n <= 0) {
            ::close(r.fd);
            return false;
        }
        r.bytes += static_cast<uint64_t>(n);
        r.lastArrival = Clock::now();
        switch (r.reader.feed({chunk, static_cast<size_t>(n)})) {
            case HttpRequestReader::State::NeedMore:
                if (r.reader.takeContinue()) writeWhatFits(r.fd, "HTTP/1.1 100 Continue\r\n\r\n");
                return true;
            case HttpRequestReader::State::Refused:
                writeWhatFits(r.fd, serializeResponse(r.reader.refusal()));
                closeAnswered(r.fd);
                return false;
            case HttpRequestReader::State::Whole:
                // The descriptor now belongs to hand(); the caller erases the entry without
                // closing it.
                hand(r.fd, std::move(r.reader.request()));
                return false;
        }
        return false;
    }

    void readLoop() {
        std::list<Reading> reading;
        // Never more than a share of the descriptors the process may open:
        // the rest of the program needs its own.
        size_t maxReading = options.maxReading;
        // Half the soft limit at most: with 1024 descriptors allowed, no more than 512 connections
        // are read at once.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
            maxReading = std::min<size_t>(maxReading, files.rlim_cur / 2);
        // Waits for the system to free a descriptor, so on the real clock.
        auto acceptAfter = std::chrono::steady_clock::time_point::min();
        std::vector<pollfd> polled;
        for (;;) {
            for (auto it = reading.begin(); it != reading.end();) {
                // What came while this loop was kept from reading it is
                // progress all the same: a busy machine drops no live client.
                bool done = false;
                while (!done && deadline(*it) <= Clock::now()) {
                    uint64_t had = it->bytes;
                    done = !take(*it);
                    // No new bytes though the connection lives on: the socket is empty, and the
                    // deadline stands.
                    if (it->bytes == had) break;
                }
                if (done) {
                    it = reading.erase(it);
                    continue;
                }
                if (deadline(*it) > Clock::now()) {
                    ++it;
                    continue;
                }
                writeWhatFits(it->fd, serializeResponse(HttpResponse::text(
                                          408, "the request did not arrive in time\n")));
                closeAnswered(it->fd);
                it = reading.erase(it);
            }
            auto realNow = std::chrono::steady_clock::now();
            bool accepting = realNow >= acceptAfter;
            // poll skips a negative descriptor, so a pause in accepting keeps the listener's place
            // at index 1. Polled during the pause, a queued connection would wake the loop again
            // and again.
            polled.assign({{wake[0], POLLIN, 0}, {accepting ? listener : -1, POLLIN, 0}});
            auto soonest = TimePoint::max();
            for (auto& r : reading) {
                polled.push_back({r.fd, POLLIN, 0});
                soonest = std::min(soonest, deadline(r));
            }
            Duration wait = Duration::max();
            if (soonest != TimePoint::max()) wait = Clock::pollSlice(soonest - Clock::now());
            if (!accepting) wait = std::min<Duration>(wait, acceptAfter - realNow);
            int waitMs = -1;
            // With no deadline and no pause, -1 sleeps until something happens. The cap of a
            // minute keeps the value within an int; waking early does no harm, as the next turn
            // works the wait out anew.
            if (wait != Duration::max())
                waitMs = static_cast<int>(std::min<long>(
                    std::chrono::ceil<std::chrono::milliseconds>(wait).count(), 60000));
            if (::poll(polled.data(), polled.size(), waitMs) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (polled[0].revents) break;

            // Entries from index 2 on follow the order of the list, and ++i runs for erased
            // connections too, so both stay in step. Accepting comes afterwards because it
            // lengthens the list.
            size_t i = 2;
            for (auto it = reading.begin(); it != reading.end(); ++i) {
                if (!polled[i].revents || take(*it)) {
                    ++it;
                    continue;
                }
                it = reading.erase(it);
            }

            // A crowd arriving at once is taken in one turn, not one a turn.
            for (int taken = 0; (polled[1].revents & POLLIN) && taken < kAcceptBatch; ++taken) {
                // take() and writeAll() both rely on the socket being non-blocking.
                int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    // None free: the connection stays queued until a descriptor is.
                    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS)
                        acceptAfter = std::chrono::steady_clock::now() + kAcceptPause;
                    break;
                }
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // Full: the newcomer hears so; those still sending keep their time.
                if (reading.size() >= maxReading) {
                    refuseBusy(fd);
                } else {
                    auto at = Clock::now();
                    reading.push_back({fd, at, at, 0, HttpRequestReader(admit)});
                }
            }
        }
        for (auto& r : reading) ::close(r.fd);
    }

    void hand(int fd, HttpRequest request) {
        {
            // The lock ends before refuseBusy(), so no socket is written to while the workers wait
            // for mu.
            std::lock_guard g(mu);
            if (waiting.size() < options.maxWaiting) {
                waiting.push_back({fd, std::move(request)});
                work.notify_one();
                return;
            }
        }
        refuseBusy(fd);
    }

    static void refuseBusy(int fd) {
        writeWhatFits(fd, serializeResponse(HttpResponse::text(503, "the server is busy\n")));
        closeAnswered(fd);
    }

    void worker() {
        for (;;) {
            Whole w;
            {
                std::unique_lock lk(mu);
                work.wait(lk, [&] { return stopping || !waiting.empty(); });
                // Stopping goes before queued work; stop() closes the connections still waiting.
                if (stopping) return;
                w = std::move(waiting.front());
                waiting.pop_front();
                // Listed under the same lock that found stopping unset: either stop() sees this
                // socket and shuts it down, or the worker sees the flag and leaves.
                answering.push_back(w.fd);
            }
            HttpResponse r;
            // An exception leaving a thread's function would end the whole process.
            try {
                r = respond(w.request);
            } catch (...) {
                r = HttpResponse::text(500, "the request could not be answered\n");
            }
            // A HEAD request hears the head of what GET would answer.
            if (w.request.method == "HEAD") r.stream = nullptr;
            std::string bytes = serializeResponse(r);
            if (w.request.method == "HEAD") bytes.resize(bytes.find("\r\n\r\n") + 4);
            if (!writeAll(w.fd, bytes) || !r.stream) {
                cut(w.fd);
                continue;
            }
            std::lock_guard g(mu);
            if (stopping) {
                // Written out because cut() would lock mu, which is already held here.
                answering.erase(std::remove(answering.begin(), answering.end(), w.fd),
                                answering.end());
                ::close(w.fd);
                continue;
            }
            // Streams that ended are joined here, so their threads do not pile up.
            for (auto it = streams.begin(); it != streams.end();) {
                if (!*it->ended) {
                    ++it;
                    continue;
                }
                // Joining with mu held cannot deadlock: the thread sets its flag after cut() has
                // released mu.
                it->thread.join();
                it = streams.erase(it);
            }
            // A stream lasts long: it leaves the worker free for the next request.
            auto ended = std::make_shared<std::atomic<bool>>(false);
            streams.push_back(
                {std::thread([this, ended, fd = w.fd, stream = std::move(r.stream)] {
                     try {
                         // The writer returns false once the client is gone or stop() has shut the
                         // socket down. The stream must then return, because stop() joins its
                         // thread.
                         stream([fd](std::string_view data) { return writeAll(fd, data); });
                     } catch (...) {
                     }
                     cut(fd);
                     *ended = true;
                 }),
                 ended});
        }
    }
};

LoopbackHttpServer::LoopbackHttpServer(Options options, HttpRequestReader::Admit admit,
                                       Respond respond)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    impl_->admit = std::move(admit);
    impl_->respond = std::move(respond);
}

// The threads hold a bare pointer to the Impl, so they must have ended before it is destroyed.
LoopbackHttpServer::~LoopbackHttpServer() {
    stop();
}

// Gives the port actually bound, which getsockname reports when 0 was asked for. A server already
// running yields nullopt and is left as it is.
std::optional<int> LoopbackHttpServer::start(int port) {
    Impl* d = impl_.get();
    if (d->loop.joinable()) return std::nullopt;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The range is tested before bind because the cast above wraps: 65536 would become 0 and bind
    // a port of the system's choosing. The pipe comes last, so no earlier failure leaves one open.
    if (port < 0 || port > 65535 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(d->wake, O_CLOEXEC) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    d->listener = fd;
    // Set back before the threads start, or the workers of a server started again would leave at
    // once.
    d->stopping = false;
    d->loop = std::thread([d] { d->readLoop(); });
    for (int i = 0; i < d->options.workers; ++i) d->workers.emplace_back([d] { d->worker(); });
    return ntohs(addr.sin_port);
}

// Must not be called from a worker or a stream's thread, which would then join itself.
void LoopbackHttpServer::stop() {
    Impl* d = impl_.get();
    if (!d->loop.joinable()) return;
    std::list<Impl::Stream> streams;
    {
        std::lock_guard g(d->mu);
        d->stopping = true;
        // Shut down, not closed: the thread writing to it still owns the descriptor. Its send
        // fails or its poll wakes, and it closes the socket itself.
        for (int fd : d->answering) ::shutdown(fd, SHUT_RDWR);
    }
    d->work.notify_all();
    char byte = 0;
    (void)::write(d->wake[1], &byte, 1);
    // The order matters: once the loop has ended nothing more is queued, and once the workers have
    // ended no stream is added, so the lists taken below are final.
    d->loop.join();
    for (auto& w : d->workers) w.join();
    d->workers.clear();
    {
        std::lock_guard g(d->mu);
        // Streams that began while stopping was being set.
        for (int fd : d->answering) ::shutdown(fd, SHUT_RDWR);
        // Moved out so that the joins below run without mu, which each stream's thread needs for
        // cut().
        streams.swap(d->streams);
        for (auto& w : d->waiting) ::close(w.fd);
        d->waiting.clear();
    }
    for (auto& s : streams) s.thread.join();
    ::close(d->listener);
    ::close(d->wake[0]);
    ::close(d->wake[1]);
    d->listener = d->wake[0] = d->wake[1] = -1;
}

}  // namespace pf::detail
