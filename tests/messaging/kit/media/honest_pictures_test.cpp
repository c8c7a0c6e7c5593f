// Honest pictures, as cameras, drawing programs, phones and scanners write
// them, through every place a picture shows: the thumbnail the library
// makes, the chat row, the preview and its zoom, a web page and the album's
// send. Each is shown, its pixels held against plain libjpeg's or libpng's
// read of the same file.
#include <gtest/gtest.h>

#include <filesystem>

#include "messaging/kit/cells/qv_image_message_cell.h"
#include "messaging/kit/chat/qv_conversation_view_controller.h"
#include "messaging/kit/media/qv_album_list_view_controller.h"
#include "messaging/kit/media/qv_image_picker_view_controller.h"
#include "messaging/kit/media/qv_image_preview_controller.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "platform/device/photo_library.h"
#include "platform/ui/dump.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "sandbox/common/http_server.h"
#include "tests/messaging/kit/kit_fixture.h"
#include "tests/messaging/kit/media/honest_pictures.h"
#include "tests/messaging/kit/media/media_fixture.h"

namespace kittest {
namespace {

using namespace std::chrono_literals;

struct PickedImages : QVImagePickerViewControllerDelegate {
    void imagePickerViewController(QVImagePickerViewController&,
                                   const std::vector<pf::ImagePtr>& selectedImages) override {
        images = selectedImages;
    }
    std::vector<pf::ImagePtr> images;
};

struct PageLoads : pf::WebViewDelegate {
    void webViewDidFinishLoad(pf::WebView&) override { ++finished; }
    int finished = 0;
};

class HonestPictureTest : public KitTest,
                          public ::testing::WithParamInterface<media_test::HonestPicture> {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        media_test::resetMedia();
        pf::Screen::setBounds(pf::Rect(0, 0, 375, 667));
        pf::PhotoLibrary::setRootFolder(pf::test::testHome() / "photos");
        screen = std::make_shared<QVConversationViewController>(1, "bob");
        window = std::make_shared<pf::Window>();
        window->setRootViewController(std::make_shared<pf::NavigationController>(screen));
        window->makeKeyAndVisible();
        pf::drainMainQueue();
    }
    void TearDown() override {
        window.reset();
        screen.reset();
        advance(2s);
        media_test::resetMedia();
        pf::PhotoLibrary::reset();
        KitTest::TearDown();
    }

    // The picture shows, each of its pixels within what the reference has
    // under it.
    void expectShown(const pf::ImagePtr& image, const std::string& use) {
        SCOPED_TRACE(use);
        ASSERT_NE(image, nullptr);
        // JPEG: a scaled read against libjpeg's eighth; PNG: the very pixels.
        const int tolerance = reference.step == 8 ? 8 : 4;
        auto check = pf::test::checkAgainstReference(image->pixels().data(), image->widthPixels(),
                                                     image->heightPixels(), reference, tolerance);
        EXPECT_GT(check.checked, 0u);
        EXPECT_EQ(check.off, 0u) << check.off << " of " << check.checked << " off; first "
                                 << check.firstOff;
    }

    pf::test::ReferencePicture reference;
    std::shared_ptr<QVConversationViewController> screen;
    std::shared_ptr<pf::Window> window;
};

TEST_P(HonestPictureTest, ShowsInEveryUse) {
    const auto& picture = GetParam();
    const auto file = media_test::honestPictureFile(picture);
    const auto bytes = media_test::fileBytes(file);
    reference = pf::test::referenceRead(bytes);
    ASSERT_EQ(reference.sourceWidth, picture.width);
    ASSERT_EQ(reference.sourceHeight, picture.height);
    const double fit = std::min(375.0 / picture.width, 667.0 / picture.height);

    // The thumbnail the library makes of a picture file, and its row.
    auto content = QVImageMessage::messageWithImageURI(file.string());
    expectShown(content->thumbnailImage, "thumbnail");
    ASSERT_TRUE(content->thumbnailImage);
    if (reference.step == 8) {
        // The check tells a wrong picture: a photo's thumbnail upside down
        // has its colours where others belong.
        const auto& thumb = *content->thumbnailImage;
        std::vector<uint32_t> flipped(thumb.pixels().rbegin(), thumb.pixels().rend());
        auto wrong = pf::test::checkAgainstReference(flipped.data(), thumb.widthPixels(),
                                                     thumb.heightPixels(), reference, 8);
        EXPECT_GT(wrong.off, wrong.checked / 4);
    }
    EXPECT_NEAR(
        std::max(content->thumbnailImage->size().width, content->thumbnailImage->size().height),
        240, 1);
    auto row = std::make_shared<QVMessageModel>();
    row->messageId = 5;
    row->messageDirection = 1;
    row->sentStatus = 30;
    row->senderUserId = "doctor";
    row->content = content;
    QVImageMessageCell cell(pf::Rect(0, 0, 375, 300));
    cell.setDataModel(row);
    EXPECT_EQ(cell.pictureView().image(), content->thumbnailImage);
    EXPECT_EQ(cell.pictureView().frame().size, QVImageMessageCell::thumbnailDisplaySize(*content));

    // The preview of the doctor's own picture, then zoomed to the most.
    auto own = QVImageMessage::messageWithImageURI(file.string());
    auto message = std::make_shared<QVMessage>();
    message->conversationType = 1;
    message->targetId = "bob";
    message->messageDirection = 1;
    message->messageId = 7;
    message->content = own;
    auto preview = std::make_shared<QVImagePreviewController>();
    preview->messageModel = QVMessageModel::initWithMessage(message);
    screen->presentViewController(std::make_shared<pf::NavigationController>(preview), false);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return preview->imageView != nullptr; }, 120s));
    EXPECT_EQ(pf::dumpViewTree(*preview->view()).find("图片已被删除"), std::string::npos);
    auto onScreen = preview->imageView->image();
    expectShown(onScreen, "preview");
    EXPECT_NEAR(onScreen->widthPixels(), picture.width * fit, 1);
    EXPECT_TRUE(media_test::writeShot(*preview->view(), std::string("honest_") + picture.name));
    preview->setZoomScale(10);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return preview->imageView->image() != onScreen; }, 120s));
    auto zoomed = preview->imageView->image();
    expectShown(zoomed, "zoom");
    // As many of the file's pixels as the zoom shows at two a point, within
    // its memory, or all the file has.
    const double zoomPixels = double(zoomed->widthPixels()) * zoomed->heightPixels();
    const double source = double(picture.width) * picture.height;
    const double asked = source * (20 * fit) * (20 * fit);
    EXPECT_LE(zoomPixels * 4, QVImagePreviewController::kMostZoomBytes);
    EXPECT_GE(zoomPixels,
              0.95 * std::min({source, asked, QVImagePreviewController::kMostZoomBytes / 4.0}));
    screen->dismissViewController(false);
    pf::drainMainQueue();

    // A web page with the picture. The bytes outlive the server, whose
    // threads read them until it stops.
    const std::string served(bytes.begin(), bytes.end());
    sandbox::HttpServer pages;
    pages.server().Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><p>门诊照片</p><img src=\"/picture\"></body></html>",
                        "text/html; charset=utf-8");
    });
    pages.server().Get("/picture", [&served](const httplib::Request&, httplib::Response& res) {
        res.set_content(served, "application/octet-stream");
    });
    ASSERT_TRUE(pages.start());
    auto web = std::make_shared<pf::WebView>(pf::Rect(0, 0, 375, 667));
    auto loads = std::make_shared<PageLoads>();
    web->setDelegate(loads);
    web->loadRequest(pages.baseUrl() + "/page.html");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return loads->finished == 1; }, 120s));
    ASSERT_EQ(web->pagePictures().size(), 1u);
    auto onPage = web->pagePictures().begin()->second;
    expectShown(onPage, "web page");
    if (onPage) {
        EXPECT_NEAR(onPage->size().width, picture.width, 1);
    }

    // Picked from the album and sent: the row shows the picture.
    auto album = pf::PhotoLibrary::rootFolder() / "Camera Roll";
    std::filesystem::create_directories(album);
    std::error_code linked;
    std::filesystem::create_hard_link(file, album / file.filename(), linked);
    if (linked) std::filesystem::copy_file(file, album / file.filename());
    auto picker = QVImagePickerViewController::imagePickerViewController();
    picker->photos = {std::make_shared<pf::Asset>(album / file.filename(), true)};
    auto picked = std::make_shared<PickedImages>();
    picker->delegate = picked;
    picker->view();
    ASSERT_TRUE(picker->cellForItem(0));
    // Made in the background at the cell's size.
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] { return picker->cellForItem(0)->imageView->image() != nullptr; }, 120s));
    auto cellImage = picker->cellForItem(0)->imageView->image();
    EXPECT_EQ(cellImage->size(), (pf::Size{88, 88}));
    EXPECT_NE(cellImage->name(), "broken");
    picker->collectionViewDidSelectItem(0);
    picker->btnSendCliced();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !picked->images.empty(); }, 120s));
    ASSERT_EQ(picked->images.size(), 1u);
    expectShown(picked->images[0], "album");
    auto list = std::make_shared<QVAlbumListViewController>();
    screen->albumListViewController(*list, picked->images);
    advance(0ms);
    while (pf::drainMainQueue() > 0) {
    }
    ASSERT_EQ(screen->conversationDataRepository.size(), 1u);
    auto sent = std::dynamic_pointer_cast<QVImageMessage>(
        screen->conversationDataRepository.back()->content);
    ASSERT_TRUE(sent);
    expectShown(sent->thumbnailImage, "album send's row");
    EXPECT_FALSE(pf::AlertLog::visible());
}

INSTANTIATE_TEST_SUITE_P(Pictures, HonestPictureTest,
                         ::testing::ValuesIn(media_test::honestPictures()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kittest
