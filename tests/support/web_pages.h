/*
 * Registers fixed answers on a loopback HTTP server and starts it, all in the constructor. A test
 * checks `started`, then builds addresses with url(). Handlers run on the server's threads and
 * reach the object through `this` for the picture count and the local file's path, so the object
 * must outlive its server.
 */
#pragma once
// Pages served on loopback for the web view and the application's readers of
// remote addresses: a help page with links, its answer, a report with a
// table and a picture, a refused page, one past the size bound and a
// redirect to a file of this device.
#include <atomic>
#include <fstream>
#include <string>

#include "platform/foundation/curl_transfer.h"
#include "platform/media/image.h"
#include "sandbox/common/http_server.h"
#include "tests/support/test_support.h"

namespace pf::test {

class WebPages {
  public:
    WebPages() {
        auto& s = http_.server();
        s.Get("/help/index.html", [](const httplib::Request&, httplib::Response& res) {
            // The markup holds text that a reader must not show: a paragraph inside a script
            // string and a link inside a comment. The title needs its entity decoded, and the
            // links come relative, root-relative and with a scheme of their own.
            res.set_content(
                "<html><head><title>帮助 &amp; 关于</title><style>p{}</style></head><body>"
                "<h1>常见问题</h1><p>如何添加宠主?</p><script>var x = '<p>no</p>';</script>"
                "<a href=\"answer.html\">答案</a> <a href='/top.html'>首页</a>"
                "<a href=\"bridge://article/7\">文章</a><!-- <a href=\"hidden\">x</a> -->"
                "</body></html>",
                "text/html; charset=utf-8");
        });
        s.Get("/help/answer.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<title>答案</title><p>点右上角的加号。</p>", "text/html");
        });
        s.Get("/report.html", [](const httplib::Request&, httplib::Response& res) {
            // With no body margin and a 40px block, the link spans the top of the page, so a tap
            // there has a known target.
            res.set_content(
                "<html><head><title>报表</title><style>"
                "body{margin:0;font-size:15px} td,th{border-bottom:1px solid #ccc;padding:4px}"
                ".go{display:block;height:40px;background:#469eca;color:white}"
                "</style></head><body>"
                "<a class=go href=\"answer.html\">查看答案</a>"
                "<h2>本月营收</h2><table><tr><th>月份</th><th>营收</th><th>接诊</th></tr>"
                "<tr><td>2024-04</td><td>128,400</td><td>312</td></tr>"
                "<tr><td>2024-05</td><td>131,250</td><td>298</td></tr></table>"
                "<ul><li>外科手术量增长 12%</li><li>复诊率保持在六成以上</li></ul>"
                "<p><img src=\"/pic.png\"> 门诊照片</p></body></html>",
                "text/html; charset=utf-8");
        });
        s.Get("/pic.png", [this](const httplib::Request&, httplib::Response& res) {
            // Counts requests that reach the server, so a picture shown again without a fetch
            // leaves it unchanged.
            ++pictureRequests;
            auto png = pf::Image::filled({40, 30}, pf::Color::rgb255(237, 86, 129))->encodePNG();
            res.set_content(std::string(png->begin(), png->end()), "image/png");
        });
        s.Get("/missing.html", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        s.Get("/endless.html", [](const httplib::Request&, httplib::Response& res) {
            // The tags add seven bytes to a text of exactly kMaxBodyBytes, which puts the body
            // just over the bound.
            res.set_content("<p>" + std::string(pf::kMaxBodyBytes, 'x') + "</p>", "text/html");
        });
        s.Get("/to-a-file.html", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file://" + localFile);
        });
        // Starts only once every route is in place, and keeps the result because a constructor
        // cannot return it.
        started = http_.start();
    }
    std::string url(const std::string& path) const { return http_.baseUrl() + path; }
    bool started = false;
    // A page on this device's disk that no server address may reach.
    std::string localFile = writeLocalFile();
    std::atomic<int> pictureRequests{0};

  private:
    // Runs as localFile is initialised, before the constructor's body, so the test's home must
    // already exist. The temporary stream closes at the end of its statement, which puts the text
    // on disk before the path is handed out.
    static std::string writeLocalFile() {
        auto path = testHome() / "local.html";
        std::ofstream(path) << "<title>本机文件</title><p>secret</p>";
        return path.string();
    }
    // Declared last so that it is destroyed first, while the counter and path its handlers use
    // still exist.
    sandbox::HttpServer http_;
};

}  // namespace pf::test
