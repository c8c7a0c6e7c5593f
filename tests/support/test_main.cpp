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

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    // A peer that closes its end must show as an error, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    pf::bindMainThread();
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomeListener);
    return RUN_ALL_TESTS();
}
