// The WeChat official-account operations against the stand-in interface.
#include <gtest/gtest.h>

#include "app/core/common/ld_app_configure.h"
#include "sandbox/common/http_server.h"
#include "sandbox/wechat/wechat.h"
#include "tests/app/core/client_fixture.h"

using nlohmann::json;

namespace {

class WeChatTest : public ldtest::ClientServerTest {
  protected:
    // The base set-up comes first because the overrides need server_'s address. A failed ASSERT
    // here leaves the method early, and gtest then skips the test body but still runs TearDown.
    void SetUp() override {
        ldtest::ClientServerTest::SetUp();
        ASSERT_TRUE(wechat_.start());
        LDServices::setOverrides(
            json{{"appserver", server_->baseUrl()}, {"wechat", wechat_.address()}});
    }
    void TearDown() override {
        wechat_.stop();
        ldtest::ClientServerTest::TearDown();
    }

    std::shared_ptr<LDResultModel> token() {
        return call([](auto done) { client().getWeChatAccessTokenWithBlock(done); });
    }
    std::shared_ptr<LDResultModel> ticket(const std::string& token, int64_t doctorId,
                                          int64_t sceneId) {
        return call([&](auto done) {
            client().getWeChatTicketWithAccessToken(token, doctorId, sceneId, done);
        });
    }
    std::shared_ptr<LDResultModel> image(const std::string& ticket) {
        return call([&](auto done) { client().getQRCodeImageWithTicket(ticket, done); });
    }

    sandbox::wechat::WeChatServer wechat_;
};

TEST_F(WeChatTest, TheQrCodeChain) {
    LDAppKey& keys = LDAppKey::sharedInstance();
    wechat_.setCredentials(keys.getWeChatAppId(), keys.getWeChatSecret());

    auto t = token();
    ASSERT_EQ(t->resultType, 0);
    auto req = wechat_.lastRequest("/cgi-bin/token");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->method, "GET");
    // The whole target is compared as one string, so the parameter order counts too.
    EXPECT_EQ(req->target, "/cgi-bin/token?grant_type=client_credential&appid=" +
                               keys.getWeChatAppId() + "&secret=" + keys.getWeChatSecret());
    ASSERT_TRUE(t->dataAs<json>());
    // The result's data is the bare token as a JSON string, not the reply object around it.
    std::string accessToken = t->dataAs<json>()->get<std::string>();

    // The doctor and scene ids differ on purpose: 42 turns up in the body below as "doctor_42",
    // while 7 appears nowhere in it.
    auto k = ticket(accessToken, 42, 7);
    ASSERT_EQ(k->resultType, 0);
    req = wechat_.lastRequest("/cgi-bin/qrcode/create");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->method, "POST");
    EXPECT_EQ(req->contentType, "application/json");
    EXPECT_EQ(req->query["access_token"], accessToken);
    // Comparing parsed JSON ignores key order but still fails on an extra or missing field.
    EXPECT_EQ(json::parse(req->body),
              (json{{"action_name", "QR_LIMIT_STR_SCENE"},
                    {"action_info", {{"scene", {{"scene_str", "doctor_42"}}}}}}));
    ASSERT_TRUE(k->dataAs<json>());
    const json& reply = *k->dataAs<json>();
    ASSERT_TRUE(reply.contains("url"));  // the whole reply is handed on
    std::string code = reply["ticket"].get<std::string>();
    // Ties the ticket back to the doctor it was requested for.
    EXPECT_EQ(wechat_.sceneOfTicket(code), "doctor_42");

    auto i = image(code);
    ASSERT_EQ(i->resultType, 0);
    req = wechat_.lastRequest("/cgi-bin/showqrcode");
    ASSERT_TRUE(req);
    // "+", "/" and "=" travel unescaped.
    EXPECT_EQ(req->target, "/cgi-bin/showqrcode?ticket=" + code);
    // Guards the comparison above: a ticket without "+" and "/" would match even if the client
    // escaped them.
    ASSERT_TRUE(code.find('+') != std::string::npos && code.find('/') != std::string::npos);
    ASSERT_TRUE(i->dataAs<LDImage>());
    EXPECT_EQ((*i->dataAs<LDImage>())->widthPixels(), 264);
}

TEST_F(WeChatTest, TicketCharactersThatMayNotStandInAnAddressAreEscaped) {
    // The result is ignored, since the recorded request alone matters here.
    image("a b#c%d中");
    auto req = wechat_.lastRequest("/cgi-bin/showqrcode");
    ASSERT_TRUE(req);
    // The space becomes %20, "#" %23 and "%" %25, and the Chinese character becomes its three
    // UTF-8 bytes, E4 B8 AD. A bare "#" would start a fragment and cut the ticket off after "a b".
    EXPECT_EQ(req->target, "/cgi-bin/showqrcode?ticket=a%20b%23c%25d%E4%B8%AD");
}

TEST_F(WeChatTest, ErrorRepliesAreFailures) {
    wechat_.failNextToken();
    auto t = token();
    EXPECT_EQ(t->resultType, 1);
    EXPECT_FALSE(t->hasData());

    // A made-up token, so the ticket call has to fail with no data attached.
    auto k = ticket("not-a-token", 42, 42);
    EXPECT_EQ(k->resultType, 1);
    EXPECT_FALSE(k->hasData());

    EXPECT_EQ(image("unknown")->resultType, 1);  // a 404
    EXPECT_EQ(image("")->resultType, 1);
}

TEST_F(WeChatTest, OnlyImageJpgIsAccepted) {
    sandbox::HttpServer fake;
    // A real JPEG, so the first two calls below differ in content type alone.
    auto jpeg = pf::Image::filled({4, 4}, pf::Color::black())->encodeJPEG(0.9);
    std::string bytes(jpeg->begin(), jpeg->end());
    std::string type = "image/jpeg";
    // The handler holds bytes and type by reference, so assigning to them later changes the next
    // reply without registering it again.
    fake.server().Get("/cgi-bin/showqrcode", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(bytes, type.c_str());
    });
    ASSERT_TRUE(fake.start());
    LDServices::setOverrides(json{{"wechat", fake.baseUrl()}});
    EXPECT_EQ(image("t")->resultType, 1);
    type = "image/jpg";
    EXPECT_EQ(image("t")->resultType, 0);
    // Now the type is accepted but the bytes cannot be decoded, which must fail as well.
    bytes = "not a picture";
    EXPECT_EQ(image("t")->resultType, 1);
    fake.stop();
}

TEST_F(WeChatTest, UnreachableHost) {
    int port = wechat_.port();
    wechat_.stop();
    LDServices::setOverrides(json{{"wechat", "http://127.0.0.1:" + std::to_string(port)}});
    EXPECT_EQ(ticket("t", 1, 1)->resultType, 1);
    EXPECT_EQ(token()->resultType, 1);
}

}  // namespace
