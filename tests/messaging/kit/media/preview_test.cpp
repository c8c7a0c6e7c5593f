// The image preview over the kit's library client on the scripted engine:
// remote pictures download with their progress, own pictures load from
// their file, failures show their notices, Save waits for the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "messaging/kit/media/qv_image_preview_controller.h"
#include "platform/device/photo_library.h"
#include "platform/media/canvas.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "platform/ui/dump.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/pinch.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "tests/messaging/kit/kit_fixture.h"
#include "tests/messaging/kit/media/honest_pictures.h"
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

    // The spec's re-centring: half the content where the picture is wider
    // (or taller) than what shows, else half the bounds.
    static void expectCentred(const QVImagePreviewController& preview) {
        pf::Rect frame = preview.imageView->frame(), bounds = preview.scrollView->bounds();
        pf::Size content = preview.scrollView->contentSize();
        EXPECT_NEAR(frame.midX(),
                    frame.width() > bounds.width() ? content.width / 2 : bounds.width() / 2, 1e-6);
        EXPECT_NEAR(frame.midY(),
                    frame.height() > bounds.height() ? content.height / 2 : bounds.height() / 2,
                    1e-6);
    }
    // The picture shows once its decode, off the main queue, is done.
    static bool shown(const QVImagePreviewController& preview) {
        return pf::test::pumpUntil([&] { return preview.imageView != nullptr; },
                                   std::chrono::seconds(120));
    }
    // The pixels the picture on screen is drawn from, once the decode for
    // the zoom has come (a photo of many megapixels, decoded under the
    // sanitizers on a loaded machine, takes well over ten seconds).
    static int shownWidthPixelsOnceDecoded(const QVImagePreviewController& preview, int atLeast) {
        pf::test::pumpUntil([&] { return preview.imageView->image()->widthPixels() >= atLeast; },
                            std::chrono::seconds(120));
        return preview.imageView->image()->widthPixels();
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
    ASSERT_TRUE(shown(*preview));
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

TEST_F(PreviewTest, APinchZoomsAroundTheFingersAndTheScreenShowsThePixelsTheZoomNeeds) {
    // A 12-megapixel photo: held at the screen's 375 points to begin with.
    auto preview = present(imageRow(1, writePicture("photo.jpg", 4000, 3000)));
    ASSERT_TRUE(shown(*preview));
    auto start = preview->imageView->image();
    EXPECT_EQ(start->widthPixels(), 375);
    pf::Rect fitted = preview->imageView->frame();

    // Each step of the pinch re-centres the picture; the content point under
    // the fingers stays there once the picture is wider than the screen.
    pf::PinchTouch touch;
    ASSERT_TRUE(touch.begin(*window, {250, 333.5}));
    for (double spread : {1.2, 1.6, 2.5, 3.0}) {
        ASSERT_TRUE(touch.change(spread)) << spread;
        EXPECT_DOUBLE_EQ(preview->zoomScale(), spread);
        EXPECT_NEAR(preview->imageView->frame().width(), fitted.width() * spread, 1e-9);
        expectCentred(*preview);
    }
    // At 3: (250 + 0) / 1 of the unzoomed picture, shown at 250.
    EXPECT_NEAR(preview->scrollView->contentOffset().x, 250 * 3 - 250, 1e-6);
    // Stretched while the fingers move; drawn anew once they are lifted.
    EXPECT_EQ(preview->imageView->image(), start);
    ASSERT_TRUE(touch.end());
    // 1125 x 843 points at two pixels a point.
    EXPECT_NEAR(shownWidthPixelsOnceDecoded(*preview, 2249), 2250, 1);
    EXPECT_NEAR(preview->imageView->image()->heightPixels(), 1687, 1);
    // The preview's own view, zoomed, for a person to look at.
    ASSERT_TRUE(media_test::writeShot(*preview->view(), "image_preview_zoomed"));

    // To the most (10): the whole photo, as the file has no more.
    ASSERT_TRUE(pf::act::pinch(*window, {187, 333}, 20));
    EXPECT_DOUBLE_EQ(preview->zoomScale(), 10);
    expectCentred(*preview);
    EXPECT_EQ(shownWidthPixelsOnceDecoded(*preview, 4000), 4000);

    // Back to the least (1): the picture the screen held to begin with.
    ASSERT_TRUE(pf::act::pinch(*window, {187, 333}, 0.05));
    EXPECT_DOUBLE_EQ(preview->zoomScale(), 1);
    EXPECT_EQ(preview->imageView->image(), start);
    EXPECT_NEAR(preview->imageView->frame().width(), fitted.width(), 1e-9);
    EXPECT_NEAR(preview->imageView->frame().height(), fitted.height(), 1e-9);
    EXPECT_NEAR(preview->imageView->center().y, preview->scrollView->bounds().center().y, 1e-9);
    EXPECT_EQ(preview->scrollView->contentOffset(), (pf::Point{0, 0}));
}

TEST_F(PreviewTest, AZoomedPictureLargerThanItsMemoryIsDecodedSmallerToFit) {
    // 5,000 x 3,750: 18.75 megapixels, past the 64 MiB a zoomed picture may take.
    auto path = (pf::test::testHome() / "huge.jpg").string();
    ASSERT_TRUE(
        pf::Image::filled({5000, 3750}, pf::Color::rgb255(90, 120, 60))->writeJPEG(path, 0.8));
    auto preview = present(imageRow(1, path));
    ASSERT_TRUE(shown(*preview));
    preview->setZoomScale(10);
    int width = shownWidthPixelsOnceDecoded(*preview, 4000);
    auto shown = preview->imageView->image();
    EXPECT_LE(size_t(shown->widthPixels()) * size_t(shown->heightPixels()) * 4,
              QVImagePreviewController::kMostZoomBytes);
    // As much of the photo as fits: sqrt(16 Mi pixels * 4 / 3) wide.
    EXPECT_NEAR(width, 4729, 2);
    EXPECT_NEAR(shown->heightPixels(), 3547, 2);
}

TEST_F(PreviewTest, TheScreenAnswersWhileAPhotoOpensAndQuickPinchesRunOneZoomDecodeAtATime) {
    // A 48-megapixel progressive photo: each decode holds 144,000,000 bytes
    // of coefficients (1,125,000 blocks of 128 bytes) from the shared
    // budget, which this test holds whole until it lets the decodes run.
    auto path =
        media_test::honestPictureFile(media_test::honestPicture("Progressive48Mp420Libjpeg"));
    auto budget = std::make_unique<pf::DecodeWork>(pf::DecodeWork::kBudgetBytes);
    ASSERT_TRUE(budget->held());
    auto preview = present(imageRow(1, path.string()));
    // The decode waits off the main queue: the screen answers, the ring turns.
    EXPECT_EQ(preview->imageView, nullptr);
    EXPECT_EQ(preview->qvImageProressView->superview(), preview->view().get());
    EXPECT_TRUE(preview->qvImageProressView->indicatorView().isAnimating());
    bool answered = false;
    pf::mainQueue().async([&] { answered = true; });
    pf::drainMainQueue();
    EXPECT_TRUE(answered);
    budget.reset();
    ASSERT_TRUE(shown(*preview));
    auto start = preview->imageView->image();
    EXPECT_EQ(start->widthPixels(), 375);

    // Twelve quick pinches while no decode can run: each stops the one
    // before, so that once the budget is free only the newest runs.
    budget = std::make_unique<pf::DecodeWork>(pf::DecodeWork::kBudgetBytes);
    ASSERT_TRUE(budget->held());
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(pf::act::pinch(*window, {187, 333}, 1.2)) << i;
        pf::drainMainQueue();
    }
    EXPECT_NEAR(preview->zoomScale(), std::pow(1.2, 12), 1e-6);
    EXPECT_EQ(preview->imageView->image(), start);
    pf::DecodeWork::resetPeak();
    budget.reset();
    // 8.9 times 375 x 281 points at two pixels a point pass the 64 MiB a
    // zoomed picture may take: sqrt(16 Mi pixels * 4 / 3) wide.
    EXPECT_NEAR(shownWidthPixelsOnceDecoded(*preview, 4700), 4729, 2);
    EXPECT_EQ(pf::DecodeWork::peakBytes(), 144000000u);
    EXPECT_EQ(pf::DecodeWork::bytesInUse(), 0u);
}

struct SavedCase {
    const char* name;
    const char* kind;  // "jpg" or "png"
    const char* album;
};

class SaveKeepsTheFile : public PreviewTest, public ::testing::WithParamInterface<SavedCase> {};

TEST_P(SaveKeepsTheFile, SaveCopiesThePicturesFileByteForByte) {
    auto path = (pf::test::testHome() / (std::string("own.") + GetParam().kind)).string();
    auto photo = picture(3000, 2000);
    ASSERT_TRUE(std::string(GetParam().kind) == "png" ? photo->writePNG(path)
                                                      : photo->writeJPEG(path, 0.97));
    auto preview = present(imageRow(1, path));
    ASSERT_TRUE(shown(*preview));
    preview->rightBarButtonItemPressed();
    ASSERT_TRUE(pf::test::pumpUntil([] { return pf::AlertLog::visible().has_value(); }));
    EXPECT_EQ(pf::AlertLog::visible()->message, "已保存到系统相册");
    auto saved = pf::PhotoLibrary::rootFolder() / "Camera Roll" / GetParam().album;
    ASSERT_TRUE(std::filesystem::exists(saved));
    auto bytesOf = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(bytesOf(saved), bytesOf(path));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveKeepsTheFile,
                         ::testing::Values(SavedCase{"Jpeg", "jpg", "IMG_0001.jpg"},
                                           SavedCase{"Png", "png", "IMG_0001.png"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewTest, SaveOfAFileGoneMeanwhileReportsFailure) {
    auto path = writePicture("own.jpg", 50, 50);
    auto preview = present(imageRow(1, path));
    ASSERT_TRUE(shown(*preview));
    std::filesystem::remove(path);
    preview->rightBarButtonItemPressed();
    ASSERT_TRUE(pf::test::pumpUntil([] { return pf::AlertLog::visible().has_value(); }));
    EXPECT_EQ(pf::AlertLog::visible()->message, "保存失败");
    auto album = pf::PhotoLibrary::rootFolder() / "Camera Roll";
    EXPECT_TRUE(!std::filesystem::exists(album) || std::filesystem::is_empty(album));
}

}  // namespace
