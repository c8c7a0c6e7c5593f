/*
 * Speaks JSON lines with its clients, one serve() call per connection on a listener thread, while
 * other threads read the records, push events or wait. serve() cuts the incoming bytes into lines,
 * records sign-ins and releases, and adds a connection answered with 200 to the set that
 * pushEvent() writes to. mu_ guards the records, the queued answers and both descriptor sets; cv_
 * wakes the waiting calls after serve() has changed what they look at.
 */
#include "sandbox/commcloud/commcloud.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace sandbox::commcloud {

namespace {

bool isHex32(const nlohmann::json& v) {
    if (!v.is_string()) return false;
    const std::string& s = v.get_ref<const std::string&>();
    if (s.size() != 32) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool isOne(const nlohmann::json& request, const char* key) {
    auto it = request.find(key);
    // The type is tested first because get() throws on a string; "1", 1.0 and true all count as
    // not one.
    return it != request.end() && it->is_number_integer() && it->get<int64_t>() == 1;
}

}  // namespace

CommCloud::~CommCloud() {
    // Handler threads use the mutex and the sets, which are destroyed before listener_, so the
    // threads must end here.
    stop();
}

bool CommCloud::start() {
    return listener_.start([this](int fd) { serve(fd); });
}

void CommCloud::stop() {
    listener_.stop();
}

std::string CommCloud::hostPort() const {
    return "127.0.0.1:" + std::to_string(port());
}

nlohmann::json CommCloud::address() const {
    return {{"tcp", hostPort()}};
}

nlohmann::json CommCloud::answerLogin(const nlohmann::json& request, bool& silent) {
    silent = false;
    // Each sign-in uses up one scripted answer, even a malformed sign-in; a scripted 200 that is
    // not silent signs the connection in without the checks below.
    if (!scripts_.empty()) {
        Script s = scripts_.front();
        scripts_.erase(scripts_.begin());
        silent = s.silent;
        return {{"op", "login"}, {"errorCode", s.code}, {"reason", "scripted"}};
    }
    auto user = request.find("userName");
    if (user == request.end() || !user->is_string() || user->get<std::string>().empty() ||
        !isOne(request, "authType") || !isOne(request, "mode")) {
        return {{"op", "login"}, {"errorCode", kBadRequest}, {"reason", "bad sign-in request"}};
    }
    if (!isHex32(request.value("appKey", nlohmann::json())) ||
        !isHex32(request.value("appToken", nlohmann::json()))) {
        return {{"op", "login"}, {"errorCode", kRefused}, {"reason", "unknown application"}};
    }
    return {{"op", "login"}, {"errorCode", 200}};
}

void CommCloud::serve(int fd) {
    {
        std::lock_guard g(mu_);
        open_.insert(fd);
    }
    std::string buffer;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        size_t nl;
        // A read may end inside a line or hold several: from "a\nb\nc" two lines are handled and
        // "c" waits for its newline.
        while ((nl = buffer.find('\n')) != std::string::npos) {
            auto line = nlohmann::json::parse(buffer.substr(0, nl), nullptr, false);
            buffer.erase(0, nl + 1);
            // Text that does not parse gives a discarded value, not an exception, and is skipped
            // here too.
            if (!line.is_object()) continue;
            auto op = line.value("op", nlohmann::json());
            if (op == "login") {
                // The sign-in takes its script as it is counted: one that
                // arrives on another connection once this one is seen gets
                // the next.
                bool silent = false;
                nlohmann::json answer;
                {
                    std::lock_guard g(mu_);
                    logins_.push_back(line);
                    answer = answerLogin(line, silent);
                }
                cv_.notify_all();
                if (silent) continue;
                // Sending and joining the set under one lock keeps a pushed event from arriving
                // before the answer or in the middle of it.
                std::lock_guard g(mu_);
                sendAll(fd, answer.dump() + "\n");
                if (answer["errorCode"] == 200) signedIn_.insert(fd);
            } else if (op == "release") {
                auto id = line.value("callId", nlohmann::json());
                {
                    std::lock_guard g(mu_);
                    // An id that is not a string is kept as its JSON text: 42 becomes "42", a
                    // missing one "null".
                    releases_.push_back(id.is_string() ? id.get<std::string>() : id.dump());
                }
                cv_.notify_all();
            }
        }
        cv_.notify_all();
    }
    std::lock_guard g(mu_);
    // The listener closes fd after this returns and the system may reuse the number, so a leftover
    // entry would send events to another connection.
    open_.erase(fd);
    signedIn_.erase(fd);
    cv_.notify_all();
}

std::vector<nlohmann::json> CommCloud::logins() const {
    std::lock_guard g(mu_);
    return logins_;
}

std::vector<std::string> CommCloud::releasedCalls() const {
    std::lock_guard g(mu_);
    return releases_;
}

void CommCloud::scriptLoginAnswer(int code, int times, bool silent) {
    std::lock_guard g(mu_);
    for (int i = 0; i < times; ++i) scripts_.push_back({code, silent});
}

int CommCloud::pushEvent(const nlohmann::json& event) {
    std::lock_guard g(mu_);
    int sent = 0;
    for (int fd : signedIn_) {
        if (sendAll(fd, event.dump() + "\n")) ++sent;
    }
    return sent;
}

void CommCloud::dropConnections() {
    std::lock_guard g(mu_);
    // Only shut down, since the listener owns the descriptors: recv() in serve() then ends and
    // serve() removes the entries, possibly after this call has returned.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

int CommCloud::signedInCount() const {
    std::lock_guard g(mu_);
    return static_cast<int>(signedIn_.size());
}

bool CommCloud::waitForLogins(size_t count, std::chrono::milliseconds bound) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, bound, [&] { return logins_.size() >= count; });
}

bool CommCloud::waitForReleases(size_t count, std::chrono::milliseconds bound) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, bound, [&] { return releases_.size() >= count; });
}

bool CommCloud::waitForSignedIn(int count, std::chrono::milliseconds bound) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, bound, [&] { return static_cast<int>(signedIn_.size()) == count; });
}

}  // namespace sandbox::commcloud
