// Service addresses, configuration and the web pages stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/core/common/ld_app_configure.h"
#include "app/core/common/ld_services.h"
#include "app/core/http/ld_http.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/server/ld_client_server.h"
#include "platform/foundation/paths.h"
#include "sandbox/web/web.h"
#include "tests/support/test_support.h"

using nlohmann::json;

namespace {

// Overrides are static and would outlast a test, sending the addresses of later tests to a server
// that is gone. TearDown clears them even when an assertion ends the test early.
class ServicesTest : public ::testing::Test {
  protected:
    void TearDown() override { LDServices::setOverrides(std::nullopt); }
};

TEST_F(ServicesTest, OverridesReplaceSchemeHostAndPort) {
    // Starts from no overrides, so that the next checks see the built-in addresses.
    LDServices::setOverrides(std::nullopt);
    EXPECT_EQ(LDClientServer::sharedInstance().host().substr(0, 7), "http://");
    EXPECT_TRUE(LDClientServer::sharedInstance().host().ends_with(":1885/App/"));
    EXPECT_EQ(LDServices::address("web", "http://h:8732/a/b?x=1"), "http://h:8732/a/b?x=1");

    // An override may be a plain text or an object with an "http" member. The slash at the end of
    // the first is not doubled when the path is added.
    LDServices::setOverrides(json{{"appserver", "http://127.0.0.1:4000/"},
                                  {"wechat", {{"http", "http://127.0.0.1:4001"}}},
                                  {"web", 7}});
    EXPECT_EQ(LDClientServer::sharedInstance().host(), "http://127.0.0.1:4000/App/");
    // Scheme, host and port are all replaced, here https by http, while the path stays as it was.
    EXPECT_EQ(LDServices::address("wechat", "https://api.example/cgi-bin/token"),
              "http://127.0.0.1:4001/cgi-bin/token");
    EXPECT_EQ(LDServices::address("web", "http://h:8732/a"), "http://h:8732/a");  // not a text
    // A service that the overrides do not mention keeps its address.
    EXPECT_EQ(LDServices::address("other", "http://h/a"), "http://h/a");
}

// Checks length and alphabet, not the values, so keys can be exchanged without touching the test.
TEST(AppKeyTest, KeysHaveTheirServicesForms) {
    LDAppKey& k = LDAppKey::sharedInstance();
    std::regex hex32("[0-9a-f]{32}");
    EXPECT_TRUE(std::regex_match(k.getTindaroAppKey(), hex32));
    EXPECT_TRUE(std::regex_match(k.getTindaroAppToken(), hex32));
    EXPECT_TRUE(std::regex_match(k.getWeChatSecret(), hex32));
    EXPECT_TRUE(std::regex_match(k.getWeChatAppId(), std::regex("[a-z]{2}[0-9a-f]{16}")));
    EXPECT_TRUE(std::regex_match(k.getTallyAppKey(), std::regex("[0-9a-f]{24}")));
}

TEST(AppConfigureTest, AddressesAndPortraitFolder) {
    LDAppConfigure& c = LDAppConfigure::sharedInstance();
    EXPECT_TRUE(c.newsUrl.ends_with("/zarvmed/news/articlelist")) << c.newsUrl;
    EXPECT_TRUE(c.webview_server.ends_with("/App")) << c.webview_server;
    LDAccountModel::sharedInstance().userId = 55;
    // The id comes from the shared account when the address is asked for, which is why it can be
    // set after the configuration exists.
    EXPECT_EQ(c.getMyHomeUrl(), c.webview_server + "/doctorHome?id=55");
    EXPECT_TRUE(LDWebAddresses::dailyList().ends_with(":8732/zarvmed/daily/articlelist"));
    // The number is written as it is, sign included.
    EXPECT_TRUE(LDWebAddresses::reportForm(-3).ends_with("/app/toReportForm.do?orgId=-3"));

    // The file manager is made once per program, in the home of its first
    // use: a home that lasts as long as the program, so that a later run of
    // this test finds the folder it checks.
    static const std::filesystem::path home = pf::test::makeProgramFolder("pemo-configure");
    ASSERT_FALSE(home.empty());
    pf::test::useHome(home);
    const std::string& dir = LDFileManager::sharedInstance().getHeadImageDirectory();
    EXPECT_EQ(dir, home.string() + "/headImages/");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

TEST_F(ServicesTest, WebPagesStandIn) {
    sandbox::web::WebServer web;
    ASSERT_TRUE(web.start());
    LDServices::setOverrides(json{{"web", web.address()}});

    auto daily = ldReadAddress(LDWebAddresses::dailyList());
    ASSERT_TRUE(daily);
    // Nine characters of prefix, then percent-encoded JSON whose data.url is the article's
    // address. The test cuts off the prefix, decodes the rest and follows that address.
    std::string link = web.bridgeLink("daily", 2);
    EXPECT_NE(daily->find(link), std::string::npos);
    // The link carries the article's address, which serves the article.
    std::string unescaped = *pf::percentDecode(link.substr(9));
    json object = json::parse(unescaped);
    std::string article = object["data"]["url"];
    // The address is the last member, so its closing quote is followed directly by the two closing
    // braces.
    EXPECT_TRUE(unescaped.ends_with("\"}}"));
    auto page = ldReadAddress(article);
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("猫咪不爱喝水怎么办"), std::string::npos);

    // Zero is an ordinary organization number here and gets its own page.
    auto report = ldReadAddress(LDWebAddresses::reportForm(0));
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("机构 0"), std::string::npos);
    EXPECT_EQ(web.hits("/app/toReportForm.do"), 1);

    std::string pages = LDServices::address("web", "http://app.pemo.example:1001/App");
    EXPECT_TRUE(ldReadAddress(pages + "/commonproblem"));
    EXPECT_TRUE(ldReadAddress(pages + "/aboutus"));
    // Hits are counted by path, and the override has kept the "/App" of the original address.
    EXPECT_EQ(web.hits("/App/aboutus"), 1);
}

}  // namespace
