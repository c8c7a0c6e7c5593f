// Treatment records: the add-record screen's picture grid (0, 7 and 8
// pictures), its two submit operations and a refused submit, the record row's
// picture strip, and a record added from the pet detail screen.
#include <gmock/gmock.h>

#include "app/core/pets/ld_pet_detail_view_controller.h"
#include "app/core/pets/ld_treatment_record.h"
#include "platform/device/photo_library.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/dump.h"
#include "tests/app/core/pets/pets_fixture.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/snapshot.h"

namespace petstest {
namespace {

// Fixture for the add-record screen. The base class supplies the window, tabs, navigation and
// server; each test starts with one screen shown and a pet held in memory. openAdd() puts a fresh
// add screen on top, pick() drives its picture picker the way a user would, and the tests then
// read the screen's own members and the requests that reached the server.
class TreatmentRecordsTest : public PetsTest {
  protected:
    void SetUp() override {
        PetsTest::SetUp();
        // Kept so that the submit test can tell, by comparing pointers, that a successful submit
        // popped back to this screen.
        root_ = showUnder("宠物");
        // Built from JSON instead of being fetched. Its two ids come back in the submit test as
        // the texts "3001" and "2001", so they have to agree with what that test expects.
        pet_ = std::make_shared<LDPetDataModel>(
            nlohmann::json{{"id", kPetId}, {"ownerId", kOwnerId}, {"nickname", "豆豆"}});
    }
    void openAdd() {
        // A new controller for each call, so a test can open the screen a second time after a
        // submit has closed the first. The pet is set before the push, so the screen has it by the
        // time it appears.
        add_ = std::make_shared<LDAddTreatmentRecordViewController>();
        add_->setDateModel(pet_);
        nav_->pushViewController(add_, true);
    }
    // Picks `n` pictures through the grid's add button, one at a time.
    void pick(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            // After the eighth picture the button is null, so this stops a pick beyond the limit
            // before it is dereferenced. An ASSERT in a helper ends only the helper, not the test
            // that called it, which is why the tests check the number of selected pictures
            // themselves.
            ASSERT_TRUE(add_->addButton);
            ASSERT_TRUE(pf::act::tap(*add_->addButton));
            ASSERT_EQ(tabs_->presentedViewController(), add_->_pickerController.get());
            // The red part grows by 20 per picture: 0 for the first, 140 for the eighth. From i =
            // 13 on it would exceed 255. The numbering restarts with each call, so pick(7)
            // followed by pick(1) uses the name p0.png twice.
            ASSERT_TRUE(add_->_pickerController->pickImageFile(
                pictureFile("p" + std::to_string(i) + ".png", pf::Color::rgb255(20 * i, 100, 50))));
            // Choosing the framing is what attaches the picture; until then it is only on offer.
            // It also closes the picker, so the next round can present it again.
            add_->_pickerController->chooseFraming();
        }
    }
    std::vector<pf::Rect> gridFrames() const {
        std::vector<pf::Rect> out;
        // Follows the order of _imageViews, where the add button, while there is one, stands last
        // among the pictures.
        for (const auto& v : add_->_imageViews) out.push_back(v->frame());
        return out;
    }

    std::shared_ptr<pf::ViewController> root_;
    std::shared_ptr<LDPetDataModel> pet_;
    std::shared_ptr<LDAddTreatmentRecordViewController> add_;
};

TEST_F(TreatmentRecordsTest, TheGridTakesUpToEightPicturesFourARow) {
    openAdd();
    // Frames are compared right below, so the pending layout has to run first.
    window_->layoutIfNeeded();
    EXPECT_EQ(nav_->navigationBar().titleLabel().text(), "添加记录");
    EXPECT_EQ(add_->_recordView->frame(), pf::Rect(20, 84, 335, 80));
    EXPECT_EQ(add_->_recordView->font(), pf::Font::system(18));
    EXPECT_EQ(add_->_recordView->layer().borderWidth, 0.5);
    // The grid starts 10 below the text box (84 + 80 + 10 = 174) and reaches down to 174 + 493 =
    // 667.
    EXPECT_EQ(add_->_mainScrollview->frame(), pf::Rect(20, 174, 335, 493));
    // A quarter of the width is 83.75. Each tile is 10 smaller than its cell, 73.75 square, which
    // leaves the gap between neighbours.
    const double w = 335 * 0.25;
    EXPECT_EQ(add_->scrollViewItemsWidth, w);

    // None picked: the add button alone.
    EXPECT_THAT(gridFrames(), ::testing::ElementsAre(pf::Rect(0, 0, w - 10, w - 10)));
    EXPECT_EQ(add_->addButton->currentBackgroundImage()->name(), "treatment_add");
    EXPECT_EQ(add_->_mainScrollview->contentSize(), (pf::Size{375, w}));

    // Seven: two rows, the add button in the eighth place.
    pick(7);
    ASSERT_EQ(add_->_selectedImages.size(), 7u);
    ASSERT_EQ(add_->_imageViews.size(), 8u);
    // The button is itself an element of the grid's list, so the eight views are seven pictures
    // and the button.
    EXPECT_EQ(add_->_imageViews.back(), add_->addButton);
    // Places go by index, four to a row: index 4 is column 0 of row 1, at (0, 83.75), and index 7
    // is column 3 of row 1, at (251.25, 83.75).
    EXPECT_EQ(add_->_imageViews[4]->frame(), pf::Rect(0, w, w - 10, w - 10));
    EXPECT_EQ(add_->_imageViews[7]->frame(), pf::Rect(3 * w, w, w - 10, w - 10));
    EXPECT_EQ(add_->_mainScrollview->contentSize(), (pf::Size{375, 3 * w}));
    EXPECT_EQ(add_->_mainScrollview->subviews().size(), 8u);

    // The eighth picture takes the add button's place; no more can be added.
    pick(1);
    EXPECT_EQ(add_->_selectedImages.size(), 8u);
    EXPECT_EQ(add_->_imageViews.size(), 8u);
    EXPECT_FALSE(add_->addButton);
    // Searches the view tree as well as the member: a button that was forgotten by the controller
    // but left in the scroll view would still be there to tap.
    EXPECT_EQ(pf::findViews(*add_->_mainScrollview,
                            [](pf::View& v) { return dynamic_cast<pf::Button*>(&v) != nullptr; })
                  .size(),
              0u);

    // With no button left to tap, the handler is called directly. At eight pictures it must
    // present nothing; the picker from the last pick is already gone, so a null here can be
    // trusted to mean that.
    add_->showImagePickerTapped();
    EXPECT_EQ(tabs_->presentedViewController(), nullptr);
}

TEST_F(TreatmentRecordsTest, SelectingTheWholeTextScrollsItsEndIntoView) {
    openAdd();
    window_->layoutIfNeeded();
    pf::TextView& record = *add_->_recordView;
    std::string text;
    for (int line = 1; line <= 10; ++line) text += "第" + std::to_string(line) + "次复诊\n";
    // Drops the final line break, so the text ends in its tenth line and not in an empty eleventh
    // one.
    text.pop_back();
    record.setText(text);
    record.setSelectedRange({0, 0});
    EXPECT_EQ(record.contentOffset().y, 0);
    // Guards the test's own premise: the text must be more than twice as tall as the 80-point box,
    // or there would be nothing to scroll.
    ASSERT_GT(record.contentSize().height, 2 * record.frame().height());

    // size() counts UTF-8 bytes, not characters. The first line takes 13, four characters of three
    // bytes and one digit; the whole text takes 140 with its nine line breaks.
    record.setSelectedRange({0, text.size()});
    const pf::Rect end = record.caretRectForPosition(text.size());
    const double top = record.contentOffset().y;
    // The caret rectangle lies in content coordinates, so it is visible when it falls between the
    // scroll offset and the offset plus the box height.
    EXPECT_GE(end.y(), top);
    EXPECT_LE(end.maxY(), top + record.frame().height());
    // The last line shows with the bottom inset under it: scrolled to the end.
    EXPECT_NEAR(top, record.contentSize().height - record.frame().height(), 1);
    pf::finishAnimations();
    pf::test::shoot(*window_, "treatment-record-select-all");
}

TEST_F(TreatmentRecordsTest, TypingPastTheBottomKeepsTheCaretInView) {
    openAdd();
    window_->layoutIfNeeded();
    pf::TextView& record = *add_->_recordView;
    for (int line = 1; line <= 10; ++line) {
        // The line break is typed in front of every line but the first, so each round ends with
        // the caret behind text and the check covers both the break and the characters after it.
        pf::act::type(record, (line > 1 ? "\n第" : "第") + std::to_string(line) + "次复诊");
        const pf::Rect caret = record.caretRect();
        const double top = record.contentOffset().y;
        SCOPED_TRACE(line);
        EXPECT_GE(caret.y(), top);
        EXPECT_LE(caret.maxY(), top + record.frame().height());
    }
    // Without this the checks in the loop would also pass for a text that never left the first 80
    // points.
    EXPECT_GT(record.contentOffset().y, record.frame().height());
}

TEST_F(TreatmentRecordsTest, ACancelledPickAddsNothing) {
    openAdd();
    ASSERT_TRUE(pf::act::tap(*add_->addButton));
    EXPECT_EQ(add_->_pickerController->sourceType(), pf::ImagePickerSourceType::SavedPhotosAlbum);
    EXPECT_TRUE(add_->_pickerController->allowsEditing());
    add_->_pickerController->cancel();
    EXPECT_EQ(tabs_->presentedViewController(), nullptr);
    EXPECT_TRUE(add_->_selectedImages.empty());
    // The one view is the add button.
    EXPECT_EQ(add_->_imageViews.size(), 1u);
}

TEST_F(TreatmentRecordsTest, APhotoCutShortInTheLibraryIsRefusedWithItsReasonAndNothingIsAttached) {
    // The first tenth of a 12-megapixel photo, and a whole photo after it.
    auto library = pf::test::testHome() / "photos";
    std::filesystem::create_directories(library / "Camera Roll");
    // Fills three bytes per pixel. The casts keep the low eight bits, so red and green wrap around
    // along a row, while y / 12 reaches at most 249 and gives a smooth ramp from top to bottom.
    auto whole = pf::test::rowsJpeg(4000, 3000, 85, false, pf::test::JpegScript::Baseline,
                                    [](int y, uint8_t* row) {
                                        for (int x = 0; x < 4000; ++x) {
                                            row[x * 3] = static_cast<uint8_t>(x + y);
                                            row[x * 3 + 1] = static_cast<uint8_t>(x * 3);
                                            row[x * 3 + 2] = static_cast<uint8_t>(y / 12);
                                        }
                                    });
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the library gets to read the folder.
    std::ofstream(library / "Camera Roll" / "IMG_0001.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()),
               static_cast<std::streamsize>(whole.size() / 10));
    std::filesystem::copy_file(fourByThreePhotoFile("photo.png"),
                               library / "Camera Roll" / "IMG_0002.png");
    pf::PhotoLibrary::setRootFolder(library);
    // The library's root folder is shared state. A destructor puts it back even when an ASSERT
    // leaves the test early, and it lets background work finish first so that no reader is still
    // busy with the folder when the root changes.
    struct Reset {
        ~Reset() {
            pf::test::settleBackgroundWork();
            pf::PhotoLibrary::reset();
        }
    } resetAfter;

    openAdd();
    ASSERT_TRUE(pf::act::tap(*add_->addButton));
    auto picker = add_->_pickerController;
    // The folder is listed in the background, and pickLibraryPhoto() takes an index into that
    // list, so the listing has to be complete first.
    ASSERT_TRUE(
        pf::test::pumpUntil([&] { return !picker->isListingLibrary(); }, std::chrono::seconds(60)));
    ASSERT_EQ(picker->libraryPhotos().size(), 2u);
    // The cut file is listed like the other, and picking it is accepted. The refusal comes later
    // as an alert, once the file has been read.
    ASSERT_TRUE(picker->pickLibraryPhoto(0));
    ASSERT_TRUE(pf::test::pumpUntil([] { return pf::AlertLog::visible().has_value(); },
                                    std::chrono::seconds(60)));
    EXPECT_EQ(pf::AlertLog::visible()->title, "无法使用这张照片");
    EXPECT_EQ(pf::AlertLog::visible()->message, "照片文件不完整，可能尚未传完。");
    EXPECT_FALSE(picker->framingView()) << "nothing to frame";
    pf::finishAnimations();
    EXPECT_FALSE(pf::test::shoot(*window_, "record-picker-cut-photo").empty());
    ASSERT_TRUE(pf::AlertLog::press("确定"));
    EXPECT_TRUE(add_->_selectedImages.empty());
    // The refusal closes only the alert. The picker stays up, so another photo can be chosen at
    // once.
    EXPECT_EQ(tabs_->presentedViewController(), picker.get());

    // The whole one is taken as before.
    ASSERT_TRUE(picker->pickLibraryPhoto(1));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return picker->framingView() != nullptr; },
                                    std::chrono::seconds(60)));
    picker->chooseFraming();
    ASSERT_EQ(add_->_selectedImages.size(), 1u);
    EXPECT_TRUE(isTheMiddleSquare(add_->_selectedImages[0]));
}

TEST_F(TreatmentRecordsTest, SubmittingUsesTheTextOperationOrThePictureOperation) {
    // An empty text without pictures is sent as it is.
    openAdd();
    ASSERT_TRUE(pf::act::tapButton(nav_->navigationBar(), "提交"));
    // Read straight after the tap, before anything else runs: the submit must show its progress
    // text at once, not when the reply arrives.
    EXPECT_EQ(pf::ProgressHUD::status(), "正在提交...");
    expectHUD(pf::ProgressHUDState::Success, "提交成功");
    EXPECT_EQ(nav_->topViewController(), root_.get());
    auto sent = server_->lastRequest("diagnosis/create");
    ASSERT_TRUE(sent);
    // The text operation names the doctor "docId", the picture operation below "doctorId". All ids
    // travel as text.
    EXPECT_EQ(sent->json(),
              (nlohmann::json{
                  {"docId", "1001"}, {"ownerId", "2001"}, {"petId", "3001"}, {"record", ""}}));

    openAdd();
    pf::act::type(*add_->_recordView, "呕吐两次，已补液");
    pick(8);
    ASSERT_TRUE(pf::act::tapButton(nav_->navigationBar(), "提交"));
    expectHUD(pf::ProgressHUDState::Success, "提交成功...");
    EXPECT_EQ(nav_->topViewController(), root_.get());
    auto upload = server_->lastRequest("diagnosis/upload");
    ASSERT_TRUE(upload);
    std::map<std::string, std::string> fields;
    size_t pictures = 0;
    for (const auto& p : upload->parts) {
        // In a multipart body only the pictures carry a file name, so an empty one marks a text
        // field. A field that was not sent reads as empty text from the map below and fails its
        // comparison.
        if (p.fileName.empty()) {
            fields[p.name] = p.data;
        } else {
            ++pictures;
            EXPECT_EQ(p.contentType, "image/jpeg");
        }
    }
    EXPECT_EQ(pictures, 8u);
    EXPECT_EQ(fields["record"], "呕吐两次，已补液");
    EXPECT_EQ(fields["petId"], "3001");
    EXPECT_EQ(fields["ownerId"], "2001");
    EXPECT_EQ(fields["doctorId"], "1001");
}

TEST_F(TreatmentRecordsTest, ARefusedSubmitKeepsTheScreenWithItsTextAndPictures) {
    // The transport succeeds with status 200 and only the errorCode refuses. The script serves a
    // single request, so the second submit below meets the server's normal answer.
    server_->script("diagnosis/upload", {200, "application/json", R"({"errorCode":2})", false});
    openAdd();
    pf::act::type(*add_->_recordView, "复诊");
    pick(2);
    ASSERT_TRUE(pf::act::tapButton(nav_->navigationBar(), "提交"));
    expectHUD(pf::ProgressHUDState::Error, "提交失败");
    EXPECT_EQ(nav_->topViewController(), add_.get());
    EXPECT_EQ(add_->_recordView->text(), "复诊");
    EXPECT_EQ(add_->_selectedImages.size(), 2u);
    // Sent again, it goes through.
    ASSERT_TRUE(pf::act::tapButton(nav_->navigationBar(), "提交"));
    expectHUD(pf::ProgressHUDState::Success, "提交成功...");
}

TEST_F(TreatmentRecordsTest, ARecordRowShowsItsPicturesInAStripAndForgetsThemOnReuse) {
    std::vector<std::string> urls;
    for (int i = 0; i < 5; ++i) {
        urls.push_back(pictureAddress(pf::Color::green()));
    }
    auto record = [](std::vector<std::string> addresses, const char* text) {
        auto r = std::make_shared<LDTreatmentRecordModel>();
        r->createTime = "2024-03-05 09:40:00";
        r->record = text;
        r->imagesUrl = std::move(addresses);
        return r;
    };
    auto cell = std::make_shared<LDTreatmentRecordTableViewCell>(pf::TableViewCellStyle::Value1,
                                                                 "identifierCell");
    cell->setFrame(pf::Rect(0, 0, 375, 160));
    cell->setTreatmentRecordData(record(urls, "五张图片"));
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->timeLabel->text(), "2024-03-05 09:40:00");
    EXPECT_EQ(cell->titleLabel->text(), "五张图片");
    EXPECT_EQ(cell->titleLabel->numberOfLines(), 1);
    EXPECT_EQ(cell->timeLabel->frame(), pf::Rect(32, 5, 343, 30));
    EXPECT_EQ(cell->titleLabel->frame(), pf::Rect(32, 35, 343, 30));
    EXPECT_EQ(cell->_imagesConents->frame(), pf::Rect(25, 70, 345, 90));
    // Tiles are 80 wide at a pitch of 90, so five need 5 * 90 = 450 and the strip, 345 wide,
    // scrolls. The last one starts at 4 * 90 = 360.
    EXPECT_EQ(cell->_imagesConents->contentSize(), (pf::Size{450, 80}));
    ASSERT_EQ(cell->imageViews.size(), 5u);
    EXPECT_EQ(cell->imageViews[4]->frame(), pf::Rect(360, 0, 80, 80));
    // The pictures are loaded from their addresses after the cell is filled, so the test waits
    // until each view has one.
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        for (const auto& v : cell->imageViews) {
            if (!v->image()) return false;
        }
        return true;
    }));

    // Fills the same cell again, as a table does when it reuses a row. The strip must shrink from
    // five views to one, and then to none, with its width following: 90, then 0.
    cell->setTreatmentRecordData(record({urls[0]}, "一张"));
    EXPECT_EQ(cell->_imagesConents->subviews().size(), 1u);
    EXPECT_EQ(cell->_imagesConents->contentSize(), (pf::Size{90, 80}));
    cell->setTreatmentRecordData(record({}, "没有图片"));
    EXPECT_TRUE(cell->_imagesConents->subviews().empty());
    EXPECT_EQ(cell->_imagesConents->contentSize(), (pf::Size{0, 80}));
}

TEST_F(TreatmentRecordsTest, ARecordAddedFromThePetShowsWhenThePetComesBack) {
    auto detail = std::make_shared<LDPetDetailViewController>();
    detail->setPetData(pet_);
    nav_->pushViewController(detail, true);
    // The pet's data must have arrived before the records tab is opened.
    expectHUD(pf::ProgressHUDState::Success, "加载完成...");
    ASSERT_TRUE(pf::act::tapText(nav_->navigationBar(), "诊疗纪录"));
    ASSERT_EQ(detail->treatmentRecords.size(), 2u);
    ASSERT_TRUE(pf::act::tapButton(*window_, "添加记录"));
    // The screen was made by the detail screen, so it is taken from the top of the navigation
    // stack. The cast gives null for any other type, which the next line catches.
    add_ = std::dynamic_pointer_cast<LDAddTreatmentRecordViewController>(
        nav_->viewControllers().back());
    ASSERT_TRUE(add_);
    EXPECT_EQ(add_->dateModel, pet_);
    pf::act::type(*add_->_recordView, "疫苗加强");
    // A photo of 4 x 3, framed in its middle as the picker centres it.
    ASSERT_TRUE(pf::act::tap(*add_->addButton));
    ASSERT_TRUE(add_->_pickerController->pickImageFile(fourByThreePhotoFile("photo.png")));
    ASSERT_TRUE(add_->_pickerController->framingView());
    // With the framing view open the photo is not attached yet; that happens only when the framing
    // is chosen.
    EXPECT_TRUE(add_->_selectedImages.empty());
    add_->_pickerController->chooseFraming();
    ASSERT_EQ(add_->_selectedImages.size(), 1u);
    EXPECT_TRUE(isTheMiddleSquare(add_->_selectedImages[0]));
    ASSERT_EQ(add_->_imageViews.size(), 2u);
    EXPECT_EQ(add_->_imageViews[0]->frame().width(), add_->_imageViews[0]->frame().height());
    pf::finishAnimations();
    EXPECT_FALSE(pf::test::shoot(*window_, "record-form-framed").empty());
    ASSERT_TRUE(pf::act::tapButton(nav_->navigationBar(), "提交"));
    // The pet's screen shows again and loads the records anew.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return detail->treatmentRecords.size() == 3; }));
    EXPECT_EQ(nav_->topViewController(), detail.get());
    EXPECT_EQ(detail->treatmentRecords.back()->record, "疫苗加强");
    EXPECT_EQ(detail->treatmentRecords.back()->imagesUrl.size(), 1u);

    // Sent as the square scaled to 120 x 120, and shown so in its row.
    auto upload = server_->lastRequest("diagnosis/upload");
    ASSERT_TRUE(upload);
    LDImage sent;
    for (const auto& p : upload->parts) {
        // The form holds one picture, so the one part with a file name is the picture sent.
        if (!p.fileName.empty())
            sent =
                pf::Image::decode(reinterpret_cast<const uint8_t*>(p.data.data()), p.data.size());
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->widthPixels(), 120);
    EXPECT_TRUE(isTheMiddleSquare(sent));
    LDTreatmentRecordTableViewCell* row = nullptr;
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        for (const auto& cell : detail->treatmentRecordTableView->visibleCells()) {
            auto* r = dynamic_cast<LDTreatmentRecordTableViewCell*>(cell.get());
            // Cells are reused, so a row is identified by the record object it shows and accepted
            // only once its picture has loaded. The search is repeated on each pump because the
            // table may still be filling its rows.
            if (r && r->treadmentRecord == detail->treatmentRecords.back() &&
                r->imageViews.size() == 1 && r->imageViews[0]->image())
                row = r;
        }
        return row != nullptr;
    }));
    EXPECT_TRUE(isTheMiddleSquare(row->imageViews[0]->image()));
    EXPECT_EQ(row->imageViews[0]->frame().size, (pf::Size{80, 80}));
    pf::finishAnimations();
    EXPECT_FALSE(pf::test::shoot(*window_, "record-framed").empty());
}

}  // namespace
}  // namespace petstest
