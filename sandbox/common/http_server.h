#pragma once
// An HTTP (or, given an SSL server, HTTPS) server on 127.0.0.1 with a port
// the system chooses, served on its own threads. Add routes through
// server() before start().
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace sandbox {

class HttpServer {
  public:
    HttpServer();
    // Serves `server` (an httplib::SSLServer for "https").
    HttpServer(std::unique_ptr<httplib::Server> server, std::string scheme);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    httplib::Server& server() { return *server_; }

    // Binds and starts serving; returns once requests are accepted. False
    // when it could not bind or is already started.
    bool start();
    // Stops accepting, finishes the requests under way and joins. Idempotent.
    void stop();

    int port() const { return port_; }
    // "<scheme>://127.0.0.1:<port>"
    std::string baseUrl() const;
    bool isRunning() const;

  private:
    std::unique_ptr<httplib::Server> server_;
    std::string scheme_ = "http";
    std::thread thread_;
    std::atomic<bool> ended_{false};
    int port_ = 0;
};

}  // namespace sandbox
