/*
 * Keeps one connection for each sign-in to a service that speaks JSON, one object to a line, and
 * turns what arrives into calls on a delegate. login() puts a new Session in session_ and starts a
 * detached thread, where SessionRunner connects, sends the sign-in, waits for its answer and then
 * dispatches events until the connection ends. The client's mu_ guards the client's members and
 * the session's mu its descriptor, flags and waiting answer; the two are not held together, and
 * callbacks run with neither held. To end a session, cancel() sets a flag and shuts the socket
 * down; the session's thread notices and does the closing.
 */
#include "platform/remote/comm_cloud.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/foundation/clock.h"
#include "platform/foundation/json_reading.h"
#include "platform/foundation/log.h"
#include "platform/foundation/services.h"

namespace pf {

namespace {

// The last choice of serviceAddress(), after the override and the environment. It needs a port,
// since connectTo() gives up on an address without a colon.
constexpr const char* kBuiltInAddress = "commcloud.pemo.example:7050";
// One budget for the addresses a host name resolves to together, not for each of them.
constexpr auto kConnectTime = std::chrono::seconds(10);
// Covers sending the sign-in and waiting for its answer. Other lines that arrive meanwhile do not
// extend it.
constexpr auto kAnswerTime = std::chrono::seconds(10);
constexpr const char* kLineTooLong = "a line from the service is too long";
// Longest wait between two looks at the session's cancel flag.
constexpr auto kSlice = std::chrono::milliseconds(100);

// A number comes back as its JSON text, so a call id sent as 42 reads the same as one sent as
// "42". A boolean, null, array or object reads like a missing member, as "".
std::string text(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return {};
}

// Accepts a number or a string that is one: 200 and "200" both give 200, while "200x", "" and true
// give none. None is kept apart from 0 so that callers can choose their own default or refuse the
// line.
std::optional<int64_t> number(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number_unsigned()) {
        return static_cast<int64_t>(
            std::min<uint64_t>(it->get<uint64_t>(), std::numeric_limits<int64_t>::max()));
    }
    if (it->is_number_float()) return int64TowardZero(it->get<double>());
    if (it->is_string()) {
        const std::string& s = it->get_ref<const std::string&>();
        char* end = nullptr;
        long long v = std::strtoll(s.c_str(), &end, 10);
        // strtoll stops at the first character it cannot use, so the end pointer has to reach the
        // terminator; otherwise "12ab" would read as 12. The empty string needs its own test
        // because its end pointer is at the terminator too. Digits beyond the range come back as
        // the nearest limit of long long.
        if (!s.empty() && end && *end == '\0') return v;
    }
    return std::nullopt;
}

// None means that the environment names no address for this service, and serviceAddress() then
// takes the built-in one. The entry may be the address itself or an object that holds it under
// "tcp".
std::optional<std::string> addressFromEnvironment() {
    auto services = pf::servicesFromEnvironment();
    if (!services.is_object()) return std::nullopt;
    auto it = services.find("commcloud");
    if (it == services.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_object()) {
        std::string tcp = text(*it, "tcp");
        // An empty or missing "tcp" counts as no entry, so the built-in address is used instead of
        // an address that cannot be split.
        if (!tcp.empty()) return tcp;
    }
    return std::nullopt;
}

// A poll timeout for loops that must also notice cancellation: with five seconds left it gives at
// most 100 ms, so the caller has to loop and look at the clock and the flag itself. It rounds up,
// because 0.4 ms cut down to 0 would make poll return at once and the loop spin until the
// deadline. Past the deadline it gives 0.
int msUntil(TimePoint deadline) {
    Duration left = deadline - Clock::now();
    if (left <= Duration::zero()) return 0;
    Duration slice = std::min<Duration>(Clock::pollSlice(left), kSlice);
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
}

// Writes one line of JSON whole, waiting while the socket is full; false
// when the connection is gone.
bool sendLine(int fd, const nlohmann::json& line) {
    // dump() writes a line break inside a string as an escape, so the one added here is the only
    // one in the output and marks where the object ends.
    std::string out = line.dump() + "\n";
    std::string_view rest = out;
    while (!rest.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the other side has closed would raise
        // SIGPIPE, which by default ends the process. With it the call fails and false goes back
        // to the caller.
        ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // connectTo() makes the socket non-blocking, so a full send buffer shows as EAGAIN.
            // Waiting here for room keeps the loop from spinning.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return false;
        // send may take only a part: of 300 bytes with 100 taken, the next turn offers the
        // remaining 200.
        rest.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

// The state of one sign-in, held through shared_ptr by the client and by the session's thread, so
// it lasts until the later of them lets go. The mutex guards what other threads touch: fd, the
// flags, thread, answer and ending. info is filled before the thread starts, and lines is used on
// that thread alone. fd is -1 while there is no connection; once it is set here, the session's
// thread is the one that closes it, and others at most shut it down.
struct CommCloudClient::Session {
    std::mutex mu;
    std::condition_variable cv;
    int fd = -1;
    bool cancelled = false;
    bool signedIn = false;
    bool done = false;
    // Lets reset() recognise that it was called from a callback on the session's own thread.
    std::thread::id thread;
    CommCloudLoginInfo info;
    LoginAnswer answer;
    // Kept for the whole session, not for one phase: events that arrive in the same read as the
    // sign-in answer are still in here when the event loop starts.
    CommCloudLineReader lines;
    // What an unanswered sign-in hears when the session ends early.
    CommCloudError ending{kCommCloudErrorReplaced, "replaced by a later sign-in"};
};

// Runs one connection on its own thread.
struct SessionRunner {
    using Session = CommCloudClient::Session;

    // A plain reference is enough for a detached thread because sharedDevice() makes the client
    // and does not delete it.
    CommCloudClient& client;
    std::shared_ptr<Session> s;
    std::string address;

    // Takes s->mu itself, and std::mutex is not recursive, so it must not be called while that
    // lock is held.
    bool cancelled() {
        std::lock_guard g(s->mu);
        return s->cancelled;
    }

    // Tells the delegate, unless a later sign-in replaced this one.
    template <class F>
    void tell(F&& f) {
        if (cancelled()) return;
        // The shared pointer keeps the delegate alive for the length of the call, and a delegate
        // that is gone is passed over. No lock is held here, so the delegate may call login(),
        // logout() or releaseCall() from inside.
        if (auto d = client.delegate()) f(*d);
    }

    // Takes effect only while this session is still the client's current one. The comparison and
    // the write share one lock, so a late failure of a replaced connection cannot overwrite the
    // state its successor has set. The delegate hears of it after the lock is released.
    void state(int st, const CommCloudError& error) {
        {
            std::lock_guard g(client.mu_);
            if (client.session_ != s) return;
            client.state_ = st;
        }
        tell([&](CommCloudDelegate& d) { d.onConnectionStateChanged(st, error); });
    }

    // Runs the sign-in's answer at most once: the first call takes the function out, and later
    // ones, such as the one in finish() after a successful sign-in, find it empty. It runs outside
    // the lock because it may call logout(), which takes the same mutex.
    void answer(const CommCloudError& error) {
        CommCloudClient::LoginAnswer a;
        {
            std::lock_guard g(s->mu);
            a = std::move(s->answer);
            // A moved-from std::function may still hold something, so it is emptied by hand;
            // otherwise a later call could run the answer a second time.
            s->answer = nullptr;
        }
        if (a) a(error);
    }

    // Tries the resolved addresses in turn and returns the first connected socket, still
    // non-blocking and owned by the caller, or -1 when none connects, the address cannot be used
    // or the session is cancelled.
    int connectTo() {
        // Splits at the last colon, so a host that has colons keeps them: "::1:7050" gives the
        // host "::1" and the port "7050".
        size_t colon = address.rfind(':');
        if (colon == std::string::npos) return -1;
        std::string host = address.substr(0, colon);
        std::string port = address.substr(colon + 1);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return -1;
        // Starts after the name lookup, whose time is not counted. If the first address uses seven
        // of the ten seconds, the next ones share the remaining three.
        TimePoint deadline = Clock::now() + kConnectTime;
        int fd = -1;
        for (addrinfo* a = found; a && fd < 0 && !cancelled(); a = a->ai_next) {
            // Non-blocking, so that connect returns at once and the wait below can look at the
            // deadline and the cancel flag. SOCK_CLOEXEC keeps the descriptor out of programs this
            // process may execute.
            int c = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (c < 0) continue;
            int r = ::connect(c, a->ai_addr, a->ai_addrlen);
            if (r != 0 && errno == EINPROGRESS) {
                for (;;) {
                    pollfd p{c, POLLOUT, 0};
                    int n = ::poll(&p, 1, msUntil(deadline));
                    if (n > 0) {
                        // Being writable only says that the attempt is over. Whether it worked is
                        // in SO_ERROR: a refused connection wakes poll as well, but with an error
                        // here.
                        int err = 0;
                        socklen_t len = sizeof err;
                        ::getsockopt(c, SOL_SOCKET, SO_ERROR, &err, &len);
                        r = err == 0 ? 0 : -1;
                        break;
                    }
                    if (n < 0 && errno != EINTR) break;
                    // r still holds the failure from connect, so leaving by time or cancellation
                    // closes this socket below like a refused one. An interrupted poll just waits
                    // again.
                    if (Clock::now() >= deadline || cancelled()) break;
                }
            }
            if (r == 0) {
                // Setting fd also ends the for loop, so the remaining addresses are not tried.
                fd = c;
            } else {
                ::close(c);
            }
        }
        ::freeaddrinfo(found);
        return fd;
    }

    // Reads fd without the lock, as this thread is the one that changes it. Its single use is the
    // sign-in line, sent before signedIn is set, and releaseCall() writes nothing until then, so
    // two lines cannot mix on the socket.
    bool send(const nlohmann::json& line) { return sendLine(s->fd, line); }

    // The next whole line; nothing when the connection ended, the session
    // was cancelled, (with a deadline) time ran out, or the line grew past
    // kCommCloudMaxLine without ending.
    enum class Read { Line, Closed, TimedOut, Cancelled, TooLong };
    // Looks at the buffered bytes before the flag, the clock and the socket, because one read can
    // bring several lines and poll would not report those again. Without a deadline it waits as
    // long as the connection lasts, waking every kSlice to look at the cancel flag.
    Read readLine(std::string& line, std::optional<TimePoint> deadline) {
        for (;;) {
            CommCloudLineReader::Next next = s->lines.next(line);
            if (next == CommCloudLineReader::Next::Line) return Read::Line;
            if (next == CommCloudLineReader::Next::TooLong) return Read::TooLong;
            if (cancelled()) return Read::Cancelled;
            if (deadline && Clock::now() >= *deadline) return Read::TimedOut;
            pollfd p{s->fd, POLLIN, 0};
            int wait =
                deadline
                    ? msUntil(*deadline)
                    : static_cast<int>(
                          std::chrono::duration_cast<std::chrono::milliseconds>(kSlice).count());
            int n = ::poll(&p, 1, wait);
            if (n < 0 && errno != EINTR) return Read::Closed;
            // The slice ran out or a signal came: the next turn checks the flag and the deadline
            // before waiting again.
            if (n <= 0) continue;
            char buf[4096];
            ssize_t got = ::recv(s->fd, buf, sizeof buf, 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            // cancel() shuts the socket down, which ends the read just as a closing service does.
            // The flag tells the two apart, so a sign-out is not reported as a lost connection.
            if (got <= 0) return cancelled() ? Read::Cancelled : Read::Closed;
            s->lines.append(buf, static_cast<size_t>(got));
        }
    }

    // Passes an event on by its name; an unknown name is ignored and the connection goes on. A
    // missing call type or status becomes -1, because 0 would read as an audio call, while a
    // missing version becomes 0.
    void dispatch(const CommCloudLine& event) {
        if (event.event == "incomingCall") {
            tell([&](CommCloudDelegate& d) {
                d.onIncomingCall(event.callId, event.callerAccount, event.callerPhone,
                                 event.callerName, static_cast<int>(event.callType.value_or(-1)));
            });
        } else if (event.event == "callEvent") {
            CommCloudCall call{event.callId, static_cast<int>(event.status.value_or(-1))};
            tell([&](CommCloudDelegate& d) { d.onCallEvent(call); });
        } else if (event.event == "dtmf") {
            tell([&](CommCloudDelegate& d) { d.onDtmfReceived(event.callId, event.digits); });
        } else if (event.event == "personalInfoVersion") {
            tell([&](CommCloudDelegate& d) { d.onPersonalInfoVersion(event.version.value_or(0)); });
        }
    }

    // The sign-in's answer goes out before the delegate hears the failed state, both with the same
    // code and text. Used up to the sign-in's end; a connection lost later has no answer waiting
    // and reports the state alone.
    void fail(int code, const std::string& why) {
        CommCloudError e{code, why};
        answer(e);
        state(kCommCloudStateFailed, e);
    }

    // Connects, signs in and then reads events, in that order on one thread. Each return leads to
    // finish(), which closes the descriptor, so no path below closes it once it is stored in the
    // session. A cancelled session returns without a report and leaves the last word to finish().
    void run() {
        state(kCommCloudStateConnecting, {});
        int fd = connectTo();
        {
            // Testing the flag and storing the descriptor under one lock leaves no gap for
            // cancel(): either it finds the descriptor and shuts it down, or its flag is seen here
            // and the socket is closed at once.
            std::lock_guard g(s->mu);
            if (s->cancelled) {
                if (fd >= 0) ::close(fd);
                fd = -1;
            }
            s->fd = fd;
        }
        // Comes before the test of fd, since cancelling also leaves it at -1 and would otherwise
        // be reported as an unreachable service.
        if (cancelled()) return;
        if (fd < 0) return fail(kCommCloudErrorUnreachable, "cannot reach " + address);

        const CommCloudLoginInfo& info = s->info;
        // Counted from before the request leaves, so that an answer time
        // cannot start after the service has already seen the request.
        TimePoint deadline = Clock::now() + kAnswerTime;
        if (!send({{"op", "login"},
                   {"userName", info.userName},
                   {"appKey", info.appKey},
                   {"appToken", info.appToken},
                   {"authType", info.authType},
                   {"mode", info.mode}})) {
            // The shutdown in cancel() makes the send fail too. In that case the sign-in hears the
            // session's ending from finish() instead of a lost connection.
            if (!cancelled()) fail(kCommCloudErrorConnectionLost, "the service went away");
            return;
        }
        std::string line;
        for (;;) {
            Read r = readLine(line, deadline);
            if (r == Read::Cancelled) return;
            if (r == Read::TimedOut) return fail(kCommCloudErrorNoAnswer, "no sign-in answer");
            if (r == Read::Closed) return fail(kCommCloudErrorConnectionLost, "connection lost");
            if (r == Read::TooLong) return fail(kCommCloudErrorBadAnswer, kLineTooLong);
            auto j = readCommCloudLine(line);
            // Unreadable lines and events that come before the sign-in answer are dropped, and the
            // wait goes on with the same deadline.
            if (!j || j->op != "login") continue;
            // An answer without a readable code counts as a failure, never as a success by
            // default. Any code other than 200 goes to the caller below with the service's own
            // reason.
            if (!j->errorCode) return fail(kCommCloudErrorBadAnswer, "unreadable sign-in answer");
            if (*j->errorCode != kCommCloudSucceeded)
                return fail(static_cast<int>(*j->errorCode), j->reason);
            break;
        }
        {
            // Set before the answer runs, so that a callback which releases a call at once finds
            // the session ready for it.
            std::lock_guard g(s->mu);
            s->signedIn = true;
        }
        CommCloudError ok{kCommCloudSucceeded, ""};
        // The caller of login() hears first, then the delegate gets the connected state and last
        // onConnected(). By then connectionState() already gives the new value.
        answer(ok);
        state(kCommCloudStateConnected, ok);
        tell([&](CommCloudDelegate& d) { d.onConnected(ok); });

        for (;;) {
            // No deadline here: a service that stays silent between calls is not a failure.
            Read r = readLine(line, std::nullopt);
            if (r == Read::Cancelled) return;
            if (r == Read::Closed) {
                state(kCommCloudStateFailed, {kCommCloudErrorConnectionLost, "connection lost"});
                return;
            }
            // The connection is dropped: nothing after such a line can be trusted.
            if (r == Read::TooLong) {
                state(kCommCloudStateFailed, {kCommCloudErrorBadAnswer, kLineTooLong});
                return;
            }
            // A line that cannot be read is skipped and the connection stays, unlike one that is
            // too long.
            if (auto j = readCommCloudLine(line)) dispatch(*j);
        }
    }

    // Has to follow run() however that ended: it closes the stored descriptor and sets done, which
    // reset() waits for.
    void finish() {
        // A replaced or signed-out sign-in still hears once that it ended.
        CommCloudError ending;
        {
            std::lock_guard g(s->mu);
            ending = s->ending;
        }
        // Does nothing when the sign-in has been answered already. It comes before done is set, so
        // whoever sees done knows that the answer has run.
        answer(ending);
        std::lock_guard g(s->mu);
        // Closed and set to -1 under the lock that cancel() and releaseCall() also hold while they
        // use it. Otherwise they could act on a number the system has since given to another file.
        if (s->fd >= 0) ::close(s->fd);
        s->fd = -1;
        s->signedIn = false;
        s->done = true;
        s->cv.notify_all();
    }
};

namespace {

// Ends a session: its thread notices, reports nothing more and closes.
void cancel(const std::shared_ptr<CommCloudClient::Session>& s) {
    // login() passes null here when there was no earlier session.
    if (!s) return;
    std::lock_guard g(s->mu);
    s->cancelled = true;
    // shutdown and not close: it wakes the session's thread from poll at once, while the
    // descriptor's number stays taken until that thread closes it in finish().
    if (s->fd >= 0) ::shutdown(s->fd, SHUT_RDWR);
}

}  // namespace

// Checks no bound itself. readLine() asks next() until it says More before it reads again, so the
// buffer holds at most kCommCloudMaxLine bytes plus one read of 4096.
void CommCloudLineReader::append(const char* bytes, size_t length) {
    buffer_.append(bytes, length);
}

CommCloudLineReader::Next CommCloudLineReader::next(std::string& line) {
    // Only what arrived since the last look can end the line.
    size_t nl = buffer_.find('\n', scanned_);
    if (nl == std::string::npos) {
        // After "ab" this is 2; when "c" and a line end follow, the search starts at 2 and finds
        // the end at 3. Without it, a long line arriving in small pieces would be searched from
        // its start each time.
        scanned_ = buffer_.size();
        // Exactly kCommCloudMaxLine bytes without an end still count as More, because the end may
        // be the next byte.
        return buffer_.size() > kCommCloudMaxLine ? Next::TooLong : Next::More;
    }
    // The same bound for a line whose end has arrived: 65536 bytes pass, 65537 do not. Nothing is
    // taken out of the buffer, so further calls give TooLong again.
    if (nl > kCommCloudMaxLine) return Next::TooLong;
    line.assign(buffer_, 0, nl);
    buffer_.erase(0, nl + 1);
    // What is left behind the line moved to the front and has not been searched yet.
    scanned_ = 0;
    return Next::Line;
}

// An array or a bare value is valid JSON but still gives none. No member is required: an object
// without "op" comes back with op empty, and the caller decides by op or event whether the line
// concerns it.
std::optional<CommCloudLine> readCommCloudLine(std::string_view line) {
    auto j = parseJSONBounded(line);
    if (!j.is_object()) return std::nullopt;
    CommCloudLine read;
    read.op = text(j, "op");
    read.event = text(j, "event");
    read.errorCode = number(j, "errorCode");
    read.reason = text(j, "reason");
    read.callId = text(j, "callId");
    read.callerAccount = text(j, "callerAccount");
    read.callerPhone = text(j, "callerPhone");
    read.callerName = text(j, "callerName");
    read.digits = text(j, "digits");
    read.callType = number(j, "callType");
    read.status = number(j, "status");
    read.version = number(j, "version");
    return read;
}

// Made on first use and not deleted, so that detached session threads can still use it while the
// process shuts down.
CommCloudClient& CommCloudClient::sharedDevice() {
    static auto* client = new CommCloudClient;
    return *client;
}

// Takes effect from the next event of a running session too, as tell() asks for the delegate each
// time.
void CommCloudClient::setDelegate(std::weak_ptr<CommCloudDelegate> delegate) {
    std::lock_guard g(mu_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<CommCloudDelegate> CommCloudClient::delegate() const {
    std::lock_guard g(mu_);
    return delegate_.lock();
}

void CommCloudClient::login(const CommCloudLoginInfo& info, LoginAnswer answer) {
    auto s = std::make_shared<Session>();
    s->info = info;
    s->answer = std::move(answer);
    std::shared_ptr<Session> old;
    {
        std::lock_guard g(mu_);
        // Once the swap is done, the old session's state() no longer finds itself current, so it
        // cannot change state_ even before it is cancelled.
        old = std::exchange(session_, s);
    }
    // Called after mu_ is released, since it takes the old session's lock. The old session keeps
    // its default ending, so its unanswered sign-in hears that it was replaced.
    cancel(old);
    // Read once for this sign-in; a later setServiceAddress() changes the next one, not this.
    std::string address = serviceAddress();
    // The thread holds its own copies of s and the address, so the session lives on after the
    // client drops it or this call returns.
    std::thread t([this, s, address] {
        SessionRunner runner{*this, s, address};
        runner.run();
        runner.finish();
    });
    {
        std::lock_guard g(s->mu);
        s->thread = t.get_id();
    }
    // Nobody joins the thread; done in the session takes the place of a join.
    t.detach();
}

void CommCloudClient::logout() {
    std::shared_ptr<Session> s;
    {
        std::lock_guard g(mu_);
        s = std::exchange(session_, nullptr);
        // Set here because the session's thread can no longer do it once session_ is cleared. For
        // the same reason the delegate is not told of this change.
        state_ = kCommCloudStateFailed;
    }
    if (!s) return;
    {
        // Must come before cancel(): once the flag is set, the thread may reach finish() and copy
        // the ending, and the sign-in would then hear that it was replaced.
        std::lock_guard g(s->mu);
        s->ending = {kCommCloudErrorSignedOut, "signed out"};
    }
    cancel(s);
}

int CommCloudClient::connectionState() const {
    std::lock_guard g(mu_);
    return state_;
}

void CommCloudClient::setLoudspeakerEnabled(bool on) {
    std::lock_guard g(mu_);
    loudspeaker_ = on;
}

bool CommCloudClient::isLoudspeakerEnabled() const {
    std::lock_guard g(mu_);
    return loudspeaker_;
}

void CommCloudClient::releaseCall(const std::string& callId) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard g(mu_);
        s = session_;
    }
    if (!s) return;
    // Held over both the test and the write, so that finish() cannot close the descriptor between
    // them. The copy of the pointer above lets mu_ go before this lock is taken.
    std::lock_guard g(s->mu);
    if (!s->signedIn || s->fd < 0 || s->cancelled) return;
    if (!sendLine(s->fd, {{"op", "release"}, {"callId", callId}}))
        log("commcloud: could not release call %s", callId.c_str());
}

void CommCloudClient::setServiceAddress(std::optional<std::string> hostPort) {
    std::lock_guard g(mu_);
    addressOverride_ = std::move(hostPort);
}

std::string CommCloudClient::serviceAddress() const {
    {
        std::lock_guard g(mu_);
        if (addressOverride_) return *addressOverride_;
    }
    // Needs nothing of the client's, so it runs after mu_ is released.
    return addressFromEnvironment().value_or(kBuiltInAddress);
}

void CommCloudClient::reset() {
    std::shared_ptr<Session> s;
    {
        std::lock_guard g(mu_);
        s = std::exchange(session_, nullptr);
        // addressOverride_ is left alone, so an address set for a test stays in force after this
        // call.
        delegate_.reset();
        loudspeaker_ = true;
        state_ = kCommCloudStateFailed;
    }
    if (!s) return;
    cancel(s);
    std::unique_lock lk(s->mu);
    // Called from a callback, this is the thread that has to set done, and waiting for it here
    // would only use up the whole time.
    if (s->thread == std::this_thread::get_id()) return;
    // The condition is tested before the first wait, so a thread that has already finished does
    // not hold this up. The wait is bounded because a name lookup in progress does not look at the
    // cancel flag.
    s->cv.wait_for(lk, std::chrono::seconds(10), [&] { return s->done; });
}

}  // namespace pf
