// Addresses the application opens, answered as the phone answers them: the
// call prompt for a number, which calls only on "呼叫"; the mail sheet for a
// mail address; nothing for the rest, which is not opened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/device/url_opening.h"
#include "platform/foundation/application.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "platform/ui/dump.h"
#include "platform/ui/interface_state.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"
#include "tests/support/snapshot.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test starts with a window holding one label, no calls made, and opened addresses answered
// as on the phone. That state is shared by the process, so it is cleared on both sides of a test.
class URLOpeningTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetInterfaceState();
        PhoneCalls::reset();
        window_ = std::make_shared<Window>(Screen::bounds());
        auto root = std::make_shared<ViewController>();
        window_->setRootViewController(root);
        window_->makeKeyAndVisible();
        auto label = std::make_shared<Label>(Rect(16, 80, 343, 30));
        label->setText("请拨打诊所电话");
        root->view()->addSubview(label);
        openURLsAsThePhoneDoes();
    }
    void TearDown() override {
        // Queued work can queue more, so this repeats until a pass runs nothing. It comes before
        // the window is released, while that work can still find it.
        while (drainMainQueue() > 0) {
        }
        window_.reset();
        resetInterfaceState();
        PhoneCalls::reset();
        Application::shared().reset();
    }
    static bool open(const std::string& url) { return Application::shared().openURL(url); }

    std::shared_ptr<Window> window_;
};

TEST_F(URLOpeningTest, ANumberShowsTheCallPromptWhichCallsOnlyOnCall) {
    // The scheme counts in any case and with or without slashes, and the number is
    // percent-decoded: %2B becomes "+" and %20 a space, giving "+86 138 1234 5678". Brackets and
    // spaces stay as written.
    const struct {
        const char* url;
        const char* number;
    } cases[] = {
        {"tel://(010) 6552 1234", "(010) 6552 1234"},
        {"tel:13812345678", "13812345678"},
        {"TEL://%2B86%20138%201234%205678", "+86 138 1234 5678"},
        {"telprompt://4008001234", "4008001234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Clears the calls of the case before, so that dialled() can be compared with this one
        // number.
        PhoneCalls::reset();
        ASSERT_TRUE(open(c.url));
        auto prompt = AlertLog::visible();
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->title, c.number);
        EXPECT_FALSE(prompt->message);
        ASSERT_EQ(prompt->buttons.size(), 2u);
        EXPECT_EQ(prompt->buttons[0].title, "取消");
        EXPECT_EQ(prompt->buttons[0].style, AlertActionStyle::Cancel);
        EXPECT_EQ(prompt->buttons[1].title, "呼叫");
        // "取消" calls nothing; the same number again and "呼叫" calls it.
        EXPECT_TRUE(act::tapButton(*window_, "取消"));
        EXPECT_FALSE(AlertLog::visible());
        EXPECT_THAT(PhoneCalls::dialled(), IsEmpty());
        // The cancelled prompt is gone, so the address is opened afresh to try the other button.
        open(c.url);
        EXPECT_TRUE(act::tapButton(*window_, "呼叫"));
        EXPECT_FALSE(AlertLog::visible());
        EXPECT_THAT(PhoneCalls::dialled(), ElementsAre(c.number));
    }
    // Drawn over the application, for people to look at.
    open("tel://(010) 6552 1234");
    EXPECT_TRUE(test::matchesSnapshot(*window_, "call-prompt"));
    // A second number replaces the prompt that shows.
    open("tel:13900001111");
    EXPECT_EQ(AlertLog::visible()->title, "13900001111");
    // One alert view in the tree shows that the first prompt was taken away and not merely
    // covered.
    EXPECT_EQ(findViews(*window_, [](View& v) { return v.kind() == "Alert"; }).size(), 1u);
}

TEST_F(URLOpeningTest, AMailAddressShowsTheMailSheetNamingItUntilCancel) {
    // The address ends at the "?", so a subject is not shown as part of it, and %E6%9D%8E is
    // decoded to "李".
    const struct {
        const char* url;
        const char* address;
    } cases[] = {
        {"mailto:doctor.li@pemo.cn", "doctor.li@pemo.cn"},
        {"MAILTO:rex_owner+vet@mail.pemo.com?subject=%E5%A4%8D%E8%AF%8A",
         "rex_owner+vet@mail.pemo.com"},
        {"mailto:%E6%9D%8E@pemo.cn", "李@pemo.cn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_TRUE(open(c.url));
        // A plain pointer that keeps nothing alive, so it is not used once the sheet has been
        // cancelled.
        View* sheet = MailSheet::shown();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(findViewWithText(*sheet, c.address));
        EXPECT_TRUE(findViewWithText(*sheet, "新邮件"));
        // The application under it takes no touch.
        EXPECT_THROW(act::tapText(*window_, "请拨打诊所电话"), ActError);
        EXPECT_TRUE(act::tapButton(*window_, "取消"));
        // The sheet is looked for only after the main queue has run, whereas the call prompt is
        // checked right after its button is tapped.
        drainMainQueue();
        EXPECT_FALSE(MailSheet::shown());
    }
    open("mailto:doctor.li@pemo.cn");
    EXPECT_TRUE(test::matchesSnapshot(*window_, "mail-sheet"));
}

TEST_F(URLOpeningTest, OtherAddressesAreNotOpenedAndShowNothing) {
    for (const char* url : {"http://pemo.cn", "ftp://pemo.cn/a", "tel://", "tel: ", "pemo.cn"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(open(url));
        // Lets queued work run first, so a prompt or sheet that comes up late would be caught too.
        drainMainQueue();
        EXPECT_FALSE(AlertLog::visible());
        EXPECT_FALSE(MailSheet::shown());
    }
    EXPECT_THAT(Application::shared().openedURLs(), IsEmpty());
}

// The application may open an address from another thread; the prompt
// shows on the main one.
TEST_F(URLOpeningTest, AnAddressOpenedOffTheMainThreadShowsOnIt) {
    DispatchQueue::global().async([] { Application::shared().openURL("tel:13812345678"); });
    // The other thread may not have started yet, so draining the queue once could miss the prompt;
    // pumping waits for it.
    ASSERT_TRUE(test::pumpUntil([] { return AlertLog::visible().has_value(); }));
    EXPECT_EQ(AlertLog::visible()->title, "13812345678");
}

}  // namespace
}  // namespace pf
