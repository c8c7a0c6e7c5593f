/*
 * Covers public service content: received articles, the commands made from menu items, and the
 * profile that holds such a menu. Articles are only decoded, and entries that are not objects are
 * skipped. A menu item becomes a command according to its type, and an item that cannot be sent
 * gives a null pointer and a log line. A profile is filled either from server properties or from a
 * stored settings text, and the two use different key names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messaging/lib/content/qv_public_service_messages.h"
#include "messaging/lib/qv_public_service_profile.h"
#include "platform/foundation/log.h"

namespace {

std::optional<pf::Bytes> body(std::string_view json) {
    return pf::toBytes(json);
}

TEST(QVPublicServiceContentsTest, SingleArticleTakesTheFirstObject) {
    QVPublicServiceRichContentMessage article;
    EXPECT_EQ(QVPublicServiceRichContentMessage::getObjectName(), "QV:PSImgTxtMsg");
    EXPECT_EQ(QVPublicServiceRichContentMessage::persistentFlag(), 3u);
    // The number 7 is skipped, article A is taken and B is ignored. The picture arrives under
    // "picurl" and lands in imageURL.
    article.decodeWithData(body(R"({"extra":"e","articles":[7,
        {"title":"A","digest":"first","picurl":"http://p/a","url":"http://a"},
        {"title":"B"}]})"));
    ASSERT_TRUE(article.richConent);
    EXPECT_EQ(article.richConent->title, "A");
    EXPECT_EQ(article.richConent->digest, "first");
    EXPECT_EQ(article.richConent->imageURL, "http://p/a");
    EXPECT_EQ(article.richConent->url, "http://a");
    EXPECT_EQ(article.extra, "e");
    // This message is for receiving only, so encode yields nothing even when an article is
    // present.
    EXPECT_EQ(article.encode(), std::nullopt);

    // With no object in the list, the earlier article stays. Comparing the pointers shows that it
    // was not even rebuilt.
    auto kept = article.richConent;
    article.decodeWithData(body(R"({"articles":[1,"x"]})"));
    EXPECT_EQ(article.richConent, kept);
}

TEST(QVPublicServiceContentsTest, MultiArticleListIsNeverMissing) {
    QVPublicServiceMultiRichContentMessage articles;
    articles.decodeWithData(body(R"({"extra":"e"})"));
    EXPECT_TRUE(articles.richConents.empty());
    EXPECT_EQ(articles.extra, "e");

    // The null entry leaves no gap: B, third in the body, ends up at index 1.
    articles.decodeWithData(body(R"({"articles":[{"title":"A"},null,{"title":"B","url":"u"}]})"));
    ASSERT_EQ(articles.richConents.size(), 2u);
    EXPECT_EQ(articles.richConents[0]->title, "A");
    EXPECT_EQ(articles.richConents[1]->url, "u");
    EXPECT_EQ(articles.richConents[1]->extra, std::nullopt);
}

TEST(QVPublicServiceContentsTest, CommandsFromMenuItems) {
    EXPECT_EQ(QVPublicServiceCommandMessage::getObjectName(), "QV:PSCmd");
    EXPECT_EQ(QVPublicServiceCommandMessage::persistentFlag(), 0u);
    // Type 1 gives VIEW with the url as data, type 2 gives CLICK with the id, and type 0 gives no
    // command. The view item also has an id, so the check shows that the url is preferred.
    QVPublicServiceMenuItem view, click, group;
    view.type = 1;
    view.url = "http://menu/page";
    view.id = "v1";
    click.type = 2;
    click.id = "c1";
    group.type = 0;

    auto viewCmd = QVPublicServiceCommandMessage::messageFromMenuItem(view);
    ASSERT_TRUE(viewCmd);
    EXPECT_EQ(viewCmd->command, "VIEW");
    EXPECT_EQ(viewCmd->data, "http://menu/page");
    auto clickCmd = QVPublicServiceCommandMessage::messageFromMenuItem(click);
    ASSERT_TRUE(clickCmd);
    EXPECT_EQ(clickCmd->command, "CLICK");
    EXPECT_EQ(clickCmd->data, "c1");

    std::vector<std::string> lines;
    // The sink holds a reference to the local vector, so it must be cleared before the vector goes
    // out of scope.
    pf::setLogSink([&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(QVPublicServiceCommandMessage::messageFromMenuItem(group), nullptr);
    pf::setLogSink(nullptr);
    // The logged text is compared letter by letter, spelling included, so any change to the
    // message must be made here too.
    EXPECT_EQ(lines, std::vector<std::string>{"fata error, this type messag should not send"});

    auto bare = QVPublicServiceCommandMessage::messageWithCommand("CLICK", std::nullopt);
    EXPECT_EQ(nlohmann::json::parse(pf::asText(*bare->encode())),
              nlohmann::json::parse(R"({"cmd":"CLICK"})"));
    // Only the id appears under "user", because the other two values are nullopt and are left out.
    bare->senderUserInfo = QVUserInfo::initWithUserId("u1", std::nullopt, std::nullopt);
    EXPECT_EQ(nlohmann::json::parse(pf::asText(*bare->encode())),
              nlohmann::json::parse(R"({"cmd":"CLICK","user":{"id":"u1"}})"));
}

TEST(QVPublicServiceProfileTest, FromServerProperties) {
    // Several keys differ from the fields they fill: "descriptions" becomes introduction, "userID"
    // publicServiceId, "thumbnailUrl" portraitUrl and "serviceTel" publicServiceTel. The flags are
    // read loosely, so the number 1 and the text "true" both count as true. With a latitude alone,
    // the other coordinate is 0.
    auto props = nlohmann::json::parse(R"({"name":"Pet Care","descriptions":"About us",
        "userID":"ps1","thumbnailUrl":"http://t","owner":"Vet Co","ownerUrl":"http://o",
        "serviceTel":"123","histroyMsgUrl":"http://h","scope":"pets","followed":1,
        "isGlobal":"true","latitude":30.5})");
    auto profile = QVPublicServiceProfile::publicServiceWithProperties(props);
    EXPECT_EQ(profile->name, "Pet Care");
    EXPECT_EQ(profile->introduction, "About us");
    EXPECT_EQ(profile->publicServiceId, "ps1");
    EXPECT_EQ(profile->portraitUrl, "http://t");
    EXPECT_EQ(profile->owner, "Vet Co");
    EXPECT_EQ(profile->ownerUrl, "http://o");
    EXPECT_EQ(profile->publicServiceTel, "123");
    EXPECT_EQ(profile->histroyMsgUrl, "http://h");
    EXPECT_EQ(profile->scope, "pets");
    EXPECT_TRUE(profile->isFollowed());
    EXPECT_TRUE(profile->isGlobal());
    EXPECT_EQ(profile->location, (QVLocationCoordinate{30.5, 0}));
    EXPECT_EQ(profile->menu, nullptr);
    EXPECT_EQ(profile->publicServiceType, 0u);
    EXPECT_EQ(profile->jsonDict, props);
}

TEST(QVPublicServiceProfileTest, MenuFromStoredSettings) {
    QVPublicServiceProfile profile;
    profile.publicServiceId = "ps1";
    // Children are read only below an item of type 0. So "g" keeps c1 and c2, while "x" below c2
    // (type 1) and "ignored" below c3 (type 2) are dropped. The plain text entry is skipped, which
    // leaves c3 as top[1].
    profile.initContent(R"({"introduction":"Hi","follow":true,"menu":[
        {"id":"g","name":"More","type":0,"children":[
            {"id":"c1","name":"Book","type":2},
            {"id":"c2","name":"Site","type":1,"url":"http://s","children":[{"id":"x","type":2}]}]},
        {"id":"c3","name":"Call","type":2,"children":[{"id":"ignored","type":2}]},
        "not an item"]})");
    EXPECT_EQ(profile.introduction, "Hi");
    EXPECT_TRUE(profile.isFollowed());
    EXPECT_FALSE(profile.isGlobal());
    ASSERT_TRUE(profile.menu);
    const auto& top = profile.menu->menuItems;
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]->type, 0u);
    ASSERT_EQ(top[0]->subMenuItems.size(), 2u);
    EXPECT_EQ(top[0]->subMenuItems[0]->id, "c1");
    EXPECT_EQ(top[0]->subMenuItems[1]->url, "http://s");
    EXPECT_TRUE(top[0]->subMenuItems[1]->subMenuItems.empty());
    EXPECT_TRUE(top[1]->subMenuItems.empty());

    // Broken text, no text and an empty menu list are applied in turn, and the name survives all
    // three. An empty list leaves the menu pointer null instead of creating a menu without items.
    QVPublicServiceProfile broken;
    broken.name = "kept";
    broken.initContent("{not json");
    broken.initContent(std::nullopt);
    broken.initContent(R"({"menu":[]})");
    EXPECT_EQ(broken.name, "kept");
    EXPECT_EQ(broken.menu, nullptr);
    EXPECT_FALSE(broken.isFollowed());
}

}  // namespace
