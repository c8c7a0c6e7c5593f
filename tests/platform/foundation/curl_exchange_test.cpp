/*
 * Runs CurlExchange against a real HTTP server on the loopback address and checks what arrives on
 * both sides. The echo routes put the method, two headers and the body they received into the
 * reply, so one string comparison shows what was sent. Each case gets a fresh exchange: headers
 * and body are set first, perform() then blocks, and the results are read from the exchange's own
 * fields.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "platform/foundation/curl_transfer.h"

namespace pf {
namespace {

// A loopback server that answers with what it was sent.
class EchoServer {
  public:
    EchoServer() {
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            // A dash stands for an absent header. libcurl can add "Expect: 100-continue" to a
            // large post by itself, and the dash in the expected replies shows that it did not.
            std::string expect = req.has_header("Expect") ? req.get_header_value("Expect") : "-";
            res.set_content(req.method + " expect=" + expect +
                                " x=" + req.get_header_value("X-Test") + " body=" + req.body,
                            "text/plain");
        };
        server.Get("/echo", echo);
        server.Post("/echo", echo);
        server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("gone", "text/plain");
        });
        server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            // One byte over the cap, 16777217 in all, is the smallest reply that must be refused.
            res.set_content(std::string(kMaxBodyBytes + 1, 'x'), "text/plain");
        });
        // Binding comes before the thread starts, so url() has its port as soon as the constructor
        // returns. The accept loop blocks, hence its own thread.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~EchoServer() {
        // Stopping the server makes the accept loop return. Without it the join would wait
        // forever, and a thread left unjoined would end the program when destroyed.
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

constexpr auto kGenerous = std::chrono::seconds(30);

TEST(CurlExchange, SendsHeadersAndBodiesAndReportsStatusOrWhyItFailed) {
    EchoServer server;
    const std::string longBody(100000, 'b');
    struct Case {
        const char* name;
        std::string path;
        const char* protocols;
        // No value means a GET. An empty string is still a POST, with a body of zero bytes.
        std::optional<std::string> post;
        bool completed;
        // Stays 0 where the exchange did not complete. A 404 counts as completed, since a whole
        // reply came back.
        long status;
        std::string body;
        std::string error;
        bool tooLarge;
    };
    const Case cases[] = {
        {"get", "/echo", "http,https", std::nullopt, true, 200, "GET expect=- x=1 body=", "",
         false},
        {"post", "/echo", "http,https", "a=1&b=2", true, 200, "POST expect=- x=1 body=a=1&b=2", "",
         false},
        {"long post, no 100-continue", "/echo", "http,https", longBody, true, 200,
         "POST expect=- x=1 body=" + longBody, "", false},
        {"empty post", "/echo", "http,https", "", true, 200, "POST expect=- x=1 body=", "", false},
        {"not found", "/missing", "http,https", std::nullopt, true, 404, "gone", "", false},
        {"too large", "/big", "http,https", std::nullopt, false, 0, "",
         "reply body larger than 16777216 bytes", true},
        {"https only", "/echo", "https", std::nullopt, false, 0, "", "Unsupported protocol", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurlExchange exchange(server.url(c.path), c.protocols);
        ASSERT_NE(exchange.easy(), nullptr);
        exchange.addHeader("X-Test: 1");
        if (c.post) {
            exchange.addHeader("Content-Type: text/plain");
            // The cases outlive the exchange, so these bytes stay valid until perform() has
            // returned.
            exchange.setPostBody(c.post->data(), c.post->size());
        }
        EXPECT_EQ(exchange.perform(kGenerous), c.completed);
        EXPECT_EQ(exchange.status, c.status);
        // Compared whole but not printed: one body is long.
        EXPECT_EQ(exchange.body.size(), c.body.size());
        EXPECT_TRUE(exchange.body == c.body) << exchange.body.substr(0, 80);
        EXPECT_EQ(exchange.tooLarge, c.tooLarge);
        EXPECT_EQ(exchange.error, c.error);
    }
}

}  // namespace
}  // namespace pf
