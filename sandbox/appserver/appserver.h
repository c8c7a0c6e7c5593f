#pragma once
// Stand-in of the practice's application server on loopback: every path the
// application calls under "/App/", JSON replies with "errorCode" and
// "result", records kept in SQLite under the sandbox's home and seeded with
// a demo practice on first start, uploaded pictures stored and served back
// at "/pictures/<name>". Tests read what the client sent and script replies.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/appserver/appserver_store.h"
#include "sandbox/common/stand_in.h"

namespace sandbox::appserver {

struct RecordedPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string data;
};

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    // The operation's path below "/App/" ("action/login"), or the whole path.
    std::string path;
    std::string contentType;
    // The raw body; empty for a multipart body, whose parts are in `parts`.
    std::string body;
    std::vector<RecordedPart> parts;
    bool multipart = false;
    // The body as JSON (discarded when it is not JSON).
    nlohmann::json json() const;
};

// A reply that replaces the normal one.
struct ScriptedReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    // Holds the request without answering until the server stops.
    bool neverAnswer = false;
    // Holds the request until releaseHeld(), then answers with this reply
    // (503 when the server stops first).
    bool held = false;
};

class AppServer : public StandIn {
  public:
    // The database is `home`/"appserver.sqlite".
    explicit AppServer(std::filesystem::path home);
    ~AppServer() override;
    AppServer(const AppServer&) = delete;
    AppServer& operator=(const AppServer&) = delete;

    // Opens the records (seeding the demo practice into an empty database)
    // and listens on 127.0.0.1, port chosen by the system.
    bool start();
    void stop();
    int port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    std::string baseUrl() const;
    // {"http": "http://127.0.0.1:<port>"}
    nlohmann::json address() const override;

    // The next `times` requests for `path` (as "action/login"; -1: all) get
    // `reply` instead of the normal one.
    void script(const std::string& path, ScriptedReply reply, int times = 1);
    void clearScripts();
    // Lets every request held so far be answered.
    void releaseHeld();

    std::vector<RecordedRequest> requests() const;
    std::optional<RecordedRequest> lastRequest(const std::string& path) const;
    void clearRequests();
    // Waits (real time, up to `bound`) until `count` requests for `path` arrived.
    bool waitForRequests(const std::string& path, size_t count,
                         std::chrono::milliseconds bound = std::chrono::seconds(10));

    Store& store() { return store_; }

  private:
    struct Impl;
    friend struct Impl;

    std::filesystem::path home_;
    Store store_;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;

    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    uint64_t releases_ = 0;
    std::vector<RecordedRequest> requests_;
    std::map<std::string, std::deque<std::pair<ScriptedReply, int>>> scripts_;
};

}  // namespace sandbox::appserver

namespace sandbox {
// For the launcher: the application server with its records under
// <home>/sandbox; null when it could not start.
std::unique_ptr<StandIn> startAppServer();
}  // namespace sandbox
