/*
 * Serves two fixed routes whose answers come from the request alone, so requests share no state.
 */
#include "sandbox/common/http_server.h"
#include "sandbox/common/http_stand_in.h"

namespace sandbox {
namespace {

// The routes capture nothing of this object, so the base destructor can stop the server in time.
class Echo : public HttpStandIn {
  protected:
    void addRoutes(httplib::Server& server) override {
        server.Get("/health", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
        server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            // Without a Content-Type header the body goes back as plain bytes.
            res.set_content(req.body, req.get_header_value("Content-Type").empty()
                                          ? "application/octet-stream"
                                          : req.get_header_value("Content-Type").c_str());
        });
    }
};

}  // namespace

std::unique_ptr<StandIn> startEcho() {
    return startStandIn<Echo>();
}

}  // namespace sandbox
