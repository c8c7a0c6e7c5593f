#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "sandbox/common/http_server.h"
#include "sandbox/common/http_stand_in.h"
#include "sandbox/common/stand_in.h"
#include "sandbox/common/tcp_listener.h"
#include "tests/support/peer_process.h"

namespace sandbox {
namespace {

TEST(HttpServer, ServesOnAChosenLoopbackPortUntilStopped) {
    HttpServer a;
    HttpServer b;
    a.server().Get("/who", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("a", "text/plain");
    });
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    EXPECT_FALSE(a.start()) << "already started";
    EXPECT_GT(a.port(), 0);
    EXPECT_NE(a.port(), b.port());
    EXPECT_EQ(a.baseUrl(), "http://127.0.0.1:" + std::to_string(a.port()));

    httplib::Client client("127.0.0.1", a.port());
    auto res = client.Get("/who");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "a");

    a.stop();
    // A second stop must be harmless.
    a.stop();
    EXPECT_FALSE(a.isRunning());
    EXPECT_FALSE(client.Get("/who"));
}

// There is nothing to assert: the test passes if the destructor copes with a server that never
// ran.
TEST(HttpServer, StopsWhenDestroyedWithoutStart) {
    HttpServer unused;
}

TEST(TcpListener, EachConnectionGetsItsHandlerAndStopEndsThem) {
    TcpListener listener;
    // Atomic because both connections are held open in their handlers at once, so the handlers run
    // on different threads.
    std::atomic<int> served{0};
    ASSERT_TRUE(listener.start([&](int fd) {
        char buf[64];
        ssize_t n;
        // Echo until the peer (or stop()) ends the connection.
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
            // The view takes its length from n, since recv does not terminate the buffer.
            sendAll(fd, std::string_view(buf, static_cast<size_t>(n)));
        }
        ++served;
    }));
    ASSERT_GT(listener.port(), 0);
    int c1 = connectToLoopback(listener.port());
    int c2 = connectToLoopback(listener.port());
    ASSERT_GE(c1, 0);
    ASSERT_GE(c2, 0);
    // An echo on each: both are past the listen queue, in their handlers.
    for (int c : {c1, c2}) {
        ASSERT_TRUE(sendAll(c, "ping"));
        char buf[8] = {};
        // MSG_WAITALL waits for all four bytes, as TCP may deliver the echo in pieces.
        ASSERT_EQ(::recv(c, buf, 4, MSG_WAITALL), 4);
        EXPECT_EQ(std::string(buf, 4), "ping");
    }
    ::close(c1);
    listener.stop();  // c2 still open: its handler must be ended, not waited for forever
    // Handler one ends because its peer closed, handler two because of stop(). Reading 2 straight
    // after stop() returns requires that it waits for the handlers to finish.
    EXPECT_EQ(served.load(), 2);
    EXPECT_LT(connectToLoopback(listener.port()), 0);
    ::close(c2);
}

// Its route answers its own address as known when the request comes.
class Where : public HttpStandIn {
  public:
    // Stops the server here and not in the base destructor, which runs only after asked is
    // destroyed, while a route could still be using it.
    ~Where() override { stop(); }
    std::atomic<int> asked{0};

  protected:
    void addRoutes(httplib::Server& server) override {
        server.Get("/where", [this](const httplib::Request&, httplib::Response& r) {
            ++asked;
            r.set_content(origin(), "text/plain");
        });
    }
};

TEST(HttpStandIn, ServesItsRoutesAtTheAddressItGives) {
    Where where;
    ASSERT_TRUE(where.start());
    EXPECT_FALSE(where.start()) << "already serving";
    ASSERT_GT(where.port(), 0);
    const std::string origin = "http://127.0.0.1:" + std::to_string(where.port());
    EXPECT_EQ(where.origin(), origin);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(where.address(), (nlohmann::json{{"http", origin}}));
    httplib::Client client(origin);
    auto res = client.Get("/where");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, origin);
    EXPECT_EQ(where.asked.load(), 1);
    where.stop();
    where.stop();
    EXPECT_FALSE(client.Get("/where"));
}

TEST(Echo, AnswersHealthAndEchoesBodies) {
    auto echo = startEcho();
    ASSERT_NE(echo, nullptr);
    std::string url = echo->address().at("http");
    httplib::Client client(url);
    auto health = client.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body, "ok");
    // A non-ASCII body shows that the bytes and the charset in the content type both come back
    // unchanged.
    auto back = client.Post("/echo", "宠物", "text/plain; charset=utf-8");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->body, "宠物");
    EXPECT_EQ(back->get_header_value("Content-Type"), "text/plain; charset=utf-8");
}

#ifdef SANDBOX_EXE
TEST(Launcher, PrintsAddressesAsOneJsonLineAndStopsOnSigterm) {
    const std::string exe = besideThisProgram(SANDBOX_EXE);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl(exe.c_str(), exe.c_str(), "echo", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent's copy of the write end is closed by now, so if the child exits without printing,
    // fgets sees end of file instead of blocking forever.
    FILE* in = ::fdopen(out[0], "r");
    char line[4096] = {};
    ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    // With exceptions off, bad JSON gives a discarded value that is not an object, so the next
    // check fails and prints the line received.
    auto addresses = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(addresses.is_object()) << line;
    std::string url = addresses["echo"]["http"];
    httplib::Client client(url);
    auto res = client.Get("/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "ok");

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A process killed by an unhandled SIGTERM would not count as exited, so the launcher has to
    // catch the signal and return 0 itself.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Also closes out[0], which the stream took over in fdopen.
    std::fclose(in);
}

TEST(Launcher, RefusesAnUnknownName) {
    const std::string exe = besideThisProgram(SANDBOX_EXE);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child's standard error goes to /dev/null to keep any complaint out of the test
        // output.
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::execl(exe.c_str(), exe.c_str(), "no-such-stand-in", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Status 2 is the launcher's own refusal; 127 would mean that execl failed and the launcher
    // never ran.
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
#endif

}  // namespace
}  // namespace sandbox
