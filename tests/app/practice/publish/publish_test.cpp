// Publishing a post: the picture grid, the picker and what is sent.
#include <gmock/gmock.h>

#include "app/practice/publish/ld_publich_view_controller.h"
#include "platform/ui/image_view.h"
#include "tests/app/practice/home/practice_fixture.h"

namespace practicetest {
namespace {

// Drives the publishing screen by taps and checks the picture grid, the picker and the requests
// that go out. A test calls open() first: it fills screen_, which pick(), addButton() and submit()
// all read. Pictures enter through the picker that the add button presents, and each one picked
// adds a cell to the grid. The sending tests then compare the recorded requests and the progress
// HUD, and look at the navigation stack to see whether the screen closed.
class PublishTest : public PracticeTest {
  protected:
    // The plain root controller gives the screen something to close to. The push isn't animated
    // and layout is forced, so a test can compare frames as soon as this returns.
    LDPublichViewController& open() {
        auto& nav = showInTab(std::make_shared<pf::ViewController>());
        screen_ = std::make_shared<LDPublichViewController>();
        nav.pushViewController(screen_, false);
        window_->layoutIfNeeded();
        return *screen_;
    }
    // The person taps the add button and picks a picture of that colour.
    void pick(pf::Color color) {
        // A failed ASSERT in here leaves pick() only; the calling test carries on with its next
        // line.
        auto* add = addButton();
        ASSERT_NE(add, nullptr);
        ASSERT_TRUE(pf::act::tap(*add));
        ASSERT_TRUE(screen_->pickerController);
        ASSERT_EQ(tabs_->presentedViewController(), screen_->pickerController.get());
        // The picker allows editing, so a picture is chosen in two steps: the image first, then
        // its framing. Only after both is the picker expected to be gone.
        screen_->pickerController->pickImage(pf::Image::filled({40, 40}, color));
        screen_->pickerController->chooseFraming();
        EXPECT_EQ(tabs_->presentedViewController(), nullptr);
    }
    // Relies on the add button being the last cell. Once the eighth picture has taken that place
    // the last view is no button, the cast fails and the result is null.
    pf::Button* addButton() const {
        if (screen_->imageViews.empty()) return nullptr;
        return dynamic_cast<pf::Button*>(screen_->imageViews.back().get());
    }
    void submit() {
        ASSERT_TRUE(pf::act::tap(*screen_->navigationItem().rightBarButtonItem()->customView()));
    }

    std::shared_ptr<LDPublichViewController> screen_;
};

TEST_F(PublishTest, TheScreenHasATextAreaAndTheGridStartsWithTheAddButtonAlone) {
    auto& screen = open();
    EXPECT_EQ(screen.title(), "发布动态");
    EXPECT_FALSE(tabBarShown());
    EXPECT_EQ(screen.recordView->frame(), pf::Rect(20, 84, 335, 120));
    EXPECT_EQ(screen.recordView->backgroundColor(), pf::Color::rgb255(233, 233, 233));
    EXPECT_EQ(screen.recordView->font(), pf::Font::system(16));
    // The text area ends at 84 + 120 = 204; the grid starts 20 below that and takes the rest of
    // the height.
    EXPECT_EQ(screen.mainScrollview->frame(),
              pf::Rect(20, 224, 335, screen.view()->bounds().height() - 224));
    // A quarter of the grid's 335 points. Each cell leaves 10 of it as a gap, which gives the
    // 73.75 square below.
    EXPECT_DOUBLE_EQ(screen.scrollViewItemsWidth, 83.75);
    ASSERT_EQ(screen.imageViews.size(), 1u);
    ASSERT_NE(addButton(), nullptr);
    EXPECT_EQ(addButton()->currentBackgroundImage()->name(), "treatment_add");
    EXPECT_EQ(addButton()->frame(), pf::Rect(0, 0, 73.75, 73.75));
    EXPECT_EQ(screen.mainScrollview->contentSize(), (pf::Size{375, 83.75}));
    auto submit = screen.navigationItem().rightBarButtonItem();
    ASSERT_TRUE(submit && submit->customView());
    EXPECT_EQ(submit->customView()->frame().size, (pf::Size{40, 40}));

    // A tap on the screen above the keyboard puts the keyboard away.
    pf::act::type(*screen.recordView, "今天");
    ASSERT_TRUE(pf::act::tap(*screen.view(), pf::Point{10, 300}));
    EXPECT_FALSE(screen.recordView->isFirstResponder());
}

TEST_F(PublishTest, TheGridGrowsARowWheneverTheCellsFillOneAndStopsAtEightPictures) {
    auto& screen = open();
    const double w = 83.75;
    // Picked pictures, then the cells and rows of content they give.
    struct Step {
        size_t pictures;
        size_t cells;
        double rows;
    };
    // Rows come to cells / 4 + 1 in whole numbers, so a full row already opens the next: 4 cells
    // give 2 rows, 5 still 2, 8 give 3. From 7 to 8 pictures the cell count stays at 8, as the
    // last picture replaces the add button.
    const Step steps[] = {{3, 4, 2}, {4, 5, 2}, {7, 8, 3}, {8, 8, 3}};
    // Runs on across the steps, because all of them use the same screen: 3 picks, then 1, 3 and 1
    // more.
    size_t picked = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.pictures);
        while (picked < s.pictures) {
            // The colours alternate, so the second picture (index 1) is red; the order check at
            // the end depends on this.
            pick(picked % 2 ? pf::Color::red() : pf::Color::green());
            ++picked;
        }
        ASSERT_EQ(screen.selectedImages.size(), s.pictures);
        ASSERT_EQ(screen.imageViews.size(), s.cells);
        EXPECT_EQ(addButton() != nullptr, s.pictures < 8);
        EXPECT_EQ(screen.mainScrollview->contentSize(), (pf::Size{375, w * s.rows}));
        for (size_t i = 0; i < s.cells; ++i) {
            // Cell 5, for example, is column 1 of row 1, so its origin is (83.75, 83.75).
            EXPECT_EQ(screen.imageViews[i]->frame(),
                      pf::Rect(static_cast<double>(i % 4) * w, static_cast<double>(i / 4) * w,
                               w - 10, w - 10));
            EXPECT_EQ(screen.imageViews[i]->superview(), screen.mainScrollview.get());
        }
    }
    // Pictures in picking order.
    auto* second = dynamic_cast<pf::ImageView*>(screen.imageViews[1].get());
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(hasColor(second->image(), pf::Color::red()));
    // Only the grid's current cells are in the scroll view.
    EXPECT_EQ(screen.mainScrollview->subviews().size(), 8u);
}

TEST_F(PublishTest, CancellingThePickerChangesNothing) {
    auto& screen = open();
    ASSERT_TRUE(pf::act::tap(*addButton()));
    // Holding the pointer lets the last line compare identity: the second tap must present this
    // very object, not an equal new one.
    auto picker = screen.pickerController;
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->sourceType(), pf::ImagePickerSourceType::SavedPhotosAlbum);
    EXPECT_TRUE(picker->allowsEditing());
    picker->cancel();
    EXPECT_EQ(tabs_->presentedViewController(), nullptr);
    EXPECT_TRUE(screen.selectedImages.empty());
    // The picker is kept for the next time.
    ASSERT_TRUE(pf::act::tap(*addButton()));
    EXPECT_EQ(screen.pickerController, picker);
}

TEST_F(PublishTest, AnEmptyTextAsksForContentAndSendsNothing) {
    open();
    submit();
    EXPECT_FALSE(pf::ProgressHUD::isVisible());
    auto alert = pf::AlertLog::visible();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "提示");
    EXPECT_EQ(alert->message, "请填写内容");
    pf::AlertLog::press("确定");
    EXPECT_TRUE(requests("activity/create").empty());
    EXPECT_TRUE(requests("activity/upload").empty());
}

TEST_F(PublishTest, TextAloneIsPublishedUnchangedAndTheScreenCloses) {
    auto& screen = open();
    // Three spaces count as content: they are neither refused as empty nor trimmed.
    pf::act::type(*screen.recordView, "   ");
    submit();
    EXPECT_EQ(pf::ProgressHUD::status(), "正在发布...");
    ASSERT_TRUE(waitForRequests("activity/create", 1));
    EXPECT_EQ(requests("activity/create")[0].json(),
              (json{{"doctorId", std::to_string(kDoctorId)}, {"content", "   "}}));
    expectHUD(pf::ProgressHUDState::Success, "发布成功");
    EXPECT_NE(tabNav(0).topViewController(), &screen);
    EXPECT_TRUE(tabBarShown());
}

TEST_F(PublishTest, AFailedPublishKeepsTextAndPicturesForAnotherTry) {
    auto& screen = open();
    pf::act::type(*screen.recordView, "术后复查");
    pick(pf::Color::green());
    pick(pf::Color::red());
    // The HTTP status is 200, so the failure has to be read from errorCode in the body. The script
    // answers one request; the second submit gets the server's ordinary reply.
    server_->script("activity/upload",
                    {200, "application/json", R"({"errorCode":3,"result":"缺少图片"})"});
    submit();
    expectHUD(pf::ProgressHUDState::Error, "发布失败");
    EXPECT_EQ(tabNav(0).topViewController(), &screen);
    EXPECT_EQ(screen.recordView->text(), "术后复查");
    EXPECT_EQ(screen.selectedImages.size(), 2u);

    submit();
    expectHUD(pf::ProgressHUDState::Success, "发布成功");
    auto sent = requests("activity/upload");
    // Both tries are recorded, so index 1 is the retry, sent without typing or picking again.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[1].multipart);
    size_t pictures = 0;
    for (const auto& part : sent[1].parts) {
        // A part with a file name is a picture; the text fields come without one.
        if (!part.fileName.empty()) ++pictures;
        if (part.name == "content") {
            EXPECT_EQ(part.data, "术后复查");
        }
        if (part.name == "doctorId") {
            EXPECT_EQ(part.data, std::to_string(kDoctorId));
        }
    }
    EXPECT_EQ(pictures, 2u);
    EXPECT_NE(tabNav(0).topViewController(), &screen);
}

}  // namespace
}  // namespace practicetest
