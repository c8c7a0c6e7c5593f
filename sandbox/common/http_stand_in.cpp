/*
 * Passes calls on to one HttpServer, after start() has let the derived class add its routes.
 */
#include "sandbox/common/http_stand_in.h"

#include "sandbox/common/http_server.h"

namespace sandbox {

HttpStandIn::HttpStandIn() : http_(std::make_unique<HttpServer>()) {}

HttpStandIn::~HttpStandIn() {
    stop();
}

bool HttpStandIn::start() {
    // Checked first, so that a second start() does not add routes to a running server.
    if (http_->isRunning()) return false;
    addRoutes(http_->server());
    return http_->start();
}

void HttpStandIn::stop() {
    http_->stop();
}

int HttpStandIn::port() const {
    return http_->port();
}

std::string HttpStandIn::origin() const {
    return http_->baseUrl();
}

nlohmann::json HttpStandIn::address() const {
    return {{"http", origin()}};
}

}  // namespace sandbox
