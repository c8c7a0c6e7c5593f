#pragma once
// End-to-end tests of the client against the stand-in application server,
// started in-process on loopback for each test.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app/core/common/ld_services.h"
#include "app/core/models/ld_result_model.h"
#include "app/core/server/ld_client_server.h"
#include "platform/foundation/dispatch.h"
#include "sandbox/appserver/appserver.h"
#include "tests/app/core/app_core_fixture.h"

namespace ldtest {

class ClientServerTest : public AppCoreTest {
  protected:
    void SetUp() override {
        AppCoreTest::SetUp();
        server_ = std::make_unique<sandbox::appserver::AppServer>(pf::test::testHome() / "sandbox");
        ASSERT_TRUE(server_->start());
        LDServices::setOverrides(nlohmann::json{{"appserver", server_->baseUrl()}});
    }
    void TearDown() override {
        LDServices::setOverrides(std::nullopt);
        if (server_) server_->stop();
        AppCoreTest::TearDown();
    }

    // Runs one operation and pumps the main queue until its completion ran;
    // checks that it ran once, on the main thread.
    template <class Op>
    std::shared_ptr<LDResultModel> call(Op op) {
        // Held by the completion too, so a late completion touches no dead frame.
        auto calls = std::make_shared<int>(0);
        auto onMain = std::make_shared<bool>(true);
        auto result = std::make_shared<std::shared_ptr<LDResultModel>>();
        op([calls, onMain, result](std::shared_ptr<LDResultModel> r) {
            ++*calls;
            *onMain = *onMain && pf::isMainThread();
            *result = std::move(r);
        });
        EXPECT_TRUE(pf::test::pumpUntil([&] { return *calls > 0; }));
        pf::drainMainQueue();
        EXPECT_EQ(*calls, 1);
        EXPECT_TRUE(*onMain);
        if (*result) {
            EXPECT_EQ((*result)->message, "");
        }
        return *result ? *result : std::make_shared<LDResultModel>();
    }

    // Runs a model save and returns its completion text.
    template <class Op>
    std::string save(Op op) {
        auto calls = std::make_shared<int>(0);
        auto onMain = std::make_shared<bool>(true);
        auto text = std::make_shared<std::string>();
        op([calls, onMain, text](const std::string& t) {
            ++*calls;
            *onMain = *onMain && pf::isMainThread();
            *text = t;
        });
        EXPECT_TRUE(pf::test::pumpUntil([&] { return *calls > 0; }));
        pf::drainMainQueue();
        EXPECT_EQ(*calls, 1);
        EXPECT_TRUE(*onMain);
        return *text;
    }

    static LDClientServer& client() { return LDClientServer::sharedInstance(); }

    void script(const std::string& path, int status, const std::string& contentType,
                const std::string& body) {
        server_->script(path, {status, contentType, body, false});
    }

    std::unique_ptr<sandbox::appserver::AppServer> server_;
};

}  // namespace ldtest
