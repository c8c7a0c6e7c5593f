/*
 * Answers a handful of GET routes with small HTML pages put together as strings. addRoutes
 * registers the handlers; a handler first counts the request under its path, then builds a body,
 * wraps it with page() and sends it as UTF-8 HTML. The list pages and bridgeLink share
 * Impl::bridge, so both give the same text for the same article. The hit counts are the one state
 * that requests change, and a mutex guards them because the HTTP server may run handlers on
 * several threads.
 */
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
    const char* body;
};

// An article's id is its position here plus one, so the order decides what a link opens. The
// length is written out again as 3 in the list route and in the article route; a new entry means
// changing both.
const Article kDaily[] = {
    {"春季犬猫驱虫指南", "春暖花开，体内外寄生虫活跃，按时驱虫是健康的第一步。",
     "体内驱虫建议每三个月一次，幼犬幼猫从两月龄开始。体外驱虫在春夏季每月一次，"
     "外出较多的犬只可适当缩短间隔。驱虫前后注意观察精神和食欲，如有呕吐、腹泻请及时就诊。"},
    {"猫咪不爱喝水怎么办", "流动水、湿粮和多处水碗，帮助猫咪摄入足够水分。",
     "猫咪的祖先生活在干旱地区，天生口渴感较弱。长期饮水不足容易引起泌尿系统疾病。"
     "可以在家中多处摆放水碗，使用循环饮水机，并在日常饮食中加入湿粮。"},
    {"老年犬的关节护理", "控制体重、适度运动和关节营养品，延缓关节退化。",
     "七岁以上的犬只关节软骨逐渐磨损，表现为起身困难、不愿上下楼梯。保持理想体重能明显减轻关节负担"
     "，"
     "每天两次短时间散步比一次长时间运动更合适。"},
};
const Article kNews[] = {
    {"狂犬病疫苗接种新规发布", "多地要求犬只每年接种狂犬病疫苗并登记。",
     "新规要求犬只在三月龄后首次接种，此后每年加强一次，接种信息须在养犬登记时一并提交。"},
    {"宠物医院诊疗规范更新", "新版规范对麻醉监护和病历书写提出更高要求。",
     "规范要求全身麻醉手术全程监测心率、血氧和体温，病历须在诊疗结束后二十四小时内完成。"},
};

// The pages' own look, made for a phone's width.
constexpr const char* kStyle =
    "body{margin:0;padding:12px 16px;font-size:16px;color:#333;background:#fff}"
    "h1{font-size:22px;color:#469eca;margin:4px 0 12px}"
    "h2{font-size:17px;margin:16px 0 6px}"
    "p{margin:6px 0;line-height:1.5}"
    ".note{color:#888;font-size:13px}"
    "ul.list{list-style:none;padding:0;margin:0}"
    "ul.list li{border-bottom:1px solid #e5e5e5;padding:10px 0}"
    "ul.list a{font-size:17px;color:#222;text-decoration:none;font-weight:bold}"
    "table{width:100%;border-collapse:collapse;margin:8px 0}"
    "th{background:#469eca;color:#fff;padding:6px 4px;text-align:left}"
    "td{border-bottom:1px solid #ddd;padding:6px 4px}"
    "img.photo{width:100%;margin:8px 0}";

// Title and body go in as they are, the title twice, so both must already be valid HTML. Callers
// pass fixed text, or a query value that went through escapeHtml.
std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title><style>" + kStyle + "</style></head>\n<body>\n<h1>" + title + "</h1>\n" + body +
           "</body></html>\n";
}

std::string escapeHtml(const std::string& s) {
    return pf::xmlEscape(s, pf::XmlEscaping::Attribute);
}

}  // namespace

struct WebServer::Impl {
    mutable std::mutex mu;
    std::map<std::string, int> hits;

    void hit(const std::string& path) {
        std::lock_guard lk(mu);
        ++hits[path];
    }

    // The article's address travels inside a percent-escaped object whose
    // last member is "url": bridge://{"action":"openArticle","data":{"url":"http://..."}}
    static std::string bridge(const std::string& origin, const std::string& list, int article) {
        // Plain concatenation works as long as origin and list hold no quote or backslash. For
        // list "daily" and article 2 the url ends in "/zarvmed/daily/article?id=2".
        std::string object = R"({"action":"openArticle","data":{"url":")" + origin + "/zarvmed/" +
                             list + "/article?id=" + std::to_string(article) + R"("}})";
        // listPage puts the result straight into a double-quoted href, so the quotes of the JSON
        // have to be escaped by this step.
        return "bridge://" + pf::percentEscape(object, pf::kUrlAllowedPunctuation);
    }

    // count must not exceed the length of the array behind articles, since the pointer carries
    // none. Ids start at 1: entry 0 is linked as id=1, which the article route turns back into
    // index 0.
    static std::string listPage(const std::string& origin, const std::string& list,
                                const std::string& title, const Article* articles, int count) {
        std::string body = "<ul class=\"list\">\n";
        for (int i = 0; i < count; ++i) {
            body += "<li><a href=\"" + bridge(origin, list, i + 1) + "\">" + articles[i].title +
                    "</a><p class=\"note\">" + articles[i].summary + "</p></li>\n";
        }
        return page(title, body + "</ul>\n");
    }
};

WebServer::WebServer() : impl_(std::make_unique<Impl>()) {}
WebServer::~WebServer() {
    // The handlers hold a raw pointer to impl_ and, for the lists, to this object, so serving has
    // to end before the members are destroyed.
    stop();
}

void WebServer::addRoutes(httplib::Server& server) {
    Impl* impl = impl_.get();
    // Handlers copy this helper, because they run long after addRoutes has returned and its locals
    // are gone.
    auto html = [](httplib::Response& res, const std::string& content) {
        res.set_content(content, "text/html; charset=utf-8");
    };
    // origin() is asked at request time, inside the handler, so the links carry the address the
    // server has then.
    server.Get("/zarvmed/daily/articlelist",
               [this, impl, html](const httplib::Request& req, httplib::Response& res) {
                   impl->hit(req.path);
                   html(res, impl->listPage(origin(), "daily", "日报", kDaily, 3));
               });
    server.Get("/zarvmed/news/articlelist",
               [this, impl, html](const httplib::Request& req, httplib::Response& res) {
                   impl->hit(req.path);
                   html(res, impl->listPage(origin(), "news", "资讯", kNews, 2));
               });
    // The pattern has to match the whole path, so "/zarvmed/daily/articlelist" does not land here.
    // The captured group picks the array.
    server.Get(R"(/zarvmed/(daily|news)/article)",
               [impl, html](const httplib::Request& req, httplib::Response& res) {
                   // Counted before the id is checked, so a request answered with 404 adds to
                   // hits() too.
                   impl->hit(req.path);
                   bool daily = req.matches[1] == "daily";
                   // A missing or non-numeric id becomes 0 and falls into the 404 below; "2x"
                   // reads as 2.
                   int id = std::atoi(req.get_param_value("id").c_str());
                   int count = daily ? 3 : 2;
                   if (id < 1 || id > count) {
                       res.status = 404;
                       html(res, page("未找到", "<p>文章不存在</p>\n"));
                       return;
                   }
                   const Article& a = (daily ? kDaily : kNews)[id - 1];
                   html(res, page(a.title, std::string("<p class=\"note\">") + a.summary +
                                               "</p>\n<p>" + a.body + "</p>\n"));
               });
    server.Get("/app/toReportForm.do", [impl, html](const httplib::Request& req,
                                                    httplib::Response& res) {
        impl->hit(req.path);
        // The organisation is echoed in the note and changes nothing else: the tables hold the
        // same figures for any orgId.
        std::string org = escapeHtml(req.get_param_value("orgId"));
        html(
            res,
            page(
                "报表",
                "<p class=\"note\">机构 " + org +
                    "</p>\n<h2>营收</h2>\n<table>\n<tr><th>月份</th><th>营收</th>"
                    "<th>接诊</th></tr>\n<tr><td>2024-04</td><td>128,400</td><td>312</td></tr>\n"
                    "<tr><td>2024-05</td><td>141,900</td><td>337</td></tr>\n</table>\n"
                    "<h2>人员业绩</h2>\n<table>\n<tr><th>医生</th><th>接诊</th><th>手术</th></tr>\n"
                    "<tr><td>李明</td><td>186</td><td>24</td></tr>\n"
                    "<tr><td>王芳</td><td>151</td><td>17</td></tr>\n</table>\n"));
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
}

// Neither argument is checked. A link to article 9 is built like any other, and following it gets
// the 404 page.
std::string WebServer::bridgeLink(const std::string& list, int article) const {
    return Impl::bridge(origin(), list, article);
}

int WebServer::hits(const std::string& path) const {
    std::lock_guard lk(impl_->mu);
    // Looks up without inserting, so asking about a path never requested gives 0 and leaves the
    // map alone. The path must be written without its query, as hit() stores it.
    auto it = impl_->hits.find(path);
    return it == impl_->hits.end() ? 0 : it->second;
}

}  // namespace sandbox::web
