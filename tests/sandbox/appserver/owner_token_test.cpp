// The demo owners' chat programs get their messaging tokens from the
// application server stand-in; the messaging cloud of the same process then
// signs each token in as the owner's messaging id.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "sandbox/appserver/appserver.h"
#include "sandbox/common/tokens.h"
#include "tests/support/test_support.h"

namespace {

using nlohmann::json;

class OwnerTokenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_ = std::make_unique<sandbox::appserver::AppServer>(pf::test::testHome() / "sandbox");
        ASSERT_TRUE(server_->start());
    }
    void TearDown() override { server_->stop(); }

    // Returns JSON null when the request fails or the status is not 200. Indexing that null with a
    // key yields another null, so a caller's comparison with an expected value fails instead of
    // throwing. Parsing is told not to throw either.
    json post(const json& body) {
        httplib::Client client("127.0.0.1", server_->port());
        auto res = client.Post("/App/im/ownerToken", body.dump(), "application/json");
        if (!res || res->status != 200) return nullptr;
        return json::parse(res->body, nullptr, false);
    }

    std::unique_ptr<sandbox::appserver::AppServer> server_;
};

TEST_F(OwnerTokenTest, EachOwnerGetsATokenThatSignsInItsMessagingId) {
    json first = post({{"ownerId", "2001"}});
    EXPECT_EQ(first["errorCode"], 0);
    EXPECT_EQ(first["result"], "imtoken-owner-2001");
    // The registry is shared by the whole process, so the token issued over HTTP can be looked up
    // here directly, without opening a messaging session.
    EXPECT_EQ(sandbox::msgcloud::TokenRegistry::Shared().UserOf("imtoken-owner-2001"),
              "owner_2001");
    // The id goes as a JSON number this time, where the first request sent a string; both forms
    // must be accepted.
    json second = post({{"ownerId", 2002}});
    EXPECT_EQ(second["result"], "imtoken-owner-2002");
    EXPECT_EQ(sandbox::msgcloud::TokenRegistry::Shared().UserOf("imtoken-owner-2002"),
              "owner_2002");
}

TEST_F(OwnerTokenTest, NoTokenForAnUnknownOwnerOrOneWithoutAMessagingId) {
    // This owner is stored with a name only, so it exists but has no messaging id. That is what
    // separates error 3 from the 2 given for an owner that cannot be found.
    auto bare = server_->store().insert(sandbox::appserver::Store::Kind::Owner,
                                        sandbox::appserver::kDemoDoctorId, {{"name", "无账号"}});
    struct Case {
        const char* name;
        // Null means the field is left out of the request altogether, not sent as null.
        json ownerId;
        int errorCode;
    };
    const Case cases[] = {
        {"unknown owner", "999999", 2},
        {"no owner id", nullptr, 2},
        {"owner without a messaging id", bare["id"], 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json body = json::object();
        if (!c.ownerId.is_null()) body["ownerId"] = c.ownerId;
        json reply = post(body);
        EXPECT_EQ(reply["errorCode"], c.errorCode);
        // The reply may omit result or carry a null there; only a string would count as a token.
        // Testing contains first keeps the lookup from adding the key.
        EXPECT_FALSE(reply.contains("result") && reply["result"].is_string());
    }
}

}  // namespace
