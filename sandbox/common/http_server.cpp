#include "sandbox/common/http_server.h"

#include <atomic>
#include <chrono>

namespace sandbox {

HttpServer::HttpServer() : server_(std::make_unique<httplib::Server>()) {}

HttpServer::HttpServer(std::unique_ptr<httplib::Server> server, std::string scheme)
    : server_(std::move(server)), scheme_(std::move(scheme)) {}

HttpServer::~HttpServer() {
    stop();
}

bool HttpServer::start() {
    if (thread_.joinable()) return false;
    int port = server_->bind_to_any_port("127.0.0.1");
    if (port <= 0) return false;
    port_ = port;
    ended_ = false;
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        ended_ = true;
    });
    // stop() only reaches a server whose loop is running, so wait for it (or
    // its end) however long a loaded machine takes to start the thread: one
    // given up on would start later and never be stopped.
    while (!server_->is_running() && !ended_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!server_->is_running()) {
        server_->stop();
        thread_.join();
        return false;
    }
    return true;
}

void HttpServer::stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

std::string HttpServer::baseUrl() const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_);
}

bool HttpServer::isRunning() const {
    return server_->is_running();
}

}  // namespace sandbox
