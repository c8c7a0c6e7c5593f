// The image preview over the kit's library client on the scripted engine:
// remote pictures download with their progress, own pictures load from
// their file, failures show their notices, Save waits for the picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "messaging/kit/media/qv_image_preview_controller.h"
#include "platform/device/photo_library.h"
#include "platform/media/canvas.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "platform/ui/dump.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "tests/messaging/kit/kit_fixture.h"
#include "tests/messaging/kit/media/media_fixture.h"

namespace {

// A landscape picture with a pattern that shows its size.
pf::ImagePtr picture(int width, int height) {
    pf::Canvas canvas({double(width), double(height)});
    canvas.fillRect({0, 0, double(width), double(height)}, pf::Color::rgb255(70, 140, 200));
    canvas.fillEllipse({width * 0.25, height * 0.2, width * 0.5, height * 0.6},
                       pf::Color::rgb255(250, 210, 80));
    canvas.fillRect({0, height * 0.8, double(width), height * 0.2}, pf::Color::rgb255(60, 160, 90));
    return canvas.image();
}

class PreviewTest : public kittest::KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        pf::AlertLog::reset();
        pf::PhotoLibrary::setRootFolder(pf::test::testHome() / "photos");
        screen.emplace();
        window = screen->window;
        chat = screen->chat;
    }
    void TearDown() override {
        window.reset();
        chat.reset();
        screen.reset();
        pf::PhotoLibrary::reset();
        pf::AlertLog::reset();
        KitTest::TearDown();
    }

    std::shared_ptr<QVMessageModel> imageRow(uint64_t direction, const std::string& url) {
        auto content = QVImageMessage::messageWithImage(picture(60, 40));
        content->originalImage = nullptr;
        content->setImageUrl(url);
        auto message = std::make_shared<QVMessage>();
        message->conversationType = 1;
        message->targetId = "bob";
        message->messageDirection = direction;
        message->messageId = 7;
        message->content = content;
        return QVMessageModel::initWithMessage(message);
    }

    // What the chat screen does with a tap on an image row.
    std::shared_ptr<QVImagePreviewController> present(
        const std::shared_ptr<QVMessageModel>& model) {
        auto preview = std::make_shared<QVImagePreviewController>();
        preview->messageModel = model;
        chat->presentViewController(std::make_shared<pf::NavigationController>(preview), true);
        pf::drainMainQueue();
        return preview;
    }

    std::string writePicture(const std::string& name, int w, int h) {
        auto path = (pf::test::testHome() / name).string();
        EXPECT_TRUE(picture(w, h)->writeJPEG(path, 0.9));
        return path;
    }

    std::optional<media_test::ChatWindow> screen;
    std::shared_ptr<pf::Window> window;
    std::shared_ptr<pf::ViewController> chat;
};

TEST_F(PreviewTest, ReceivedPictureDownloadsWithProgressThenShowsFitted) {
    auto preview = present(imageRow(2, "http://files/big.jpg"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return core.count("download|") == 1; }));
    EXPECT_EQ(core.calls("download|")[0], "download|bob|1|1|http://files/big.jpg");
    auto* download = core.take<ImageListener>("download|");
    download->OnAnswer(45);
    ASSERT_TRUE(
        pf::test::pumpUntil([&] { return preview->qvImageProressView->label().text() == "45%"; }));
    EXPECT_TRUE(preview->qvImageProressView->indicatorView().isAnimating());
    ASSERT_TRUE(media_test::writeShot(*window, "image_preview_loading"));

    download->OnError(0, writePicture("big.jpg", 4000, 3000).c_str());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return preview->imageView != nullptr; }));
    EXPECT_EQ(preview->qvImageProressView->superview(), nullptr);
    // 4000 x 3000 on a 375-point-wide screen: r = 4000 / 375, the picture 375 x 281.25
    // (within the half pixel lost to holding it at the screen's whole pixels).
    EXPECT_EQ(preview->imageView->frame().width(), 375);
    EXPECT_NEAR(preview->imageView->frame().height(), 281.25, 0.5);
    EXPECT_EQ(preview->imageView->center(), preview->scrollView->bounds().center());
    ASSERT_TRUE(media_test::writeShot(*window, "image_preview"));

    preview->setZoomScale(2);
    EXPECT_EQ(preview->imageView->frame().width(), 750);
    EXPECT_NEAR(preview->imageView->frame().height(), 562.5, 1);
    EXPECT_EQ(preview->imageView->center().x, 375);  // half the content width
    preview->setZoomScale(40);
    EXPECT_EQ(preview->zoomScale(), 10);
}

TEST_F(PreviewTest, OwnPictureLoadsFromItsFileAtOnceAndSmallOnesKeepTheirSize) {
    auto preview = present(imageRow(1, writePicture("own.jpg", 100, 100)));
    EXPECT_EQ(core.count("download|"), 0u);
    ASSERT_TRUE(preview->imageView);
    EXPECT_EQ(preview->imageView->frame().size, (pf::Size{100, 100}));
}

struct NoticeCase {
    const char* name;
    int code;  // 0: an own picture whose file is gone
    const char* image;
    const char* text;
};

class NoticeTest : public PreviewTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(NoticeTest, FailedLoadShowsItsNoticeOnWhite) {
    std::shared_ptr<QVImagePreviewController> preview;
    if (GetParam().code == 0) {
        preview = present(imageRow(1, (pf::test::testHome() / "gone.jpg").string()));
    } else {
        preview = present(imageRow(2, "http://files/x.jpg"));
        ASSERT_TRUE(pf::test::pumpUntil([&] { return core.count("download|") == 1; }));
        core.take<ImageListener>("download|")->OnError(GetParam().code, "");
    }
    auto shown = [&] {
        return pf::dumpViewTree(*preview->view()).find(GetParam().text) != std::string::npos;
    };
    ASSERT_TRUE(pf::test::pumpUntil(shown));
    EXPECT_NE(pf::dumpViewTree(*preview->view()).find(GetParam().image), std::string::npos);
    EXPECT_EQ(preview->view()->backgroundColor(), pf::Color::white());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, NoticeTest,
    ::testing::Values(NoticeCase{"OwnFileGone", 0, "exclamation", "图片已被删除"},
                      NoticeCase{"NotFound", 404, "exclamation", "图片已被删除"},
                      NoticeCase{"ServerError", 500, "broken", "图片加载失败"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewTest, SaveBeforeThePictureArrivesWaitsForIt) {
    auto preview = present(imageRow(2, "http://files/late.jpg"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return core.count("download|") == 1; }));
    preview->rightBarButtonItemPressed();
    pf::drainMainQueue();
    EXPECT_FALSE(pf::AlertLog::visible());
    EXPECT_FALSE(std::filesystem::exists(pf::PhotoLibrary::rootFolder() / "Camera Roll"));

    core.take<ImageListener>("download|")->OnError(0, writePicture("late.jpg", 640, 480).c_str());
    ASSERT_TRUE(pf::test::pumpUntil([] { return pf::AlertLog::visible().has_value(); }));
    EXPECT_EQ(pf::AlertLog::visible()->message, "已保存到系统相册");
    auto saved = pf::Image::fromFile(
        (pf::PhotoLibrary::rootFolder() / "Camera Roll" / "IMG_0001.jpg").string());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), (pf::Size{640, 480}));
}

TEST_F(PreviewTest, SaveRefusedByTheLibraryReportsFailure) {
    auto preview = present(imageRow(1, writePicture("own.jpg", 50, 50)));
    pf::PhotoLibrary::setAuthorization(pf::PhotoAuthorization::Denied);
    preview->rightBarButtonItemPressed();
    ASSERT_TRUE(pf::test::pumpUntil([] { return pf::AlertLog::visible().has_value(); }));
    EXPECT_EQ(pf::AlertLog::visible()->message, "保存失败");
}

TEST_F(PreviewTest, CancelClosesThePreview) {
    auto preview = present(imageRow(1, writePicture("own.jpg", 50, 50)));
    preview->leftBarButtonItemPressed();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return chat->presentedViewController() == nullptr; }));
}

}  // namespace
