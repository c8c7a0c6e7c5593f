// The screens of the main road as a person sees them, compared with the
// reference pictures under tests/snapshots/. Each picture is taken once its
// screen shows its content (owners loaded, page loaded, indicator closed).
#include <gtest/gtest.h>

#include "app/core/login/ld_login_view_controller.h"
#include "app/core/pets/ld_pet_detail_view_controller.h"
#include "app/core/pets/ld_pet_view_controller.h"
#include "app/core/pets/ld_treatment_record.h"
#include "app/core/server/ld_client_server.h"
#include "app/practice/doctor/ld_personal_view_controller.h"
#include "app/practice/home/ld_home_view_controller.h"
#include "app/practice/info/ld_journal_view_controller.h"
#include "app/practice/profile/ld_person_setting_view_controller.h"
#include "app/practice/qrcode/ld_qr_code_view_controller.h"
#include "app/practice/report/ld_report_view_controllers.h"
#include "app/practice/schedule/ld_schedule_list_view_controller.h"
#include "app/practice/settings/ld_personal_setting_view_controller.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "sandbox/web/web.h"
#include "sandbox/wechat/wechat.h"
#include "tests/app/core/shell/shell_fixture.h"
#include "tests/support/snapshot.h"

namespace shelltest {
namespace {

// Drives the application to one screen after another and compares the window with a stored picture
// each time. The fixture points the application at local web and WeChat servers; its helpers sign
// in, choose a tab and pump the main queue until a screen's content is there, and only then is a
// picture compared. Waiting comes first because a picture taken too early would show placeholders
// or the progress indicator. The last two tests need no application: they check the picture
// comparison itself, its tolerance and the files it leaves.
class SnapshotTest : public ShellTest {
  protected:
    // The base set-up comes first because the address of server_ is read below. The web and WeChat
    // servers must likewise be running before their addresses go into the overrides.
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(web_.start());
        ASSERT_TRUE(wechat_.start());
        LDAppKey& keys = LDAppKey::sharedInstance();
        // The WeChat server is given the same id and secret that the application holds, so both
        // sides agree on them.
        wechat_.setCredentials(keys.getWeChatAppId(), keys.getWeChatSecret());
        LDServices::setOverrides(nlohmann::json{{"appserver", server_->baseUrl()},
                                                {"web", web_.address()["http"]},
                                                {"wechat", wechat_.address()}});
        LDAppConfigure& configure = LDAppConfigure::sharedInstance();
        // newsUrl belongs to a shared object that outlives the test, so the old value is kept here
        // and put back in TearDown. The new value is worked out after the overrides are set,
        // because it has to lead to the local web server.
        savedNewsUrl_ = configure.newsUrl;
        configure.newsUrl = LDServices::address("web", configure.newsUrl);
    }
    void TearDown() override {
        LDAppConfigure::sharedInstance().newsUrl = savedNewsUrl_;
        ShellTest::TearDown();
        web_.stop();
        wechat_.stop();
    }

    pf::Window& window() { return *app_->window; }

    // The picture once the indicator has closed (its display time passes on
    // the program's clock).
    ::testing::AssertionResult looksRight(const std::string& name) {
        // An ASSERT cannot be used in a function that returns a value. After a timeout the failure
        // is recorded and the picture is still compared.
        EXPECT_TRUE(pf::test::pumpUntil([] { return !pf::ProgressHUD::isVisible(); },
                                        std::chrono::seconds(10), "the indicator to close"));
        return pf::test::matchesSnapshot(window(), name);
    }

    // Pumps until the screen shows what `pred` asks for; the window is laid
    // out meanwhile, as the screen would be drawn (rows fetch their pictures
    // when they are laid out).
    bool shows(const std::function<bool()>& pred) {
        return pf::test::pumpUntil([&] {
            window().layoutIfNeeded();
            return pred();
        });
    }

    void signedIn() {
        storeDemoAccount();
        launch();
        ASSERT_NE(tabs(), nullptr);
        waitForSignIns();
    }

    // Selects the tab as well as returning its navigation stack; the result is null if the tab
    // holds another kind of controller.
    pf::NavigationController* tab(size_t i) {
        pf::act::tapTab(*tabs(), i);
        return dynamic_cast<pf::NavigationController*>(tabs()->viewControllers().at(i).get());
    }

    template <class Screen>
    Screen* top(pf::NavigationController* nav) {
        // Gives null while another screen is on top or the wanted one has not appeared yet, so
        // callers can poll it from shows() during a push or a pop.
        auto* s = dynamic_cast<Screen*>(nav->topViewController());
        return s && s->isAppeared() ? s : nullptr;
    }

    // A view that has not begun to load is not loading either, so a page title is asked for as
    // well.
    static bool pageShown(pf::WebView& web) {
        return !web.isLoading() && !web.pageTitle().empty() && !pf::ProgressHUD::isVisible();
    }

    sandbox::web::WebServer web_;
    sandbox::wechat::WeChatServer wechat_;
    std::string savedNewsUrl_;
};

TEST_F(SnapshotTest, SignInAndAMessageBoxOverIt) {
    launch();
    auto* login = dynamic_cast<LDLoginViewController*>(root());
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(looksRight("sign-in"));

    pf::act::type(*login->phoneNumberTextField, kMobile);
    pf::act::type(*login->pwdTextField, "wrong-password");
    ASSERT_TRUE(pf::act::tapButton(window(), "登陆"));
    ASSERT_TRUE(pf::test::pumpUntil(
        [] { return pf::ProgressHUD::state() == pf::ProgressHUDState::Error; }));
    // The box lies over the sign-in screen, which stays in sight.
    EXPECT_TRUE(pf::test::matchesSnapshot(window(), "message-box"));
}

TEST_F(SnapshotTest, HomeOwnersAndAPetsRecords) {
    signedIn();
    EXPECT_TRUE(looksRight("home"));

    auto* pets = tab(1);
    // Pictures shipped with the application carry a name, while a fetched one has none. An owner
    // whose picture is absent or still named is therefore not ready, and one such owner keeps the
    // whole list waiting.
    ASSERT_TRUE(shows([&] {
        auto* list = top<LDPetViewController>(pets);
        if (!list || list->persons.empty()) return false;
        for (const auto& owner : list->persons) {
            if (!owner->headImage || !owner->headImage->name().empty()) return false;
        }
        return true;
    }));
    EXPECT_TRUE(looksRight("owners"));

    auto* list = top<LDPetViewController>(pets);
    std::shared_ptr<LDPetInformationModel> info;
    // The test fetches the pet itself, to hand it to a details screen that it builds and pushes by
    // hand. The answer arrives while shows() pumps; a reply without the expected data leaves info
    // null, and the wait then fails.
    LDClientServer::sharedInstance().getPetInformationWithOwnerId(
        list->persons.front()->petId, [&info](std::shared_ptr<LDResultModel> r) {
            if (auto* d = r->dataAs<std::shared_ptr<LDPetInformationModel>>()) info = *d;
        });
    ASSERT_TRUE(shows([&] { return info && !info->pets.empty(); }));
    auto detail = std::make_shared<LDPetDetailViewController>();
    detail->setPetData(info->pets.front());
    detail->setShowCreated(false);
    pets->pushViewController(detail, true);
    ASSERT_TRUE(shows([&] {
        return detail->isAppeared() && !pf::ProgressHUD::isVisible() &&
               !detail->treatmentRecords.empty();
    }));
    EXPECT_TRUE(looksRight("pet-details"));

    ASSERT_TRUE(pf::act::tapText(pets->navigationBar(), "诊疗纪录"));
    // One picture view without an image is enough to keep waiting, and cells of other types are
    // passed over. The final check is needed because the loop finds nothing wrong in a table that
    // has no cells yet.
    ASSERT_TRUE(shows([&] {
        for (const auto& cell : detail->treatmentRecordTableView->visibleCells()) {
            auto* row = dynamic_cast<LDTreatmentRecordTableViewCell*>(cell.get());
            if (!row) continue;
            for (const auto& picture : row->imageViews) {
                if (!picture->image()) return false;
            }
        }
        return !detail->treatmentRecordTableView->visibleCells().empty();
    }));
    EXPECT_TRUE(looksRight("treatment-records"));
}

TEST_F(SnapshotTest, ScheduleAndReport) {
    signedIn();
    auto* home = tab(0);
    ASSERT_TRUE(pf::act::tapText(*home->view(), "日程安排"));
    ASSERT_TRUE(shows([&] {
        auto* list = top<LDScheduleListViewController>(home);
        return list && !list->schedules.empty() && !pf::ProgressHUD::isVisible();
    }));
    EXPECT_TRUE(looksRight("schedule"));
    pf::act::goBack(*home);

    // The home screen must have appeared again before its next entry is tapped.
    ASSERT_TRUE(shows([&] { return top<LDHomeViewController>(home) != nullptr; }));
    ASSERT_TRUE(pf::act::tapText(*home->view(), "我的报表"));
    ASSERT_TRUE(shows([&] {
        auto* report = top<LDMyHomeViewController>(home);
        return report && pageShown(*report->mainWebView);
    }));
    EXPECT_TRUE(looksRight("report"));
}

TEST_F(SnapshotTest, AnArticle) {
    signedIn();
    auto* news = tab(2);
    auto* journal = dynamic_cast<LDJournalViewController*>(news->viewControllers().front().get());
    ASSERT_NE(journal, nullptr);
    std::string link;
    // The links are read only after the list page is shown. If several match, the last one is
    // kept; while none does, the wait goes on.
    ASSERT_TRUE(shows([&] {
        if (!pageShown(*journal->mainWebView)) return false;
        for (const auto& l : journal->mainWebView->links()) {
            if (l.href.starts_with("bridge://")) link = l.href;
        }
        return !link.empty();
    }));
    // The link opens the article's own screen; the list itself does not load it.
    journal->mainWebView->followLink(link);
    ASSERT_TRUE(shows([&] {
        auto* article = top<LDJournalDetailDetailViewController>(news);
        return article && pageShown(*article->mainWebView);
    }));
    EXPECT_TRUE(looksRight("article"));
}

TEST_F(SnapshotTest, ProfileQRCodeAndSettings) {
    signedIn();
    auto* me = tab(3);
    // Taken from the bottom of the stack, where it stays while other screens are pushed over it,
    // so the pointer can be used again after the return to the root.
    auto* personal = dynamic_cast<LDPersonalViewController*>(me->viewControllers().front().get());
    ASSERT_NE(personal, nullptr);
    ASSERT_TRUE(pf::act::tap(*personal->personCell));
    ASSERT_TRUE(shows([&] { return top<LDPersonSettingViewController>(me); }));
    EXPECT_TRUE(looksRight("profile"));

    auto* profile = top<LDPersonSettingViewController>(me);
    pf::act::tapRow(*profile->_mainTableView, {1, 1});
    // As with the owners, an image without a name is one made at run time, so a named placeholder
    // does not end the wait.
    ASSERT_TRUE(shows([&] {
        auto* qr = top<LDQRCodeViewController>(me);
        if (!qr) return false;
        auto image = qr->imageView->image();
        return image && image->name().empty() && !pf::ProgressHUD::isVisible();
    }));
    EXPECT_TRUE(looksRight("qr-code"));

    me->popToRootViewController(false);
    ASSERT_TRUE(shows([&] { return top<LDPersonalViewController>(me); }));
    ASSERT_TRUE(pf::act::tap(*personal->settingRow));
    ASSERT_TRUE(shows([&] { return top<LDPersonalSettingViewController>(me); }));
    EXPECT_TRUE(looksRight("settings"));
}

// Fills two pictures of equal size with one colour each. Going from (70, 158, 202) to (72, 157,
// 203) moves no channel by more than 2 and must count as no change; raising blue from 202 to 255,
// a step of 53, must count.
TEST(SnapshotComparisonTest, ToleratesRoundingButNotAChangedColour) {
    struct Case {
        const char* name;
        pf::Color other;
        bool same;
    };
    const pf::Color base = pf::Color::rgb255(70, 158, 202);
    for (const Case& c : std::vector<Case>{
             {"identical", base, true},
             {"off by a rounding step", pf::Color::rgb255(72, 157, 203), true},
             {"another colour", pf::Color::rgb255(70, 158, 255), false},
         }) {
        auto a = pf::Image::filled({20, 10}, base);
        auto b = pf::Image::filled({20, 10}, c.other);
        auto r = pf::test::compareSnapshots(*a, *b);
        EXPECT_TRUE(r.sameSize) << c.name;
        EXPECT_EQ(r.changedPixels == 0, c.same) << c.name;
        if (!c.same) {
            // Both pictures are one flat colour, so a difference shows in each of the 20 x 10 =
            // 200 pixels.
            EXPECT_EQ(r.changedPixels, 200) << c.name;
        }
    }
    auto small = pf::Image::filled({10, 10}, base);
    EXPECT_FALSE(pf::test::compareSnapshots(*small, *pf::Image::filled({20, 10}, base)).sameSize);
}

// Follows one picture through its life: without a reference it fails and is written as .new.png;
// once accepted it matches and that file is gone; a changed colour fails again and adds a
// .diff.png. The files go to the real snapshot folder, so the probe's name must not be that of a
// screen's picture.
TEST(SnapshotComparisonTest, AMissingOrChangedReferenceFailsAndLeavesPicturesForReview) {
    auto dir = pf::test::snapshotDir();
    const std::string name = "zz-comparison-probe";
    std::error_code ec;
    auto picture = pf::Image::filled({16, 16}, pf::Color::rgb255(0, 202, 126));

    EXPECT_FALSE(pf::test::matchesSnapshot(*picture, name));
    EXPECT_TRUE(std::filesystem::exists(dir / (name + ".new.png")));

    // Renaming the new picture to the reference name is how it is accepted. The error code form
    // does not throw, so the next line has to check the outcome.
    std::filesystem::rename(dir / (name + ".new.png"), dir / (name + ".png"), ec);
    ASSERT_FALSE(ec);
    EXPECT_TRUE(pf::test::matchesSnapshot(*picture, name));
    EXPECT_FALSE(std::filesystem::exists(dir / (name + ".new.png")));

    auto changed = pf::Image::filled({16, 16}, pf::Color::rgb255(237, 86, 129));
    EXPECT_FALSE(pf::test::matchesSnapshot(*changed, name));
    EXPECT_TRUE(std::filesystem::exists(dir / (name + ".new.png")));
    EXPECT_TRUE(std::filesystem::exists(dir / (name + ".diff.png")));

    // The error code is ignored here, so a file that is already absent does not fail the test.
    for (const char* suffix : {".png", ".new.png", ".diff.png"})
        std::filesystem::remove(dir / (name + suffix), ec);
}

}  // namespace
}  // namespace shelltest
