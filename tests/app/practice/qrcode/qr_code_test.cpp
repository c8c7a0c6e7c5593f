// The WeChat QR code screen: the doctor's header and the code fetched through
// token, ticket and picture.
#include <gmock/gmock.h>

#include "app/core/common/ld_app_configure.h"
#include "app/practice/qrcode/ld_qr_code_view_controller.h"
#include "platform/ui/act.h"
#include "platform/ui/dump.h"
#include "tests/app/practice/profile/profile_fixture.h"

namespace profiletest {
namespace {

// Opens the QR code screen against a local WeChat server, wechat_, and follows its chain of
// requests: a token, a ticket made with it, then the picture for that ticket. Each test signs in
// before it opens the screen. The screen starts with a placeholder image, so the tests wait until
// that image has changed and then look at the requests wechat_ recorded. The failure test checks
// that a missing token ends the chain with a single alert.
class QRCodeTest : public ProfileScreenTest {
  protected:
    // The server gets the app's own id and secret, so both sides hold the same pair when the
    // screen asks for a token.
    void SetUp() override {
        ProfileScreenTest::SetUp();
        LDAppKey& keys = LDAppKey::sharedInstance();
        wechat_.setCredentials(keys.getWeChatAppId(), keys.getWeChatSecret());
    }
    // Counts exact path matches over everything recorded since the test began; the comparison adds
    // 0 or 1.
    size_t wechatRequests(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : wechat_.requests()) n += r.path == path;
        return n;
    }
    // The placeholder is told apart by its name. A missing image counts as not loaded yet.
    static bool showsCode(LDQRCodeViewController& s) {
        auto image = s.imageView->image();
        return image && image->name() != "zarv_icon_29";
    }
};

TEST_F(QRCodeTest, ShowsTheDoctorAndThenTheCodeOfTheDoctorsScene) {
    signIn();
    const LDAccountModel& account = LDAccountModel::sharedInstance();
    auto s = push(std::make_shared<LDQRCodeViewController>());
    EXPECT_EQ(s->title(), "微信二维码");
    EXPECT_EQ(s->view()->backgroundColor(), pf::Color::white());
    EXPECT_FALSE(tabs_->isTabBarShown());
    EXPECT_EQ(s->_titleLabel->text(), sandbox::appserver::kDemoMobile);
    EXPECT_EQ(s->_hosptailLabel->text(), "仁爱动物医院");
    EXPECT_EQ(s->_headImageView->image(), account.headImage);
    // Has to be read before the wait below, which ends only when this placeholder has been
    // replaced.
    EXPECT_EQ(s->imageView->image()->name(), "zarv_icon_29");
    EXPECT_TRUE(pf::showsText(*s->view(), "宠物主微信扫一扫加您"));
    EXPECT_TRUE(pf::showsText(*s->view(), "您的全新联系方式，不会泄露您的微信号码"));

    ASSERT_TRUE(pf::test::pumpUntil([&] { return showsCode(*s); }, std::chrono::seconds(10),
                                    "the code picture"));
    EXPECT_EQ(s->imageView->image()->widthPixels(), 264);
    // The scene is checked at both ends of the chain: in the body that asks for the ticket, and
    // through the ticket the picture was fetched with. This shows that the ticket received is the
    // one passed on.
    auto ticket = wechat_.lastRequest("/cgi-bin/qrcode/create");
    ASSERT_TRUE(ticket);
    EXPECT_EQ(json::parse(ticket->body)["action_info"]["scene"]["scene_str"], "doctor_1001");
    auto image = wechat_.lastRequest("/cgi-bin/showqrcode");
    ASSERT_TRUE(image);
    EXPECT_EQ(wechat_.sceneOfTicket(image->query["ticket"]), "doctor_1001");
    EXPECT_FALSE(pf::AlertLog::visible());

    pf::act::goBack(*nav_);
    EXPECT_TRUE(tabs_->isTabBarShown());
}

TEST_F(QRCodeTest, LaysTheHeaderAndTheCodeOutTopToBottom) {
    signIn();
    auto s = push(std::make_shared<LDQRCodeViewController>());
    // The outer pass goes first, since it gives the header its size; the second pass then places
    // the views inside the header.
    s->view()->layoutIfNeeded();
    s->_topView->layoutIfNeeded();
    const double w = s->view()->bounds().width();
    EXPECT_EQ(s->_topView->frame(), pf::Rect(0, 64, w, 100));
    EXPECT_EQ(s->_titleLabel->frame().origin, (pf::Point{20, 20}));
    EXPECT_EQ(s->_titleLabel->frame().height(), 25);
    EXPECT_EQ(s->_titleLabel->font().size, 22);
    EXPECT_EQ(s->_hosptailLabel->frame().origin, (pf::Point{20, 45}));
    EXPECT_EQ(s->_hosptailLabel->frame().height(), 30);
    EXPECT_EQ(s->_hosptailLabel->font().size, 14);
    EXPECT_EQ(s->_hosptailLabel->textColor(), pf::Color::rgb255(144, 144, 144));
    // The picture is 50 wide, so w - 70 leaves 20 to the right edge; 25 above it centres it in the
    // 100-high header.
    EXPECT_EQ(s->_headImageView->frame(), pf::Rect(w - 70, 25, 50, 50));
    auto* scan = pf::findLabel(*s->view(), "宠物主微信扫一扫加您");
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->frame().y(), 183);
    EXPECT_EQ(scan->frame().height(), 30);
    EXPECT_EQ(scan->frame().midX(), w / 2);
    // The column continues from the caption: 183 + 30 + 10 = 223 for the code, and 223 + 200 + 10
    // = 433 for the note below it.
    EXPECT_EQ(s->imageView->frame(), pf::Rect((w - 200) / 2, 223, 200, 200));
    auto* note = pf::findLabel(*s->view(), "您的全新联系方式，不会泄露您的微信号码");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->frame().y(), 433);
    EXPECT_EQ(note->font().size, 14);
    // The separators are found by their look, height 1 and this grey, so another view with both
    // would break the count. The upper one is expected first.
    std::vector<pf::View*> lines = pf::findViews(*s->view(), [](pf::View& v) {
        return v.frame().height() == 1 && v.backgroundColor() == pf::Color::rgb255(204, 204, 204);
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->frame(), pf::Rect(15, 98, w - 30, 1));
    EXPECT_EQ(lines[1]->frame(), pf::Rect(15, 483, w - 30, 1));
    // Lets the chain finish, so that no answer is still on its way when the fixture is torn down.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return showsCode(*s); }));
}

TEST_F(QRCodeTest, WithoutATokenTheAlertShowsOnceAndNothingMoreIsAsked) {
    signIn();
    for (bool networkOff : {true, false}) {
        SCOPED_TRACE(networkOff ? "network off" : "WeChat error reply");
        // The log keeps its entries, so without this the second round would count the first
        // round's alert too.
        pf::AlertLog::reset();
        if (networkOff) {
            // Only the WeChat address is moved to a port where no connection is expected; the app
            // server stays reachable.
            LDServices::setOverrides(
                json{{"appserver", server_->baseUrl()}, {"wechat", "http://127.0.0.1:1"}});
        } else {
            LDServices::setOverrides(
                json{{"appserver", server_->baseUrl()}, {"wechat", wechat_.address()}});
            // Must be set before the push, because opening the screen is what asks for the token.
            wechat_.failNextToken();
        }
        auto s = push(std::make_shared<LDQRCodeViewController>());
        ASSERT_TRUE(pf::test::pumpUntil([] { return pf::AlertLog::visible().has_value(); }));
        // The wait above ends at the first alert. Draining gives a second alert or a further
        // request the chance to appear before they are counted.
        drain();
        auto entries = pf::AlertLog::entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].title, "提示");
        EXPECT_EQ(entries[0].message, "获取二维码失败");
        EXPECT_EQ(entries[0].buttons.size(), 2u);
        EXPECT_EQ(wechatRequests("/cgi-bin/qrcode/create"), 0u);
        EXPECT_EQ(wechatRequests("/cgi-bin/showqrcode"), 0u);
        EXPECT_EQ(s->imageView->image()->name(), "zarv_icon_29");
        EXPECT_TRUE(pf::AlertLog::press("确定"));
        // Pressing the button must not bring up another alert or start the chain again with one.
        drain();
        EXPECT_FALSE(pf::AlertLog::visible());
        pf::act::goBack(*nav_);
    }
}

TEST_F(QRCodeTest, EachOpeningRunsTheWholeChainAndALateAnswerStillLands) {
    signIn();
    auto first = push(std::make_shared<LDQRCodeViewController>());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return showsCode(*first); }));
    pf::act::goBack(*nav_);

    // Left at once: the chain goes on and fills the screen all the same.
    auto second = push(std::make_shared<LDQRCodeViewController>());
    pf::act::goBack(*nav_);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return showsCode(*second); }));
    // Two openings, two of each request: neither the token nor the ticket is reused from the
    // first.
    EXPECT_EQ(wechatRequests("/cgi-bin/token"), 2u);
    EXPECT_EQ(wechatRequests("/cgi-bin/qrcode/create"), 2u);
    EXPECT_EQ(wechatRequests("/cgi-bin/showqrcode"), 2u);
}

TEST_F(QRCodeTest, ReportsItsPageUnderItsOwnEvent) {
    signIn();
    // Drops what signing in reported, so the event found below comes from opening this screen.
    analytics_->clear();
    auto s = push(std::make_shared<LDQRCodeViewController>());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return showsCode(*s); }));
    EXPECT_THAT(analytics_->calls(), ::testing::Contains(LDServiceCall{
                                         "event", "ControllerEventId",
                                         json{{"lumidorf_navigator_qr_code", "微信二维码"}}}));
}

TEST_F(QRCodeTest, TheHomePageSegueOpensIt) {
    signIn();
    ASSERT_TRUE(
        pf::Storyboard::named("Main").performSegue(*nav_->topViewController(), kLDNavToQRCode, {}));
    auto s = std::dynamic_pointer_cast<LDQRCodeViewController>(nav_->viewControllers().back());
    ASSERT_TRUE(s);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return showsCode(*s); }));
    // The storyboard's scene identifier is a second way to the same class, checked apart from the
    // segue.
    auto made = pf::Storyboard::named("Main").instantiateViewController(kLDQRCodeScene);
    EXPECT_TRUE(std::dynamic_pointer_cast<LDQRCodeViewController>(made));
}

}  // namespace
}  // namespace profiletest
