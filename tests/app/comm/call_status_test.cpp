// The call screen places a callback call through the REST stand-in and
// shows how it went.
#include <gmock/gmock.h>

#include "app/comm/ld_call_status_view_controller.h"
#include "platform/ui/act.h"
#include "platform/ui/dump.h"
#include "tests/app/comm/comm_fixture.h"

namespace commtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class CallStatusTest : public CommTest {
  protected:
    // Opens the screen and, unless told otherwise, pumps the main queue until
    // the cloud's answer has reached it.
    std::shared_ptr<LDCallStatusViewController> openCall(const std::string& number,
                                                         bool waitForAnswer = true) {
        auto call = std::make_shared<LDCallStatusViewController>();
        // The number is set before the screen is pushed, so the screen has it by the time it
        // places the call.
        call->setPhoneNumber(number);
        home_->pushViewController(call, true);
        window_->layoutIfNeeded();
        if (waitForAnswer) {
            // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
            // returns a value. After a timeout the test goes on with the screen as it is.
            EXPECT_TRUE(pf::test::pumpUntil([&] { return !call->isPlacingCall(); }));
        }
        return call;
    }
};

TEST_F(CallStatusTest, PlacesTheCallbackFromTheDoctorToTheNumber) {
    // Switched on first, so that finding it off further down shows that opening the screen turned
    // it off.
    pf::CommCloudClient::sharedDevice().setLoudspeakerEnabled(true);
    auto call = openCall("13900002222");

    // Fatal, since the lines below index the first call.
    ASSERT_EQ(rest_.placedCalls().size(), 1u);
    EXPECT_EQ(rest_.placedCalls()[0]["from"], kDoctorMobile);
    EXPECT_EQ(rest_.placedCalls()[0]["to"], "13900002222");
    auto request = rest_.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->accountSid, kLDRestSubAccountSid);
    EXPECT_EQ(request->body, "<CallBack><from>13800001111</from><to>13900002222</to></CallBack>");

    EXPECT_EQ(home_->navigationBar().titleLabel().text(), "拨打号码");
    EXPECT_EQ(call->statusLabel->text(), "13900002222");
    EXPECT_EQ(call->statusLabel->frame(), pf::Rect(0, 104, 375, 40));
    // Centred on the 375-point screen: (375 - 150) / 2 = 112.5. It starts 30 points below the
    // label, 104 + 40 + 30 = 174, and the button 30 below the picture, 174 + 150 + 30 = 354.
    EXPECT_EQ(call->headImage->frame(), pf::Rect(112.5, 174, 150, 150));
    ASSERT_TRUE(call->callButton());
    EXPECT_EQ(call->callButton()->currentTitle(), "正在拨号");
    EXPECT_EQ(call->callButton()->frame(), pf::Rect(20, 354, 335, 40));
    EXPECT_FALSE(pf::CommCloudClient::sharedDevice().isLoudspeakerEnabled());
    EXPECT_FALSE(tabs_->isTabBarShown());

    // Leaving by the back button shows the tab bar and releases nothing.
    pf::act::goBack(*home_);
    EXPECT_TRUE(tabs_->isTabBarShown());
    // The answer gave the screen no call id, so there is nothing to release;
    // AKnownCallIsReleasedOnHangUpOrWhenLeaving covers the case with one.
    EXPECT_THAT(cloud_.releasedCalls(), IsEmpty());
}

TEST_F(CallStatusTest, TheButtonTellsWhetherTheCloudTookTheCall) {
    struct Case {
        const char* name;
        std::function<void(sandbox::commrest::CommRest&)> script;
        const char* title;
    };
    // A row scripts the next reply and names the button title it must lead to. Code 0 counts as
    // accepted, while a reply without any code counts as a failure, like a refusal or a server
    // that cannot be reached.
    const Case cases[] = {
        {"accepted", [](sandbox::commrest::CommRest&) {}, "正在拨号"},
        {"refused", [](sandbox::commrest::CommRest& rest) { rest.refuseNext(); }, "拨号失败"},
        {"code 0",
         [](sandbox::commrest::CommRest& rest) {
             rest.replyNextWith(200, "application/xml",
                                "<Response><statusCode>0</statusCode></Response>");
         },
         "正在拨号"},
        {"reply without a code",
         [](sandbox::commrest::CommRest& rest) {
             rest.replyNextWith(200, "application/xml", "<Response></Response>");
         },
         "拨号失败"},
        {"unreachable server",
         [](sandbox::commrest::CommRest&) {
             // Starting a second server and stopping it yields a real address on which it no
             // longer listens. The address is read while that server still runs.
             sandbox::commrest::CommRest gone;
             ASSERT_TRUE(gone.start());
             nlohmann::json address = gone.address();
             gone.stop();
             MXPRestServices::setOverrides(nlohmann::json{{"commrest", address}});
         },
         "拨号失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before openCall, because opening the screen is what sends the request.
        c.script(rest_);
        auto call = openCall("13900003333");
        EXPECT_EQ(call->callButton()->currentTitle(), c.title);
        EXPECT_EQ(call->statusLabel->text(), "13900003333");
        // A failure shows in the button alone; no alert is raised.
        EXPECT_TRUE(pf::AlertLog::entries().empty());
        pf::act::goBack(*home_);
        // Undoes the dead address of the last row, so that the rows could stand in any order.
        MXPRestServices::setOverrides(nlohmann::json{{"commrest", rest_.address()}});
    }
}

TEST_F(CallStatusTest, TheScreenStaysLiveWhileTheCloudIsSlowToAnswer) {
    rest_.holdNext();
    // Waiting for the answer here would run into the timeout, as the reply is held back until
    // releaseHeld.
    auto call = openCall("13900007777", false);
    // Makes sure the request has arrived, so that the tap below falls between request and answer.
    ASSERT_TRUE(rest_.waitUntilHolding());
    // The request waits, and the screen shows and answers meanwhile.
    EXPECT_TRUE(call->isPlacingCall());
    EXPECT_EQ(call->callButton()->currentTitle(), "正在拨号");
    ASSERT_TRUE(pf::act::tapButton(*window_, "正在拨号"));
    EXPECT_EQ(call->statusLabel->text(), "电话已挂断");
    // Hanging up changed the label without ending the request.
    EXPECT_TRUE(rest_.isHolding());

    // Set before the release, so that the late answer is a refusal. It then changes the button
    // title, while the label keeps the hang-up text.
    rest_.refuseNext();
    rest_.releaseHeld();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !call->isPlacingCall(); }));
    EXPECT_EQ(call->callButton()->currentTitle(), "拨号失败");
    EXPECT_EQ(call->statusLabel->text(), "电话已挂断");
}

// What a written number dials, however it was written.
TEST(DialledNumberTest, KeepsTheDigitsAndALeadingPlus) {
    // Spaces, hyphens, dots and parentheses are dropped, in their typographic forms too. A "+"
    // survives as the first character left, so "(+86) 138..." keeps it and "86+10" is void. Any
    // other character voids the whole number, and at least one digit must remain. Full-width
    // digits are not taken as digits, although full-width punctuation is dropped.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"13900002222", "13900002222"},
        {"137 1111 2222", "13711112222"},
        {"139-0000-8888", "13900008888"},
        {"+86 (10) 6552-1234", "+861065521234"},
        {"(010) 6552.1234", "01065521234"},
        {"(+86) 138 0013 8000", "+8613800138000"},
        {"\u00A0138\u00A00013\u30008000", "13800138000"},        // no-break, ideographic
        {"\uFF08010\uFF09\uFF0D6552\uFF0E1234", "01065521234"},  // full-width
        {"139\u20100000\u20118888", "13900008888"},              // typographic hyphens
        // What no callback dials.
        {"", std::nullopt},
        {"---", std::nullopt},
        {" ( ) ", std::nullopt},
        {"+", std::nullopt},
        {"10*#", std::nullopt},
        {"86+10", std::nullopt},
        {"++86", std::nullopt},
        {"138 0013 8000 转 8", std::nullopt},
        {"tel:13800138000", std::nullopt},
        {"１３８", std::nullopt},  // full-width digits
        {"1/2", std::nullopt},
    };
    for (const auto& [written, dialled] : cases) {
        // Printing the written form names the failing row.
        EXPECT_EQ(LDCallStatusViewController::dialledNumber(written), dialled) << written;
    }
}

// The chat's phone button and the owners list open the screen with the
// number as stored: the cloud is asked for what it dials, or not at all.
TEST_F(CallStatusTest, TheCallGoesToWhatTheNumberDials) {
    auto call = openCall("139 0000 5555");
    // The label shows the number as stored; the spaces go only from what is sent.
    EXPECT_EQ(call->statusLabel->text(), "139 0000 5555");
    EXPECT_EQ(call->callButton()->currentTitle(), "正在拨号");
    ASSERT_EQ(rest_.placedCalls().size(), 1u);
    EXPECT_EQ(rest_.placedCalls()[0]["to"], "13900005555");
    pf::act::goBack(*home_);

    call = openCall("请联系前台");
    EXPECT_EQ(call->statusLabel->text(), "请联系前台");
    EXPECT_EQ(call->callButton()->currentTitle(), "拨号失败");
    // Still the one request of the first call: a text that dials nothing fails on the screen
    // itself, without asking the server.
    EXPECT_EQ(rest_.requests().size(), 1u);
}

TEST_F(CallStatusTest, HangingUpWithoutACallOnlyChangesTheLabel) {
    rest_.refuseNext();
    auto call = openCall("13900004444");
    // Tapped twice to show that hanging up can be repeated: without a call id the screen stays on
    // top and the title does not change.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(pf::act::tapButton(*window_, "拨号失败"));
        EXPECT_EQ(call->statusLabel->text(), "电话已挂断");
        EXPECT_EQ(top<LDCallStatusViewController>(), call);
        EXPECT_EQ(call->callButton()->currentTitle(), "拨号失败");
    }
    EXPECT_TRUE(pf::showsText(*window_, "电话已挂断"));
    EXPECT_THAT(cloud_.releasedCalls(), IsEmpty());
}

TEST_F(CallStatusTest, AKnownCallIsReleasedOnHangUpOrWhenLeaving) {
    // The client sends no release before it is signed in, so without this line the waits below
    // would fail.
    signInToCloud();
    auto call = openCall("13900005555");
    // The test supplies the id itself; the screen treats a call as known once it has one.
    call->setCallID("call-a");
    ASSERT_TRUE(pf::act::tapButton(*window_, "正在拨号"));
    // Hanging up a known call clears the id and closes the screen, which leaves the stack's root
    // alone on it.
    EXPECT_EQ(call->callID(), "");
    EXPECT_EQ(home_->viewControllers().size(), 1u);
    EXPECT_TRUE(tabs_->isTabBarShown());
    ASSERT_TRUE(cloud_.waitForReleases(1));

    auto other = openCall("13900006666");
    other->setCallID("call-b");
    pf::act::goBack(*home_);
    EXPECT_EQ(other->callID(), "");
    // The releases add up over the whole test, so the second wait asks for 2, not 1.
    ASSERT_TRUE(cloud_.waitForReleases(2));
    EXPECT_THAT(cloud_.releasedCalls(), ElementsAre("call-a", "call-b"));
}

TEST_F(CallStatusTest, TheStoryboardSceneIsTheCallScreen) {
    auto scene = pf::Storyboard::named("Main").instantiateViewController("callStoryboardId");
    // The cast gives null if the storyboard builds another class for this scene.
    auto call = std::dynamic_pointer_cast<LDCallStatusViewController>(scene);
    ASSERT_TRUE(call);
    call->setPhoneNumber("13900007777");
    home_->pushViewController(call, true);
    window_->layoutIfNeeded();
    EXPECT_EQ(call->statusLabel->text(), "13900007777");
    // Repeats the steps of openCall by hand, because the screen comes from the storyboard and not
    // from make_shared.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !call->isPlacingCall(); }));
    ASSERT_EQ(rest_.placedCalls().size(), 1u);
    EXPECT_EQ(rest_.placedCalls()[0]["to"], "13900007777");
}

}  // namespace
}  // namespace commtest
