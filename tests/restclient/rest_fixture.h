/*
 * Gives REST client tests a server to talk to, ready-made clients and a view of the log. Each test
 * starts its own CommRest in SetUp and stops it in TearDown; the client builders read its host,
 * port and certificate file, so call them only once it has started. bareClient is the base that
 * the other two builders extend with an app id and one set of credentials. LogCapture works apart
 * from the fixture, collecting log lines for as long as it lives.
 */
#pragma once
// A running REST stand-in, clients configured for it, and the log lines the
// clients write.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "restclient/mxp_rest_sdk.h"
#include "restclient/mxp_rest_services.h"
#include "sandbox/commrest/commrest.h"

namespace resttest {

inline constexpr const char* kAppId = "0123456789abcdef0123456789abcdef";

class LogCapture {
  public:
    // The sink keeps a pointer to this object, which therefore has to stay in place while
    // installed.
    LogCapture() {
        pf::setLogSink([this](const std::string& line) {
            std::lock_guard g(mu_);
            lines_.push_back(line);
        });
    }
    // Hands over nullptr, not an earlier sink, so captures cannot be nested.
    ~LogCapture() { pf::setLogSink(nullptr); }
    // Returns a copy made under the lock, so a test can walk it while other threads go on logging.
    std::vector<std::string> lines() const {
        std::lock_guard g(mu_);
        return lines_;
    }
    void clear() {
        std::lock_guard g(mu_);
        lines_.clear();
    }

  private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

class RestRoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The overrides are static state, so they are cleared before each test to keep one test's
        // settings out of the next.
        MXPRestServices::setOverrides(std::nullopt);
        ASSERT_TRUE(cloud.start());
    }
    void TearDown() override { cloud.stop(); }

    // Trusts the stand-in's certificate; nothing else set.
    MXPRestSDK bareClient() {
        MXPRestSDK client(cloud.host(), cloud.port());
        client.caBundle = cloud.certificateFile().string();
        return client;
    }
    // The call-status screen's configuration.
    MXPRestSDK subClient() {
        MXPRestSDK client = bareClient();
        client.setApp_ID(kAppId);
        client.setSubAccountWithSubAccountSid(
            sandbox::commrest::kDemoSubAccountSid, sandbox::commrest::kDemoSubAccountToken,
            sandbox::commrest::kDemoVoipAccount, sandbox::commrest::kDemoVoipPassword);
        return client;
    }
    MXPRestSDK mainClient() {
        MXPRestSDK client = bareClient();
        client.setAppId(kAppId);
        client.setAccountWithAccountSid(sandbox::commrest::kDemoMainAccountSid,
                                        sandbox::commrest::kDemoMainAccountToken);
        return client;
    }

    sandbox::commrest::CommRest cloud;
};

}  // namespace resttest
