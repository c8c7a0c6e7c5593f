#pragma once
// Stand-in of the WeChat official-account interface on loopback: access
// tokens ("/cgi-bin/token"), permanent QR-code tickets
// ("/cgi-bin/qrcode/create") and the QR-code image ("/cgi-bin/showqrcode",
// "image/jpg"). Errors are answered as WeChat does, JSON with "errcode".
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/common/http_stand_in.h"

namespace sandbox::wechat {

struct RecordedRequest {
    std::string method;
    std::string path;
    // The request target as it arrived, query escapes untouched.
    std::string target;
    std::map<std::string, std::string> query;  // decoded
    std::string contentType;
    std::string body;
};

class WeChatServer : public HttpStandIn {
  public:
    WeChatServer();
    ~WeChatServer() override;

    // "http://127.0.0.1:<port>/"
    std::string baseUrl() const { return origin() + "/"; }

    // Credentials the token request must carry; empty accepts any.
    void setCredentials(std::string appId, std::string secret);
    // Makes the next token request answer a WeChat error object.
    void failNextToken();

    // The scene text of a ticket that this server issued.
    std::optional<std::string> sceneOfTicket(const std::string& ticket) const;
    std::vector<RecordedRequest> requests() const;
    std::optional<RecordedRequest> lastRequest(const std::string& path) const;

  protected:
    void addRoutes(httplib::Server& server) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sandbox::wechat
