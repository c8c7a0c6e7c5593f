#pragma once
// Stand-in of the communications cloud's client service on loopback. A
// client opens a TCP connection and speaks lines of JSON:
//
//   client -> {"op": "login", "userName", "appKey", "appToken", "authType", "mode"}
//   cloud  -> {"op": "login", "errorCode": 200}   (or another code and "reason")
//   client -> {"op": "release", "callId"}
//   cloud  -> {"event": "incomingCall" | "callEvent" | "dtmf" | "personalInfoVersion", ...}
//
// A sign-in succeeds when the user name is not empty, the authentication
// type and mode are 1 and the app key and token are 32 lower-case hex
// digits; otherwise the answer is 400 (user, type or mode) or 401 (key or
// token). Tests read what arrived and push events to the signed-in clients.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/common/stand_in.h"
#include "sandbox/common/tcp_listener.h"

namespace sandbox::commcloud {

inline constexpr int kBadRequest = 400;
inline constexpr int kRefused = 401;

class CommCloud : public StandIn {
  public:
    CommCloud() = default;
    ~CommCloud() override;
    CommCloud(const CommCloud&) = delete;
    CommCloud& operator=(const CommCloud&) = delete;

    bool start();
    void stop();
    int port() const { return listener_.port(); }
    // "127.0.0.1:<port>"
    std::string hostPort() const;
    // {"tcp": "127.0.0.1:<port>"}
    nlohmann::json address() const override;

    // Every sign-in request as it arrived (the login lines).
    std::vector<nlohmann::json> logins() const;
    // Call ids the clients asked to release.
    std::vector<std::string> releasedCalls() const;
    // The next sign-ins get `code` instead of the normal answer; with
    // `silent`, they get no answer at all.
    void scriptLoginAnswer(int code, int times = 1, bool silent = false);

    // Sends an event line to every signed-in connection; answers how many
    // got it.
    int pushEvent(const nlohmann::json& event);
    // Closes every open connection.
    void dropConnections();
    int signedInCount() const;

    // Wait (real time, up to `bound`) for that many sign-ins or releases, or
    // for exactly that many signed-in connections (0 waits for the last to go).
    bool waitForLogins(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10));
    bool waitForReleases(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10));
    bool waitForSignedIn(int count, std::chrono::milliseconds bound = std::chrono::seconds(10));

  private:
    void serve(int fd);
    // With mu_ held.
    nlohmann::json answerLogin(const nlohmann::json& request, bool& silent);

    TcpListener listener_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<nlohmann::json> logins_;
    std::vector<std::string> releases_;
    std::set<int> open_;
    std::set<int> signedIn_;
    struct Script {
        int code;
        bool silent;
    };
    std::vector<Script> scripts_;
};

}  // namespace sandbox::commcloud
