// The client's pieces that need no server: signing, the checks before a
// request, reading replies into results, and the XML reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/date_format.h"
#include "restclient/mxp_rest_sdk.h"
#include "restclient/mxp_xml_dictionary.h"
#include "tests/restclient/rest_fixture.h"

using nlohmann::json;

namespace {

// Builds a client with fixed credentials so that signatures come out the same on each run. The app
// id is left unset, so a test that needs checkInitValue to pass must set one first.
MXPRestSDK signedClient() {
    MXPRestSDK c("rest.example", 8883);
    c.setAccountWithAccountSid("c7b559e0f1529387bd24f72d696aad3a",
                               "c1599812ddd740ec3ff5677e5cdb9979");
    c.setSubAccountWithSubAccountSid("b543434526ca099166888bf496879917", std::string(), "v", "p");
    return c;
}

// Each signature hashes its own account's sid and token together with the timestamp passed in. The
// two expected values differ for the same timestamp because the sid and token do. Keep the digits
// upper case: the comparison is exact.
TEST(MXPRestSigning, SignaturesAreUpperHexMd5OfSidTokenAndTimestamp) {
    MXPRestSDK c = signedClient();
    EXPECT_EQ(c.getMainSig("20240102030405"), "8EA9F8003A722AEAAF3A98627D47394D");
    // An empty but present sub-account token signs as the empty text.
    EXPECT_EQ(c.getSubSig("20240102030405"), "484BB5FC7A72D7159A842ECBC1D57C4D");
}

TEST(MXPRestSigning, AuthorizationIsBase64OfSidColonTimestamp) {
    MXPRestSDK c = signedClient();
    // The input is 32 characters of sid, a colon and 14 of timestamp, 47 bytes in all. That makes
    // 15 full groups of three and two bytes over, hence 64 characters ending in a single equals
    // sign.
    EXPECT_EQ(c.getMainAuthorization("20240102030405"),
              "YzdiNTU5ZTBmMTUyOTM4N2JkMjRmNzJkNjk2YWFkM2E6MjAyNDAxMDIwMzA0MDU=");
    // The expected value comes from the client's own encoder, so this line pins only which text
    // gets encoded. The encoder itself is checked against literals below.
    EXPECT_EQ(c.getSubAuthorization("1"),
              MXPRestSDK::base64forData("b543434526ca099166888bf496879917:1"));
    // Covers each remainder modulo three: one byte over gives two equals signs, two bytes give
    // one, none gives none. "ab:1" is four bytes, so a full group is followed by a padded one.
    const std::vector<std::pair<std::string, std::string>> padding = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"ab:1", "YWI6MQ=="}};
    for (const auto& [in, out] : padding) EXPECT_EQ(MXPRestSDK::base64forData(in), out) << in;
}

TEST(MXPRestSigning, TimestampIsLocalTimeToTheSecond) {
    // The default zone is shared by the whole process, so it is saved here and put back at the
    // end. Checks after the switch use EXPECT, which lets the test run on to the restoring line
    // even when one fails.
    const std::string zone = pf::defaultTimeZoneId();
    ASSERT_TRUE(pf::setDefaultTimeZone("Asia/Shanghai"));
    MXPRestSDK c("h", 1);
    // The wall clock goes on between the readings: the timestamp is the
    // second before it or the one after.
    auto shanghai = [] {
        // The zone is named outright, so this reference does not depend on the default zone, while
        // getTimestamp is expected to follow it.
        return pf::formatDate(pf::nowSecondsSince1970(), "yyyyMMddHHmmss", "Asia/Shanghai");
    };
    // The three readings must stay next to each other in this order. If the second turns between
    // them, the timestamp equals one neighbour or the other, provided no more than one turn falls
    // in between.
    const std::string before = shanghai();
    std::string ts = c.getTimestamp();
    const std::string after = shanghai();
    EXPECT_TRUE(ts == before || ts == after) << ts << " not in " << before << ".." << after;
    // Four digits of year and two each for month, day, hour, minute and second.
    EXPECT_EQ(ts.size(), 14u);
    pf::setDefaultTimeZone(zone);
}

// checkInitValue reports only the first setting that fails, in the order app id, host, port, main
// account, main token. Rows that spoil several settings at once prove the order; the others prove
// each check by itself.
TEST(MXPRestChecks, MainAccountSettingsAreCheckedInOrder) {
    struct Case {
        const char* what;
        std::function<void(MXPRestSDK&)> spoil;
        int code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no app id, nothing else either",
         [](MXPRestSDK& c) {
             // Host and account are missing too, yet the app id must be the one reported.
             c.app_ID.clear();
             c.server_IP.clear();
             c.main_Account.clear();
         },
         kMXPNoAppId, "应用ID为空"},
        {"no host", [](MXPRestSDK& c) { c.server_IP.clear(); }, kMXPNoServerIP, "IP为空"},
        {"port 0", [](MXPRestSDK& c) { c.server_Port = 0; }, kMXPBadServerPort, "端口错误"},
        {"negative port", [](MXPRestSDK& c) { c.server_Port = -5; }, kMXPBadServerPort, "端口错误"},
        {"no main account",
         [](MXPRestSDK& c) {
             // With the token gone as well, the account is still reported first.
             c.main_Account.clear();
             c.main_Token.clear();
         },
         kMXPNoMainAccount, "主帐号为空"},
        {"no main token", [](MXPRestSDK& c) { c.main_Token.clear(); }, kMXPNoMainToken,
         "主帐号令牌为空"},
    };
    for (const Case& k : cases) {
        MXPRestSDK c = signedClient();
        c.setAppId(resttest::kAppId);
        // The client must pass before it is spoiled; otherwise the failure below could come from
        // the setup and not from the row's change.
        EXPECT_FALSE(c.checkInitValue().has_value());
        k.spoil(c);
        auto failure = c.checkInitValue();
        // ASSERT, because the next line dereferences the optional. A failure here ends the test,
        // so later rows are not run.
        ASSERT_TRUE(failure.has_value()) << k.what;
        // Compares the whole object, so an extra member would fail too. The status code is text,
        // not a number.
        EXPECT_EQ(*failure,
                  (json{{"statusCode", std::to_string(k.code)}, {"statusMsg", k.message}}))
            << k.what;
    }
}

// Same scheme for checkSubAccount: sid, token, VoIP account, then VoIP password. Only a token that
// is absent fails; an empty one passes, whereas the other three fail when empty.
TEST(MXPRestChecks, SubAccountSettingsAreCheckedInOrder) {
    struct Case {
        const char* what;
        std::function<void(MXPRestSDK&)> spoil;
        int code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no sid",
         [](MXPRestSDK& c) {
             c.sub_AccountSid.clear();
             c.voip_Password.clear();
         },
         kMXPNoSubAccount, "子帐号为空"},
        {"missing token", [](MXPRestSDK& c) { c.sub_AccountToken.reset(); }, kMXPNoSubAccountToken,
         "子帐号令牌为空"},
        {"no VoIP account", [](MXPRestSDK& c) { c.voip_Account.clear(); }, kMXPNoVoipAccount,
         "VoIP帐号为空"},
        {"no VoIP password", [](MXPRestSDK& c) { c.voip_Password.clear(); }, kMXPNoVoipPassword,
         "VoIP密码为空"},
    };
    for (const Case& k : cases) {
        MXPRestSDK c = signedClient();  // its sub-account token is empty, yet present
        EXPECT_FALSE(c.checkSubAccount().has_value());
        k.spoil(c);
        auto failure = c.checkSubAccount();
        ASSERT_TRUE(failure.has_value()) << k.what;
        EXPECT_EQ((*failure)["statusCode"], std::to_string(k.code)) << k.what;
        EXPECT_EQ((*failure)["statusMsg"], k.message) << k.what;
    }
}

TEST(MXPRestChecks, ANewClientHoldsOnlyHostPortAndXml) {
    MXPRestSDK c("10.0.0.1", 8883);
    // Zero selects the XML reader; the reply table below shows 1 and 7 both reading JSON.
    EXPECT_EQ(c.bodyType, 0);
    EXPECT_EQ(c.LogFlag, 0);
    EXPECT_EQ(c.server_IP, "10.0.0.1");
    EXPECT_EQ(c.server_Port, 8883);
    EXPECT_TRUE(c.app_ID.empty() && c.main_Account.empty() && c.main_Token.empty());
    EXPECT_TRUE(c.sub_AccountSid.empty() && c.voip_Account.empty() && c.voip_Password.empty());
    EXPECT_FALSE(c.sub_AccountToken.has_value());
    // Without a sub-account nothing is built or sent.
    EXPECT_EQ(c.callBackWithFrom("1", "2", std::nullopt, std::nullopt, std::nullopt),
              (json{{"statusCode", "172008"}, {"statusMsg", "子帐号为空"}}));
}

struct ReplyCase {
    const char* what;
    int bodyType;
    std::string reply;
    json result;
};

// builderWithBody parses by body type, takes statusCode and statusMsg to the top level and puts
// whatever remains under "data", which is left out when nothing remains. XML content is flattened
// on the way; JSON members keep their types.
TEST(MXPRestReplies, RepliesBecomeResults) {
    // Status codes are treated as numbers: "0", "000000" and a JSON 0 all become "000000", while
    // "000123" becomes "123". The success text is filled in only when the reply brings none.
    const json ok = {{"statusCode", "000000"}, {"statusMsg", "成功"}};
    // One shared result for replies that fail to parse, lack the expected root, or have a status
    // code that is missing, empty or not numeric.
    const json unreadable = {{"statusCode", "172003"}, {"statusMsg", "返回包体错误"}};
    const std::vector<ReplyCase> cases = {
        {"xml: only a status code", 0, "<Response><statusCode>000000</statusCode></Response>", ok},
        {"xml: declaration and blanks", 0,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Response>\n  <statusCode> 000000 "
         "</statusCode>\n</Response>\n",
         ok},
        {"xml: status 0", 0, "<Response><statusCode>0</statusCode></Response>", ok},
        {"xml: leading zeros go",
         0,
         "<Response><statusCode>000123</statusCode><statusMsg>no</statusMsg></Response>",
         {{"statusCode", "123"}, {"statusMsg", "no"}}},
        {"xml: a refusal without message still has a text",
         0,
         "<Response><statusCode>111</statusCode></Response>",
         {{"statusCode", "111"}, {"statusMsg", "未知错误"}}},
        {"xml: a success with its own message keeps it",
         0,
         "<Response><statusCode>000000</statusCode><statusMsg>fine</statusMsg></Response>",
         {{"statusCode", "000000"}, {"statusMsg", "fine"}}},
        {"xml: other members flattened under data",
         0,
         "<Response><statusCode>000000</statusCode><CallBack><callSid>ab</callSid>"
         "<dateCreated>2024</dateCreated></CallBack><note>n</note></Response>",
         {{"statusCode", "000000"},
          {"statusMsg", "成功"},
          {"data", {{"CallBack", {{"callSid", "ab"}, {"dateCreated", "2024"}}}, {"note", "n"}}}}},
        {"xml: repeated elements become an array",
         0,
         "<Response><statusCode>0</statusCode><totalCount>2</totalCount>"
         "<SubAccount><sid>a</sid></SubAccount><SubAccount><sid>b</sid></SubAccount></Response>",
         {{"statusCode", "000000"},
          {"statusMsg", "成功"},
          {"data",
           {{"totalCount", "2"}, {"SubAccount", json::array({{{"sid", "a"}}, {{"sid", "b"}}})}}}}},
        {"xml: an array of texts stays an array of text dictionaries",
         0,
         "<Response><statusCode>0</statusCode><d>a</d><d>b</d></Response>",
         {{"statusCode", "000000"},
          {"statusMsg", "成功"},
          {"data", {{"d", json::array({{{"text", "a"}}, {{"text", "b"}}})}}}}},
        {"xml: an element's text wins over its attributes",
         0,
         "<Response><statusCode>0</statusCode><m type=\"1\">x</m><e kind=\"k\"/></Response>",
         {{"statusCode", "000000"},
          {"statusMsg", "成功"},
          {"data", {{"m", "x"}, {"e", {{"kind", "k"}}}}}}},
        {"xml: no Response", 0, "<Reply><statusCode>0</statusCode></Reply>", unreadable},
        {"xml: empty statusCode", 0, "<Response><statusCode></statusCode></Response>", unreadable},
        {"xml: no statusCode", 0, "<Response><statusMsg>x</statusMsg></Response>", unreadable},
        {"xml: a status code that is no number never passes for success", 0,
         "<Response><statusCode>OK</statusCode></Response>", unreadable},
        {"xml: a status code with trailing letters", 0,
         "<Response><statusCode>12ab</statusCode></Response>", unreadable},
        {"xml: not XML at all", 0, "{\"statusCode\":\"000000\"}", unreadable},
        {"xml: broken XML", 0, "<Response><statusCode>0</statusCode>", unreadable},
        {"json: only a status code", 1, "{\"statusCode\":\"000000\"}", ok},
        {"json: other members under data, untouched",
         1,
         "{\"statusCode\":\"000321\",\"statusMsg\":\"nope\",\"a\":{\"b\":[1,\"c\"]}}",
         {{"statusCode", "321"}, {"statusMsg", "nope"}, {"data", {{"a", {{"b", {1, "c"}}}}}}}},
        {"json: a numeric status code", 1, "{\"statusCode\":0}", ok},
        {"json: a numeric refusal",
         1,
         "{\"statusCode\":160040,\"statusMsg\":\"x\"}",
         {{"statusCode", "160040"}, {"statusMsg", "x"}}},
        {"json: empty status code", 1, "{\"statusCode\":\"\"}", unreadable},
        {"json: no status code", 1, "{\"statusMsg\":\"x\"}", unreadable},
        {"json: a status code of the wrong kind", 1, "{\"statusCode\":true}", unreadable},
        {"json: not an object", 1, "[\"statusCode\"]", unreadable},
        {"json: not JSON", 1, "<Response><statusCode>0</statusCode></Response>", unreadable},
        {"other body type: JSON", 7, "{\"statusCode\":\"000000\"}", ok},
    };
    for (const ReplyCase& k : cases) {
        // Host and port are placeholders, since builderWithBody works on the text alone.
        MXPRestSDK c("h", 1);
        c.bodyType = k.bodyType;
        EXPECT_EQ(c.builderWithBody(k.reply, MXPRestRequestType::CallBack), k.result) << k.what;
    }
}

TEST(MXPRestReplies, FlatteningKeepsDictionariesWithoutText) {
    // Works in place and from the outside in. "b" has a text, so it becomes "x" and loses its
    // attribute and child; "c" has none, so it stays and its member "d" becomes "y". Dictionaries
    // inside arrays are converted too.
    json d = {{"a",
               {{"b", {{"text", "x"}, {"attr", "1"}, {"child", {{"text", "lost"}}}}},
                {"c", {{"d", {{"text", "y"}}}}}}},
              {"list", json::array({{{"e", {{"text", "z"}}}}})},
              {"plain", "p"}};
    MXPRestSDK::convertDictWithData(d);
    EXPECT_EQ(d, (json{{"a", {{"b", "x"}, {"c", {{"d", "y"}}}}},
                       {"list", json::array({{{"e", "z"}}})},
                       {"plain", "p"}}));
}

TEST(MXPRestReplies, LoggingWritesTheReplyAndTheXmlError) {
    resttest::LogCapture log;
    MXPRestSDK c("h", 1);
    // The element is never closed, so parsing fails and there is an error to log.
    c.builderWithBody("<Response>", MXPRestRequestType::CallBack);
    EXPECT_TRUE(log.lines().empty()) << "logging is off";
    c.LogFlag = 1;
    c.builderWithBody("<Response>", MXPRestRequestType::CallBack);
    auto lines = log.lines();
    // Exactly two lines: the raw reply, then the parse error. ASSERT guards the indexing below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "<Response>");
    // rfind limited to position 0 is a test for a prefix; the parser's own wording after it is
    // left open.
    EXPECT_EQ(lines[1].rfind("解析XML出错，", 0), 0u) << lines[1];
}

// The second "x" turns the first into an array although "y" stands between them. Entities are
// decoded, CDATA is taken literally, and an element that is empty or holds only blanks becomes an
// empty object.
TEST(MXPXmlDictionary, ElementsAttributesTextsAndRepeats) {
    auto d = MXPXmlDictionary(
        "<?xml version=\"1.0\"?>\n<!-- c --><r a=\"1\">\n  <x>one &amp; two</x>\n"
        "  <y><![CDATA[<raw>]]></y>\n  <x b=\"2\">three</x>\n  <z/>\n  <w> </w>\n</r>");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(
        *d, (json{{"r",
                   {{"a", "1"},
                    {"x", json::array({{{"text", "one & two"}}, {{"b", "2"}, {"text", "three"}}})},
                    {"y", {{"text", "<raw>"}}},
                    {"z", json::object()},
                    {"w", json::object()}}}}));
}

TEST(MXPXmlDictionary, UnreadableTextsSayWhy) {
    std::string deep = "<Response>";
    // Every tag is closed in the end, so this text is well formed and is refused for its depth
    // alone.
    for (int i = 0; i < 9000; ++i) deep += "<a>";
    for (int i = 0; i < 9000; ++i) deep += "</a>";
    deep += "</Response>";
    for (const std::string& bad : {std::string(), std::string("plain words"),
                                   std::string("<a><b></a>"), std::string("<a>&bogus;</a"), deep}) {
        // Declared inside the loop so that a message from an earlier text cannot satisfy the check
        // for a later one.
        std::string error;
        // Only the first 40 characters are shown, since the deep text runs to some 63,000.
        EXPECT_FALSE(MXPXmlDictionary(bad, &error).has_value()) << bad.substr(0, 40);
        EXPECT_FALSE(error.empty()) << bad.substr(0, 40);
    }
    // Replies as deep as they come are read.
    EXPECT_TRUE(MXPXmlDictionary("<r><a><b><c><d>x</d></c></b></a></r>").has_value());
}

}  // namespace
