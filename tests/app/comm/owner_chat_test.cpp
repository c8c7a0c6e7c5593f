// The chat with one pet owner: the phone button, the switch between the chat
// and the owner's information page, and that page filled from the
// application server stand-in.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>

#include "app/comm/ld_call_status_view_controller.h"
#include "app/comm/ld_conversation_view_controller.h"
#include "app/core/common/ld_analytics.h"
#include "app/core/common/ld_services.h"
#include "app/core/pets/ld_pet_detail_view_controller.h"
#include "app/core/pets/ld_pet_onwer_setting_view_controller.h"
#include "messaging/kit/cells/qv_public_service_article_cells.h"
#include "messaging/lib/content/qv_public_service_messages.h"
#include "platform/media/image.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "platform/ui/dump.h"
#include "platform/ui/render.h"
#include "sandbox/appserver/appserver.h"
#include "tests/app/comm/comm_fixture.h"
#include "tests/support/snapshot.h"

namespace commtest {
namespace {

using sandbox::appserver::Store;

// What a test sets on a pet record. The nickname is a borrowed pointer, so it has to outlive the
// struct, as the string literals used here do.
struct Pet {
    const char* nickname;
    int age;
};

// Each test talks to its own in-process server and records analytics in its own client. The
// window_ and home_ used here come from CommTest, so its SetUp has to run first and its TearDown
// last.
class OwnerChatTest : public CommTest {
  protected:
    void SetUp() override {
        CommTest::SetUp();
        writeResources();
        analytics_ = std::make_shared<LDRecordingAnalyticsClient>();
        // The recorder replaces the shared client for the whole process, which is how a test can
        // count the events that the controllers report.
        LDAnalyticsClient::setShared(analytics_);
        server_ = std::make_unique<sandbox::appserver::AppServer>(pf::test::testHome() / "sandbox");
        // A failure here leaves SetUp and skips the test body, but TearDown still runs. The
        // override below takes its address from the started server.
        ASSERT_TRUE(server_->start());
        LDServices::setOverrides(nlohmann::json{{"appserver", server_->baseUrl()}});
        pf::AlertLog::reset();
    }
    void TearDown() override {
        // One drained block may queue another, so this repeats until a pass has nothing to run. It
        // comes before the window goes, so that pending blocks still find their views.
        while (pf::drainMainQueue() > 0) {
        }
        // The window is released while the server still runs. The second drain then handles what
        // the release and the stop have queued.
        window_.reset();
        if (server_) server_->stop();
        while (pf::drainMainQueue() > 0) {
        }
        // The service overrides, the analytics client, the alert log and the resource variable are
        // process-wide, so a value left behind would leak into the next test.
        LDServices::setOverrides(std::nullopt);
        LDAnalyticsClient::setShared(nullptr);
        pf::AlertLog::reset();
        ::unsetenv("PEMO_RESOURCES");
        // Pictures are cached by name, so this test's files could otherwise still be served after
        // PEMO_RESOURCES is gone.
        pf::Image::clearNamedCache();
        CommTest::TearDown();
    }

    // An owner of the demo doctor with these pets, as the opener hands it over.
    std::shared_ptr<LDPetModel> addOwner(const char* name, const nlohmann::json& number,
                                         std::initializer_list<Pet> pets) {
        // The fixed wxId becomes the chat's target id in openChat, and the article test sends its
        // message from the same id.
        nlohmann::json record = {{"name", name}, {"wxId", "owner_x"}};
        // A discarded value leaves the key out altogether, while a JSON null is stored as null.
        // ThePhoneButtonCallsTheOwnersNumber needs both cases.
        if (!number.is_discarded()) record["contact_number"] = number;
        auto owner =
            server_->store().insert(Store::Kind::Owner, sandbox::appserver::kDemoDoctorId, record);
        // The store assigns the id, and the second argument of insert names the parent: the doctor
        // for an owner, the owner for a pet.
        int64_t id = owner["id"].get<int64_t>();
        for (const Pet& p : pets) {
            server_->store().insert(Store::Kind::Pet, id,
                                    {{"nickname", p.nickname}, {"age", p.age}});
        }
        // The record was copied before the pets were inserted, so the model doesn't carry them.
        // The page can get them only through its own fetch.
        return LDPetModel::initWithDictionary(owner);
    }

    // Pushes the chat and waits until its information fetch has been answered.
    std::shared_ptr<LDConversationViewController> openChat(std::shared_ptr<LDPetModel> owner,
                                                           size_t fetches = 1) {
        auto chat = std::make_shared<LDConversationViewController>();
        chat->setTargetId(owner->wxId.str());
        chat->setConversationType(1);
        chat->setTitle(owner->name.str());
        chat->setPetModel(owner);
        home_->pushViewController(chat, true);
        window_->layoutIfNeeded();
        // The count covers the requests logged since the last clearRequests. A test that opens
        // several chats has to clear the log in between, or an earlier fetch would satisfy this
        // wait at once.
        EXPECT_TRUE(server_->waitForRequests("pet/info", fetches));
        // A request that has arrived is not yet an answer that was handled. Success fills
        // cellItems and failure shows an alert, so either one ends the wait; an old alert still
        // showing would end it too early.
        EXPECT_TRUE(pf::test::pumpUntil(
            [&] { return !chat->cellItems.empty() || pf::AlertLog::visible().has_value(); }));
        window_->layoutIfNeeded();
        return chat;
    }

    // Joins the two labels of each row. The owner's row shows the phone number in ageLabel, so
    // section 0 gives "张伟 13900001111" where a pet gives "旺财 3岁". A section that doesn't exist
    // makes at() throw.
    static std::vector<std::string> rowTexts(LDConversationViewController& chat, int section) {
        std::vector<std::string> out;
        for (const auto& cell : chat.cellItems.at(section)) {
            out.push_back(cell->petNameLabel->text() + " " + cell->ageLabel->text());
        }
        return out;
    }

    void writeResources() {
        auto res = pf::test::testHome() / "resources";
        auto images = res / "images";
        std::filesystem::create_directories(images);
        // All of these are written as 8 by 8 squares, which lets the avatar test recognise its 16
        // by 16 picture by size.
        const std::pair<const char*, pf::Color> pictures[] = {
            {"default_headimage.png", pf::Color::red()},
            {"account_arrow.png", pf::Color::gray()},
            {"ico_chat_bar_phone.png", pf::Color::green()},
            {"zarv_icon_66.png", pf::Color::blue()},
            {"12_03.png", pf::Color::orange()},
        };
        for (const auto& [file, color] : pictures) {
            pf::Image::filled({8, 8}, color)->writePNG((images / file).string());
        }
        ::setenv("PEMO_RESOURCES", res.c_str(), 1);
        // Must follow the change of PEMO_RESOURCES, so that the next lookup by name reads the new
        // directory instead of an older picture.
        pf::Image::clearNamedCache();
    }

    std::unique_ptr<sandbox::appserver::AppServer> server_;
    // Shared with LDAnalyticsClient while the test runs; kept here so that a test can read the
    // recorded calls.
    std::shared_ptr<LDRecordingAnalyticsClient> analytics_;
};

TEST_F(OwnerChatTest, TheInformationPageListsTheOwnerAndEachPet) {
    struct Case {
        const char* name;
        std::vector<Pet> pets;
        std::vector<std::string> petRows;
    };
    const Case cases[] = {
        {"no pets", {}, {}},
        {"one pet", {{"旺财", 3}}, {"旺财 3岁"}},
        {"three pets",
         {{"旺财", 3}, {"咪咪", 0}, {"豆豆", 12}},
         {"旺财 3岁", "咪咪 0岁", "豆豆 12岁"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Inserted directly because addOwner takes an initializer list, which a vector of pets
        // can't be passed as, and because the owner's id is needed again for the request check.
        auto owner = server_->store().insert(Store::Kind::Owner, sandbox::appserver::kDemoDoctorId,
                                             {{"name", "张伟"}, {"contact_number", "13900001111"}});
        for (const Pet& p : c.pets) {
            server_->store().insert(Store::Kind::Pet, owner["id"].get<int64_t>(),
                                    {{"nickname", p.nickname}, {"age", p.age}});
        }
        // Drops the previous round's fetch, so that openChat waits for the one of this round.
        server_->clearRequests();
        auto chat = openChat(LDPetModel::initWithDictionary(owner));
        // The sections are the owner, the pets and a third that stays empty. Stopping on any other
        // count protects the indexing below.
        ASSERT_EQ(chat->cellItems.size(), 3u);
        EXPECT_THAT(rowTexts(*chat, 0), ::testing::ElementsAre("张伟 13900001111"));
        EXPECT_EQ(rowTexts(*chat, 1), c.petRows);
        EXPECT_TRUE(chat->cellItems[2].empty());
        auto& table = *chat->personInformationTableView;
        EXPECT_EQ(table.numberOfSections(), 3);
        EXPECT_EQ(table.numberOfRows(1), static_cast<int>(c.pets.size()));
        EXPECT_EQ(table.numberOfRows(2), 0);
        // Both headers show, the pets' one even with no pets under it.
        ASSERT_TRUE(pf::act::tap(*chat->tarBarView->leftView()));
        window_->layoutIfNeeded();
        EXPECT_TRUE(pf::showsText(*chat->personInformation, "个人信息"));
        EXPECT_TRUE(pf::showsText(*chat->personInformation, "宠物信息"));
        // The id travels as a string: an owner with id 7 has to be sent as "7", and the number 7
        // would not compare equal.
        ASSERT_EQ(server_->lastRequest("pet/info")->json()["ownerId"],
                  std::to_string(owner["id"].get<int64_t>()));
        if (c.pets.size() == 3) {
            ASSERT_TRUE(pf::writeViewPNG(
                *window_, (pf::test::testHome() / "owner_information.png").string()));
        }
        // The pop and whatever it queues must finish before the next round pushes another chat
        // onto the same navigation controller.
        pf::act::goBack(*home_);
        while (pf::drainMainQueue() > 0) {
        }
    }
}

TEST_F(OwnerChatTest, AFailedFetchAlertsAndLeavesThePageEmpty) {
    auto owner = addOwner("王芳", "13900002222", {{"旺财", 3}});
    // Scripted before the chat opens, since opening it sends the fetch. The owner does have a pet
    // in the store, so an empty page can come only from the error answer.
    server_->script("pet/info", {.body = R"({"errorCode":1})"});
    auto chat = openChat(owner);
    auto alert = pf::AlertLog::visible();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "提示");
    EXPECT_EQ(alert->message, "获取宠物信息失败");
    EXPECT_TRUE(chat->cellItems.empty());
    // No sections at all, unlike an owner without pets, whose successful fetch still gives three.
    EXPECT_EQ(chat->personInformationTableView->numberOfSections(), 0);
}

TEST_F(OwnerChatTest, TheMaskSlidesUnderTheChosenLabelInAThirdOfASecond) {
    auto chat = openChat(addOwner("李娜", "13900003333", {{"旺财", 3}}));
    auto& mask = *chat->tarBarView->maskView();
    // Created after openChat, so the waiting in there runs without it, and before the tap, so the
    // slide is timed by it.
    pf::VirtualClock clock;
    ASSERT_TRUE(pf::act::tap(*chat->tarBarView->leftView()));
    // The page shows at once; the mask is drawn moving from the right label.
    EXPECT_FALSE(chat->personInformation->isHidden());
    // frame() already holds the end position, while presentation() gives what is drawn at this
    // moment of the animation.
    EXPECT_EQ(mask.frame(), pf::Rect(4, 4, 82, 22));
    EXPECT_EQ(mask.presentation().frame, pf::Rect(94, 4, 82, 22));
    pf::test::advanceAndDrain(clock, std::chrono::milliseconds(150));
    // The mask travels 94 - 4 = 90 points, so halfway through the 300 ms it is drawn at 94 - 45 =
    // 49.
    EXPECT_EQ(mask.presentation().frame, pf::Rect(49, 4, 82, 22));
    pf::test::advanceAndDrain(clock, std::chrono::milliseconds(150));
    EXPECT_EQ(mask.presentation().frame, pf::Rect(4, 4, 82, 22));
}

TEST_F(OwnerChatTest, TheSwitchShowsThePageOrTheChat) {
    auto chat = openChat(addOwner("李娜", "13900003333", {{"旺财", 3}}));
    auto& bar = *chat->tarBarView;
    // A bar 180 wide is centred at 97.5 in a width of 375, as (375 - 180) / 2 = 97.5.
    EXPECT_EQ(bar.frame(), pf::Rect(97.5, 5, 180, 30));
    // The mask keeps a margin of 4 on either side: on the right label it ends at 94 + 82 = 176 of
    // 180, on the left one it starts at 4.
    EXPECT_EQ(bar.maskView()->frame(), pf::Rect(94, 4, 82, 22));
    EXPECT_EQ(bar.leftView()->currentTitle(), "个人资料");
    EXPECT_EQ(bar.rightView()->currentTitle(), "宠主聊天");
    EXPECT_TRUE(chat->personInformation->isHidden());
    EXPECT_FALSE(chat->chatSessionInputBarControl->isHidden());

    ASSERT_TRUE(pf::act::tap(*bar.leftView()));
    EXPECT_EQ(bar.maskView()->frame(), pf::Rect(4, 4, 82, 22));
    EXPECT_FALSE(chat->personInformation->isHidden());
    EXPECT_TRUE(chat->chatSessionInputBarControl->isHidden());

    ASSERT_TRUE(pf::act::tap(*bar.rightView()));
    EXPECT_EQ(bar.maskView()->frame(), pf::Rect(94, 4, 82, 22));
    EXPECT_TRUE(chat->personInformation->isHidden());
    EXPECT_FALSE(chat->chatSessionInputBarControl->isHidden());

    // Only choosing the page is reported.
    int events = 0;
    // The loop alone would also pass with no events, so the count is checked after it. Two labels
    // were tapped and one event is expected.
    for (const auto& call : analytics_->calls()) {
        if (call.operation == "event") {
            ++events;
            EXPECT_EQ(call.value,
                      (nlohmann::json{{"lumidorf_pet_master_item_select", "查看宠主"}}));
        }
    }
    EXPECT_EQ(events, 1);

    // Leaving drops the bar; coming back makes a new one and fetches again.
    std::weak_ptr<LDConversationTapBarView> oldBar = chat->tarBarView;
    home_->pushViewController(std::make_shared<pf::ViewController>(), false);
    EXPECT_EQ(chat->tarBarView, nullptr);
    EXPECT_TRUE(oldBar.expired());  // out of the navigation bar as well
    pf::act::goBack(*home_);
    // Two in total: the fetch from openChat and the one made on return.
    EXPECT_TRUE(server_->waitForRequests("pet/info", 2));
    ASSERT_NE(chat->tarBarView, nullptr);
}

// Whatever the chat's bottom area shows, it leaves with the input bar for
// the page and comes back as it was.
TEST_F(OwnerChatTest, TheBottomAreaGoesWithTheInputBarAndComesBack) {
    struct Case {
        const char* name;
        int64_t status;  // of the bottom bar before and after the page
    };
    const Case cases[] = {{"nothing open", 0}, {"plug-in board", 2}, {"emoji board", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto chat = openChat(addOwner("钱多", "13900006666", {{"旺财", 3}}));
        auto& input = *chat->chatSessionInputBarControl;
        // The boards are opened through their buttons, as a user would; status 0 needs no tap.
        if (c.status == 2) {
            ASSERT_TRUE(pf::act::tap(*input.additionalButton()));
        } else if (c.status == 3) {
            ASSERT_TRUE(pf::act::tap(*input.emojiButton()));
        }
        ASSERT_EQ(chat->currentBottomBarStatus, c.status);
        const double H = chat->view()->bounds().height();
        // Taken after the board has opened, so the later comparison proves that the bar returns to
        // its place for that state and not to a default one.
        const pf::Rect barFrame = input.frame();
        // A board counts as put away when it is hidden or when its top is at or below the bottom
        // edge, so one with y equal to H is not shown.
        auto shown = [&](pf::View& v) { return v.isVisibleInTree() && v.frame().y() < H; };

        ASSERT_TRUE(pf::act::tap(*chat->tarBarView->leftView()));
        window_->layoutIfNeeded();
        EXPECT_TRUE(input.isHidden());
        EXPECT_FALSE(shown(*chat->pluginBoardView));
        EXPECT_FALSE(shown(*chat->emojiBoardView));
        // The page reaches down to the bar's place, with nothing under it.
        EXPECT_EQ(chat->personInformation->frame().maxY(), H - 50);
        if (c.status == 2) {
            EXPECT_FALSE(pf::test::shoot(*window_, "owner_information_after_board").empty());
        }

        ASSERT_TRUE(pf::act::tap(*chat->tarBarView->rightView()));
        window_->layoutIfNeeded();
        EXPECT_FALSE(input.isHidden());
        EXPECT_EQ(chat->currentBottomBarStatus, c.status);
        EXPECT_EQ(input.frame(), barFrame);
        // Only the board that was open may return; with status 0 both checks expect false.
        EXPECT_EQ(shown(*chat->pluginBoardView), c.status == 2);
        EXPECT_EQ(shown(*chat->emojiBoardView), c.status == 3);
        home_->popToRootViewController(false);
        while (pf::drainMainQueue() > 0) {
        }
        // Without this the next openChat would take this round's fetch for its own.
        server_->clearRequests();
    }
}

// An article an owner forwards shows as an article, not as an unknown row,
// and its taps go nowhere outside an account's own chat.
TEST_F(OwnerChatTest, AnArticleMessageIsAnArticleRow) {
    auto chat = openChat(addOwner("吴用", "13900007777", {}));
    nlohmann::json articles = nlohmann::json::array();
    for (const char* title : {"本周门诊安排", "猫咪绝育前后注意事项", "如何判断狗狗是否发烧"}) {
        articles.push_back({{"title", title}, {"digest", ""}, {"url", "http://127.0.0.1/a.html"}});
    }
    // The articles go through JSON bytes and decodeWithData, so the test covers the decoding as
    // well as the row.
    std::string body = nlohmann::json{{"articles", articles}}.dump();
    auto content = std::make_shared<QVPublicServiceMultiRichContentMessage>();
    content->decodeWithData(pf::Bytes(body.begin(), body.end()));
    // Type 1 and "owner_x" match the conversation type and target id that openChat gave the chat.
    auto message = QVMessage::initWithType(1, "owner_x", QVMessageDirection_RECEIVE, 5, content);
    message->senderUserId = "owner_x";
    chat->appendAndDisplayMessage(message);
    auto& cv = *chat->conversationMessageCollectionView;
    window_->layoutIfNeeded();
    ASSERT_EQ(cv.numberOfItemsInSection(0), 1);
    EXPECT_EQ(cv.frameForItem({0, 0}).height(), 305 + 30) << "three articles and the time line";
    // The cast gives null for a row of any other cell class, so this is the check that the message
    // got an article row.
    auto cell = std::dynamic_pointer_cast<QVPublicServiceMultiImgTxtCell>(cv.cellForItem({0, 0}));
    ASSERT_TRUE(cell);
    // A weak pointer that was never set also counts as expired, so the cell has no delegate to
    // pass a tap to.
    EXPECT_TRUE(cell->publicServiceDelegate.expired());
    EXPECT_FALSE(pf::test::shoot(*window_, "owner_chat_article").empty());
}

TEST_F(OwnerChatTest, RowsOpenTheOwnerEditorAndThePetDetails) {
    auto owner = addOwner("赵敏", "13900004444", {{"旺财", 3}, {"咪咪", 2}});
    auto chat = openChat(owner);
    // Switches to the page without a tap on the label, so that its rows can be tapped next.
    chat->selectedChangedWithIndex(0);
    window_->layoutIfNeeded();
    pf::act::tapRow(*chat->personInformationTableView, {0, 0});
    auto editor = top<LDPetOnwerSettingViewController>();
    ASSERT_NE(editor, nullptr);
    // Compares pointers: the editor has to work on the very model the chat holds, not on a copy.
    EXPECT_EQ(editor->petModel, owner);
    // Coming back refetches and rebuilds the rows from scratch.
    auto* firstPetRow = chat->cellItems.at(1).at(0).get();
    pf::act::goBack(*home_);
    ASSERT_TRUE(server_->waitForRequests("pet/info", 2));
    ASSERT_TRUE(
        pf::test::pumpUntil([&] { return chat->cellItems.at(1).at(0).get() != firstPetRow; }));
    window_->layoutIfNeeded();
    // Section 1, row 1 is the second pet, "咪咪", as rows follow the order of insertion.
    pf::act::tapRow(*chat->personInformationTableView, {1, 1});
    auto detail = top<LDPetDetailViewController>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->petData->nickname, "咪咪");
    EXPECT_FALSE(detail->showCreated);
}

TEST_F(OwnerChatTest, ThePhoneButtonCallsTheOwnersNumber) {
    struct Case {
        const char* name;
        nlohmann::json number;
        const char* called;  // none: the alert shows instead
    };
    // A number can be absent in three ways, as null, as a missing key and as an empty string, and
    // each must end in the same alert.
    const Case cases[] = {
        {"a number", "13900005555", "13900005555"},
        {"a null number", nullptr, nullptr},
        {"no number", nlohmann::json::value_t::discarded, nullptr},
        {"an empty number", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An alert from the previous case would end the wait in openChat early and could pass for
        // the one expected here.
        pf::AlertLog::reset();
        auto chat = openChat(addOwner("孙丽", c.number, {}), 1);
        auto item = chat->navigationItem().rightBarButtonItem();
        ASSERT_TRUE(item);
        pf::act::tapBarButton(*item);
        if (c.called) {
            auto call = top<LDCallStatusViewController>();
            ASSERT_NE(call, nullptr);
            EXPECT_EQ(call->phoneNumber(), c.called);
            // Lets the call finish being placed before the controller is popped below.
            EXPECT_TRUE(pf::test::pumpUntil([&] { return !call->isPlacingCall(); }));
        } else {
            EXPECT_EQ(top<LDConversationViewController>(), chat);
            auto alert = pf::AlertLog::visible();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->message, "号码不能为空");
        }
        home_->popToRootViewController(false);
        while (pf::drainMainQueue() > 0) {
        }
        server_->clearRequests();
    }
}

TEST_F(OwnerChatTest, PetAvatarsComeFromTheirAddressesAndAFailedOneKeepsTheDefault) {
    // Its size of 16 by 16 sets it apart from the 8 by 8 default picture.
    auto bytes = pf::Image::filled({16, 16}, pf::Color::rgb255(128, 0, 128))->encodeJPEG(1.0);
    ASSERT_TRUE(bytes);
    std::string stored =
        server_->store().storePicture(std::string(bytes->begin(), bytes->end()), "jpg");
    auto owner = server_->store().insert(Store::Kind::Owner, sandbox::appserver::kDemoDoctorId,
                                         {{"name", "周杰"}});
    int64_t id = owner["id"].get<int64_t>();
    server_->store().insert(Store::Kind::Pet, id, {{"nickname", "有图"}, {"avatar", stored}});
    // Nothing is stored under this address in the test, so loading it fails.
    server_->store().insert(Store::Kind::Pet, id,
                            {{"nickname", "坏图"}, {"avatar", "pictures/0000.jpg"}});
    auto chat = openChat(LDPetModel::initWithDictionary(owner));
    ASSERT_EQ(chat->cellItems.at(1).size(), 2u);
    auto withPicture = chat->cellItems[1][0];
    auto broken = chat->cellItems[1][1];
    auto defaultHead = broken->leftImageView->image();
    // Pictures arrive after the rows do, so this pumps until the row shows an image that is
    // neither null nor the default and has the stored size.
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        auto image = withPicture->leftImageView->image();
        return image && image != defaultHead && image->size() == pf::Size{16, 16};
    }));
    EXPECT_EQ(broken->leftImageView->image(), defaultHead);
}

}  // namespace
}  // namespace commtest
