#include "platform/foundation/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/notification_center.h"

namespace pf {
namespace {

using ::testing::ElementsAre;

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
    EXPECT_THAT(seen, ElementsAre(kApplicationWillResignActiveNotification,
                                  kApplicationDidEnterBackgroundNotification,
                                  kApplicationWillEnterForegroundNotification,
                                  kApplicationDidBecomeActiveNotification,
                                  kApplicationWillTerminateNotification));
}

TEST_F(ApplicationTest, BackgroundTasksExpireUnlessEnded) {
    auto& app = Application::shared();
    std::vector<int> expired;
    BackgroundTaskId a = 0;
    a = app.beginBackgroundTask([&] {
        expired.push_back(1);
        app.endBackgroundTask(a);  // what a handler does; harmless here
    });
    BackgroundTaskId b = app.beginBackgroundTask([&] { expired.push_back(2); });
    EXPECT_NE(a, kInvalidBackgroundTask);
    EXPECT_NE(a, b);
    app.endBackgroundTask(b);
    app.endBackgroundTask(b);
    EXPECT_EQ(app.backgroundTaskCount(), 1u);
    app.expireBackgroundTasks();
    app.expireBackgroundTasks();
    EXPECT_THAT(expired, ElementsAre(1));
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
}

}  // namespace
}  // namespace pf
