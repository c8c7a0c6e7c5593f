// The client against the REST stand-in over HTTPS: what goes out, byte for
// byte, and what comes back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/foundation/clock.h"
#include "platform/foundation/curl_transfer.h"
#include "platform/foundation/paths.h"
#include "sandbox/common/tcp_listener.h"
#include "tests/restclient/rest_fixture.h"

using nlohmann::json;
using resttest::kAppId;
using resttest::LogCapture;
using resttest::RestRoadTest;
namespace cr = sandbox::commrest;

namespace {

// The request target up to the signature's value. That value depends on the time of the call, so
// tests compare this prefix and check the signature separately.
std::string callbackPrefix() {
    return std::string("/2014-05-20/SubAccounts/") + cr::kDemoSubAccountSid +
           "/Calls/Callback?sig=";
}

// ---- the callback call ----

TEST_F(RestRoadTest, TheAppsCallbackIsSignedSentAndAccepted) {
    MXPRestSDK client = subClient();
    json result = client.callBackWithFrom("13800000001", "13900000002", std::nullopt, std::nullopt,
                                          std::nullopt);
    EXPECT_EQ(result["statusCode"], "000000");
    EXPECT_EQ(result["statusMsg"], "成功");
    ASSERT_TRUE(result.contains("data")) << result.dump();
    EXPECT_EQ(result["data"]["CallBack"]["callSid"].get<std::string>().size(), 32u);
    ASSERT_TRUE(result.contains("ResponseBody")) << "logging is off";
    EXPECT_EQ(result["ResponseBody"].get<std::string>().rfind("<?xml", 0), 0u);

    // One call by the client must mean one request, with no retry or extra round trip.
    ASSERT_EQ(cloud.requests().size(), 1u);
    cr::RecordedRequest r = *cloud.lastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target.rfind(callbackPrefix(), 0), 0u) << r.target;
    EXPECT_EQ(r.sig.size(), 32u);
    EXPECT_EQ(r.accept, "application/xml");
    EXPECT_EQ(r.contentType, "application/xml;charset=utf-8");
    // The three optional arguments were null, and they leave no elements behind, not even empty
    // ones.
    EXPECT_EQ(r.body, "<CallBack><from>13800000001</from><to>13900000002</to></CallBack>");
    ASSERT_EQ(cloud.placedCalls().size(), 1u);
    EXPECT_EQ(cloud.placedCalls()[0]["from"], "13800000001");
    EXPECT_EQ(cloud.placedCalls()[0]["to"], "13900000002");
}

TEST_F(RestRoadTest, CallbackOptionalMembersInTheirOrder) {
    struct Case {
        int bodyType;
        // Null and the empty string mean the same here: the member is left out of the body.
        std::optional<std::string> customer, fromSer, tone;
        std::string body;
    };
    // The arguments come as customer, from, tone, but the body has fromSerNum before
    // customerSerNum. With c1, f1, p1 the order sent is f1, c1, p1, in XML and JSON alike. The
    // comparison is on the whole text, so order counts.
    const std::vector<Case> cases = {
        {0, std::nullopt, "f1", "p1",
         "<CallBack><from>a</from><to>b</to><fromSerNum>f1</fromSerNum>"
         "<promptTone>p1</promptTone></CallBack>"},
        {0, "c1", "f1", "p1",
         "<CallBack><from>a</from><to>b</to><fromSerNum>f1</fromSerNum>"
         "<customerSerNum>c1</customerSerNum><promptTone>p1</promptTone></CallBack>"},
        {0, "", "", "", "<CallBack><from>a</from><to>b</to></CallBack>"},
        {1, std::nullopt, std::nullopt, std::nullopt, R"({"from":"a","to":"b"})"},
        {1, "c1", "f1", "p1",
         R"({"from":"a","to":"b","fromSerNum":"f1","customerSerNum":"c1","promptTone":"p1"})"},
        {1, "c1", "", std::nullopt, R"({"from":"a","to":"b","customerSerNum":"c1"})"},
    };
    for (const Case& k : cases) {
        // Each case gets its own client, so a format set for one does not carry over to the next.
        MXPRestSDK client = subClient();
        client.bodyType = k.bodyType;
        json result = client.callBackWithFrom("a", "b", k.customer, k.fromSer, k.tone);
        EXPECT_EQ(result["statusCode"], "000000") << k.body << " " << result.dump();
        ASSERT_TRUE(cloud.lastRequest().has_value());
        EXPECT_EQ(cloud.lastRequest()->body, k.body);
        EXPECT_EQ(cloud.lastRequest()->accept,
                  k.bodyType == 0 ? "application/xml" : "application/json");
    }
    // The last case sent only customerSerNum of the optional members, and the recorded call has no
    // entry for the others. The callSid is not predictable, so it is copied from the record itself
    // and does not take part in the comparison.
    EXPECT_EQ(cloud.placedCalls().back(), (json{{"callSid", cloud.placedCalls().back()["callSid"]},
                                                {"from", "a"},
                                                {"to", "b"},
                                                {"customerSerNum", "c1"}}));
}

TEST_F(RestRoadTest, CallbackStopsBeforeSendingOnlyForAppIdAndSubAccount) {
    MXPRestSDK noApp = subClient();
    noApp.app_ID.clear();
    // Comparing the whole dictionary also shows that a local failure carries neither data nor
    // ResponseBody.
    EXPECT_EQ(noApp.callBackWithFrom("a", "b", std::nullopt, std::nullopt, std::nullopt),
              (json{{"statusCode", "172012"}, {"statusMsg", "应用ID为空"}}));

    MXPRestSDK noPassword = subClient();
    noPassword.voip_Password.clear();
    EXPECT_EQ(noPassword.callBackWithFrom("a", "b", std::nullopt, std::nullopt, std::nullopt),
              (json{{"statusCode", "172011"}, {"statusMsg", "VoIP密码为空"}}));
    EXPECT_TRUE(cloud.requests().empty());

    // The callback call checks neither the main account nor the port's range.
    MXPRestSDK client = subClient();
    ASSERT_TRUE(client.main_Account.empty());
    EXPECT_EQ(
        client.callBackWithFrom("a", "b", std::nullopt, std::nullopt, std::nullopt)["statusCode"],
        "000000");
}

TEST_F(RestRoadTest, ACreatedSubAccountPlacesCallsWithWhatTheReplyGave) {
    MXPRestSDK main = mainClient();
    json created = main.createSubAccountWithFriendlyName("night shift");
    ASSERT_EQ(created["statusCode"], "000000") << created.dump();
    // A reference into the reply, so the reply has to stay alive and unchanged while it is used.
    const json& sub = created["data"]["SubAccount"];
    ASSERT_TRUE(sub.is_object()) << created.dump();

    // This client receives its application and sub-account only below, so an accepted call proves
    // that the four values in the reply are usable credentials.
    MXPRestSDK client = bareClient();
    client.setAppId(kAppId);
    client.setSubAccountWithSubAccountSid(
        sub["subAccountSid"].get<std::string>(), sub["subToken"].get<std::string>(),
        sub["voipAccount"].get<std::string>(), sub["voipPwd"].get<std::string>());
    EXPECT_EQ(
        client.callBackWithFrom("1", "2", std::nullopt, std::nullopt, std::nullopt)["statusCode"],
        "000000");

    json found = main.querySubAccountWithFriendlyName("night shift");
    EXPECT_EQ(found["data"]["SubAccount"]["subAccountSid"], sub["subAccountSid"]);
    json list = main.getSubAccountsWithStartNo(0, 10);
    // One sub-account existed before this test and one was created above. Counts arrive as text,
    // not as numbers.
    EXPECT_EQ(list["data"]["totalCount"], "2");
    // Repeated SubAccount elements are read as an array, while a single one is read as an object,
    // as in the two replies above. Code that reads a list has to expect both shapes.
    EXPECT_EQ(list["data"]["SubAccount"].size(), 2u) << list.dump();
}

// ---- operations of the main account ----

struct Operation {
    const char* name;
    // Takes the client by reference so that the test decides its account and body format, and can
    // look at the client afterwards.
    std::function<json(MXPRestSDK&)> call;
    const char* method;
    // The part after the account's sid. The test adds the prefix and the signature.
    const char* path;
    // Both bodies are compared byte for byte, including the order of members and the quote
    // characters. They are empty for a GET.
    std::string xml;
    std::string jsonBody;
};

// `round` keeps the names of created sub-accounts apart.
std::vector<Operation> operations(int round = 0) {
    const std::string app = kAppId;
    const std::string vet = "vet-" + std::to_string(round);
    return {
        {"queryAccountInfo", [](MXPRestSDK& c) { return c.queryAccountInfo(); }, "GET",
         "AccountInfo", "", ""},
        {"createSubAccount",
         [vet](MXPRestSDK& c) { return c.createSubAccountWithFriendlyName(vet); }, "POST",
         "SubAccounts",
         "<SubAccount><appId>" + app + "</appId><friendlyName>" + vet +
             "</friendlyName></SubAccount>",
         "{'appId':'" + app + "','friendlyName':'" + vet + "'}"},
        {"getSubAccounts", [](MXPRestSDK& c) { return c.getSubAccountsWithStartNo(0, 10); }, "POST",
         "GetSubAccounts",
         "<SubAccount><appId>" + app +
             "</appId><startNo>0</startNo><offset>10</offset></SubAccount>",
         "{'appId':'" + app + "','startNo':'0','offset':'10'}"},
        {"querySubAccount",
         [](MXPRestSDK& c) { return c.querySubAccountWithFriendlyName("pemo demo"); }, "POST",
         "QuerySubAccountByName",
         "<SubAccount><appId>" + app +
             "</appId><friendlyName>pemo demo</friendlyName></SubAccount>",
         "{'appId':'" + app + "','friendlyName':'pemo demo'}"},
        {"sendSMS", [](MXPRestSDK& c) { return c.sendSMSWithTo("13800000001", "hello"); }, "POST",
         "SMS/Messages",
         "<SubAccount><to>13800000001</to><body>hello</body><appId>" + app +
             "</appId></SubAccount>",
         R"({"to":"13800000001","body":"hello","appId":")" + app + "\"}"},
        {"sendTemplateSMS",
         [](MXPRestSDK& c) {
             // Each text becomes one data element in XML and one array entry in JSON. The next
             // operation shows that an empty list still sends its empty container.
             return c.sendTemplateSMSWithTo("138", "7", {"a", "b"});
         },
         "POST", "SMS/TemplateSMS",
         "<SubAccount><to>138</to><templateId>7</templateId><datas><data>a</data><data>b</data>"
         "</datas><appId>" +
             app + "</appId></SubAccount>",
         R"({"to":"138","appId":")" + app + R"(","templateId":"7","datas":["a","b"]})"},
        {"sendTemplateSMS without data",
         [](MXPRestSDK& c) { return c.sendTemplateSMSWithTo("138", "7", {}); }, "POST",
         "SMS/TemplateSMS",
         "<SubAccount><to>138</to><templateId>7</templateId><datas></datas><appId>" + app +
             "</appId></SubAccount>",
         R"({"to":"138","appId":")" + app + R"(","templateId":"7","datas":[]})"},
        {"landingCall, the cloud's recording",
         [](MXPRestSDK& c) {
             // With type 1 the file name passed in is dropped and mxp_marketingcall.wav is sent
             // instead. The XML body also puts 0086 before the number, so 138 becomes 0086138,
             // while the JSON body sends 138 unchanged. A null respUrl is sent as an empty member,
             // unlike the callback's optional members, which disappear.
             return c.landingCallWithTo("138", "mine.wav", "hi", "400", 2, 1, std::nullopt);
         },
         "POST", "Calls/LandingCalls",
         "<LandingCall><appId>" + app +
             "</appId><to>0086138</to><mediaName type=\"1\">mxp_marketingcall.wav</mediaName>"
             "<mediaTxt>hi</mediaTxt><displayNum>400</displayNum><playTimes>2</playTimes>"
             "<respUrl></respUrl></LandingCall>",
         R"({"to":"138","appId":")" + app +
             R"(","mediaName":"mxp_marketingcall.wav","mediaNameType":"1","mediaTxt":"hi",)"
             R"("displayNum":"400","playTimes":"2","respUrl":""})"},
        {"landingCall, a file of ours",
         [](MXPRestSDK& c) {
             // With type 0 the caller's own file name goes out. Empty texts stay in the body as
             // empty elements.
             return c.landingCallWithTo("138", "mine.wav", "", "", 1, 0, std::string("http://r/u"));
         },
         "POST", "Calls/LandingCalls",
         "<LandingCall><appId>" + app +
             "</appId><to>0086138</to><mediaName type=\"0\">mine.wav</mediaName>"
             "<mediaTxt></mediaTxt><displayNum></displayNum><playTimes>1</playTimes>"
             "<respUrl>http://r/u</respUrl></LandingCall>",
         R"({"to":"138","appId":")" + app +
             R"(","mediaName":"mine.wav","mediaNameType":"0","mediaTxt":"",)"
             R"("displayNum":"","playTimes":"1","respUrl":"http://r/u"})"},
        {"voiceVerify",
         [](MXPRestSDK& c) {
             // The null displayNum and the empty respUrl end up the same: both are sent as empty
             // members.
             return c.voiceVerifyWithVerifyCode("1234", "138", std::nullopt, 3, std::string());
         },
         "POST", "Calls/VoiceVerify",
         "<VoiceVerify><appId>" + app +
             "</appId><verifyCode>1234</verifyCode><playTimes>3</playTimes><to>138</to>"
             "<displayNum></displayNum><respUrl></respUrl></VoiceVerify>",
         R"({"appId":")" + app +
             R"(","verifyCode":"1234","playTimes":"3","to":"138","displayNum":"","respUrl":""})"},
        {"ivrDial", [](MXPRestSDK& c) { return c.ivrDialWithNumber("138", "ud", true); }, "POST",
         "ivr/dial",
         "<Request><Appid>" + app +
             "</Appid><Dial number=\"138\" userdata=\"ud\" record=\"true\"></Dial></Request>",
         // always XML
         "<Request><Appid>" + app +
             "</Appid><Dial number=\"138\" userdata=\"ud\" record=\"true\"></Dial></Request>"},
        {"billRecords", [](MXPRestSDK& c) { return c.billRecordsWithDate("day", "kw"); }, "POST",
         "BillRecords",
         "<BillRecords><appId>" + app +
             "</appId><date>day</date><keywords>kw</keywords></BillRecords>",
         R"({"appId":")" + app + R"(","date":"day","keywords":"kw"})"},
    };
}

TEST_F(RestRoadTest, MainAccountOperationsSendTheirBodiesInBothFormats) {
    const std::string prefix = std::string("/2014-05-20/Accounts/") + cr::kDemoMainAccountSid + "/";
    for (int bodyType : {0, 1}) {
        // The body type doubles as the round, which gives the created sub-account a different name
        // in each pass.
        for (const Operation& op : operations(bodyType)) {
            std::string what = std::string(op.name) + (bodyType == 0 ? " (XML)" : " (JSON)");
            // A new client for each operation is needed because ivrDial changes its client's body
            // type. With a shared client, the operations after it in the JSON pass would go out as
            // XML.
            MXPRestSDK client = mainClient();
            client.bodyType = bodyType;
            json result = op.call(client);
            EXPECT_EQ(result["statusCode"], "000000") << what << ": " << result.dump();
            auto r = cloud.lastRequest();
            ASSERT_TRUE(r.has_value()) << what;
            EXPECT_EQ(r->method, op.method) << what;
            // The signature changes with the time, so the recorded one is put back into the
            // expected target. Everything around it must match exactly, with nothing after it.
            EXPECT_EQ(r->target, prefix + op.path + "?sig=" + r->sig) << what;
            EXPECT_EQ(r->body, bodyType == 0 ? op.xml : op.jsonBody) << what;
            // ivr/dial goes out as XML under either setting, and its headers must say so too.
            const bool xml = bodyType == 0 || std::string(op.path) == "ivr/dial";
            EXPECT_EQ(r->accept, xml ? "application/xml" : "application/json") << what;
        }
    }
}

TEST_F(RestRoadTest, MainAccountOperationsNeedTheMainAccountBeforeSending) {
    for (const Operation& op : operations()) {
        MXPRestSDK client = subClient();  // app id, host and port, but no main account
        // Each operation reports the same missing main account, whatever its other arguments are.
        // The sub-account this client does have is no substitute.
        EXPECT_EQ(op.call(client), (json{{"statusCode", "172006"}, {"statusMsg", "主帐号为空"}}))
            << op.name;
    }
    EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(RestRoadTest, IvrDialSwitchesAJsonClientToXmlForGood) {
    // Made before the client does anything, so that it also catches the notice about the switched
    // format.
    LogCapture log;
    MXPRestSDK client = mainClient();
    client.bodyType = 1;
    client.LogFlag = 1;
    EXPECT_EQ(client.ivrDialWithNumber("138", "u", false)["statusCode"], "000000");
    // The switch is written to the client's own field, not just applied to this one request.
    EXPECT_EQ(client.bodyType, 0);
    EXPECT_EQ(cloud.lastRequest()->body,
              "<Request><Appid>" + std::string(kAppId) +
                  "</Appid><Dial number=\"138\" userdata=\"u\" record=\"false\"></Dial></Request>");
    ASSERT_FALSE(log.lines().empty());
    // The notice comes ahead of the lines about the exchange itself.
    EXPECT_EQ(log.lines().front(), "该接口不支持JSON方式！已经转换为XML方式");

    // The same client, asked for JSON at first, now sends its SMS as XML as well. A caller who
    // wants JSON again has to set bodyType anew after ivrDial.
    EXPECT_EQ(client.sendSMSWithTo("1", "x")["statusCode"], "000000");
    EXPECT_EQ(cloud.lastRequest()->accept, "application/xml");
    EXPECT_EQ(cloud.lastRequest()->body.rfind("<SubAccount>", 0), 0u);

    // Any JSON setting switches: an XML body never goes out under JSON headers.
    MXPRestSDK other = mainClient();
    // Any value but 0 counts as JSON. If the switch looked only for 1, this client would keep its
    // JSON headers around an XML body.
    other.bodyType = 2;
    EXPECT_EQ(other.ivrDialWithNumber("138", "u", false)["statusCode"], "000000");
    EXPECT_EQ(other.bodyType, 0);
    EXPECT_EQ(cloud.lastRequest()->contentType, "application/xml;charset=utf-8");
}

TEST_F(RestRoadTest, ValuesCannotBreakOrExtendTheirBodies) {
    for (int bodyType : {0, 1}) {
        const std::string name = "a<b>&\"c'\\ d</friendlyName><appId>x" + std::to_string(bodyType);
        MXPRestSDK client = mainClient();
        client.bodyType = bodyType;
        EXPECT_EQ(client.createSubAccountWithFriendlyName(name)["statusCode"], "000000");
        EXPECT_EQ(cloud.lastRequest()->fields["friendlyName"], name) << cloud.lastRequest()->body;
        // The appId smuggled into the name must not replace or join the real one.
        EXPECT_EQ(cloud.lastRequest()->fields["appId"], kAppId);
        ASSERT_TRUE(cloud.subAccountNamed(name).has_value());

        const std::string text = "say \"hi\" & <bye>, 'now'\n";
        EXPECT_EQ(client.sendSMSWithTo("1", text)["statusCode"], "000000");
        EXPECT_EQ(cloud.lastRequest()->fields["body"], text);
        // Comes last for this client because it turns the client to XML. Before the SMS, it would
        // take the JSON check away. The number tries to close its attribute and add record="true",
        // while the argument says false.
        EXPECT_EQ(client.ivrDialWithNumber("1\" record=\"true", "<u&>", false)["statusCode"],
                  "000000");
        // XML attributes are recorded under their name with a leading @.
        EXPECT_EQ(cloud.lastRequest()->fields["Dial"]["@number"], "1\" record=\"true");
        EXPECT_EQ(cloud.lastRequest()->fields["Dial"]["@record"], "false");
        EXPECT_EQ(cloud.lastRequest()->fields["Dial"]["@userdata"], "<u&>");

        MXPRestSDK sub = subClient();
        sub.bodyType = bodyType;
        EXPECT_EQ(sub.callBackWithFrom("1</from>", "\"2\"", std::nullopt, std::nullopt,
                                       std::nullopt)["statusCode"],
                  "000000");
        EXPECT_EQ(cloud.placedCalls().back()["from"], "1</from>");
        EXPECT_EQ(cloud.placedCalls().back()["to"], "\"2\"");
    }
}

// ---- refusals and unreadable replies ----

TEST_F(RestRoadTest, RefusalsComeBackAsTheirStatus) {
    for (int bodyType : {0, 1}) {
        // Scripted anew in each round, as the call in the round before used up its refusal.
        cloud.refuseNext(160042, "余额不足");
        MXPRestSDK client = subClient();
        client.bodyType = bodyType;
        json result = client.callBackWithFrom("1", "2", std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(result["statusCode"], "160042");
        EXPECT_EQ(result["statusMsg"], "余额不足");
        // A refusal has no payload, so there is no data member. The raw reply is still kept
        // because logging is off.
        EXPECT_FALSE(result.contains("data"));
        EXPECT_TRUE(result.contains("ResponseBody"));
    }
    EXPECT_TRUE(cloud.placedCalls().empty());
}

TEST_F(RestRoadTest, AnHttpErrorWithAReadableBodyIsReadLikeAnyReply) {
    MXPRestSDK client = subClient();
    // The token only goes into the signature, so the request is well formed and fails the
    // signature check.
    client.sub_AccountToken = "not the token";
    json result = client.callBackWithFrom("1", "2", std::nullopt, std::nullopt, std::nullopt);
    // The caller sees the code from the reply's body. The HTTP status 401 is not turned into an
    // error of its own.
    EXPECT_EQ(result["statusCode"], std::to_string(cr::kBadSignature));
    EXPECT_EQ(cloud.lastRequest()->httpStatus, 401);

    cloud.replyNextWith(500, "application/xml", "<Response><error>boom</error></Response>");
    result = subClient().callBackWithFrom("1", "2", std::nullopt, std::nullopt, std::nullopt);
    // The body is valid XML but has no statusCode, so the client reports its own code for a faulty
    // reply and keeps the raw text. The HTTP status 500 appears nowhere in the result.
    EXPECT_EQ(result["statusCode"], "172003");
    EXPECT_EQ(result["ResponseBody"], "<Response><error>boom</error></Response>");
}

TEST_F(RestRoadTest, EmptyForeignOrUnreadableReplies) {
    struct Case {
        const char* what;
        std::string body;
        // The whole dictionary is compared, so an extra member fails the case too.
        json result;
    };
    // A body that is not UTF-8 is treated like an empty one: 172002, and no ResponseBody. Text
    // that can be decoded but not parsed gives 172003 and is handed back in ResponseBody.
    const std::vector<Case> cases = {
        {"empty", "", {{"statusCode", "172002"}, {"statusMsg", "无返回包体"}}},
        {"not UTF-8",
         std::string("<Response>\xff\xfe</Response>"),
         {{"statusCode", "172002"}, {"statusMsg", "无返回包体"}}},
        {"not XML",
         "Service Unavailable",
         {{"statusCode", "172003"},
          {"statusMsg", "返回包体错误"},
          {"ResponseBody", "Service Unavailable"}}},
    };
    for (const Case& k : cases) {
        // The replies carry status 200, so the results can come only from their bodies.
        cloud.replyNextWith(200, "application/xml", k.body);
        EXPECT_EQ(subClient().callBackWithFrom("1", "2", std::nullopt, std::nullopt, std::nullopt),
                  k.result)
            << k.what;
    }
}

TEST_F(RestRoadTest, RepliesNestedTooDeepOrTooLongAreUnreadableAndTheClientGoesOn) {
    auto repeat = [](const std::string& s, size_t n) {
        std::string out;
        out.reserve(s.size() * n);
        for (size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    // Deep enough that a reader taking one stack frame or more for each level risks running out of
    // stack.
    const size_t deep = 50000;
    struct Case {
        const char* what;
        int32_t bodyType;
        std::string contentType;
        std::string body;
        std::string statusCode;
    };
    // The bodies all start with statusCode 000000, so a reader that kept what it had understood
    // before giving up would wrongly report success. Sixty nested elements inside Response must
    // still be read. In the last case the filler alone is as long as the bound, so the tags around
    // it push the body past it.
    const Case cases[] = {
        {"XML elements nested tens of thousands deep", 0, "application/xml",
         "<Response><statusCode>000000</statusCode>" + repeat("<a>", deep) + "x" +
             repeat("</a>", deep) + "</Response>",
         "172003"},
        {"JSON members nested tens of thousands deep", 1, "application/json",
         R"({"statusCode":"000000","data":)" + std::string(deep, '[') + std::string(deep, ']') +
             "}",
         "172003"},
        {"XML as deep as a reply may be", 0, "application/xml",
         "<Response><statusCode>000000</statusCode>" + repeat("<a>", 60) + "x" +
             repeat("</a>", 60) + "</Response>",
         "000000"},
        {"a body past the bound", 0, "application/xml",
         "<Response><statusCode>000000</statusCode><a>" + std::string(pf::kMaxBodyBytes, 'x') +
             "</a></Response>",
         "172003"},
    };
    for (const Case& k : cases) {
        // Names the case in any failure below, for both calls of the round.
        SCOPED_TRACE(k.what);
        cloud.replyNextWith(200, k.contentType, k.body);
        MXPRestSDK client = subClient();
        client.bodyType = k.bodyType;
        json result = client.callBackWithFrom("1", "2", std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(result["statusCode"], k.statusCode);
        // The next reply is read as always.
        EXPECT_EQ(client.callBackWithFrom("1", "2", std::nullopt, std::nullopt,
                                          std::nullopt)["statusCode"],
                  "000000");
    }
}

TEST_F(RestRoadTest, AnUntrustedCertificateIsANetworkError) {
    MXPRestSDK client = subClient();
    // Without a bundle of its own, the client falls back to the system's store.
    client.caBundle.reset();  // the system's store knows nothing of the stand-in
    EXPECT_EQ(client.callBackWithFrom("1", "2", std::nullopt, std::nullopt, std::nullopt),
              (json{{"statusCode", "172001"}, {"statusMsg", "网络错误"}}));

    // Another host name than the certificate's fails as well.
    MXPRestSDK wrongName = subClient();
    wrongName.server_IP = "127.0.0.2";
    EXPECT_EQ(wrongName.callBackWithFrom("1", "2", std::nullopt, std::nullopt,
                                         std::nullopt)["statusCode"],
              "172001");
    EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(RestRoadTest, NoServerIsANetworkError) {
    MXPRestSDK client = subClient();
    cloud.stop();
    // A refused connection and a refused certificate give the same result, so callers cannot tell
    // them apart.
    EXPECT_EQ(client.callBackWithFrom("1", "2", std::nullopt, std::nullopt, std::nullopt),
              (json{{"statusCode", "172001"}, {"statusMsg", "网络错误"}}));
}

TEST_F(RestRoadTest, ASilentServerTimesOutAfterTenSeconds) {
    // The ten seconds are passed by advancing this clock in two steps, not by waiting for them.
    pf::VirtualClock clock;
    // Guards connected, which the listener's handler sets and the test's thread waits for.
    std::mutex mu;
    std::condition_variable cv;
    bool connected = false;
    sandbox::TcpListener silent;
    // Accepts the connection, then reads and throws away whatever arrives. The client's TLS
    // greeting is never answered, so the call can end only by its timeout. The loop ends when the
    // client closes its side or the read fails.
    ASSERT_TRUE(silent.start([&](int fd) {
        {
            std::lock_guard g(mu);
            connected = true;
        }
        cv.notify_all();
        char buf[512];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
    }));
    MXPRestSDK client = subClient();
    client.server_Port = silent.port();
    // Atomic because the test reads it while the calling thread may be writing it. The result is a
    // plain object and is read only after the join.
    std::atomic<bool> done{false};
    json result;
    std::thread caller([&] {
        result = client.callBackWithFrom("1", "2", std::nullopt, std::nullopt, std::nullopt);
        done = true;
    });
    bool reached = false;
    {
        std::unique_lock lk(mu);
        // A bound in real time, so a client that never connects cannot hang the test at this
        // point. The predicate also covers a connection made before the wait began.
        reached = cv.wait_for(lk, std::chrono::seconds(10), [&] { return connected; });
    }
    // EXPECT and not ASSERT: an early return would destroy a thread that is still joinable, which
    // ends the whole program.
    EXPECT_TRUE(reached) << "the client never connected";
    // The call has connected by now, so its time is already running. After 9.9 seconds it must
    // still be waiting, and the further 0.1 seconds bring it to exactly ten.
    clock.advance(std::chrono::milliseconds(9900));
    EXPECT_FALSE(done) << "gave up before its time";
    clock.advance(std::chrono::milliseconds(100));
    // The join has to come before the result is read, and it returns only if the timeout ended the
    // call.
    caller.join();
    silent.stop();
    EXPECT_EQ(result, (json{{"statusCode", "172001"}, {"statusMsg", "网络错误"}}));
}

// ---- logging ----

TEST_F(RestRoadTest, LoggingWritesTheExchangeAndDropsTheResponseBody) {
    LogCapture log;
    MXPRestSDK client = subClient();
    client.enableLog(true);
    EXPECT_EQ(client.LogFlag, 1);
    json result = client.callBackWithFrom("1", "2", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(result["statusCode"], "000000");
    // With logging on, the reply's text goes to the log and is left out of the result. Callers
    // that need ResponseBody have to keep logging off.
    EXPECT_FALSE(result.contains("ResponseBody"));
    auto lines = log.lines();
    // The order is the raw reply, the URL, the request body and the reply again with its label.
    // The raw line comes first, although the request was sent before it.
    ASSERT_EQ(lines.size(), 4u);
    const std::string reply = lines[0];
    EXPECT_EQ(reply.rfind("<?xml", 0), 0u);
    EXPECT_EQ(lines[1].rfind("callBack url = https://127.0.0.1:" + std::to_string(cloud.port()) +
                                 callbackPrefix(),
                             0),
              0u)
        << lines[1];
    EXPECT_EQ(lines[2], "callBack request body = <CallBack><from>1</from><to>2</to></CallBack>");
    EXPECT_EQ(lines[3], "callBack response body = " + reply);

    // A GET has no body line; a local failure has no response line.
    log.clear();
    MXPRestSDK main = mainClient();
    // The flag belongs to one client, so the new client has to be switched on separately.
    main.enableLog(true);
    main.queryAccountInfo();
    lines = log.lines();
    // Raw reply, URL and labelled reply. The line for a request body is missing.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("queryAccountInfo url = ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("queryAccountInfo response body = ", 0), 0u);
    log.clear();
    // Without the token the call ends inside the client, yet the URL and the body it had built are
    // still logged. Lines like these are therefore no proof that a request was sent.
    main.main_Token.clear();
    main.sendSMSWithTo("1", "x");
    lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("sendSMS url = ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("sendSMS request body = <SubAccount>", 0), 0u);

    log.clear();
    main.enableLog(false);
    EXPECT_EQ(main.LogFlag, 0);
    main.sendSMSWithTo("1", "x");
    // Compared after a call that would have logged two lines a moment ago.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(RestRoadTest, LoggingAppendsTheClientsOwnLinesToTheLogFileOnly) {
    const auto file = pf::documentsDirectory() / "mardexRest_log.txt";
    EXPECT_EQ(MXPRestSDK::logFilePath(), file);
    {
        // Opening this way empties the file first, so it starts with exactly this line. The inner
        // scope closes the stream, and so flushes it, before the client writes.
        std::ofstream before(file);
        before << "earlier line\n";
    }
    // Device and inode together identify the file behind a descriptor. If logging redirected
    // standard error to the log file, they would differ afterwards.
    struct stat consoleBefore {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &consoleBefore), 0);
    MXPRestSDK client = subClient();
    client.enableLog(true);
    client.callBackWithFrom("1", "2", std::nullopt, std::nullopt, std::nullopt);
    // Written while the client's logging is on, to show that the program's other log lines do not
    // end up in the client's file.
    pf::log("another console line");
    // The program's standard error is where it was.
    struct stat consoleAfter {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &consoleAfter), 0);
    EXPECT_EQ(consoleAfter.st_dev, consoleBefore.st_dev);
    EXPECT_EQ(consoleAfter.st_ino, consoleBefore.st_ino);

    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    // The earlier line must still be at the start, which shows that the client appends and does
    // not overwrite.
    EXPECT_EQ(log.rfind("earlier line\n", 0), 0u) << log;
    // The newline in front of each searched text makes sure that the entry starts a line of its
    // own.
    EXPECT_NE(log.find("\ncallBack url = https://"), std::string::npos) << log;
    EXPECT_NE(log.find("\ncallBack request body = <CallBack>"), std::string::npos) << log;
    EXPECT_NE(log.find("\ncallBack response body = <?xml"), std::string::npos) << log;
    EXPECT_EQ(log.find("another console line"), std::string::npos) << log;

    // Off, nothing more is written.
    client.enableLog(false);
    client.callBackWithFrom("1", "2", std::nullopt, std::nullopt, std::nullopt);
    std::ifstream again(file);
    std::stringstream after;
    after << again.rdbuf();
    // The whole content is compared, so a single added byte would fail.
    EXPECT_EQ(after.str(), log);
}

// ---- where the server is ----

TEST_F(RestRoadTest, TheServicesOverrideMovesNewClientsToTheStandIn) {
    // Has to come before the client is made: the address is passed to the constructor, and the
    // constructor takes the certificate file from the same settings.
    MXPRestServices::setOverrides(json{{"commrest", cloud.address()}});
    EXPECT_EQ(MXPRestServices::serverIP(), "127.0.0.1");
    EXPECT_EQ(MXPRestServices::serverPort(), cloud.port());
    EXPECT_EQ(MXPRestServices::caBundle(), cloud.certificateFile().string());

    // Configured as the call-status screen does it, with nothing about TLS.
    MXPRestSDK client(MXPRestServices::serverIP(), MXPRestServices::serverPort());
    client.setApp_ID(kAppId);
    client.setSubAccountWithSubAccountSid(cr::kDemoSubAccountSid, cr::kDemoSubAccountToken,
                                          cr::kDemoVoipAccount, cr::kDemoVoipPassword);
    EXPECT_EQ(
        client.callBackWithFrom("1", "2", std::nullopt, std::nullopt, std::nullopt)["statusCode"],
        "000000");
    MXPRestServices::setOverrides(std::nullopt);
}

TEST(MXPRestServicesTest, AddressForms) {
    struct Case {
        json services;
        std::string host;
        int64_t port;
        std::optional<std::string> ca;
    };
    // A URL without a port gets 443, and a trailing slash is dropped. An address may come without
    // its scheme, and an IPv6 host keeps its brackets. A port that is not a number, an entry with
    // only http, or another service's name gives the built-in host and port 8883. In the object
    // form, caFile becomes the bundle.
    const std::vector<Case> cases = {
        {json::object(), "rest.commcloud.pemo.example", 8883, std::nullopt},
        {{{"commrest", "https://127.0.0.1:4321"}}, "127.0.0.1", 4321, std::nullopt},
        {{{"commrest", "127.0.0.1:4321"}}, "127.0.0.1", 4321, std::nullopt},
        {{{"commrest", "https://rest.local/"}}, "rest.local", 443, std::nullopt},
        {{{"commrest", "[::1]:99"}}, "[::1]", 99, std::nullopt},
        {{{"commrest", {{"https", "https://127.0.0.1:5"}, {"caFile", "/c.pem"}}}},
         "127.0.0.1",
         5,
         "/c.pem"},
        {{{"commrest", "127.0.0.1:notaport"}}, "rest.commcloud.pemo.example", 8883, std::nullopt},
        {{{"commrest", {{"http", "http://127.0.0.1:5"}}}},
         "rest.commcloud.pemo.example",
         8883,
         std::nullopt},
        {{{"commcloud", "127.0.0.1:5"}}, "rest.commcloud.pemo.example", 8883, std::nullopt},
    };
    for (const Case& k : cases) {
        // Each call replaces the settings of the one before and does not add to them: the case
        // after the one with /c.pem expects no bundle.
        MXPRestServices::setOverrides(k.services);
        EXPECT_EQ(MXPRestServices::serverIP(), k.host) << k.services.dump();
        EXPECT_EQ(MXPRestServices::serverPort(), k.port) << k.services.dump();
        EXPECT_EQ(MXPRestServices::caBundle(), k.ca) << k.services.dump();
        // The host and port given here have nothing to do with the override, but the new client
        // still takes its bundle from it.
        EXPECT_EQ(MXPRestSDK("h", 1).caBundle, k.ca) << k.services.dump();
    }
    MXPRestServices::setOverrides(std::nullopt);
    // Clearing the overrides must bring back the built-in host, though the loop has changed the
    // settings many times.
    EXPECT_EQ(MXPRestServices::serverIP(), "rest.commcloud.pemo.example");
}

}  // namespace
