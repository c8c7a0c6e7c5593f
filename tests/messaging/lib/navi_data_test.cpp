/*
 * Checks how a navigation reply in XML becomes a QVNaviDataInfo and how QVNaviDataManager hands it
 * on. The decoding tests feed whole replies to decodeWithXmlString and get an object back even for
 * unusable text, with its fields at their defaults. The manager tests push a reply in through the
 * listener or OnNaviData, then compare what the observers recorded, what the manager holds and
 * what pf::UserDefaults stores. The stored text is the raw reply, so a later manager can decode it
 * again. The manager tests share that one defaults key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messaging/lib/qv_navi_data.h"
#include "platform/foundation/user_defaults.h"

namespace {

// The location goes in unescaped, so a caller can pass bare JSON, whose quotes are legal in XML
// text, or a CDATA section that must act as markup.
std::string answer(const std::string& location) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<navi>\n"
           "  <server>10.0.0.1:8100</server>\n"
           "  <uploadServer>http://up.example/</uploadServer>\n"
           "  <voipServer>voip.example</voipServer>\n"
           "  <location>" +
           location + "</location>\n</navi>";
}

// The three numeric settings have different values (5, 9 and 4), so a mix-up between fields shows
// in the checks.
const char* kOpen =
    R"({"configure":1,"conversationTypes":[1,3],"distanceFilter":5,"maxParticipant":9,"refreshInterval":4})";

TEST(QVNaviDataInfoTest, DecodesServersAndOpenLocationSettings) {
    auto info = QVNaviDataInfo::decodeWithXmlString(answer(kOpen));
    EXPECT_EQ(info->server, "10.0.0.1:8100");
    EXPECT_EQ(info->uploadServer, "http://up.example/");
    EXPECT_EQ(info->voipServer, "voip.example");
    EXPECT_TRUE(info->isOpenLocation);
    EXPECT_EQ(info->locationSupportConversationTypes, nlohmann::json::parse("[1,3]"));
    EXPECT_EQ(info->locationDistanceFilter, 5);
    EXPECT_EQ(info->locationMaxParticipant, 9);
    EXPECT_EQ(info->locationRefreshInterval, 4);

    // JSON inside a CDATA section reads the same.
    auto cdata =
        QVNaviDataInfo::decodeWithXmlString(answer(std::string("<![CDATA[") + kOpen + "]]>"));
    EXPECT_TRUE(cdata->isOpenLocation);
    EXPECT_EQ(cdata->locationMaxParticipant, 9);
}

TEST(QVNaviDataInfoTest, LocationValuesCountOnlyWhenSwitchedOn) {
    // Switched off covers four forms: configure is 0, configure is missing, the text is not JSON,
    // and the JSON is an array instead of an object. The first two carry maxParticipant 9, which
    // must still read as 0.
    const char* closed[] = {
        R"({"configure":0,"maxParticipant":9,"conversationTypes":[1]})",
        R"({"maxParticipant":9,"conversationTypes":[1]})",
        "not json",
        "[1,2]",
    };
    for (const char* location : closed) {
        SCOPED_TRACE(location);
        auto info = QVNaviDataInfo::decodeWithXmlString(answer(location));
        EXPECT_EQ(info->server, "10.0.0.1:8100");  // servers are still read
        EXPECT_FALSE(info->isOpenLocation);
        EXPECT_EQ(info->locationSupportConversationTypes, std::nullopt);
        EXPECT_EQ(info->locationMaxParticipant, 0);
        EXPECT_EQ(info->locationRefreshInterval, 0);
        EXPECT_EQ(info->locationDistanceFilter, 0);
    }
    // Numbers written as text count too: "2" is not zero and switches location on, and "6" reads
    // as 6.
    auto textual =
        QVNaviDataInfo::decodeWithXmlString(answer(R"({"configure":"2","maxParticipant":"6"})"));
    EXPECT_TRUE(textual->isOpenLocation);
    EXPECT_EQ(textual->locationMaxParticipant, 6);
}

TEST(QVNaviDataInfoTest, AnythingElseGivesDefaults) {
    for (const char* xml : {"", "<other><server>x</server></other>", "<navi><server>", "plain"}) {
        SCOPED_TRACE(xml);
        auto info = QVNaviDataInfo::decodeWithXmlString(xml);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->server, std::nullopt);
        EXPECT_FALSE(info->isOpenLocation);
    }
    // An empty element reads like a missing one: voipServer comes out as nullopt, not as an empty
    // string.
    auto partial =
        QVNaviDataInfo::decodeWithXmlString("<navi><server>s</server><voipServer/></navi>");
    EXPECT_EQ(partial->server, "s");
    EXPECT_EQ(partial->voipServer, std::nullopt);
    EXPECT_EQ(partial->uploadServer, std::nullopt);
}

// The server element stands before the nest, so a reader that merely stopped at the deep part
// would already have found "s".
std::string nested(int depth) {
    std::string xml = "<navi><server>s</server>";
    for (int i = 0; i < depth; ++i) xml += "<a>";
    for (int i = 0; i < depth; ++i) xml += "</a>";
    return xml + "</navi>";
}

TEST(QVNaviDataInfoTest, AReplyNestedTooDeepIsRefusedWhole) {
    EXPECT_EQ(QVNaviDataInfo::decodeWithXmlString(nested(8))->server, "s");
    // Eight levels pass and 100 are refused, so the limit lies between them. 9000 levels would
    // strain a reader that recursed without a limit.
    for (int depth : {100, 9000}) {
        SCOPED_TRACE(depth);
        auto info = QVNaviDataInfo::decodeWithXmlString(nested(depth));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->server, std::nullopt);
    }
}

class RecordingObserver : public QVNaviObserver {
  public:
    void OnNaviDataRefresh(const QVNaviDataInfoPtr& info) override { seen.push_back(info); }
    std::vector<QVNaviDataInfoPtr> seen;
};

TEST(QVNaviDataManagerTest, NewAnswersAreStoredAndTold) {
    QVNaviDataManager manager;
    QVNaviDataListener listener;
    manager.setNaviDataDelegateListener(&listener);
    EXPECT_EQ(listener.target(), &manager);
    EXPECT_EQ(manager.receiveNaviListener(), &listener);

    auto twice = std::make_shared<RecordingObserver>();
    auto once = std::make_shared<RecordingObserver>();
    // Registrations are not merged: the observer added twice is told twice for one answer, hence
    // sizes 2 and 1 below.
    manager.addNaviObserver(twice);
    manager.addNaviObserver(once);
    manager.addNaviObserver(twice);

    listener.OnAnswer(answer(kOpen).c_str());
    listener.OnAnswer(nullptr);  // no text: nothing happens
    ASSERT_EQ(twice->seen.size(), 2u);
    ASSERT_EQ(once->seen.size(), 1u);
    // Pointers are compared here: observers receive the very object that the manager keeps.
    EXPECT_EQ(twice->seen[0], manager.naviData());
    EXPECT_EQ(manager.naviData()->server, "10.0.0.1:8100");
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey("QV_NAVIDATAINFO_KEY"), answer(kOpen));

    // An answer without a navi root is still kept and told.
    manager.removeNaviObserver(twice);
    // One removal drops both registrations of the observer, which takes the list from three
    // entries to one.
    EXPECT_EQ(manager.observerArray().size(), 1u);
    manager.OnNaviData("<nothing/>");
    ASSERT_EQ(once->seen.size(), 2u);
    EXPECT_EQ(once->seen[1]->server, std::nullopt);
    EXPECT_EQ(twice->seen.size(), 2u);
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey("QV_NAVIDATAINFO_KEY"), "<nothing/>");
}

TEST(QVNaviDataManagerTest, AfterARestartTheStoredAnswerIsRead) {
    {
        // The null result needs a store that holds no answer yet. The inner scope ends this
        // manager first, so only the stored text can carry over.
        QVNaviDataManager before;
        EXPECT_EQ(before.getNaviData(), nullptr);  // nothing stored yet
        before.OnNaviData(answer(kOpen));
    }
    pf::UserDefaults::resetStandard();  // as a new process reads the file

    QVNaviDataManager after;
    auto observer = std::make_shared<RecordingObserver>();
    after.addNaviObserver(observer);
    // naviData reports only what is in memory, while getNaviData falls back to the stored text.
    // The second getNaviData call returns the same object, and this loading does not notify
    // observers.
    EXPECT_EQ(after.naviData(), nullptr);
    auto info = after.getNaviData();
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isOpenLocation);
    EXPECT_EQ(after.getNaviData(), info);
    EXPECT_TRUE(observer->seen.empty());
}

}  // namespace
