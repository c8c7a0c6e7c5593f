// The pet-owner editor, opened as the chat screen's information page opens
// it, and the one-field property editor it pushes.
#include <gmock/gmock.h>

#include "app/core/pets/ld_editor_property_view_controller.h"
#include "app/core/pets/ld_pet_onwer_setting_view_controller.h"
#include "app/core/server/ld_client_server.h"
#include "platform/ui/act.h"
#include "platform/ui/dump.h"
#include "tests/app/core/pets/pets_fixture.h"

namespace petstest {
namespace {

using ::testing::ElementsAre;

// Runs the editor on a navigation stack and reads the outcome in three places: the row labels, the
// owner record and the requests sent. A test builds an owner from JSON or gets one from
// fetchOwner(), and open() pushes the editor on that record, so edits can be checked through the
// test's own pointer. Rows are found by title in the editor's three lists. Text typed in the
// pushed property editor comes back when that screen is left, so a test goes back before it
// checks. The last test pushes the property editor by itself and collects its answers through a
// delegate.
class OwnerEditorTest : public PetsTest {
  protected:
    void SetUp() override {
        PetsTest::SetUp();
        root_ = showUnder("聊天");
    }

    // The owner as the information page has it: from "pet/info".
    std::shared_ptr<LDPetModel> fetchOwner(int64_t id) {
        // The callback keeps its own share of this holder, so a reply that comes after the wait
        // has given up still writes to live memory. The inner pointer stays null until a reply
        // carries the information.
        auto info = std::make_shared<std::shared_ptr<LDPetInformationModel>>();
        LDClientServer::sharedInstance().getPetInformationWithOwnerId(
            id, [info](std::shared_ptr<LDResultModel> r) {
                // A result that carries another type gives null here and leaves the holder empty,
                // which the wait below then reports.
                if (auto* d = r->dataAs<std::shared_ptr<LDPetInformationModel>>()) *info = *d;
            });
        EXPECT_TRUE(pf::test::pumpUntil([&] { return *info != nullptr; }));
        // After a failed wait the caller gets an empty record, so the test goes on to failed
        // expectations instead of a null owner.
        return *info ? (*info)->owner : std::make_shared<LDPetModel>();
    }

    void open(std::shared_ptr<LDPetModel> owner) {
        editor_ = std::make_shared<LDPetOnwerSettingViewController>();
        editor_->setPetModel(std::move(owner));
        nav_->pushViewController(editor_, true);
    }

    // The row titled `title` and where it is.
    std::pair<std::shared_ptr<LDPetOwnerTableViewBaseCell>, pf::IndexPath> find(
        const std::string& title) {
        // The section number picks the list, in the order the table shows them, so the path found
        // here can be tapped. "联系人号码" is the fifth row of the third list and gives {2, 4}.
        for (int s = 0; s < 3; ++s) {
            const auto& rows = s == 0   ? editor_->baseInformations
                               : s == 1 ? editor_->hospitalInformations
                                        : editor_->otherInformations;
            for (size_t r = 0; r < rows.size(); ++r) {
                if (rows[r]->leftLabel->text() == title) return {rows[r], {s, static_cast<int>(r)}};
            }
        }
        ADD_FAILURE() << "no row " << title;
        return {nullptr, {}};
    }
    std::string shown(const std::string& title) { return find(title).first->rightlabel->text(); }
    void tapRow(const std::string& title) {
        pf::act::tapRow(*editor_->_mainTableView, find(title).second);
    }
    // Null when another kind of screen is on top, so callers assert before use. The pointer does
    // not own the screen and has to be asked for again after a push or a pop.
    LDEditorPropertyViewController* propertyEditor() {
        return dynamic_cast<LDEditorPropertyViewController*>(nav_->topViewController());
    }

    std::shared_ptr<pf::ViewController> root_;
    std::shared_ptr<LDPetOnwerSettingViewController> editor_;
};

// The record is built here rather than fetched so that three ways of being unfilled occur in one
// owner: the gender is null, the remark is empty and the address is absent. All three must read
// the same on screen.
TEST_F(OwnerEditorTest, RowsShowTheRecordAndUnfilledFieldsSayUnfilled) {
    auto owner = std::make_shared<LDPetModel>(nlohmann::json{{"id", 7},
                                                             {"name", "张伟"},
                                                             {"gender", nullptr},
                                                             {"remark", ""},
                                                             {"createTime", "2024-03-01 10:00:00"},
                                                             {"contact_number", "13900001111"}});
    open(owner);
    window_->layoutIfNeeded();
    EXPECT_EQ(nav_->navigationBar().titleLabel().text(), "编辑个人资料");
    EXPECT_FALSE(tabs_->isTabBarShown());
    EXPECT_NE(pf::findButton(nav_->navigationBar(), "保存"), nullptr);

    auto titles = [](const auto& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r->leftLabel->text());
        return out;
    };
    EXPECT_THAT(titles(editor_->baseInformations),
                ElementsAre("头像", "姓名", "性别", "初诊时间", "备注"));
    EXPECT_THAT(titles(editor_->hospitalInformations),
                ElementsAre("门诊号", "住院号", "档案号", "床位号"));
    EXPECT_THAT(titles(editor_->otherInformations),
                ElementsAre("职业", "身份证号", "现住址", "联系人", "联系人号码", "联系人住址"));
    EXPECT_EQ(shown("姓名"), "张伟");
    EXPECT_EQ(shown("性别"), "未填写");    // null
    EXPECT_EQ(shown("备注"), "未填写");    // empty
    EXPECT_EQ(shown("现住址"), "未填写");  // absent
    EXPECT_EQ(shown("初诊时间"), "2024-03-01 10:00:00");
    EXPECT_EQ(shown("联系人号码"), "13900001111");
    // The cell type is the record's key for the field, not the title on the row.
    EXPECT_EQ(find("联系人号码").first->cellType, "contact_number");

    // The avatar row shows the owner's picture in place of the arrow.
    auto head = editor_->headViewCell;
    EXPECT_EQ(head->rightView->image(), owner->headImage);
    EXPECT_TRUE(head->rightlabel->isHidden());

    pf::TableView& table = *editor_->_mainTableView;
    EXPECT_EQ(table.rectForRow({0, 0}).height(), 60);
    EXPECT_EQ(table.rectForRow({0, 1}).height(), 50);
    EXPECT_EQ(table.rectForHeader(0).height(), 20);
    EXPECT_EQ(table.rectForHeader(1).height(), 40);
    EXPECT_TRUE(pf::showsText(*window_, "医疗信息"));

    // A tap on the avatar does nothing.
    tapRow("头像");
    // The editor still being on top proves that no property editor was pushed for the avatar.
    EXPECT_EQ(nav_->topViewController(), editor_.get());

    pf::act::goBack(*nav_);
    EXPECT_TRUE(tabs_->isTabBarShown());
}

// No button confirms a text edit: leaving the property editor hands the text back under its field
// key, and the owner editor then sets both the row and the record. An empty text is dropped on
// that way.
TEST_F(OwnerEditorTest, TextFieldsAreEditedOneAtATimeAndAnEmptyAnswerChangesNothing) {
    auto owner = fetchOwner(kOwnerId);
    open(owner);
    tapRow("姓名");
    auto* field = propertyEditor();
    ASSERT_NE(field, nullptr);
    // This key tells the owner editor which field the answer belongs to, so it must match the row
    // that was tapped.
    EXPECT_EQ(field->propertyType, "name");
    EXPECT_EQ(field->inputType, "UITextField");
    EXPECT_EQ(field->title(), "填写资料");
    EXPECT_FALSE(tabs_->isTabBarShown());
    ASSERT_TRUE(field->_propertyTextField);
    EXPECT_EQ(field->_propertyTextField->text(), "");  // the present value is not handed over
    // The field leaves 20 points on both sides, 375 - 2 * 20 = 335, and starts 20 below the
    // 64-point bar.
    EXPECT_EQ(field->_propertyTextField->frame(), pf::Rect(20, 84, 335, 40));
    pf::act::type(*field->_propertyTextField, "李四");
    pf::act::goBack(*nav_);
    EXPECT_EQ(shown("姓名"), "李四");
    EXPECT_EQ(owner->name, "李四");

    tapRow("备注");
    ASSERT_NE(propertyEditor(), nullptr);
    EXPECT_EQ(propertyEditor()->inputType, "UITextView");
    pf::act::goBack(*nav_);
    EXPECT_EQ(shown("备注"), "未填写");
    // The label alone could not tell: a stored empty string would also read "未填写". The null shows
    // that the record was left as it came.
    EXPECT_TRUE(owner->remark.isNull());

    // The number that the list calls is free text like the rest.
    tapRow("联系人号码");
    ASSERT_NE(propertyEditor(), nullptr);
    // The default keyboard allows letters, and the text below is stored as typed, without any
    // check for digits.
    EXPECT_EQ(propertyEditor()->_propertyTextField->keyboardType(), pf::KeyboardType::Default);
    pf::act::type(*propertyEditor()->_propertyTextField, "call me: 139");
    pf::act::goBack(*nav_);
    EXPECT_EQ(owner->contact_number, "call me: 139");
}

// These two rows push no screen. The gender menu writes the record as soon as an item is tapped,
// while the date panel writes it on "确定" and drops the picked date on "取消".
TEST_F(OwnerEditorTest, GenderComesFromTheMenuAndFirstVisitFromTheDatePanel) {
    auto owner = fetchOwner(kOwnerId);
    open(owner);
    tapRow("性别");
    ASSERT_TRUE(editor_->gridMenu && editor_->gridMenu->isShown());
    const auto& items = editor_->gridMenu->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "男");
    EXPECT_EQ(items[0].image->name(), "icon_zarv_03");
    EXPECT_EQ(items[1].title, "女");
    EXPECT_EQ(items[1].image->name(), "icon_zarv_05");
    ASSERT_TRUE(pf::act::tapText(*window_, "女"));
    EXPECT_EQ(shown("性别"), "女");
    EXPECT_EQ(owner->gender, "女");
    // Closed beside the menu: nothing changes.
    tapRow("性别");
    ASSERT_TRUE(pf::act::tap(*editor_->gridMenu, {5, 100}));
    EXPECT_FALSE(editor_->gridMenu->isShown());
    EXPECT_EQ(owner->gender, "女");
    tapRow("性别");
    ASSERT_TRUE(pf::act::tapText(*window_, "男"));
    EXPECT_EQ(owner->gender, "男");

    tapRow("初诊时间");
    EXPECT_TRUE(editor_->_isShowPickTimeView);
    // The panel is 350 high and rests on the bottom edge of the 667-point screen: 667 - 350 = 317.
    EXPECT_EQ(editor_->bottomView->frame(), pf::Rect(0, 317, 375, 350));
    tapRow("初诊时间");  // stays open
    EXPECT_TRUE(editor_->_isShowPickTimeView);
    // With the panel open a tap elsewhere only closes it.
    tapRow("姓名");
    // The tap on the name row is used up by closing the panel, so the name editor does not open,
    // as the check of the top screen shows.
    EXPECT_FALSE(editor_->_isShowPickTimeView);
    EXPECT_EQ(editor_->bottomView->frame(), editor_->_originFrame);
    EXPECT_EQ(nav_->topViewController(), editor_.get());

    tapRow("初诊时间");
    ASSERT_TRUE(editor_->datepick->pickDateText("2016-03-01 09:30"));
    ASSERT_TRUE(pf::act::tapButton(*window_, "确定"));
    EXPECT_FALSE(editor_->_isShowPickTimeView);
    // The panel picks to the minute, and the seconds are filled in as ":00" to give the same form
    // as the server's times.
    EXPECT_EQ(shown("初诊时间"), "2016-03-01 09:30:00");
    EXPECT_EQ(owner->createTime, "2016-03-01 09:30:00");

    tapRow("初诊时间");
    // A date other than the stored one is picked first, so that a cancel which saved it would
    // show.
    ASSERT_TRUE(editor_->datepick->pickDateText("2017-05-05 08:00"));
    ASSERT_TRUE(pf::act::tapButton(*window_, "取消"));
    EXPECT_FALSE(editor_->_isShowPickTimeView);
    EXPECT_EQ(owner->createTime, "2016-03-01 09:30:00");
}

TEST_F(OwnerEditorTest, TheDatePanelTakesAThirdOfASecondEachWay) {
    open(fetchOwner(kOwnerId));
    // The frame jumps to its end value when the animation starts. What is drawn on the way has to
    // be read from the presentation.
    auto drawnY = [&] { return editor_->bottomView->presentation().frame.y(); };
    tapRow("初诊时间");
    EXPECT_EQ(editor_->bottomView->frame().y(), 317);
    EXPECT_EQ(drawnY(), 667);
    pf::test::advanceAndDrain(clock_, std::chrono::milliseconds(150));
    // Halfway through the 300 milliseconds the panel has covered half of its 350 points: 667 - 175
    // = 492. The way down passes the same point.
    EXPECT_DOUBLE_EQ(drawnY(), 492);
    pf::test::advanceAndDrain(clock_, std::chrono::milliseconds(150));
    EXPECT_EQ(drawnY(), 317);
    tapRow("姓名");
    EXPECT_EQ(editor_->bottomView->frame(), editor_->_originFrame);
    EXPECT_EQ(drawnY(), 317);
    pf::test::advanceAndDrain(clock_, std::chrono::milliseconds(150));
    EXPECT_DOUBLE_EQ(drawnY(), 492);
    pf::test::advanceAndDrain(clock_, std::chrono::milliseconds(150));
    EXPECT_EQ(drawnY(), 667);
}

// The request carries the fields that were not edited as well, which the name "张伟" shows next to
// the new occupation.
TEST_F(OwnerEditorTest, SavingSendsTheWholeRecordAndStaysOpen) {
    auto owner = fetchOwner(kOwnerId);
    open(owner);
    tapRow("职业");
    pf::act::type(*propertyEditor()->_propertyTextField, "兽医助理");
    pf::act::goBack(*nav_);

    ASSERT_TRUE(pf::act::tapButton(nav_->navigationBar(), "保存"));
    // Read right after the tap, before the main loop has run the reply, so the saving message is
    // still up.
    EXPECT_EQ(pf::ProgressHUD::status(), "正在保存...");
    expectHUD(pf::ProgressHUDState::Success, "更新成功");
    auto sent = server_->lastRequest("owner/update");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->json()["id"], kOwnerId);
    EXPECT_EQ(sent->json()["occupation"], "兽医助理");
    EXPECT_EQ(sent->json()["name"], "张伟");
    EXPECT_EQ(nav_->topViewController(), editor_.get());

    // The HTTP status is 200 here. It is the errorCode in the body that makes the save fail.
    server_->script("owner/update", {200, "application/json", R"({"errorCode":5})", false});
    tapRow("职业");
    pf::act::type(*propertyEditor()->_propertyTextField, "教师");
    pf::act::goBack(*nav_);
    ASSERT_TRUE(pf::act::tapButton(nav_->navigationBar(), "保存"));
    expectHUD(pf::ProgressHUDState::Error, "更新失败");
    EXPECT_EQ(owner->occupation, "教师");  // kept for another try
    EXPECT_EQ(nav_->topViewController(), editor_.get());
}

// Keeps every answer in order, duplicates included, so a test can tell one report from two.
class Answers : public LDEditorPropertyDelegate {
  public:
    void editorPropertyFinishedWithKey(const std::string& key, const std::string& value) override {
        got.emplace_back(key, value);
    }
    std::vector<std::pair<std::string, std::string>> got;
};

// The owner editor takes the gender from its menu, so the radio mode is reached here by pushing
// the property editor directly, with its type and delegate set before the push.
TEST_F(OwnerEditorTest, TheRadioModeOffersMaleAndFemaleStartingOnMale) {
    auto answers = std::make_shared<Answers>();
    auto push = [&] {
        auto editor = std::make_shared<LDEditorPropertyViewController>();
        editor->propertyType = "gender";
        editor->inputType = kLDInputTypeRadio;
        editor->delegate = answers;
        nav_->pushViewController(editor, true);
        return editor;
    };
    auto editor = push();
    ASSERT_TRUE(editor->radioFirst && editor->radioSecond);
    // Both buttons are placed from the middle of the screen, 187.5: the first ends there and the
    // second starts 50 to the right of it.
    EXPECT_EQ(editor->radioFirst->frame(), pf::Rect(137.5, 80, 50, 30));
    EXPECT_EQ(editor->radioSecond->frame(), pf::Rect(237.5, 80, 50, 30));
    EXPECT_TRUE(editor->radioFirst->isChecked());
    EXPECT_EQ(editor->radioFirst->titleLabel().font(), pf::Font::boldSystem(13));
    // Nothing was tapped, yet going back reports "男": the preselected button counts as an answer,
    // unlike an empty text.
    pf::act::goBack(*nav_);
    push();
    ASSERT_TRUE(pf::act::tapText(*window_, "女"));
    pf::act::goBack(*nav_);
    EXPECT_THAT(answers->got, ElementsAre(std::pair<std::string, std::string>{"gender", "男"},
                                          std::pair<std::string, std::string>{"gender", "女"}));

    // A delegate without the operation hears nothing, and nothing fails.
    auto silent = std::make_shared<LDEditorPropertyDelegate>();
    auto quiet = std::make_shared<LDEditorPropertyViewController>();
    quiet->inputType = kLDInputTypeTextField;
    quiet->delegate = silent;
    nav_->pushViewController(quiet, true);
    pf::act::goBack(*nav_);
    EXPECT_EQ(nav_->topViewController(), root_.get());
}

}  // namespace
}  // namespace petstest
