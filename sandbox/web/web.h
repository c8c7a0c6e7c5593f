#pragma once
// Stand-in of the practice's web pages on loopback: the daily and news
// article lists ("/zarvmed/daily/articlelist", "/zarvmed/news/articlelist")
// whose article links are "bridge://" links carrying the article's address,
// the articles themselves, the report page ("/app/toReportForm.do"), and the
// help, about and doctor pages under "/App".
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "sandbox/common/http_stand_in.h"

namespace sandbox::web {

class WebServer : public HttpStandIn {
  public:
    WebServer();
    ~WebServer() override;

    // "http://127.0.0.1:<port>/"
    std::string baseUrl() const { return origin() + "/"; }

    // The "bridge://" link of an article of a list ("daily" or "news").
    std::string bridgeLink(const std::string& list, int article) const;
    // Number of requests served for `path` so far.
    int hits(const std::string& path) const;

  protected:
    void addRoutes(httplib::Server& server) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sandbox::web
