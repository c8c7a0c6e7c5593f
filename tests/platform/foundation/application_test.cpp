/*
 * Tests the shared Application: the notifications it posts as its state changes, the background
 * tasks it keeps, and where openURL sends an address. An address goes to the caller's page loader,
 * to the system handler or nowhere, and the last test checks how systemURL reads the ones meant
 * for the system. All but that test work on the one Application::shared(), so the openURL test
 * resets it before and after, and the fixture takes its observers away again.
 */
#include "platform/foundation/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/notification_center.h"

namespace pf {
namespace {

using ::testing::ElementsAre;

// Records the names of the application's notifications in the order they are posted. The observers
// are registered under the fixture's own address, so the destructor removes all five with one
// call; one left behind would write into a destroyed fixture.
class ApplicationTest : public ::testing::Test {
  protected:
    ApplicationTest() {
        auto& c = NotificationCenter::defaultCenter();
        for (const char* name :
             {kApplicationDidEnterBackgroundNotification,
              kApplicationWillEnterForegroundNotification, kApplicationDidBecomeActiveNotification,
              kApplicationWillResignActiveNotification, kApplicationWillTerminateNotification}) {
            c.addObserver(
                name, &Application::shared(),
                [this](const Notification& n) { seen.push_back(n.name); }, this);
        }
    }
    ~ApplicationTest() override { NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::string> seen;
};

TEST_F(ApplicationTest, BackgroundAndForegroundPostInOrder) {
    auto& app = Application::shared();
    EXPECT_EQ(app.applicationState(), Application::State::Active);
    app.enterBackground();
    EXPECT_EQ(app.applicationState(), Application::State::Background);
    app.enterBackground();  // already there: nothing
    app.enterForeground();
    EXPECT_EQ(app.applicationState(), Application::State::Active);
    app.terminate();
    // ElementsAre allows no extra entries, so this also proves that the second enterBackground()
    // posted nothing. terminate() adds only its own notification.
    EXPECT_THAT(seen, ElementsAre(kApplicationWillResignActiveNotification,
                                  kApplicationDidEnterBackgroundNotification,
                                  kApplicationWillEnterForegroundNotification,
                                  kApplicationDidBecomeActiveNotification,
                                  kApplicationWillTerminateNotification));
}

TEST_F(ApplicationTest, BackgroundTasksExpireUnlessEnded) {
    auto& app = Application::shared();
    std::vector<int> expired;
    // Declared before the call because the handler names it. The capture is by reference, so the
    // handler sees the id assigned afterwards and not this 0.
    BackgroundTaskId a = 0;
    a = app.beginBackgroundTask([&] {
        expired.push_back(1);
        app.endBackgroundTask(a);  // what a handler does; harmless here
    });
    BackgroundTaskId b = app.beginBackgroundTask([&] { expired.push_back(2); });
    EXPECT_NE(a, kInvalidBackgroundTask);
    EXPECT_NE(a, b);
    app.endBackgroundTask(b);
    // Ending b a second time must change nothing: the count below stays 1, so a was not ended in
    // its place.
    app.endBackgroundTask(b);
    EXPECT_EQ(app.backgroundTaskCount(), 1u);
    app.expireBackgroundTasks();
    // Nothing is left to expire the second time, so the first handler runs once. The handler of b,
    // ended in time, does not run at all.
    app.expireBackgroundTasks();
    EXPECT_THAT(expired, ElementsAre(1));
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
}

// What the phone makes of each address a screen opens: pages load where the
// link was, numbers and mail addresses go to the system, the rest opens
// nothing and is not handed on.
TEST(ApplicationOpenURLTest, PagesLoadWhereTheLinkWasTheSystemTakesNumbersAndMail) {
    auto& app = Application::shared();
    app.reset();
    std::vector<std::string> system;
    // Refers to the local vector, so the handler must not be called after this test has returned.
    app.setURLHandler([&](const std::string& url) { system.push_back(url); });
    const struct {
        const char* url;
        bool opened;
        const char* loaded;  // by the screen, if any
        const char* handed;  // to the system, if any
    } cases[] = {
        {"http://pemo.cn/a?b=1", true, "http://pemo.cn/a?b=1", nullptr},
        {"HTTP://PEMO.CN/A", true, "HTTP://PEMO.CN/A", nullptr},
        {"HttpS://pemo.cn", true, "HttpS://pemo.cn", nullptr},
        {"  www.example.com  ", true, "http://www.example.com", nullptr},
        {"pemo.cn/news", true, "http://pemo.cn/news", nullptr},
        {"127.0.0.1:8732/zarvmed", true, "http://127.0.0.1:8732/zarvmed", nullptr},
        {"localhost:8080", true, "http://localhost:8080", nullptr},
        {"pemo.cn:80/a", true, "http://pemo.cn:80/a", nullptr},
        {"tel://(010) 6552 1234", true, nullptr, "tel://(010) 6552 1234"},
        {"tel:13812345678", true, nullptr, "tel:13812345678"},
        {"TELPROMPT://4008001234", true, nullptr, "TELPROMPT://4008001234"},
        {"mailto:doctor.li@pemo.cn", true, nullptr, "mailto:doctor.li@pemo.cn"},
        {"tel://", false, nullptr, nullptr},
        {"tel:%20", false, nullptr, nullptr},
        {"ftp://pemo.cn/a", false, nullptr, nullptr},
        {"file:///etc/passwd", false, nullptr, nullptr},
        {"bridge://article/7", false, nullptr, nullptr},
        {"javascript:alert(1)", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
        {"   ", false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        system.clear();
        std::vector<std::string> loaded;
        EXPECT_EQ(app.openURL(c.url, [&](const std::string& page) { loaded.push_back(page); }),
                  c.opened);
        // Both lists are compared even where nothing is expected, so an address that went to the
        // screen and the system at once would fail.
        EXPECT_EQ(loaded,
                  c.loaded ? std::vector<std::string>{c.loaded} : std::vector<std::string>{});
        EXPECT_EQ(system,
                  c.handed ? std::vector<std::string>{c.handed} : std::vector<std::string>{});
    }
    // A page with nowhere to load is not opened: this phone has no browser.
    system.clear();
    EXPECT_FALSE(app.openURL("http://pemo.cn"));
    EXPECT_TRUE(system.empty());
    // Only addresses handed to the system are remembered, in order and as written; the pages
    // loaded above are not among them.
    EXPECT_THAT(app.openedURLs(),
                ElementsAre("tel://(010) 6552 1234", "tel:13812345678", "TELPROMPT://4008001234",
                            "mailto:doctor.li@pemo.cn"));
    app.reset();
}

// For the system's addresses only the number or mail address is kept, decoded and without scheme
// or query. Web pages, "sms:" and a blank number give no result.
TEST(ApplicationOpenURLTest, TheSystemReadsTheNumberOrTheMailAddress) {
    const struct {
        const char* url;
        std::optional<SystemURL::Kind> kind;
        const char* party;
    } cases[] = {
        {"tel://(010) 6552 1234", SystemURL::Kind::Telephone, "(010) 6552 1234"},
        {"TEL://%2B86%20138%201234%205678", SystemURL::Kind::Telephone, "+86 138 1234 5678"},
        {"telprompt:4008001234", SystemURL::Kind::Telephone, "4008001234"},
        {"MAILTO:rex_owner+vet@mail.pemo.com?subject=%E5%A4%8D%E8%AF%8A", SystemURL::Kind::Mail,
         "rex_owner+vet@mail.pemo.com"},
        {"mailto:%E6%9D%8E@pemo.cn", SystemURL::Kind::Mail, "李@pemo.cn"},
        {"tel:// ", std::nullopt, ""},
        {"http://pemo.cn", std::nullopt, ""},
        {"sms:10086", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto target = systemURL(c.url);
        ASSERT_EQ(target.has_value(), c.kind.has_value());
        // Where no result is expected there is nothing more to compare, and the empty party in
        // those rows goes unused.
        if (!target) continue;
        EXPECT_EQ(target->kind, *c.kind);
        EXPECT_EQ(target->party, c.party);
    }
}

}  // namespace
}  // namespace pf
