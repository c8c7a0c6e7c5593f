#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/foundation/application.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "tests/support/unique_names.h"

#if defined(__SANITIZE_THREAD__)
#define PEMO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PEMO_THREAD_SANITIZER 1
#endif
#endif

#ifdef PEMO_THREAD_SANITIZER
#include <httplib.h>

#include <thread>
#endif

namespace {

// Each test starts with an empty home of its own, removed when it ends.
class FreshHomeListener : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override {
        pf::test::startTestNames();
        std::error_code ec;
        auto base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string pattern = (base / "pemo-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            ADD_FAILURE() << "cannot make a temporary PEMO_HOME under " << base;
            return;
        }
        home_ = pattern;
        ::setenv("PEMO_HOME", home_.c_str(), 1);
        pf::resetPaths();
        pf::UserDefaults::resetStandard();
        pf::Application::shared().reset();
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        pf::UserDefaults::resetStandard();
        pf::resetPaths();
        if (!home_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(home_, ec);
            home_.clear();
        }
    }

  private:
    std::filesystem::path home_;
};

#ifdef PEMO_THREAD_SANITIZER
// cpp-httplib (Debian's shared library, not instrumented) builds its
// std::regex objects in function-local statics on the first request a
// process serves; a worker that later finds the static built does so by an
// inline atomic load ThreadSanitizer cannot see, so it takes that worker's
// reads for a race with the builder. Requests served, and the server's
// threads joined, before any test order those statics before every thread
// that comes after.
void buildHttpServerStatics() {
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("x", "text/plain");
    });
    server.Post("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("x", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    {
        httplib::Client client("127.0.0.1", port);
        client.Get("/");
        client.Get("/", {{"Range", "bytes=0-0"}});
        client.Post("/", "x", "text/plain");
    }
    server.stop();
    serving.join();
}
#endif

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    // A peer that closes its end must show as an error, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    pf::bindMainThread();
#ifdef PEMO_THREAD_SANITIZER
    buildHttpServerStatics();
#endif
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomeListener);
    return RUN_ALL_TESTS();
}
