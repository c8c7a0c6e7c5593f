// The kit's utility: time texts across the day boundaries, digests of every
// content type, notification payloads, bundle images and the strings table.
#include <filesystem>
#include <fstream>

#include "messaging/kit/base/qv_old_message_notification_message.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "messaging/lib/content/qv_public_service_messages.h"
#include "platform/device/localized_strings.h"
#include "platform/foundation/date_format.h"
#include "tests/messaging/kit/kit_fixture.h"

namespace kittest {
namespace {

// ---- time texts

struct TimeCase {
    // Shown as the test's name, so it may hold only letters and digits.
    const char* name;
    // Seconds from today's midnight in the device zone; none for now.
    std::optional<double> fromMidnight;
    const char* listPattern;  // "" for the localized "Yesterday"
    const char* chatPattern;  // "Y <pattern>" for "Yesterday <time>"
};

class TimeTextTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeTextTest, ListAndChatTexts) {
    const double now = pf::nowSecondsSince1970();
    const std::string today = pf::formatDate(now, "yyyy-MM-dd");
    // Midnight is found by parsing today's date in the device zone. Cutting the seconds to a
    // multiple of 86400 would give midnight in UTC instead.
    const double midnight = *pf::parseDate(today + " 00:00:00", "yyyy-MM-dd HH:mm:ss");
    const double at = GetParam().fromMidnight ? midnight + *GetParam().fromMidnight : now;
    // The kit takes whole seconds, so the fraction of the present moment is dropped.
    const auto secs = static_cast<int64_t>(at);

    const std::string listPattern = GetParam().listPattern;
    // The expected text is formatted from the same moment in the same zone, so the case holds on
    // whatever day and in whatever zone it runs.
    EXPECT_EQ(QVKitUtility::ConvertMessageTime(secs),
              listPattern.empty() ? "昨天" : pf::formatDate(at, listPattern));
    const std::string chat = GetParam().chatPattern;
    // A leading "Y " is cut off and the rest is used as the pattern. For LastMinuteOfYesterday, "Y
    // HH:mm" leaves "HH:mm" and the text is 昨天 23:59.
    EXPECT_EQ(QVKitUtility::ConvertChatMessageTime(secs),
              chat.rfind("Y ", 0) == 0 ? "昨天 " + pf::formatDate(at, chat.substr(2))
                                       : pf::formatDate(at, chat));
}

// Each boundary is taken from both sides: 0 and 86399 are the ends of today, -60 and -86400 are
// 23:59 and 00:00 yesterday, and -86401 is one second further back, where the date appears. A
// moment from tomorrow on gets the full date too, not just a time.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, TimeTextTest,
    ::testing::Values(TimeCase{"Now", std::nullopt, "HH:mm", "HH:mm"},
                      TimeCase{"FirstSecondOfToday", 0, "HH:mm", "HH:mm"},
                      TimeCase{"LastSecondOfToday", 86399, "HH:mm", "HH:mm"},
                      TimeCase{"LastMinuteOfYesterday", -60, "", "Y HH:mm"},
                      TimeCase{"FirstSecondOfYesterday", -86400, "", "Y HH:mm"},
                      TimeCase{"LastSecondOfTwoDaysAgo", -86401, "yyyy-MM-dd", "yyyy-MM-dd HH:mm"},
                      TimeCase{"Tomorrow", 86400, "yyyy-MM-dd", "yyyy-MM-dd HH:mm"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- digests

struct DigestCase {
    const char* name;
    std::function<QVMessageContentPtr()> make;
    // The text expected from the formatter; nullopt when the content has no digest.
    std::optional<std::string> digest;
};

class DigestTest : public KitTest, public ::testing::WithParamInterface<DigestCase> {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        users->add("u1", "Alice");
        users->add("u2", "Carol");
        // Names are put into the cache beforehand because the formatter cannot wait for an answer.
        // An uncached id would appear as "user<id>" in the first digest.
        kit().refreshUserInfoCache(users->users["u1"], "u1");
        kit().refreshUserInfoCache(users->users["u2"], "u2");
        kit().refreshUserInfoCache(users->users["bob"], "bob");
    }
};

TEST_P(DigestTest, FormatsTheContent) {
    EXPECT_EQ(QVKitUtility::formatMessage(GetParam().make()), GetParam().digest);
}

// The operator is "bob" throughout. What the extension holds depends on the type: member ids for
// 1, the new name for 3, the removed member for 4, and "1" or "0" for 5.
QVMessageContentPtr discussion(int64_t type, const char* extension) {
    return QVDiscussionNotificationMessage::notificationWithType(type, "bob", extension);
}

// In an invitation one id is shown by name and several by their count, so "u1" gives Alice while "
// u1,u2\n" gives 2, with the space and line break ignored. An unknown discussion kind and a null
// content give no digest at all, whereas a content type without a text of its own gets the "not
// supported" line.
INSTANTIATE_TEST_SUITE_P(
    Contents, DigestTest,
    ::testing::Values(
        DigestCase{"Text", [] { return QVTextMessage::messageWithContent("hello"); }, "hello"},
        DigestCase{"Image", [] { return std::make_shared<QVImageMessage>(); }, "[图片]"},
        DigestCase{"Voice", [] { return std::make_shared<QVVoiceMessage>(); }, "[语音]"},
        DigestCase{"Location", [] { return std::make_shared<QVLocationMessage>(); }, "[位置]"},
        DigestCase{"RichContent", [] { return std::make_shared<QVRichContentMessage>(); },
                   "[图文]"},
        DigestCase{"Information",
                   [] {
                       // An information notice is its own digest; the message text is returned as
                       // it stands.
                       return QVInformationNotificationMessage::notificationWithMessage(
                           "Clinic closes at 6", std::nullopt);
                   },
                   "Clinic closes at 6"},
        DigestCase{"ContactWithCachedName",
                   [] {
                       // u1 was cached in SetUp, so the request can be put down to Alice.
                       return QVContactNotificationMessage::notificationWithOperation(
                           "Request", "u1", "me", "hi", std::nullopt);
                   },
                   "Alice 请求添加你为好友"},
        DigestCase{"ContactWithoutName",
                   [] {
                       // "stranger" is in no cache, and the request then gets a sentence without a
                       // name instead of a raw id.
                       return QVContactNotificationMessage::notificationWithOperation(
                           "Request", "stranger", "me", "hi", std::nullopt);
                   },
                   "你收到一个好友请求"},
        DigestCase{"DiscussionInviteTwo", [] { return discussion(1, " u1,u2\n"); },
                   "Bob 邀请 2 位成员 加入了讨论组"},
        DigestCase{"DiscussionInviteOne", [] { return discussion(1, "u1"); },
                   "Bob 邀请 Alice 加入了讨论组"},
        DigestCase{"DiscussionQuit", [] { return discussion(2, ""); }, "Bob 退出了讨论组"},
        DigestCase{"DiscussionRename", [] { return discussion(3, "Ward 3"); },
                   "Bob 修改讨论组名称为\"Ward 3\""},
        DigestCase{"DiscussionRemove", [] { return discussion(4, "u2"); },
                   "Carol 被 Bob 移出了讨论组"},
        DigestCase{"DiscussionInviteClosed", [] { return discussion(5, "1"); },
                   "Bob 关闭了 成员邀请"},
        DigestCase{"DiscussionInviteOpened", [] { return discussion(5, "0"); },
                   "Bob 开放了 成员邀请"},
        DigestCase{"DiscussionUnknownKind", [] { return discussion(9, ""); }, std::nullopt},
        DigestCase{
            "DiscussionUnknownOperator",
            [] { return QVDiscussionNotificationMessage::notificationWithType(2, "x9", ""); },
            "user<x9> 退出了讨论组"},
        DigestCase{"Group", [] { return std::make_shared<QVGroupNotificationMessage>(); },
                   "[群组通知]"},
        DigestCase{"Command", [] { return std::make_shared<QVCommandNotificationMessage>(); },
                   "[命令]"},
        DigestCase{"Profile", [] { return std::make_shared<QVProfileNotificationMessage>(); },
                   "[资料变更]"},
        DigestCase{"PublicServiceArticle",
                   [] { return std::make_shared<QVPublicServiceRichContentMessage>(); }, "[图文]"},
        DigestCase{"UnknownToTheTable", [] { return std::make_shared<QVUnknownMessage>(); },
                   "[当前版本不支持此消息]"},
        DigestCase{"HistoryMarker",
                   [] { return std::make_shared<QVOldMessageNotificationMessage>(); },
                   "[以上为历史消息]"},
        DigestCase{"NoContent", [] { return QVMessageContentPtr(); }, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Built on KitTest and not DigestTest, because a fixture with parameters cannot be used with
// TEST_F.
TEST_F(KitTest, ADigestOfAnUncachedOperatorAsksTheApplicationForTheName) {
    auto notice = QVDiscussionNotificationMessage::notificationWithType(2, "u7", "");
    // Known to the source but not put into the cache, which is the state the first digest needs.
    users->add("u7", "Dana");
    // The miss sends the question, but the digest is returned at once with the id standing in for
    // the name.
    EXPECT_EQ(QVKitUtility::formatMessage(notice), "user<u7> 退出了讨论组");
    // Only the presence of u7 is checked, so other questions to the source do not matter here.
    EXPECT_THAT(users->asked.all(), ::testing::Contains("u7"));
    // The answer is cached: the next digest shows the name.
    EXPECT_EQ(QVKitUtility::formatMessage(notice), "Dana 退出了讨论组");
}

// ---- payloads

struct PayloadCase {
    uint64_t type;
    // The short code sent as cType; nullopt for types that get no payload.
    std::optional<std::string> code;
};

class PayloadTest : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(PayloadTest, CarriesTheCodeOfTheConversationType) {
    // Sender and target are given different ids, so swapping them would show up in fId and tId.
    auto payload = QVKitUtility::getNotificationUserInfoDictionary(
        GetParam().type, std::string("bob"), std::string("t1"),
        QVTextMessage::messageWithContent("x"));
    // Without a code the whole payload is missing, not just its cType.
    if (!GetParam().code) {
        EXPECT_EQ(payload, std::nullopt);
        return;
    }
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, (nlohmann::json{{"qv",
                                         {{"cType", *GetParam().code},
                                          {"fId", "bob"},
                                          {"oName", "QV:TxtMsg"},
                                          {"tId", "t1"}}}}));
}

// Type 4 has no code, in line with chat rooms raising no notification. 0 and 9 lie just outside
// the known range of 1 to 8 and give nothing as well.
INSTANTIATE_TEST_SUITE_P(Types, PayloadTest,
                         ::testing::Values(PayloadCase{1, "PR"}, PayloadCase{2, "DS"},
                                           PayloadCase{3, "GRP"}, PayloadCase{4, std::nullopt},
                                           PayloadCase{5, "CS"}, PayloadCase{6, "SYS"},
                                           PayloadCase{7, "MC"}, PayloadCase{8, "MP"},
                                           PayloadCase{0, std::nullopt},
                                           PayloadCase{9, std::nullopt}),
                         [](const auto& info) { return "Type" + std::to_string(info.param.type); });

TEST(PayloadOfMessageTest, TakesTheMessagesSenderTargetAndContent) {
    auto message = QVMessage::initWithType(3, std::string("g1"), QVMessageDirection_RECEIVE, 1,
                                           std::make_shared<QVImageMessage>());
    // The sender is set separately, as the initializer is given only the target. In a group the
    // two differ, so fId is "bob" and tId is "g1".
    message->senderUserId = "bob";
    EXPECT_EQ(
        QVKitUtility::getNotificationUserInfoDictionary(message),
        (nlohmann::json{
            {"qv", {{"cType", "GRP"}, {"fId", "bob"}, {"oName", "QV:ImgMsg"}, {"tId", "g1"}}}}));
}

// ---- images and texts

TEST(BundleImageTest, ReadsTheKitsPicturesAndNothingElse) {
    // Naming the bundle uses one overload; the call without it further down uses the other. Both
    // have to find the same picture.
    auto bubble = QVKitUtility::imageNamed("chat_from_bg_normal", kQVKitBundle);
    ASSERT_NE(bubble, nullptr);
    EXPECT_GT(bubble->widthPixels(), 0);
    EXPECT_EQ(QVKitUtility::imageNamed("no_such_picture", kQVKitBundle), nullptr);
    // Only the bundle's own folder.
    EXPECT_EQ(QVKitUtility::imageNamed("tab_home", kQVKitBundle), nullptr);
    // The kit's own call reads the same bundle and names the picture, so a
    // dump of a screen says which one shows.
    auto named = QVKitUtility::imageNamed("chat_from_bg_normal");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->name(), "chat_from_bg_normal");
    // Comparing the pixels shows that both calls read the same picture, and not just one of the
    // same name.
    EXPECT_EQ(named->pixels(), bubble->pixels());
    EXPECT_EQ(QVKitUtility::imageNamed("no_such_picture"), nullptr);
    // A picture from outside the kit's bundle is not found by the short call either, so neither
    // overload searches more widely.
    EXPECT_EQ(QVKitUtility::imageNamed("tab_home"), nullptr);
    auto dot = QVKitUtility::createImageWithColor(pf::Color::red());
    ASSERT_NE(dot, nullptr);
    // A single point of colour is enough, and callers must give it whatever size they need.
    EXPECT_EQ(dot->size(), (pf::Size{1, 1}));
}

TEST(StringsTableTest, TheKitsTextsAndTheKeyForAMissingOne) {
    EXPECT_EQ(QVKitLocalizedString("Yesterday"), "昨天");
    EXPECT_EQ(QVKitLocalizedString("HistoryMessageTip"), "以下为新消息");
    // A missing text shows its key, so a gap in the table is visible on screen instead of leaving
    // an empty label.
    EXPECT_EQ(QVKitLocalizedString("NoSuchKey"), "NoSuchKey");
    // A fallback given by the caller takes the place of the key.
    EXPECT_EQ(pf::localizedString("NoSuchKey", kQVKitStringsTable, "fallback"), "fallback");
    // A missing table acts like a missing key: the key comes back although the kit's own table has
    // a text for it.
    EXPECT_EQ(pf::localizedString("Yesterday", "NoSuchTable"), "Yesterday");
}

TEST(StringsTableTest, ReadsCommentsEscapesAndStopsAtABrokenEntry) {
    auto dir = pf::test::testHome() / "resources";
    std::filesystem::create_directories(dir);
    // Two good entries follow a block comment and a line comment. Then "c" lacks its semicolon,
    // and "d" after it is well formed, to show whether reading goes on past the break.
    std::ofstream(dir / "T.strings") << "/* block\n comment */ \"a\" = \"line\\none\";\n"
                                        "// line comment\n\"b\"=\"say \\\"hi\\\"\";\n"
                                        "\"c\" = \"no semicolon\"\n\"d\" = \"after\";\n";
    const char* before = std::getenv("PEMO_RESOURCES");
    // The value is copied before setenv runs, because the pointer from getenv may no longer hold
    // the old text afterwards. From then on the pointer only tells whether the variable was set.
    std::string saved = before ? before : "";
    ::setenv("PEMO_RESOURCES", dir.c_str(), 1);
    // The file holds a backslash and an n, since the C++ literal doubles the backslash. The reader
    // turns the pair into a real line break.
    EXPECT_EQ(pf::localizedString("a", "T"), "line\none");
    EXPECT_EQ(pf::localizedString("b", "T"), "say \"hi\"");
    EXPECT_EQ(pf::localizedString("c", "T"), "c");
    // Reading stopped at "c", so even the correct entry after it is unknown and gives its key. The
    // entries before the break stay usable.
    EXPECT_EQ(pf::localizedString("d", "T"), "d");
    // An unset variable and an empty one are different states, so a variable that was not there
    // before is removed and not set to an empty text.
    if (before) {
        ::setenv("PEMO_RESOURCES", saved.c_str(), 1);
    } else {
        ::unsetenv("PEMO_RESOURCES");
    }
}

}  // namespace
}  // namespace kittest
