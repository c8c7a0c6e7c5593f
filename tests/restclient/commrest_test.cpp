// The REST stand-in's own checks, with requests made by hand.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/foundation/text.h"
#include "restclient/mxp_rest_http.h"
#include "tests/restclient/rest_fixture.h"

using nlohmann::json;
using resttest::RestRoadTest;
namespace cr = sandbox::commrest;

namespace {

// Returns the digest in upper case, the form the hand-made signature uses. The cast to unsigned
// char keeps the argument inside the range std::toupper accepts.
std::string upperMd5(const std::string& s) {
    std::string hex = pf::md5Hex(s);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

struct HandRequest {
    std::string method = "POST";
    std::string sid = cr::kDemoSubAccountSid;
    std::string token = cr::kDemoSubAccountToken;
    std::string kind = "SubAccounts";
    std::string path = "Calls/Callback";
    std::string version = "2014-05-20";
    std::string format = "xml";
    std::string contentFormat = "xml";
    // An empty string counts as given: value_or keeps it and does not fall back to the computed
    // value.
    std::optional<std::string> authorization;  // none: the right one
    std::string body = "<CallBack><from>1</from><to>2</to></CallBack>";
};

MXPHttpResponse send(const cr::CommRest& cloud, const HandRequest& h) {
    // One stamp serves both the signature and the Authorization value. A constant keeps the
    // requests repeatable.
    const std::string ts = "20240102030405";
    MXPHttpRequest r;
    r.method = h.method;
    // With the defaults this gives base/2014-05-20/SubAccounts/sid/Calls/Callback?sig= and 32 hex
    // digits, the MD5 of sid, token and stamp joined without separators.
    r.url = cloud.baseUrl() + "/" + h.version + "/" + h.kind + "/" + h.sid + "/" + h.path +
            "?sig=" + upperMd5(h.sid + h.token + ts);
    r.headers = {"Accept: application/" + h.format,
                 "Content-Type: application/" + h.contentFormat + ";charset=utf-8",
                 "Authorization: " + h.authorization.value_or(pf::base64Encode(h.sid + ":" + ts))};
    r.body = h.body;
    r.caBundle = cloud.certificateFile().string();
    return MXPHttpPerform(r);
}

TEST_F(RestRoadTest, StandInChecksFormatSignatureAndBody) {
    struct Case {
        const char* what;
        std::function<void(HandRequest&)> change;
        int httpStatus;
        int code;  // 0: accepted
    };
    // HTTP status and code are separate expectations: a missing callee and an unknown application
    // are refused with a code but still answered with 200.
    const std::vector<Case> cases = {
        {"as the client sends it", [](HandRequest&) {}, 200, 0},
        {"JSON",
         [](HandRequest& h) {
             // Both formats change together. Changing the body's format alone is the 415 case
             // below.
             h.format = h.contentFormat = "json";
             h.body = R"({"from":"1","to":"2"})";
         },
         200, 0},
        {"no known format", [](HandRequest& h) { h.format = "text"; }, 406, cr::kBadFormat},
        {"body in another format", [](HandRequest& h) { h.contentFormat = "json"; }, 415,
         cr::kBadFormat},
        {"no authorization", [](HandRequest& h) { h.authorization = ""; }, 401,
         cr::kBadAuthorization},
        {"authorization of another sid",
         [](HandRequest& h) { h.authorization = pf::base64Encode("other:20240102030405"); }, 401,
         cr::kBadAuthorization},
        {"authorization without time stamp",
         [](HandRequest& h) { h.authorization = pf::base64Encode(h.sid + ":2024"); }, 401,
         cr::kBadAuthorization},
        {"unknown account", [](HandRequest& h) { h.sid = "feed"; }, 401, cr::kUnknownAccount},
        {"a sub-account on a main account's path", [](HandRequest& h) { h.kind = "Accounts"; }, 401,
         cr::kUnknownAccount},
        {"wrong token", [](HandRequest& h) { h.token = "x"; }, 401, cr::kBadSignature},
        {"other version", [](HandRequest& h) { h.version = "2013-12-26"; }, 404,
         cr::kUnknownOperation},
        {"unknown operation", [](HandRequest& h) { h.path = "Calls/Hangup"; }, 404,
         cr::kUnknownOperation},
        {"another kind of account", [](HandRequest& h) { h.kind = "Users"; }, 404,
         cr::kUnknownOperation},
        {"no sid in the path", [](HandRequest& h) { h.sid = ""; }, 404, cr::kUnknownOperation},
        {"GET of a POST operation", [](HandRequest& h) { h.method = "GET"; }, 404,
         cr::kUnknownOperation},
        {"wrong root element", [](HandRequest& h) { h.body = "<Call><from>1</from></Call>"; }, 400,
         cr::kBadBody},
        {"broken XML", [](HandRequest& h) { h.body = "<CallBack>"; }, 400, cr::kBadBody},
        {"no callee", [](HandRequest& h) { h.body = "<CallBack><from>1</from><to/></CallBack>"; },
         200, cr::kMissingMember},
        {"unknown application",
         [](HandRequest& h) {
             // Kind, sid and token have to move to the main account together, since a
             // sub-account's sid on the Accounts path is already refused with 401.
             h.kind = "Accounts";
             h.sid = cr::kDemoMainAccountSid;
             h.token = cr::kDemoMainAccountToken;
             h.path = "SMS/Messages";
             h.body = "<SubAccount><to>1</to><body>b</body><appId>APP</appId></SubAccount>";
         },
         200, cr::kUnknownApplication},
        {"ivr/dial in JSON",
         [](HandRequest& h) {
             // Here both headers and the body agree on JSON, and the account is right, so the 415
             // comes from the operation itself, which takes XML only.
             h.kind = "Accounts";
             h.sid = cr::kDemoMainAccountSid;
             h.token = cr::kDemoMainAccountToken;
             h.path = "ivr/dial";
             h.format = h.contentFormat = "json";
             h.body = "{}";
         },
         415, cr::kBadFormat},
    };
    for (const Case& k : cases) {
        HandRequest h;
        k.change(h);
        MXPHttpResponse r = send(cloud, h);
        // A refusal such as 401 is still a completed exchange. Without completion there is no
        // status to compare, so the test stops here.
        ASSERT_TRUE(r.completed) << k.what << ": " << r.error;
        EXPECT_EQ(r.status, k.httpStatus) << k.what << ": " << r.body;
        auto recorded = cloud.lastRequest();
        ASSERT_TRUE(recorded.has_value());
        // Success needs its own branch because std::to_string(0) would give "0", not the six zeros
        // on the wire.
        EXPECT_EQ(recorded->statusCode, k.code == 0 ? "000000" : std::to_string(k.code))
            << k.what << ": " << r.body;
        // The reply follows the Accept format, not the body's: the case with only contentFormat
        // changed gets its 415 in XML, and so does the unknown format "text".
        if (h.format == "json") {
            EXPECT_EQ(json::parse(r.body, nullptr, false).value("statusCode", ""),
                      recorded->statusCode)
                << k.what;
        } else {
            EXPECT_NE(r.body.find("<statusCode>" + recorded->statusCode + "</statusCode>"),
                      std::string::npos)
                << k.what << ": " << r.body;
        }
    }
    // Only the first two cases, the accepted XML and JSON callbacks, place a call. A refused
    // request that left one behind would raise this count.
    EXPECT_EQ(cloud.placedCalls().size(), 2u);
}

TEST_F(RestRoadTest, StandInScriptsAreUsedUpInOrderByValidRequestsOnly) {
    // Queues three answers: two refusals, then one raw reply. Four valid requests follow, so the
    // last one finds the queue empty.
    cloud.refuseNext(cr::kRefused, "busy", 2);
    cloud.replyNextWith(503, "text/plain", "down");
    HandRequest bad;
    bad.token = "x";
    EXPECT_EQ(send(cloud, bad).status, 401);  // spends no script
    HandRequest good;
    EXPECT_NE(send(cloud, good).body.find("<statusMsg>busy</statusMsg>"), std::string::npos);
    EXPECT_NE(send(cloud, good).body.find("<statusMsg>busy</statusMsg>"), std::string::npos);
    // The raw reply replaces both status and body, with no statusCode wrapped around it.
    MXPHttpResponse raw = send(cloud, good);
    EXPECT_EQ(raw.status, 503);
    EXPECT_EQ(raw.body, "down");
    EXPECT_NE(send(cloud, good).body.find("<statusCode>000000</statusCode>"), std::string::npos);
    // Neither the refusals nor the raw reply placed a call, only the last request did.
    EXPECT_EQ(cloud.placedCalls().size(), 1u);
}

TEST(CommRestStandIn, StartsForTheLauncherWithATrustableAddress) {
    auto standIn = sandbox::startCommRest();
    ASSERT_NE(standIn, nullptr);
    json address = standIn->address();
    ASSERT_TRUE(address["https"].is_string());
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the text
    // has this prefix.
    EXPECT_EQ(address["https"].get<std::string>().rfind("https://127.0.0.1:", 0), 0u);
    std::ifstream pem(address["caFile"].get<std::string>());
    std::stringstream text;
    text << pem.rdbuf();
    EXPECT_EQ(text.str().rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    const std::string file = address["caFile"];
    standIn.reset();
    EXPECT_FALSE(std::filesystem::exists(file)) << "the certificate outlived its server";
}

}  // namespace
