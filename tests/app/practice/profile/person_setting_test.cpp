// The profile editor: its rows, the edits it holds, and the save that
// uploads an avatar and then sends the account.
#include <gmock/gmock.h>

#include "app/practice/profile/ld_person_setting_view_controller.h"
#include "app/practice/profile/ld_profile_values.h"
#include "app/practice/qrcode/ld_qr_code_view_controller.h"
#include "platform/foundation/date_format.h"
#include "platform/ui/act.h"
#include "platform/ui/dump.h"
#include "tests/app/practice/profile/profile_fixture.h"

namespace profiletest {
namespace {

using ::testing::ElementsAre;

// Drives the editor the way a person would: open() pushes it, tapRow() and typeDisplayName()
// change rows, save() taps the bar button, and uploadedPicture() and lastUpdate() read back what
// the server received. Rows are addressed as {section, row}, both in the table and in the screen's
// _cells. The account must be filled before open(), by signIn() or by hand, because the tests
// expect the rows to show its values straight away.
class PersonSettingTest : public ProfileScreenTest {
  protected:
    // Opens the editor as the doctor's page does, through its segue.
    std::shared_ptr<LDPersonSettingViewController> open() {
        auto* source = nav_->topViewController();
        EXPECT_TRUE(pf::Storyboard::named("Main").performSegue(*source, kLDNavToPersonSetting, {}));
        // The new screen is taken from the end of the stack, and the cast gives null if the segue
        // led to another type. The checks here are EXPECTs because a gtest ASSERT cannot be used
        // in a function that returns a value.
        auto screen = std::dynamic_pointer_cast<LDPersonSettingViewController>(
            nav_->viewControllers().back());
        EXPECT_TRUE(screen);
        window_->layoutIfNeeded();
        return screen;
    }

    static LDNicknameTableViewCell& textRow(LDPersonSettingViewController& s, int section,
                                            int row) {
        // Throws where other helpers assert: a reference has to be returned, and gtest reports the
        // exception as a failure of the running test.
        auto cell = std::dynamic_pointer_cast<LDNicknameTableViewCell>(s._cells[section][row]);
        if (!cell) throw std::runtime_error("not a text row");
        return *cell;
    }

    static void tapRow(LDPersonSettingViewController& s, int section, int row) {
        pf::act::tapRow(*s._mainTableView, {section, row});
    }

    // A failed ASSERT leaves this helper but not its caller, so the title check keeps a wrong
    // button from being tapped and the test goes on from there.
    void save(LDPersonSettingViewController& s) {
        auto item = s.navigationItem().rightBarButtonItem();
        ASSERT_TRUE(item);
        ASSERT_EQ(item->title(), "保存");
        pf::act::tapBarButton(*item);
    }

    // Saves and waits for the outcome the indicator shows.
    void saveAndExpect(LDPersonSettingViewController& s, const char* outcome) {
        save(s);
        // The expected state follows from the text: "更新成功" means Success, and another text, such
        // as "更新失败", means Error.
        bool success = std::string(outcome) == "更新成功";
        // hudShowed searches the indicator's whole history, so a test that saves twice resets the
        // indicator in between. Otherwise the first save's message could satisfy the second wait.
        ASSERT_TRUE(hudShowed(success ? pf::ProgressHUDState::Success : pf::ProgressHUDState::Error,
                              outcome));
        pf::ProgressHUD::dismiss();
    }

    // Decodes the image out of the latest upload's multipart body, so callers check the pixels the
    // server got and not those the screen holds. Null means no upload was made or it had no part
    // named "file"; callers assert on it first.
    pf::ImagePtr uploadedPicture() const {
        auto req = server_->lastRequest("doctor/uploadAvatar");
        if (!req) return nullptr;
        for (const auto& p : req->parts) {
            if (p.name == "file") {
                return pf::Image::decode(reinterpret_cast<const uint8_t*>(p.data.data()),
                                         p.data.size());
            }
        }
        return nullptr;
    }

    // Types a new display name in its one-field editor and comes back.
    void typeDisplayName(LDPersonSettingViewController& s, const std::string& name) {
        tapRow(s, 1, 0);
        auto editor = std::dynamic_pointer_cast<LDEditorPersonInformationViewController>(
            nav_->viewControllers().back());
        ASSERT_TRUE(editor);
        // The field opens with the row's present text, so it is emptied before typing; otherwise
        // the new name would be mixed with the old one.
        pf::act::clearText(*editor->_mainTextField);
        pf::act::type(*editor->_mainTextField, name);
        // Going back is what hands the typed text to the row; the editor gets no separate
        // confirming tap.
        pf::act::goBack(*nav_);
    }

    // Without an update request this is a null json. Looking up a key in it then yields null, so a
    // comparison with text fails as a normal expectation and does not throw.
    json lastUpdate() const {
        auto req = server_->lastRequest("doctor/update");
        return req ? req->json() : json();
    }
};

TEST_F(PersonSettingTest, ShowsTheAccountInThreeSectionsAndHidesTheTabBar) {
    signIn();
    const LDAccountModel& account = LDAccountModel::sharedInstance();
    auto s = open();
    EXPECT_EQ(s->title(), "基本信息");
    EXPECT_EQ(s->view()->backgroundColor(), pf::Color::white());
    EXPECT_EQ(nav_->navigationBar().tintColor(), pf::Color::white());
    EXPECT_EQ(s->edgesForExtendedLayout(), pf::kRectEdgeBottom);
    EXPECT_FALSE(tabs_->isTabBarShown());

    pf::TableView& table = *s->_mainTableView;
    EXPECT_EQ(table.frame(), s->view()->bounds());
    EXPECT_EQ(table.separatorStyle(), pf::TableViewSeparatorStyle::None);
    ASSERT_EQ(table.numberOfSections(), 3);
    EXPECT_EQ(table.numberOfRows(0), 1);
    EXPECT_EQ(table.numberOfRows(1), 3);
    EXPECT_EQ(table.numberOfRows(2), 3);

    // One expected row. The text in shown is compared just for cells of the text-row type, so the
    // empty strings given for the avatar and QR-code rows are placeholders for the table's shape.
    struct Row {
        int section, row;
        const char* cellType;
        const char* title;
        // nullopt states that the row has no key at all, which is different from an empty key; the
        // QR-code row expects this.
        std::optional<std::string> key;
        double height;
        std::string shown;
    };
    const Row rows[] = {
        {0, 0, "HeadView", "头像", "avatar", 70, ""},
        {1, 0, "NickName", "用户名", "nickname", 50, "李明"},
        {1, 1, "QRCode", "二维码", std::nullopt, 50, ""},
        {1, 2, "telPhone", "电话", "mobile", 50, sandbox::appserver::kDemoMobile},
        {2, 0, "Sex", "性别", "gender", 50, "男"},
        {2, 1, "Birthday", "生日", "birthdate", 50, "1985-06-15"},
        {2, 2, "Email", "邮箱", "email", 50, "liming@pemo.example"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cellType);
        auto cell = s->_cells[r.section][r.row];
        EXPECT_EQ(table.cellForRow({r.section, r.row}), cell);  // shown as made, not reused
        EXPECT_EQ(cell->reuseIdentifier(), "identifier");
        EXPECT_EQ(cell->cellType, r.cellType);
        EXPECT_EQ(cell->leftLabel->text(), r.title);
        EXPECT_EQ(cell->key, r.key);
        EXPECT_EQ(table.rectForRow({r.section, r.row}).height(), r.height);
        if (auto text = std::dynamic_pointer_cast<LDNicknameTableViewCell>(cell)) {
            EXPECT_EQ(text->contentLabel->text(), r.shown);
        }
    }
    // Compares pointers: headViewCell has to be the very cell the table shows, since the tests
    // watch the avatar change through it.
    EXPECT_EQ(s->headViewCell, s->_cells[0][0]);
    // The avatar row's value is held as text, while the picture itself lives in headImageView and
    // _accountHeadImage.
    EXPECT_EQ(s->headViewCell->objectData.type(), typeid(std::string));
    EXPECT_TRUE(s->headViewCell->rightView->isHidden());
    auto qr = std::dynamic_pointer_cast<LDQRCodeTableViewCell>(s->_cells[1][1]);
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->_QRCodeImageView->image()->name(), "ico_codebar_example");
    for (int section = 0; section < 3; ++section) {
        EXPECT_EQ(table.rectForHeader(section).height(), 15);
        EXPECT_EQ(table.headerViewForSection(section)->backgroundColor(),
                  pf::Color::rgb255(228, 228, 228));
    }
    EXPECT_EQ(s->_nickName, "李明");
    EXPECT_EQ(s->_Sex, "男");

    // The avatar row and the save both get the stored portrait.
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] {
            // Both conditions matter: the picture kept for saving has arrived, and the row shows
            // an image object other than the one the account already held.
            return s->_accountHeadImage &&
                   s->headViewCell->headImageView->image() != account.headImage;
        },
        std::chrono::seconds(10), "the avatar downloads"));
    // The download is a separate image object, so sizes are compared here and not pointers.
    EXPECT_EQ(s->_accountHeadImage->size(), account.headImage->size());

    pf::act::goBack(*nav_);
    EXPECT_TRUE(tabs_->isTabBarShown());
}

TEST_F(PersonSettingTest, RowsAreLaidOutAsDrawnWithSeparatorsOfTheirOwn) {
    signIn();
    auto s = open();
    auto head = s->headViewCell;
    auto& nickname = textRow(*s, 1, 0);
    auto qr = std::dynamic_pointer_cast<LDQRCodeTableViewCell>(s->_cells[1][1]);
    window_->layoutIfNeeded();
    // The casts bring three different cell classes to one base pointer type, which the braced list
    // needs before the loop can deduce its element type.
    for (pf::TableViewCell* cell :
         {static_cast<pf::TableViewCell*>(head.get()), static_cast<pf::TableViewCell*>(&nickname),
          static_cast<pf::TableViewCell*>(qr.get())}) {
        // The cell and its content view are both laid out by hand, because the frames below are
        // read directly and would be stale if a pass were still pending.
        cell->layoutIfNeeded();
        cell->contentView().layoutIfNeeded();
    }
    const double w = s->view()->bounds().width();

    // The 15-point arrow is centred in the 50-point row: (50 - 15) / 2 = 17.5. It ends 10 points
    // short of the right edge.
    EXPECT_EQ(nickname.rightView->frame(), pf::Rect(w - 20, 17.5, 10, 15));
    EXPECT_EQ(nickname.leftLabel->frame().x(), 15);
    EXPECT_EQ(nickname.leftLabel->frame().height(), 30);
    // The text ends at w - 25, which leaves 5 points before the arrow that starts at w - 20.
    EXPECT_EQ(nickname.contentLabel->frame().maxX(), w - 25);
    EXPECT_EQ(nickname.contentLabel->textAlignment(), pf::TextAlignment::Right);
    EXPECT_EQ(nickname.contentLabel->font().size, 14);
    // The half-point line closes the row at 49.5 + 0.5 = 50. It starts at the title's left inset
    // of 15 and runs to the right edge.
    EXPECT_EQ(nickname.separatorLine->frame(), pf::Rect(15, 49.5, w - 15, 0.5));
    EXPECT_EQ(nickname.separatorLine->backgroundColor(), pf::Color::rgb255(204, 204, 204));
    // A 50-point picture in the 70-point row leaves 10 above and below, and its right edge, w -
    // 20, is where the arrow begins. The QR image ends at w - 25, in line with the text of the
    // other rows.
    EXPECT_EQ(head->headImageView->frame(), pf::Rect(w - 70, 10, 50, 50));
    EXPECT_EQ(qr->_QRCodeImageView->frame(), pf::Rect(w - 45, 15, 20, 20));
}

TEST_F(PersonSettingTest, SavingUntouchedReuploadsTheAvatarAtHeight120AndSendsTheSameValues) {
    signIn();
    LDAccountModel& account = LDAccountModel::sharedInstance();
    // Copied as text before the save, because saving puts the newly uploaded address into this
    // same shared account.
    std::string oldAvatar = account.avatar.str();
    auto s = open();
    // The save uploads this portrait, so the test waits for it; its size is also needed below to
    // work out the expected width.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return s->_accountHeadImage != nullptr; }));
    pf::Size portrait = s->_accountHeadImage->size();

    saveAndExpect(*s, "更新成功");
    EXPECT_THAT(hudStatuses(), ElementsAre("正在更新...", "更新成功"));
    auto picture = uploadedPicture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->heightPixels(), 120);
    // The width keeps the portrait's proportions and is cut down to a whole pixel. A portrait 50
    // wide and 70 high gives 120 / 70 * 50 = 85.7, so 85. The cast through float is part of the
    // expected value, since it can change which whole number results.
    EXPECT_EQ(picture->widthPixels(),
              static_cast<int>(static_cast<float>(120 / portrait.height * portrait.width)));
    // The doctor's id has to be the first part of the upload, ahead of the picture.
    EXPECT_EQ(server_->lastRequest("doctor/uploadAvatar")->parts.front().name, "doctorId");

    json sent = lastUpdate();
    EXPECT_EQ(sent["nickname"], "李明");
    EXPECT_EQ(sent["mobile"], sandbox::appserver::kDemoMobile);
    EXPECT_EQ(sent["gender"], "男");
    EXPECT_EQ(sent["birthdate"], "1985-06-15");
    EXPECT_EQ(sent["email"], "liming@pemo.example");
    // The avatar sent is the address the upload answered.
    EXPECT_NE(sent["avatar"], oldAvatar);
    EXPECT_EQ(sent["avatar"], account.avatar.str());
    EXPECT_EQ(s->navigationController(), nav_.get());  // the screen stays open
}

TEST_F(PersonSettingTest, APickedPictureIsScaledToHeight120AndShowsFromItsNewAddressAfterSaving) {
    struct Case {
        // The size of the photo picked and the pixel size expected at the server. Both cases
        // expect a square, since the framing crops to 375 by 375 points and 120 / 375 * 375 is 120
        // again.
        pf::Size picked;
        int width, height;
    };
    signIn();
    // Framed in a square as picked, however long the photo.
    for (const Case& c : {Case{{240, 480}, 120, 120}, Case{{480, 240}, 120, 120}}) {
        SCOPED_TRACE(c.width);
        auto s = open();
        tapRow(*s, 0, 0);
        ASSERT_TRUE(s->imagePickController);
        // The picker is presented by the tab bar controller, not by the editor or its navigation
        // stack.
        ASSERT_EQ(tabs_->presentedViewController(), s->imagePickController.get());
        EXPECT_EQ(s->imagePickController->sourceType(), pf::ImagePickerSourceType::PhotoLibrary);
        EXPECT_TRUE(s->imagePickController->allowsEditing());
        s->imagePickController->pickImage(pf::Image::filled(c.picked, kPicked));
        // Picking the photo and accepting its framing are two steps; the picker is expected to be
        // gone after the second.
        s->imagePickController->chooseFraming();
        EXPECT_EQ(tabs_->presentedViewController(), nullptr);
        // The square on the screen, 375 points.
        const pf::Size framed{375, 375};
        // The framed picture must reach two places at once: the row that shows it and the field
        // that the save uploads from.
        EXPECT_EQ(s->headViewCell->headImageView->image()->size(), framed);
        EXPECT_EQ(s->_accountHeadImage->size(), framed);

        saveAndExpect(*s, "更新成功");
        auto picture = uploadedPicture();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->widthPixels(), c.width);
        EXPECT_EQ(picture->heightPixels(), c.height);
        EXPECT_TRUE(hasColor(picture, kPicked));
        // The row downloads the stored avatar again: the uploaded, scaled picture.
        ASSERT_TRUE(pf::test::pumpUntil([&] {
            // Size tells the two pictures apart, as both are green. The framed one measures 375
            // points a side and the stored one 120 pixels, so a match means the download has
            // replaced the local picture.
            auto shown = s->headViewCell->headImageView->image();
            return shown && shown->widthPixels() == c.width && shown->heightPixels() == c.height;
        }));
        EXPECT_TRUE(hasColor(LDAccountModel::sharedInstance().headImage, kPicked));
        // Leaves the editor so that the next case opens a new one from the root screen, and resets
        // the indicator because both cases wait for the same success text.
        pf::act::goBack(*nav_);
        pf::ProgressHUD::reset();
    }
}

TEST_F(PersonSettingTest, ThePickerIsKeptAndCancellingItChangesNothing) {
    signIn();
    auto s = open();
    // The stored portrait is allowed to arrive first, so that it cannot land after the pick and
    // disturb the colour checks below.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return s->_accountHeadImage != nullptr; }));
    tapRow(*s, 0, 0);
    // A green picture is chosen before the cancelled round, so the checks can tell "kept the last
    // pick" from "went back to the stored portrait".
    s->imagePickController->pickImage(pf::Image::filled({30, 30}, kPicked));
    s->imagePickController->chooseFraming();
    auto picker = s->imagePickController;
    tapRow(*s, 0, 0);
    EXPECT_EQ(s->imagePickController, picker);
    EXPECT_EQ(tabs_->presentedViewController(), picker.get());
    s->imagePickController->cancel();
    EXPECT_EQ(tabs_->presentedViewController(), nullptr);
    EXPECT_TRUE(hasColor(s->_accountHeadImage, kPicked));
    EXPECT_TRUE(hasColor(s->headViewCell->headImageView->image(), kPicked));
    EXPECT_FALSE(tabs_->isTabBarShown());
}

TEST_F(PersonSettingTest, TextRowsEditThroughTheOneFieldEditorAndSaveWhatWasTyped) {
    signIn();
    auto s = open();
    struct Case {
        int section, row;
        const char* key;
        const char* typed;
    };
    // "138abc" and "no-at-sign" are not a valid phone number or email address. They are expected
    // to go through unchanged, which pins down that neither the editor nor the save checks the
    // format.
    for (const Case& c : {Case{1, 0, "nickname", "小李"}, Case{1, 2, "mobile", "138abc"},
                          Case{2, 2, "email", "no-at-sign"}}) {
        SCOPED_TRACE(c.key);
        std::string before = textRow(*s, c.section, c.row).contentLabel->text();
        tapRow(*s, c.section, c.row);
        auto editor = std::dynamic_pointer_cast<LDEditorPersonInformationViewController>(
            nav_->viewControllers().back());
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->key, c.key);
        // The one-field editor is told which row it serves by the row's key and cell type, and
        // starts with the text the row shows.
        EXPECT_EQ(editor->type, s->_cells[c.section][c.row]->cellType);
        EXPECT_EQ(editor->_mainTextField->text(), before);
        EXPECT_FALSE(tabs_->isTabBarShown());
        pf::act::clearText(*editor->_mainTextField);
        pf::act::type(*editor->_mainTextField, c.typed);
        pf::act::goBack(*nav_);
        // The edit has to arrive in the visible label and in the row's objectData, and after the
        // loop also in the screen's own fields, from which it must reach the request.
        EXPECT_EQ(textRow(*s, c.section, c.row).contentLabel->text(), c.typed);
        EXPECT_EQ(ldprofile::textOf(s->_cells[c.section][c.row]->objectData), c.typed);
        EXPECT_FALSE(tabs_->isTabBarShown());
    }
    EXPECT_EQ(s->_nickName, "小李");
    EXPECT_EQ(s->_telPhone, "138abc");
    EXPECT_EQ(s->_email, "no-at-sign");
    // Nothing reaches the account before the save.
    EXPECT_EQ(LDAccountModel::sharedInstance().nickname, "李明");
    EXPECT_EQ(requestsFor("doctor/update"), 0u);

    saveAndExpect(*s, "更新成功");
    json sent = lastUpdate();
    EXPECT_EQ(sent["nickname"], "小李");
    EXPECT_EQ(sent["mobile"], "138abc");
    EXPECT_EQ(sent["email"], "no-at-sign");
    EXPECT_EQ(LDAccountModel::sharedInstance().nickname, "小李");
}

TEST_F(PersonSettingTest, LeavingTheEditorWithoutTypingKeepsTheText) {
    signIn();
    auto s = open();
    tapRow(*s, 1, 0);
    // Going back hands over the field's text even when nothing was typed, so the row must end up
    // with the text it started with.
    pf::act::goBack(*nav_);
    EXPECT_EQ(textRow(*s, 1, 0).contentLabel->text(), "李明");
    EXPECT_EQ(s->_nickName, "李明");
}

TEST_F(PersonSettingTest, GenderComesFromTheGridMenu) {
    signIn();
    auto s = open();
    tapRow(*s, 2, 0);
    // The pointer is tested before isShown(), and the ASSERT stops the test before the menu's
    // items are read.
    ASSERT_TRUE(s->genderMenu && s->genderMenu->isShown());
    ASSERT_EQ(s->genderMenu->itemViews().size(), 2u);
    EXPECT_EQ(s->genderMenu->items()[0].title, "男");
    EXPECT_EQ(s->genderMenu->items()[0].image->name(), "icon_zarv_03");
    EXPECT_EQ(s->genderMenu->items()[1].title, "女");
    EXPECT_EQ(s->genderMenu->items()[1].image->name(), "icon_zarv_05");
    pf::act::tap(*s->genderMenu->itemViews()[1]);
    EXPECT_FALSE(s->genderMenu->isShown());
    EXPECT_EQ(textRow(*s, 2, 0).contentLabel->text(), "女");
    EXPECT_EQ(s->_Sex, "女");

    // Closing the menu without a choice changes nothing.
    tapRow(*s, 2, 0);
    s->genderMenu->dismiss();
    EXPECT_EQ(s->_Sex, "女");

    tapRow(*s, 2, 0);
    pf::act::tap(*s->genderMenu->itemViews()[0]);
    EXPECT_EQ(s->_Sex, "男");
    // Ends on "女", which differs from the account's "男", so the value sent cannot be mistaken for
    // the stored one.
    tapRow(*s, 2, 0);
    pf::act::tap(*s->genderMenu->itemViews()[1]);

    saveAndExpect(*s, "更新成功");
    EXPECT_EQ(lastUpdate()["gender"], "女");
}

TEST_F(PersonSettingTest, TheBirthDateSheetTakesAThirdOfASecondEachWay) {
    signIn();
    auto s = open();
    // The clock is in place before the tap that starts the slide, so the test decides how far the
    // animation has run.
    pf::VirtualClock clock;
    // Reads where the sheet is drawn in mid-animation. Its plain frame() already holds the
    // destination as soon as the slide begins.
    auto drawnY = [&] { return s->bottomView->presentation().frame.y(); };
    tapRow(*s, 2, 1);
    // The sheet is 350 high on a 667-point screen, so its open position is 667 - 350 = 317, while
    // it is still drawn at 667.
    EXPECT_EQ(s->bottomView->frame().y(), 317);
    EXPECT_EQ(drawnY(), 667);
    pf::test::advanceAndDrain(clock, std::chrono::milliseconds(150));
    // Halfway through the 300 ms the sheet is at (667 + 317) / 2 = 492, which implies an even
    // speed. The midpoint allows for rounding in the interpolation; the end points are compared
    // exactly.
    EXPECT_DOUBLE_EQ(drawnY(), 492);
    pf::test::advanceAndDrain(clock, std::chrono::milliseconds(150));
    EXPECT_EQ(drawnY(), 317);
    pf::act::tap(s->bottomView->confirmButton());
    EXPECT_EQ(s->bottomView->frame(), s->_originFrame);
    EXPECT_EQ(drawnY(), 317);
    pf::test::advanceAndDrain(clock, std::chrono::milliseconds(150));
    EXPECT_DOUBLE_EQ(drawnY(), 492);
    pf::test::advanceAndDrain(clock, std::chrono::milliseconds(150));
    EXPECT_EQ(drawnY(), 667);
}

TEST_F(PersonSettingTest, TheBirthDateSheetSlidesUpAndConfirmsADayAsText) {
    signIn();
    auto s = open();
    const pf::Rect screen = pf::Screen::bounds();
    // At rest the sheet sits just below the visible screen, with its top edge on the screen's
    // bottom edge.
    EXPECT_EQ(s->_originFrame, pf::Rect(0, screen.height(), screen.width(), 350));
    EXPECT_EQ(s->bottomView->frame(), s->_originFrame);
    EXPECT_EQ(s->datepick->datePickerMode(), pf::DatePickerMode::Date);

    tapRow(*s, 2, 1);
    EXPECT_EQ(s->bottomView->frame(), pf::Rect(0, screen.height() - 350, screen.width(), 350));
    // The first round picks a day and then cancels, so the row must keep the old date even though
    // the picker has moved.
    ASSERT_TRUE(s->datepick->pickDateText("1980-03-05", "yyyy-MM-dd"));
    pf::act::tap(s->bottomView->cancelButton());
    EXPECT_EQ(s->bottomView->frame(), s->_originFrame);
    EXPECT_EQ(textRow(*s, 2, 1).contentLabel->text(), "1985-06-15");

    tapRow(*s, 2, 1);
    // The day is picked again, so the result does not depend on whether the picker remembers the
    // cancelled choice.
    ASSERT_TRUE(s->datepick->pickDateText("1980-03-05", "yyyy-MM-dd"));
    pf::act::tap(s->bottomView->confirmButton());
    EXPECT_EQ(s->bottomView->frame(), s->_originFrame);
    EXPECT_EQ(textRow(*s, 2, 1).contentLabel->text(), "1980-03-05");
    EXPECT_EQ(s->_Birthday, "1980-03-05");

    saveAndExpect(*s, "更新成功");
    EXPECT_EQ(lastUpdate()["birthdate"], "1980-03-05");
}

TEST_F(PersonSettingTest, TheQrCodeRowOpensTheQrCodeScreen) {
    signIn();
    auto s = open();
    tapRow(*s, 1, 1);
    auto qr = std::dynamic_pointer_cast<LDQRCodeViewController>(nav_->viewControllers().back());
    ASSERT_TRUE(qr);
    // Its chain ends within the test.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return qr->imageView->image()->name().empty(); }));
}

TEST_F(PersonSettingTest, AFailedUploadChangesNothingAndTheDoctorCanSaveAgain) {
    signIn();
    auto s = open();
    typeDisplayName(*s, "小李");

    // The failure is carried in the body: the HTTP status is 200 and errorCode is 1. The scripted
    // answer is used up by this one request, as the second save below succeeds.
    server_->script("doctor/uploadAvatar", {200, "application/json", R"({"errorCode":1})"});
    saveAndExpect(*s, "更新失败");
    // A failed upload ends the save before the account is sent, yet the typed name stays in the
    // editor, which is why the retry needs no retyping.
    EXPECT_EQ(requestsFor("doctor/update"), 0u);
    EXPECT_EQ(LDAccountModel::sharedInstance().nickname, "李明");
    EXPECT_EQ(s->_nickName, "小李");

    pf::ProgressHUD::reset();
    saveAndExpect(*s, "更新成功");
    EXPECT_EQ(lastUpdate()["nickname"], "小李");
}

TEST_F(PersonSettingTest, AFailedAccountUpdateKeepsTheStoredAccountAsItWas) {
    signIn();
    // Puts a copy of the account in storage before the edit, so there is something to compare with
    // once the update has failed.
    LDAccountModel::storeSharedAccount();
    auto s = open();
    tapRow(*s, 2, 0);
    pf::act::tap(*s->genderMenu->itemViews()[1]);

    server_->script("doctor/update", {200, "application/json", R"({"errorCode":1})"});
    saveAndExpect(*s, "更新失败");
    // The edit is in the shared account even though the server refused it; the stored copy is what
    // must stay at "男".
    EXPECT_EQ(LDAccountModel::sharedInstance().gender, "女");  // in memory
    auto stored = LDAccountModel::storedAccount();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->gender, "男");
}

// A save that brings no new avatar address still saves the text fields and
// keeps the address the account holds.
struct KeptAvatarCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores, as gtest requires.
    const char* name;
    // The upload's answer; none: no portrait can be fetched, so none is sent.
    const char* uploadAnswer;
};

// Adds a parameter to the editor's fixture, so each case runs with the same helpers and its own
// fresh SetUp.
class KeptAvatarTest : public PersonSettingTest,
                       public ::testing::WithParamInterface<KeptAvatarCase> {};

TEST_P(KeptAvatarTest, TheTextFieldsAreSavedWithTheStoredAvatarAddress) {
    const KeptAvatarCase& c = GetParam();
    signIn();
    LDAccountModel& account = LDAccountModel::sharedInstance();
    if (c.uploadAnswer) {
        server_->script("doctor/uploadAvatar", {200, "application/json", c.uploadAnswer});
    } else {
        // Set after signing in and before open(), because the editor fetches the portrait from the
        // address the account holds when it opens.
        account.avatar = "http://127.0.0.1:1/missing.jpg";
    }
    const std::string storedAvatar = account.avatar.str();
    auto s = open();
    typeDisplayName(*s, "小李");

    saveAndExpect(*s, "更新成功");
    // Without a portrait the upload is skipped altogether and the save goes straight to the
    // account update.
    EXPECT_EQ(requestsFor("doctor/uploadAvatar"), c.uploadAnswer ? 1u : 0u);
    json sent = lastUpdate();
    EXPECT_EQ(sent["nickname"], "小李");
    EXPECT_EQ(sent["avatar"], storedAvatar);
    EXPECT_EQ(account.avatar, storedAvatar);
    EXPECT_EQ(account.nickname, "小李");
}

// Three of the cases report errorCode 0 but bring no usable address: the result is missing, null
// or empty text. They must end like the case without any upload.
INSTANTIATE_TEST_SUITE_P(
    Saves, KeptAvatarTest,
    ::testing::Values(KeptAvatarCase{"NoPortraitToUpload", nullptr},
                      KeptAvatarCase{"UploadAnswersNoResult", R"({"errorCode":0})"},
                      KeptAvatarCase{"UploadAnswersNull", R"({"errorCode":0,"result":null})"},
                      KeptAvatarCase{"UploadAnswersEmptyText", R"({"errorCode":0,"result":""})"}),
    [](const ::testing::TestParamInfo<KeptAvatarCase>& info) { return info.param.name; });

TEST_F(PersonSettingTest, AnAbsentDisplayNameShowsTheUserNameAndNullValuesLeaveTheirLabels) {
    // There is no sign-in here: the account is filled by hand before open(), so that absent and
    // null values can be mixed.
    LDAccountModel& account = LDAccountModel::sharedInstance();
    account.userId = kDoctorId;
    account.username = "doctor-li";
    account.nickname = LDText();      // absent, not even empty text
    account.mobile = LDText::null();  // the null placeholder
    account.email = LDText();
    auto s = open();
    EXPECT_EQ(textRow(*s, 1, 0).contentLabel->text(), "doctor-li");
    // With the null placeholder as its number, the phone row is expected to show the user name and
    // not a blank, while the absent email gives an empty label.
    EXPECT_EQ(textRow(*s, 1, 2).contentLabel->text(), "doctor-li");
    EXPECT_EQ(textRow(*s, 2, 2).contentLabel->text(), "");
}

TEST_F(PersonSettingTest, ReportsItsPageUnderItsOwnEvent) {
    signIn();
    // Drops the calls recorded so far, so that a match below comes from opening the editor.
    // Contains lets other calls stand beside it.
    analytics_->clear();
    open();
    EXPECT_THAT(analytics_->calls(), ::testing::Contains(LDServiceCall{
                                         "event", "ControllerEventId",
                                         json{{"lumidorf_pet_master_person_info", "个人资料"}}}));
}

}  // namespace
}  // namespace profiletest

namespace profiletest {
namespace {

// Uses plain TEST, as the cell is built and laid out alone, without a window, server or account.
TEST(PersonalProfileRowTest, AOneLabelRowOnTheDisclosureBase) {
    auto cell = std::make_shared<LDPersonalProfileTableViewCell>();
    EXPECT_EQ(cell->cellHeight, 50);
    // The text the label holds from construction, before a caller has set one.
    EXPECT_EQ(cell->contentLabel->text(), "地瓜，地瓜，我是土豆");
    EXPECT_EQ(cell->contentLabel->font().size, 14);
    ASSERT_TRUE(cell->baseRightImage);
    cell->setFrame(pf::Rect(0, 0, 320, 50));
    cell->layoutIfNeeded();
    cell->contentView().layoutIfNeeded();
    // The label is 295 wide from x = 15, so it ends at 310, 10 points short of the edge; 30 high
    // from y = 10 centres it in the 50-point row.
    EXPECT_EQ(cell->contentLabel->frame(), pf::Rect(15, 10, 320 - 25, 30));
}

}  // namespace
}  // namespace profiletest
