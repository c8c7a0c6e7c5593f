#include "sandbox/web/web.h"

#include <map>
#include <mutex>

#include "platform/foundation/text.h"
#include "sandbox/common/http_server.h"

namespace sandbox::web {

namespace {

struct Article {
    const char* title;
    const char* summary;
};

const Article kDaily[] = {
    {"春季犬猫驱虫指南", "春暖花开，体内外寄生虫活跃，按时驱虫是健康的第一步。"},
    {"猫咪不爱喝水怎么办", "流动水、湿粮和多处水碗，帮助猫咪摄入足够水分。"},
    {"老年犬的关节护理", "控制体重、适度运动和关节营养品，延缓关节退化。"},
};
const Article kNews[] = {
    {"狂犬病疫苗接种新规发布", "多地要求犬只每年接种狂犬病疫苗并登记。"},
    {"宠物医院诊疗规范更新", "新版规范对麻醉监护和病历书写提出更高要求。"},
};

std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head>\n<body>\n<h1>" + title + "</h1>\n" + body + "</body></html>\n";
}

std::string escapeHtml(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

struct WebServer::Impl {
    HttpServer http;
    mutable std::mutex mu;
    std::map<std::string, int> hits;

    void hit(const std::string& path) {
        std::lock_guard lk(mu);
        ++hits[path];
    }

    // The article's address travels inside a percent-escaped object whose
    // last member is "url": bridge://{"action":"openArticle","data":{"url":"http://..."}}
    std::string bridge(const std::string& list, int article) const {
        std::string object = R"({"action":"openArticle","data":{"url":")" + http.baseUrl() +
                             "/zarvmed/" + list + "/article?id=" + std::to_string(article) +
                             R"("}})";
        return "bridge://" + pf::percentEscape(object, pf::kUrlAllowedPunctuation);
    }

    std::string listPage(const std::string& list, const std::string& title, const Article* articles,
                         int count) const {
        std::string body = "<ul>\n";
        for (int i = 0; i < count; ++i) {
            body += "<li><a href=\"" + bridge(list, i + 1) + "\">" + articles[i].title + "</a><p>" +
                    articles[i].summary + "</p></li>\n";
        }
        return page(title, body + "</ul>\n");
    }
};

WebServer::WebServer() : impl_(std::make_unique<Impl>()) {}
WebServer::~WebServer() {
    stop();
}

bool WebServer::start() {
    Impl* impl = impl_.get();
    auto& server = impl->http.server();
    auto html = [](httplib::Response& res, const std::string& content) {
        res.set_content(content, "text/html; charset=utf-8");
    };
    server.Get("/zarvmed/daily/articlelist",
               [impl, html](const httplib::Request& req, httplib::Response& res) {
                   impl->hit(req.path);
                   html(res, impl->listPage("daily", "日报", kDaily, 3));
               });
    server.Get("/zarvmed/news/articlelist",
               [impl, html](const httplib::Request& req, httplib::Response& res) {
                   impl->hit(req.path);
                   html(res, impl->listPage("news", "资讯", kNews, 2));
               });
    server.Get(R"(/zarvmed/(daily|news)/article)",
               [impl, html](const httplib::Request& req, httplib::Response& res) {
                   impl->hit(req.path);
                   bool daily = req.matches[1] == "daily";
                   int id = std::atoi(req.get_param_value("id").c_str());
                   int count = daily ? 3 : 2;
                   if (id < 1 || id > count) {
                       res.status = 404;
                       html(res, page("未找到", "<p>文章不存在</p>\n"));
                       return;
                   }
                   const Article& a = (daily ? kDaily : kNews)[id - 1];
                   html(res, page(a.title, std::string("<p>") + a.summary + "</p>\n"));
               });
    server.Get("/app/toReportForm.do", [impl, html](const httplib::Request& req,
                                                    httplib::Response& res) {
        impl->hit(req.path);
        std::string org = escapeHtml(req.get_param_value("orgId"));
        html(res,
             page("报表",
                  "<p>机构 " + org +
                      "</p>\n<table>\n<tr><th>月份</th><th>营收</th>"
                      "<th>接诊</th></tr>\n<tr><td>2024-04</td><td>128,400</td><td>312</td></tr>\n"
                      "<tr><td>2024-05</td><td>141,900</td><td>337</td></tr>\n</table>\n"));
    });
    server.Get(
        "/App/commonproblem", [impl, html](const httplib::Request& req, httplib::Response& res) {
            impl->hit(req.path);
            html(res, page("常见问题",
                           "<h2>忘记密码怎么办？</h2><p>请联系医院管理员重置。</p>\n"
                           "<h2>宠主如何添加我？</h2><p>请宠主用微信扫描您的二维码。</p>\n"));
        });
    server.Get("/App/aboutus", [impl, html](const httplib::Request& req, httplib::Response& res) {
        impl->hit(req.path);
        html(res, page("关于我们", "<p>Pemo：为兽医打造的诊疗与沟通助手。</p>\n"));
    });
    server.Get("/App/doctorHome", [impl, html](const httplib::Request& req,
                                               httplib::Response& res) {
        impl->hit(req.path);
        html(res, page("医生主页", "<p>医生 " + escapeHtml(req.get_param_value("id")) + "</p>\n"));
    });
    return impl->http.start();
}

void WebServer::stop() {
    impl_->http.stop();
}
int WebServer::port() const {
    return impl_->http.port();
}
std::string WebServer::baseUrl() const {
    return impl_->http.baseUrl() + "/";
}
nlohmann::json WebServer::address() const {
    return {{"http", impl_->http.baseUrl()}};
}

std::string WebServer::bridgeLink(const std::string& list, int article) const {
    return impl_->bridge(list, article);
}

int WebServer::hits(const std::string& path) const {
    std::lock_guard lk(impl_->mu);
    auto it = impl_->hits.find(path);
    return it == impl_->hits.end() ? 0 : it->second;
}

}  // namespace sandbox::web

namespace sandbox {

std::unique_ptr<StandIn> startWeb() {
    auto server = std::make_unique<web::WebServer>();
    if (!server->start()) return nullptr;
    return server;
}

}  // namespace sandbox
