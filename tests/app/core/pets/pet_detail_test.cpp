// The pet detail screen, opened as the chat screen's information page opens
// it: an existing pet and a new one, the rows and Save, the records tab with
// its swipe-to-delete, and the avatar upload.
#include <gmock/gmock.h>

#include "app/core/pets/ld_pet_detail_view_controller.h"
#include "app/core/pets/ld_treatment_record.h"
#include "app/core/server/ld_client_server.h"
#include "platform/foundation/date_format.h"
#include "platform/ui/act.h"
#include "platform/ui/animation.h"
#include "platform/ui/dump.h"
#include "platform/ui/widgets/image_framing_view.h"
#include "tests/app/core/pets/pets_fixture.h"
#include "tests/support/snapshot.h"

namespace petstest {
namespace {

using ::testing::ElementsAre;

// Drives the detail screen from both its starts, a pet fetched with its owner and a new one with
// identifier 0, and compares the rows, the pet object and the requests. Edits stay in the rows
// until Save copies them into the pet and sends it. Each appearance of the screen loads the
// records and ends in a message, so open(), returnToDetail() and pickAvatar() wait for it;
// otherwise it would be taken for the outcome of the next step. Rows are found by key, and the
// avatar's address is the text of its own row.
class PetDetailTest : public PetsTest {
  protected:
    void SetUp() override {
        PetsTest::SetUp();
        root_ = showUnder("聊天");
    }

    // The owner's first pet as the information page has it: from "pet/info".
    std::shared_ptr<LDPetDataModel> fetchPet() {
        auto info = std::make_shared<std::shared_ptr<LDPetInformationModel>>();
        LDClientServer::sharedInstance().getPetInformationWithOwnerId(
            kOwnerId, [info](std::shared_ptr<LDResultModel> r) {
                if (auto* d = r->dataAs<std::shared_ptr<LDPetInformationModel>>()) *info = *d;
            });
        EXPECT_TRUE(pf::test::pumpUntil([&] { return *info != nullptr; }));
        // Covers both a reply that did not come and an owner without pets, for whom front() would
        // be undefined.
        if (!*info || (*info)->pets.empty()) return std::make_shared<LDPetDataModel>();
        return (*info)->pets.front();
    }
    // A pet made by the information page's add-pet action.
    static std::shared_ptr<LDPetDataModel> newPet() {
        // The identifier is left at its initial 0, which is what marks the pet as not yet known to
        // the server.
        auto pet = std::make_shared<LDPetDataModel>();
        pet->ownerId = kOwnerId;
        pet->createTime = LDCommon::convertStringFromDate(pf::nowSecondsSince1970());
        return pet;
    }

    void open(std::shared_ptr<LDPetDataModel> pet, bool created) {
        detail_ = std::make_shared<LDPetDetailViewController>();
        detail_->setPetData(std::move(pet));
        detail_->setShowCreated(created);
        // The pet and the flag are set before the push, because the appearance already sends a
        // request with the pet's identifier. After the wait the records are in place and can be
        // read at once.
        nav_->pushViewController(detail_, true);
        // Every appearance loads the records.
        expectHUD(pf::ProgressHUDState::Success, "加载完成...");
    }
    // For returns whose load succeeds. A test that scripts a failing load goes back by itself and
    // waits for the error.
    void returnToDetail() {
        pf::act::goBack(*nav_);
        expectHUD(pf::ProgressHUDState::Success, "加载完成...");
    }

    std::shared_ptr<LDPetDetailTableViewCell> rowWithKey(const std::string& key) {
        // Pointers to the two lists, so that looking for a row does not copy them.
        for (const auto* rows : {&detail_->baseInformations, &detail_->otherInformations}) {
            for (const auto& r : *rows) {
                if (r->key == key) return r;
            }
        }
        ADD_FAILURE() << "no row " << key;
        return nullptr;
    }
    // Section 0 is the basic information, avatar row included, and section 1 the rest. With the
    // avatar first, "avatar" gives {0, 0}.
    pf::IndexPath pathOf(const std::string& key) {
        for (int s = 0; s < 2; ++s) {
            const auto& rows = s == 0 ? detail_->baseInformations : detail_->otherInformations;
            for (size_t r = 0; r < rows.size(); ++r) {
                if (rows[r]->key == key) return {s, static_cast<int>(r)};
            }
        }
        return {};
    }
    void tapRow(const std::string& key) {
        pf::act::tapRow(*detail_->leftContentTableView, pathOf(key));
    }
    // Types into the field editor of a text row and goes back.
    void edit(const std::string& key, const std::string& text) {
        tapRow(key);
        auto* editor = dynamic_cast<LDPetDetailEditorController*>(nav_->topViewController());
        ASSERT_NE(editor, nullptr);
        // Cleared first so that the typed text becomes the whole value, whatever the editor opened
        // with.
        pf::act::clearText(*editor->_inputTextView);
        pf::act::type(*editor->_inputTextView, text);
        returnToDetail();
    }
    void save(pf::ProgressHUDState state, const std::string& outcome) {
        ASSERT_TRUE(pf::act::tapButton(nav_->navigationBar(), "保存"));
        // Checked between the tap and the reply, while the request is still open.
        EXPECT_EQ(pf::ProgressHUD::status(), "正在保存...");
        expectHUD(state, outcome);
    }
    // A row's data can hold something other than text, such as a switch's bool. The marker
    // returned then cannot be mistaken for an address or an empty text.
    static std::string text(const std::shared_ptr<LDPetDetailTableViewCell>& row) {
        const std::string* t = ldCellText(row->data);
        return t ? *t : "<not text>";
    }
    // Picks a picture for the avatar in the picker the avatar row opens.
    void pickAvatar(pf::Color color) {
        // Picking a file is not the end: the picker allows editing, so the picture is taken once
        // the framing is chosen. The picker then closes, the detail screen appears again and loads
        // its records, and that message is waited for here.
        tapRow("avatar");
        ASSERT_TRUE(detail_->imagePickController);
        // The picker is presented by the tab controller, so it covers the tab bar and the
        // navigation stack together.
        ASSERT_EQ(tabs_->presentedViewController(), detail_->imagePickController.get());
        EXPECT_EQ(detail_->imagePickController->sourceType(),
                  pf::ImagePickerSourceType::PhotoLibrary);
        EXPECT_TRUE(detail_->imagePickController->allowsEditing());
        ASSERT_TRUE(detail_->imagePickController->pickImageFile(pictureFile("pick.png", color)));
        detail_->imagePickController->chooseFraming();
        expectHUD(pf::ProgressHUDState::Success, "加载完成...");
    }

    std::shared_ptr<pf::ViewController> root_;
    std::shared_ptr<LDPetDetailViewController> detail_;
};

// Walks through both halves of the screen, first the information rows and then the records, and
// ends by leaving it.
TEST_F(PetDetailTest, AnExistingPetShowsItsRowsAndItsRecords) {
    auto pet = fetchPet();
    open(pet, false);
    EXPECT_FALSE(tabs_->isTabBarShown());
    auto sent = server_->lastRequest("diagnosis/list");
    ASSERT_TRUE(sent);
    // All three identifiers are sent as strings, though the pet holds its own as a number.
    EXPECT_EQ(sent->json(),
              (nlohmann::json{{"doctorId", "1001"}, {"ownerId", "2001"}, {"petId", "3001"}}));

    struct Row {
        const char* key;
        const char* title;
        const char* shown;
    };
    // The age is a number in the pet and text in its row, and an empty remark is shown as empty,
    // without a filler.
    for (const Row& r : std::vector<Row>{{"nickname", "宠物名称", "豆豆"},
                                         {"gender", "性别", "公"},
                                         {"age", "年龄", "3"},
                                         {"diagText", "诊断", "轻度肠胃炎"},
                                         {"remark", "备注", ""}}) {
        auto row = rowWithKey(r.key);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->leftLabel->text(), r.title);
        EXPECT_EQ(row->rightlabel->text(), r.shown) << r.key;
        EXPECT_EQ(row->cellType, r.key);
        EXPECT_EQ(row->cellHeight, 60);
    }
    for (const char* key : {"vaccinated", "deworming"}) {
        auto sw = std::dynamic_pointer_cast<LDPetDetailSwicthTableViewCell>(rowWithKey(key));
        // The cast fails for a plain text row, so this also checks the kind of the two rows.
        ASSERT_TRUE(sw);
        EXPECT_TRUE(sw->_switch->isOn()) << key;
        EXPECT_TRUE(sw->rightView->isHidden());
    }
    EXPECT_EQ(detail_->headCell->cellHeight, 80);
    pf::TableView& info = *detail_->leftContentTableView;
    EXPECT_EQ(info.rectForHeader(0).height(), 30);
    EXPECT_EQ(info.rectForRow({0, 0}).height(), 80);
    EXPECT_EQ(info.rectForRow({1, 0}).height(), 60);
    EXPECT_TRUE(pf::showsText(*window_, "宠物基本信息"));
    EXPECT_FALSE(info.swipeRow({0, 1}));  // the information rows are not deleted
    // The avatar comes from the pet's address.
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] { return !hasColor(detail_->headCell->headImageView->image(), kPlaceholderColor); }));

    // The segment sits on the navigation bar, the information half selected.
    ASSERT_TRUE(detail_->topView);
    EXPECT_EQ(detail_->topView->superview(), &nav_->navigationBar());
    // Centred on the bar: (375 - 150) / 2 = 112.5.
    EXPECT_EQ(detail_->topView->frame(), pf::Rect(112.5, 10, 150, 25));
    EXPECT_EQ(detail_->leftTopView->backgroundColor(), pf::Color::white());
    // The selected half is white with a blue label, and the other half has a white label on the
    // bar's colour. Switching tabs swaps the two.
    EXPECT_EQ(detail_->leftTopViewLabel->textColor(), pf::Color::rgb255(70, 158, 202));
    EXPECT_EQ(detail_->rightTopViewLabel->textColor(), pf::Color::white());

    ASSERT_TRUE(pf::act::tapText(nav_->navigationBar(), "诊疗纪录"));
    EXPECT_TRUE(detail_->showsRecords());
    EXPECT_EQ(detail_->rightTopView->backgroundColor(), pf::Color::white());
    EXPECT_THAT(
        analyticsEvents(),
        ::testing::Contains(nlohmann::json{{"lumidorf_pet_master_pet_diagnosis", "诊疗纪录"}}));
    EXPECT_EQ(detail_->addRecordButton->frame(), pf::Rect(0, 627, 375, 40));
    EXPECT_EQ(detail_->addRecordButton->backgroundColor(), pf::Color::rgb255(70, 158, 202));
    // The table fills the space between the 64-point bar and the button: 64 + 563 = 627, where the
    // button starts, and 627 + 40 = 667 is the screen's edge.
    EXPECT_EQ(detail_->treatmentRecordTableView->frame(), pf::Rect(0, 64, 375, 563));
    pf::TableView& records = *detail_->treatmentRecordTableView;
    ASSERT_EQ(records.numberOfRows(0), 2);
    EXPECT_EQ(records.rectForRow({0, 1}), pf::Rect(0, 160, 375, 160));
    auto cell =
        std::dynamic_pointer_cast<LDTreatmentRecordTableViewCell>(records.cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "identifierCell");
    EXPECT_EQ(cell->timeLabel->text(), "2024-03-05 09:40:00");
    EXPECT_EQ(cell->titleLabel->text(), "豆豆：精神尚可，开具益生菌，三日后复诊。");
    // The scrolled width follows the number of pictures: 180 points for the two of this record, 90
    // for each.
    EXPECT_EQ(cell->_imagesConents->contentSize(), (pf::Size{180, 80}));
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        // The size is tested first, so the two views are not indexed before they exist.
        return cell->imageViews.size() == 2 && cell->imageViews[0]->image() &&
               cell->imageViews[1]->image();
    }));

    ASSERT_TRUE(pf::act::tapText(nav_->navigationBar(), "宠物信息"));
    EXPECT_FALSE(detail_->showsRecords());
    EXPECT_THAT(analyticsEvents(),
                ::testing::Contains(nlohmann::json{{"lumidorf_pet_master_pet_info", "宠物信息"}}));

    pf::act::goBack(*nav_);
    EXPECT_TRUE(tabs_->isTabBarShown());
    // The segment is placed on the navigation bar, which the other screens of the stack share. It
    // must be taken off on leaving or it would lie over their titles.
    EXPECT_EQ(detail_->topView->superview(), nullptr);
}

// Changes a text, a choice and a switch, and shows that the pet keeps its old values until Save.
// Then it saves a series of typed ages, and last a save that the server refuses.
TEST_F(PetDetailTest, SaveCopiesTheRowsIntoThePetAndTypedAgesNeverThrow) {
    auto pet = fetchPet();
    open(pet, false);
    edit("nickname", "旺旺");
    tapRow("gender");
    ASSERT_TRUE(pf::act::tapText(*window_, "母"));
    EXPECT_EQ(rowWithKey("gender")->rightlabel->text(), "母");
    auto vaccinated =
        std::dynamic_pointer_cast<LDPetDetailSwicthTableViewCell>(rowWithKey("vaccinated"));
    pf::act::toggle(*vaccinated->_switch);
    // The row takes the new value at once, and the checks below show that the pet has not.
    EXPECT_EQ(std::get<bool>(vaccinated->data), false);
    // Nothing reaches the pet or the server before Save.
    EXPECT_EQ(pet->nickname, "豆豆");
    EXPECT_EQ(pet->gender, "公");
    EXPECT_TRUE(pet->vaccinated);
    EXPECT_EQ(requestCount("pet/update"), 0u);

    struct Age {
        const char* typed;
        int32_t saved;
    };
    // The age is read as far as it makes a number: leading spaces and a sign are accepted and
    // reading stops at the first other character, so "+7岁" gives 7. Without digits the result is
    // 0, and a number too large for 32 bits is held at INT32_MAX.
    for (const Age& a : std::vector<Age>{{"12abc", 12},
                                         {"abc", 0},
                                         {"", 0},
                                         {" -3", -3},
                                         {"+7岁", 7},
                                         {"99999999999999999999", INT32_MAX}}) {
        SCOPED_TRACE(a.typed);
        edit("age", a.typed);
        save(pf::ProgressHUDState::Success, "保存成功");
        EXPECT_EQ(pet->age, a.saved);
        auto sent = server_->lastRequest("pet/update");
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->json()["age"], a.saved);
    }
    // The last of the six updates still carries the name, gender and switch changed before the
    // loop, so repeated saves lose no earlier edit.
    auto sent = server_->lastRequest("pet/update")->json();
    EXPECT_EQ(sent["id"], kPetId);
    EXPECT_EQ(sent["nickname"], "旺旺");
    EXPECT_EQ(sent["gender"], "母");
    EXPECT_EQ(sent["vaccinated"], false);
    EXPECT_EQ(sent["deworming"], true);
    EXPECT_EQ(sent["avatar"], pet->avatar.str());
    EXPECT_EQ(nav_->topViewController(), detail_.get());

    // A refused save keeps everything as edited.
    server_->script("pet/update", {200, "application/json", R"({"errorCode":1})", false});
    // The refusal can be scripted before the edit, because editing a row and coming back sends no
    // "pet/update".
    edit("remark", "怕生");
    save(pf::ProgressHUDState::Error, "保存失败...");
    // The rows are copied into the pet when Save is tapped, not when the server agrees, so the new
    // remark is in the pet despite the refusal.
    EXPECT_EQ(pet->remark, "怕生");
    EXPECT_EQ(rowWithKey("remark")->rightlabel->text(), "怕生");
}

// Pictures and records are filed under the pet's identifier, so with 0 they would belong to no
// pet. Both ways in must refuse with a message and send nothing.
TEST_F(PetDetailTest, ANewPetStartsEmptyAndTakesNoPictureOrRecordForPetZero) {
    auto pet = newPet();
    open(pet, true);
    // The records are asked for even before the pet is saved, with "0" as its identifier.
    EXPECT_EQ(server_->lastRequest("diagnosis/list")->json()["petId"], "0");
    EXPECT_EQ(rowWithKey("nickname")->rightlabel->text(), "");
    EXPECT_EQ(rowWithKey("gender")->rightlabel->text(), "");
    // The age is a number with 0 as its start, so its row reads "0" while the text rows are blank.
    EXPECT_EQ(rowWithKey("age")->rightlabel->text(), "0");
    EXPECT_EQ(rowWithKey("diagText")->rightlabel->text(), "");
    for (const char* key : {"vaccinated", "deworming"}) {
        EXPECT_FALSE(std::dynamic_pointer_cast<LDPetDetailSwicthTableViewCell>(rowWithKey(key))
                         ->_switch->isOn());
    }
    EXPECT_EQ(detail_->headCell->headImageView->image()->name(), "headImage.jpg");

    tapRow("avatar");
    // No picker was presented, so the refusal comes before a picture is chosen, not at the upload.
    EXPECT_EQ(tabs_->presentedViewController(), nullptr);
    expectHUD(pf::ProgressHUDState::Error, "请先保存宠物信息");
    ASSERT_TRUE(pf::act::tapText(nav_->navigationBar(), "诊疗纪录"));
    ASSERT_TRUE(pf::act::tapButton(*window_, "添加记录"));
    EXPECT_EQ(nav_->topViewController(), detail_.get());
    expectHUD(pf::ProgressHUDState::Error, "请先保存宠物信息");
    EXPECT_EQ(requestCount("pet/uploadAvatar"), 0u);

    // The add-record screen refuses as well, should it be reached.
    auto add = std::make_shared<LDAddTreatmentRecordViewController>();
    // The refused button cannot lead to this screen, so it is pushed directly to reach the check
    // it makes itself on "提交".
    add->setDateModel(pet);
    nav_->pushViewController(add, true);
    ASSERT_TRUE(pf::act::tapButton(nav_->navigationBar(), "提交"));
    expectHUD(pf::ProgressHUDState::Error, "请先保存宠物信息");
    EXPECT_EQ(nav_->topViewController(), add.get());
    EXPECT_EQ(requestCount("diagnosis/create"), 0u);
}

// The first Save goes to "pet/create". Its reply brings the identifier, which turns the same
// screen and the same pet object over to updates. A second create would leave two pets on the
// server.
TEST_F(PetDetailTest, ANewPetTakesItsIdentifierFromTheCreateReplyAndIsCreatedOnce) {
    auto pet = newPet();
    open(pet, true);
    edit("nickname", "团子");
    save(pf::ProgressHUDState::Success, "保存成功");
    auto created = server_->lastRequest("pet/create");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->json()["nickname"], "团子");
    EXPECT_EQ(created->json()["ownerId"], kOwnerId);

    // The next Save updates the pet the server made, and pictures are taken.
    EXPECT_NE(pet->petId, 0);
    EXPECT_FALSE(detail_->showCreated);
    edit("age", "2");
    save(pf::ProgressHUDState::Success, "保存成功");
    EXPECT_EQ(requestCount("pet/create"), 1u);
    auto updated = server_->lastRequest("pet/update");
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->json()["id"], pet->petId);
    // The row that refused a pet with identifier 0 now opens the picker.
    tapRow("avatar");
    EXPECT_EQ(tabs_->presentedViewController(), detail_->imagePickController.get());
}

// The address sits in the avatar row until Save puts it into the pet. An upload changes it when
// the reply holds a usable address. Otherwise the old one stays, while the screen still shows the
// picked picture.
TEST_F(PetDetailTest, AnAvatarUploadKeepsThePreviousAddressUnlessTheServerGivesANewOne) {
    auto pet = fetchPet();
    // A copy, since the pet's own address changes at the end of the test.
    const std::string before = pet->avatar.str();
    ASSERT_FALSE(before.empty());
    open(pet, false);

    // Four replies without a usable address: an error, a success without a result, a number as the
    // result, and an empty string. The last three report errorCode 0, so the code alone does not
    // decide.
    const char* refusals[] = {R"({"errorCode":1})", R"({"errorCode":0})",
                              R"({"errorCode":0,"result":12})", R"({"errorCode":0,"result":""})"};
    size_t uploads = 0;
    for (const char* reply : refusals) {
        SCOPED_TRACE(reply);
        server_->script("pet/uploadAvatar", {200, "application/json", reply, false});
        pickAvatar(pf::Color::green());
        // The server counts requests over the whole test, so the number to wait for grows by one
        // with each round.
        ASSERT_TRUE(server_->waitForRequests("pet/uploadAvatar", ++uploads));
        // The reply changes nothing, however long it takes to arrive.
        EXPECT_FALSE(pf::runMainLoopUntil([&] { return text(detail_->headCell) != before; },
                                          std::chrono::milliseconds(300)));
        EXPECT_TRUE(hasColor(detail_->headCell->headImageView->image(), pf::Color::green()));
        EXPECT_TRUE(hasColor(detail_->editorheadImage, pf::Color::green()));
        // A refused upload is silent. No message tells of it, and the picture stays as picked.
        EXPECT_FALSE(pf::ProgressHUD::isVisible());
    }
    save(pf::ProgressHUDState::Success, "保存成功");
    EXPECT_EQ(server_->lastRequest("pet/update")->json()["avatar"], before);

    // Nothing is scripted for this upload, so the server stores the picture and answers with a new
    // address.
    pickAvatar(pf::Color::yellow());
    auto upload = server_->lastRequest("pet/uploadAvatar");
    ASSERT_TRUE(upload);
    ASSERT_TRUE(upload->multipart);
    std::vector<std::string> names;
    for (const auto& p : upload->parts) names.push_back(p.name);
    // The name of the picture part is "img" followed by the pet's identifier, here 3001, and the
    // identifier also goes ahead of it as a part of its own.
    EXPECT_THAT(names, ElementsAre("petId", "img3001"));
    EXPECT_EQ(upload->parts[0].data, "3001");
    EXPECT_EQ(upload->parts[1].contentType, "image/jpeg");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return text(detail_->headCell) != before; }));
    const std::string after = text(detail_->headCell);
    EXPECT_THAT(after, ::testing::StartsWith(server_->baseUrl() + "pictures/"));
    save(pf::ProgressHUDState::Success, "保存成功");
    EXPECT_EQ(server_->lastRequest("pet/update")->json()["avatar"], after);
    // The new address has reached the pet too, by way of the row that Save copied.
    EXPECT_EQ(pet->avatar, after);
}

// Follows one framed square through four places: the image kept for editing, the row, the bytes
// that were uploaded and the picture fetched back.
TEST_F(PetDetailTest, AnAvatarFromAFourByThreePhotoIsTheSquareFramedInItsMiddle) {
    auto pet = fetchPet();
    const std::string before = pet->avatar.str();
    open(pet, false);
    tapRow("avatar");
    auto picker = detail_->imagePickController;
    ASSERT_TRUE(picker->pickImageFile(fourByThreePhotoFile("photo.png")));
    // Framed first, centred: nothing is taken before the square is chosen.
    ASSERT_TRUE(picker->framingView());
    // The 300-point square is as high as the photo, which at four by three is 400 wide: (400 -
    // 300) / 2 leaves 50 on either side.
    EXPECT_EQ(picker->framingView()->dumpText(), "framing 50,0 300x300");
    EXPECT_EQ(tabs_->presentedViewController(), picker.get());
    EXPECT_EQ(requestCount("pet/uploadAvatar"), 0u);
    picker->chooseFraming();
    expectHUD(pf::ProgressHUDState::Success, "加载完成...");
    EXPECT_TRUE(isTheMiddleSquare(detail_->editorheadImage));
    EXPECT_TRUE(isTheMiddleSquare(detail_->headCell->headImageView->image()));

    // Sent as it was framed, and shown from its new address the same.
    ASSERT_TRUE(server_->waitForRequests("pet/uploadAvatar", 1));
    auto upload = server_->lastRequest("pet/uploadAvatar");
    ASSERT_EQ(upload->parts.size(), 2u);
    const std::string& jpeg = upload->parts[1].data;
    // The sent bytes are decoded again, because the picture on screen says nothing about what was
    // uploaded.
    EXPECT_TRUE(isTheMiddleSquare(
        pf::Image::decode(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size())));
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        auto shown = detail_->headCell->headImageView->image();
        // A new address alone is not enough. The image must also be another object than the local
        // one, which means that it was fetched from that address.
        return text(detail_->headCell) != before && shown && shown != detail_->editorheadImage;
    }));
    EXPECT_TRUE(isTheMiddleSquare(detail_->headCell->headImageView->image()));
    // Animations are run to their end so that the snapshot shows the settled screen.
    pf::finishAnimations();
    EXPECT_FALSE(pf::test::shoot(*window_, "pet-avatar-framed").empty());
}

// The row is removed before the server has answered and is not put back when the answer is an
// error, so a refused delete comes to light when the list is next loaded.
TEST_F(PetDetailTest, ADeletedRecordGoesAtOnceAndAFailedDeleteShowsOnlyOnTheNextLoad) {
    open(fetchPet(), false);
    ASSERT_TRUE(pf::act::tapText(nav_->navigationBar(), "诊疗纪录"));
    pf::TableView& records = *detail_->treatmentRecordTableView;
    ASSERT_EQ(records.numberOfRows(0), 2);

    // The returned text is the title of the button that the swipe uncovers.
    EXPECT_EQ(pf::act::swipeToDelete(records, {0, 0}), "删除");
    EXPECT_EQ(records.numberOfRows(0), 1);
    EXPECT_EQ(pf::ProgressHUD::status(), "正在删除...");
    expectHUD(pf::ProgressHUDState::Success, "删除成功");
    EXPECT_EQ(server_->lastRequest("diagnosis/delete")->json(),
              (nlohmann::json{{"diagnosisId", "4001"}}));
    // Looked up in the server's store, so the record is gone there and not just from the table.
    EXPECT_FALSE(server_->store().find(sandbox::appserver::Store::Kind::Diagnosis, 4001));

    server_->script("diagnosis/delete", {200, "application/json", R"({"errorCode":1})", false});
    // The remaining record, 4002, has moved up to row 0, so the same path now means another
    // record.
    pf::act::swipeToDelete(records, {0, 0});
    EXPECT_EQ(records.numberOfRows(0), 0);
    expectHUD(pf::ProgressHUDState::Error, "删除失败");
    EXPECT_EQ(records.numberOfRows(0), 0);

    // Shown again, the screen loads the list as the server keeps it, and the
    // segment shows the tab that is on screen.
    pf::act::goBack(*nav_);
    // The same controller is pushed again, not a new one. It keeps the chosen tab, while its
    // appearance loads the records afresh.
    nav_->pushViewController(detail_, true);
    expectHUD(pf::ProgressHUDState::Success, "加载完成...");
    EXPECT_EQ(records.numberOfRows(0), 1);
    EXPECT_EQ(detail_->treatmentRecords.at(0)->treatmentRecordId, 4002);
    EXPECT_TRUE(detail_->showsRecords());
    // Leaving took the segment off the bar, so on the way back it has to be set to the records
    // half, not to the half that a new screen starts with.
    EXPECT_EQ(detail_->rightTopView->backgroundColor(), pf::Color::white());
}

// An empty list may replace the records when the reply is a success that really contains a list.
// This keeps a failure from looking like a pet without records.
TEST_F(PetDetailTest, AFailedRecordsLoadKeepsTheListAndAnEmptyOneEmptiesIt) {
    open(fetchPet(), false);
    ASSERT_EQ(detail_->treatmentRecords.size(), 2u);
    // The first reply reports success but has no result, and the second has an empty list next to
    // an error code. Both count as failed.
    for (const char* reply : {R"({"errorCode":0})", R"({"errorCode":7,"result":[]})"}) {
        SCOPED_TRACE(reply);
        server_->script("diagnosis/list", {200, "application/json", reply, false});
        // The remark itself is not changed. Opening its editor and going back is just a way to
        // make the screen appear again and load.
        tapRow("remark");
        pf::act::goBack(*nav_);
        expectHUD(pf::ProgressHUDState::Error, "加载失败");
        EXPECT_EQ(detail_->treatmentRecords.size(), 2u);
    }
    server_->script("diagnosis/list",
                    {200, "application/json", R"({"errorCode":0,"result":[]})", false});
    tapRow("remark");
    returnToDetail();
    EXPECT_TRUE(detail_->treatmentRecords.empty());
    // The table is asked as well, since its row count must follow the emptied list.
    EXPECT_EQ(detail_->treatmentRecordTableView->numberOfRows(0), 0);
}

}  // namespace
}  // namespace petstest
