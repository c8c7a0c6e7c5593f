// The pet owners tab against the stand-in server: its rows, the owners
// without a usable number, name or avatar, the chat and call screens it
// opens, a failed load, pull-to-refresh, and loads that overlap.
#include <gmock/gmock.h>

#include <atomic>
#include <mutex>

#include "app/core/pets/ld_pet_scenes.h"
#include "app/core/pets/ld_pet_view_controller.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/log.h"
#include "platform/ui/act.h"
#include "platform/ui/dump.h"
#include "platform/ui/widgets/refresh_table_header_view.h"
#include "tests/app/core/pets/pets_fixture.h"

namespace petstest {
namespace {

using ::testing::ElementsAre;

// Shows the list as a tab's first screen and checks that its table, its records and its requests
// stay in step. open() starts the first "owner/doctor" load, and waitForOwners() runs the main
// loop until the records have arrived, after which row() reads the cells. A scripted reply has to
// be set before the action that sends its request. The records are shared with the cells and with
// the chat screen, so tests compare pointers. The pull-to-refresh delay runs on the test clock,
// which a test moves forward itself.
class OwnersListTest : public PetsTest {
  protected:
    void open() {
        list_ = std::make_shared<LDPetViewController>();
        show(list_);
    }
    // Waits for an exact count and returns at once if the list already holds that many. The
    // assertion ends this helper, not the test that called it.
    void waitForOwners(size_t n) {
        ASSERT_TRUE(pf::test::pumpUntil([&] { return list_->persons.size() == n; },
                                        std::chrono::seconds(10), "the owners"));
    }
    pf::TableView& table() { return *list_->mainTableView; }
    // Null for a row without a cell as well as for a cell of another class, so the tests assert on
    // it before reading.
    std::shared_ptr<LDPetTableViewCell> row(int r) {
        return std::dynamic_pointer_cast<LDPetTableViewCell>(table().cellForRow({0, r}));
    }
    std::shared_ptr<LDPetViewController> list_;
};

TEST_F(OwnersListTest, TheDoctorsOwnersShowWithAvatarNameAndCallButton) {
    open();
    waitForOwners(5);
    auto sent = server_->lastRequest("owner/doctor");
    ASSERT_TRUE(sent);
    // The identifier travels as a string. The JSON comparison tells "1001" from the number 1001,
    // and an extra field would fail it too.
    EXPECT_EQ(sent->json(), (nlohmann::json{{"doctorId", "1001"}}));

    window_->layoutIfNeeded();
    EXPECT_EQ(nav_->navigationBar().titleLabel().text(), "宠物");
    EXPECT_TRUE(tabs_->isTabBarShown());
    ASSERT_EQ(table().numberOfRows(0), 5);
    EXPECT_EQ(table().rectForRow({0, 1}), pf::Rect(0, 60, 375, 60));
    std::vector<std::string> names;
    for (int r = 0; r < 5; ++r) {
        auto cell = row(r);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->reuseIdentifier(), "indentifier");
        // The cell holds the list's own record, not a copy with the same values.
        EXPECT_EQ(cell->dataModel, list_->persons[static_cast<size_t>(r)]);
        EXPECT_EQ(cell->_icon->currentBackgroundImage()->name(), "zarv_icon_46");
        names.push_back(cell->_titleLabel->text());
    }
    EXPECT_THAT(names, ElementsAre("张伟", "王芳", "刘洋", "陈静", "赵磊"));

    auto first = row(0);
    first->layoutIfNeeded();
    EXPECT_EQ(first->_headImageView->frame(), pf::Rect(15, 5, 50, 50));
    // Half of the 50-point side, which together with the clipping makes the avatar round.
    EXPECT_EQ(first->_headImageView->layer().cornerRadius, 25);
    EXPECT_TRUE(first->_headImageView->clipsToBounds());
    EXPECT_EQ(first->_titleLabel->frame(), pf::Rect(75, 15, 290, 30));
    // The button ends at 336.5 + 23.5 = 360, so it keeps the same 15 points from the right edge as
    // the avatar does from the left.
    EXPECT_EQ(first->_icon->frame(), pf::Rect(336.5, 17, 23.5, 26));

    // The avatars arrive from their addresses and stay with their owners.
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        // Two things must hold: the default picture is gone, and the view shows the very image
        // that the record keeps.
        return !hasColor(first->_headImageView->image(), kDefaultHeadColor) &&
               first->_headImageView->image() == list_->persons[0]->headImage;
    }));

    // The bar carries the theme colour, 64 points high.
    LDImage bar = nav_->navigationBar().backgroundImage();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->size(), (pf::Size{375, 64}));
    EXPECT_TRUE(hasColor(bar, LDCommon::topBarBackgroundColor()));
}

TEST_F(OwnersListTest, OwnersWithoutAUsableNumberNameOrAvatar) {
    // Four ways to have no number to call: null, empty, absent, and a JSON number where a string
    // is expected. The last one has digits and still counts as unusable, so its button gets the
    // same icon as the others.
    server_->script("owner/doctor", {200, "application/json",
                                     R"({"errorCode":0,"result":[
                         {"id":1,"name":null,"contact_number":null,"avatar":null,"wxId":"a"},
                         {"id":2,"name":"","contact_number":"","avatar":"","wxId":"b"},
                         {"id":3,"name":"孙丽","wxId":"c"},
                         {"id":4,"name":"周强","contact_number":13900009999,"wxId":"d"}]})",
                                     false});
    open();
    waitForOwners(4);
    const char* names[] = {"", "", "孙丽", "周强"};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        auto cell = row(r);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->_titleLabel->text(), names[r]);
        EXPECT_EQ(cell->_icon->currentBackgroundImage()->name(), "zarv_icon_63");
        EXPECT_TRUE(hasColor(cell->_headImageView->image(), kDefaultHeadColor));
        // The tap does land on the button. That it leads nowhere is shown after the loop, by the
        // empty list of opened screens.
        EXPECT_TRUE(pf::act::tap(*cell->_icon));
    }
    EXPECT_TRUE(screens_->empty());
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
}

TEST_F(OwnersListTest, ARowOpensTheChatAndItsButtonTheCallScreen) {
    open();
    waitForOwners(5);
    pf::act::tapRow(table(), {0, 0});
    ASSERT_EQ(screens_->size(), 1u);
    const RecordedScreen& chat = *screens_->at(0);
    EXPECT_EQ(chat.kind, "chat");
    EXPECT_EQ(chat.targetId, "owner_2001");
    EXPECT_EQ(chat.conversationType, 1);
    EXPECT_EQ(chat.givenTitle, "张伟");
    // The record itself, so that later edits reach the list.
    EXPECT_EQ(chat.petModel, list_->persons[0]);
    EXPECT_EQ(nav_->topViewController(), screens_->at(0).get());

    pf::act::goBack(*nav_);
    EXPECT_TRUE(tabs_->isTabBarShown());
    EXPECT_TRUE(pf::act::tap(*row(1)->_icon));
    ASSERT_EQ(screens_->size(), 2u);
    EXPECT_EQ(screens_->at(1)->kind, "call");
    // The second owner's number, so the button acts on the record of its own row.
    EXPECT_EQ(screens_->at(1)->phoneNumber, "13900002222");
    EXPECT_EQ(nav_->topViewController(), screens_->at(1).get());
}

TEST_F(OwnersListTest, AddingAnOwnerReportsTheEventAndOpensTheQRCode) {
    open();
    waitForOwners(5);
    pf::act::tapBarButton(*list_->navigationItem().leftBarButtonItem());
    // Other events may have been reported as well, so this one is looked for among them.
    EXPECT_THAT(
        analyticsEvents(),
        ::testing::Contains(nlohmann::json{{"lumidorf_pet_master_add_pet_master", "添加宠主"}}));
    ASSERT_EQ(screens_->size(), 1u);
    EXPECT_EQ(screens_->at(0)->kind, "qrcode");
    EXPECT_EQ(nav_->topViewController(), screens_->at(0).get());
}

TEST_F(OwnersListTest, AFailedLoadShowsLoadFailedAndTheTableFollowsItsModel) {
    // A reply that is not JSON and an errorCode other than 0, further down, must end in the same
    // message.
    server_->script("owner/doctor", {500, "text/plain", "down", false});
    open();
    expectHUD(pf::ProgressHUDState::Error, "加载失败");
    EXPECT_TRUE(list_->persons.empty());
    EXPECT_EQ(table().numberOfRows(0), 0);

    // Loaded, then reloaded against a failing server: the rows go with the
    // owners at once, and nothing asks for a row the list no longer holds.
    pf::act::tapBarButton(*list_->navigationItem().rightBarButtonItem());
    // The scripted failure answered the first load alone, so this one gets the usual five owners.
    waitForOwners(5);
    EXPECT_EQ(table().numberOfRows(0), 5);
    server_->script("owner/doctor", {200, "application/json", R"({"errorCode":3})", false});
    pf::act::tapBarButton(*list_->navigationItem().rightBarButtonItem());
    // Read before the main loop runs again: the rows are gone as soon as the reload starts, not
    // when its reply comes.
    EXPECT_EQ(table().numberOfRows(0), 0);
    // Dumping the screen makes the table draw itself while the list is empty, which would bring
    // out a row count that no longer fits the records. It is done again once the load has failed.
    EXPECT_NO_THROW(pf::dumpScreen(window_.get()));
    expectHUD(pf::ProgressHUDState::Error, "加载失败");
    EXPECT_NO_THROW(pf::dumpScreen(window_.get()));
    EXPECT_EQ(table().numberOfRows(0), 0);
}

TEST_F(OwnersListTest, OnlyTheLatestLoadShowsWhenLoadsOverlap) {
    // Each owner parsed logs its keys: ten "key = wxId" lines mean both
    // replies have been read.
    auto parsed = std::make_shared<std::atomic<int>>(0);
    // The counter is atomic so that lines logged on another thread are counted correctly, and it
    // is shared so that it lives as long as the sink.
    pf::setLogSink([parsed](const std::string& line) {
        if (line == "key = wxId") ++*parsed;
    });
    open();
    // Sent without running the main loop in between, so the first load is still open when the
    // second starts.
    list_->refreshClick();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return *parsed == 10; }));
    // Each completion follows its parse at once; none may add a second copy.
    EXPECT_FALSE(pf::runMainLoopUntil([&] { return list_->persons.size() > 5; },
                                      std::chrono::milliseconds(300)));
    // The sink belongs to the whole program and would go on counting in later tests.
    pf::setLogSink(nullptr);
    EXPECT_EQ(list_->persons.size(), 5u);
    EXPECT_EQ(table().numberOfRows(0), 5);
    EXPECT_EQ(requestCount("owner/doctor"), 2u);
}

TEST_F(OwnersListTest, APullReloadsTheOwnersTwoSecondsAfterItFires) {
    open();
    waitForOwners(5);
    pf::RefreshTableHeaderView& header = *list_->_refreshHeaderView;
    // The header lies just above the content, out of sight until the table is pulled down.
    EXPECT_EQ(header.frame(), pf::Rect(0, -80, 375, 80));
    EXPECT_EQ(header.backgroundColor(), pf::Color::white());

    // A pull of 60 points is too short to fire, and the 70 below is enough.
    pf::act::drag(table(), 0, -60);
    EXPECT_FALSE(list_->_reloading);
    EXPECT_EQ(requestCount("owner/doctor"), 1u);

    pf::act::drag(table(), 0, -70);
    EXPECT_TRUE(list_->_reloading);
    EXPECT_EQ(header.statusLabel().text(), "载入中...");
    // The inset holds part of the header in view while the reload is pending.
    EXPECT_EQ(table().contentInset().top, 60);

    // 1900 and 100 milliseconds make up the two seconds. Up to then no second request may have
    // gone out.
    pf::test::advanceAndDrain(clock_, std::chrono::milliseconds(1900));
    EXPECT_TRUE(list_->_reloading);
    EXPECT_EQ(requestCount("owner/doctor"), 1u);

    pf::test::advanceAndDrain(clock_, std::chrono::milliseconds(100));
    // The flag drops when the delay ends, which is before the new owners have arrived.
    EXPECT_FALSE(list_->_reloading);
    EXPECT_EQ(header.statusLabel().text(), "下拉可以刷新...");
    EXPECT_EQ(table().contentInset().top, 0);
    std::string line = "上次刷新: " + pf::formatDate(pf::nowSecondsSince1970(), "MM/dd/yyyy HH:mm");
    EXPECT_EQ(header.lastUpdatedLabel().text(), line);
    // The whole line is stored, label included, not just the time.
    EXPECT_EQ(
        pf::UserDefaults::standard().stringForKey(pf::RefreshTableHeaderView::kLastRefreshKey),
        line);
    ASSERT_TRUE(server_->waitForRequests("owner/doctor", 2));
    waitForOwners(5);
    EXPECT_EQ(table().numberOfRows(0), 5);
}

// One cell is given a second owner while the first one's picture is still on its way. The picture
// has to reach the first record, and the cell must go on showing the second owner, who has no
// avatar.
TEST_F(OwnersListTest, AnAvatarFetchedLateGoesToItsOwnerNotToTheRowsNextOwner) {
    std::string picture = pictureAddress(pf::Color::green());
    auto a = std::make_shared<LDPetModel>(nlohmann::json{{"id", 1}, {"avatar", picture}});
    auto b = std::make_shared<LDPetModel>(nlohmann::json{{"id", 2}, {"name", "王芳"}});
    auto cell =
        std::make_shared<LDPetTableViewCell>(pf::TableViewCellStyle::Default, "indentifier");
    cell->setPetDataModel(a);
    cell->setPetDataModel(b);  // reused before the picture came
    // Waiting on the first record proves that the fetch is over, so the checks below cannot pass
    // merely by being early.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return hasColor(a->headImage, pf::Color::green()); }));
    EXPECT_TRUE(hasColor(cell->_headImageView->image(), kDefaultHeadColor));
    EXPECT_TRUE(hasColor(b->headImage, kDefaultHeadColor));

    // A row that still shows its owner shows the picture.
    auto c = std::make_shared<LDPetModel>(nlohmann::json{{"id", 3}, {"avatar", picture}});
    cell->setPetDataModel(c);
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] { return hasColor(cell->_headImageView->image(), pf::Color::green()); }));
    EXPECT_EQ(cell->_headImageView->image(), c->headImage);
}

TEST_F(OwnersListTest, TheOwnersTabSceneIsTheListInANavigationStack) {
    // The scenes have to be registered before the storyboard can build one by its name.
    pf::Storyboard& main = pf::Storyboard::named(kLDMainStoryboard);
    LDPetScenes::registerScenes(main);
    auto scene = std::dynamic_pointer_cast<pf::NavigationController>(
        main.instantiateViewController(kLDPetScene));
    ASSERT_TRUE(scene);
    EXPECT_TRUE(std::dynamic_pointer_cast<LDPetViewController>(scene->viewControllers().at(0)));
}

}  // namespace
}  // namespace petstest
