#pragma once
// The shape of a stand-in that answers HTTP: it adds its routes, is served on
// 127.0.0.1 at a port the system chooses, and stops when destroyed. Its
// address is {"http": "http://127.0.0.1:<port>"}. A stand-in whose routes
// reach its own members stops in its own destructor, before they go.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "sandbox/common/stand_in.h"

namespace httplib {
class Server;
}

namespace sandbox {

class HttpServer;

class HttpStandIn : public StandIn {
  public:
    ~HttpStandIn() override;
    HttpStandIn(const HttpStandIn&) = delete;
    HttpStandIn& operator=(const HttpStandIn&) = delete;

    // Adds the routes and serves; false when it could not bind or is already
    // serving.
    bool start();
    // Stops accepting, finishes the requests under way. Idempotent.
    void stop();
    int port() const;
    // "http://127.0.0.1:<port>"
    std::string origin() const;
    nlohmann::json address() const override;

  protected:
    HttpStandIn();
    // Called by start() before serving.
    virtual void addRoutes(httplib::Server& server) = 0;

  private:
    std::unique_ptr<HttpServer> http_;
};

}  // namespace sandbox
