#include "sandbox/common/http_server.h"
#include "sandbox/common/stand_in.h"

namespace sandbox {
namespace {

class Echo : public StandIn {
  public:
    bool start() {
        http_.server().Get("/health", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
        http_.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body, req.get_header_value("Content-Type").empty()
                                          ? "application/octet-stream"
                                          : req.get_header_value("Content-Type").c_str());
        });
        return http_.start();
    }
    nlohmann::json address() const override { return {{"http", http_.baseUrl()}}; }

  private:
    HttpServer http_;
};

}  // namespace

std::unique_ptr<StandIn> startEcho() {
    auto e = std::make_unique<Echo>();
    if (!e->start()) return nullptr;
    return e;
}

}  // namespace sandbox
