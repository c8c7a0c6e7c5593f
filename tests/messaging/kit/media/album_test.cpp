// The album picker over a photo library of folders: the album list, the
// grid with its nine-photo limit and preview, and the selection handed back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "messaging/kit/media/qv_album_list_view_controller.h"
#include "messaging/kit/media/qv_asset_helper.h"
#include "platform/media/canvas.h"
#include "platform/ui/act.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "tests/messaging/kit/media/media_fixture.h"

namespace {

using media_test::MediaTest;

// A photo of one colour with its number on it.
void writePhoto(const std::filesystem::path& file, int number, int width = 400, int height = 300) {
    pf::Canvas canvas({double(width), double(height)});
    double hue = number * 0.13;
    canvas.fillRect(
        {0, 0, double(width), double(height)},
        pf::Color{0.3 + 0.6 * std::abs(std::sin(hue)), 0.5 + 0.4 * std::cos(hue * 2) / 1,
                  0.4 + 0.5 * std::abs(std::cos(hue)), 1});
    canvas.fillEllipse({width / 2.0 - 60, height / 2.0 - 60, 120, 120}, pf::Color::white());
    pf::TextStyle style;
    style.font = pf::Font::boldSystem(64);
    style.alignment = pf::TextAlignment::Center;
    canvas.drawText(std::to_string(number), {0, height / 2.0 - 40, double(width), 80}, style);
    ASSERT_TRUE(canvas.image()->writeJPEG(file.string(), 0.9));
}

struct Chosen : QVAlbumListViewControllerDelegate {
    void albumListViewController(QVAlbumListViewController&,
                                 const std::vector<pf::ImagePtr>& images) override {
        calls.push_back(images);
    }
    std::vector<std::vector<pf::ImagePtr>> calls;
};

class AlbumTest : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        root = pf::test::testHome() / "photos";
        pf::PhotoLibrary::setRootFolder(root);
        std::filesystem::create_directories(root / "Camera Roll");
        for (int i = 1; i <= 30; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
            writePhoto(root / "Camera Roll" / name, i);
        }
        std::filesystem::create_directories(root / "Pets");
        writePhoto(root / "Pets" / "cat.jpg", 21);
        writePhoto(root / "Pets" / "dog.jpg", 22);
        std::ofstream(root / "Pets" / "walk.mp4") << "not a photo";
        std::filesystem::create_directories(root / "Empty");

        screen.emplace();
        window = screen->window;
        chat = screen->chat;
    }
    void TearDown() override {
        window.reset();
        chat.reset();
        screen.reset();
        pf::PhotoLibrary::reset();
        MediaTest::TearDown();
    }

    // What the chat screen's album item does.
    std::shared_ptr<QVAlbumListViewController> openAlbums() {
        auto list = std::make_shared<QVAlbumListViewController>();
        list->delegate = chosen;
        auto nav = std::make_shared<pf::NavigationController>(list);
        bool presented = false;
        QVAssetHelper::shareAssetHelper().getGroupsWithALAssetsGroupType(
            pf::kAssetsGroupAll, [&, list, nav](const pf::AssetsGroupPtr& group) {
                if (group) {
                    list->libraryList.insert(list->libraryList.begin(), group);
                    return;
                }
                pf::mainQueue().async([&, nav] {
                    chat->navigationController()->presentViewController(nav, true);
                    presented = true;
                });
            });
        EXPECT_TRUE(pf::test::pumpUntil([&] { return presented; }));
        return list;
    }

    std::shared_ptr<QVImagePickerViewController> openAlbum(QVAlbumListViewController& list,
                                                           const std::string& prefix) {
        auto& table = list.tableView();
        for (int row = 0; row < table.numberOfRows(0); ++row) {
            if (table.cellForRow({0, row})->textLabel().text().starts_with(prefix)) {
                pf::act::tapRow(table, {0, row});
                break;
            }
        }
        std::shared_ptr<QVImagePickerViewController> grid;
        pf::test::pumpUntil([&] {
            auto* nav = list.navigationController();
            if (nav->viewControllers().size() < 2) return false;
            grid = std::dynamic_pointer_cast<QVImagePickerViewController>(
                nav->viewControllers().back());
            return grid != nullptr;
        });
        pf::drainMainQueue();
        return grid;
    }

    std::filesystem::path root;
    std::optional<media_test::ChatWindow> screen;
    std::shared_ptr<pf::Window> window;
    std::shared_ptr<pf::ViewController> chat;
    std::shared_ptr<Chosen> chosen = std::make_shared<Chosen>();
};

TEST_F(AlbumTest, ListsEveryAlbumWithItsCountAndSendsTheSelectionInOrder) {
    auto list = openAlbums();
    std::vector<std::string> rows;
    for (int row = 0; row < list->tableView().numberOfRows(0); ++row) {
        rows.push_back(list->tableView().cellForRow({0, row})->textLabel().text());
    }
    // Each album went in at the front: the saved photos came first, so last.
    EXPECT_EQ(rows, (std::vector<std::string>{"Pets (3)", "Empty (0)", "Camera Roll (30)"}));
    EXPECT_EQ(list->title(), "相册");
    ASSERT_TRUE(media_test::writeShot(*window, "album_list"));

    auto grid = openAlbum(*list, "Camera Roll");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->title(), "Camera Roll");
    EXPECT_EQ(grid->photos.size(), 30u);
    // Four in a row on a 375-point screen; the last photo scrolled to the top.
    EXPECT_FLOAT_EQ(grid->itemSide(), 87.5f);
    EXPECT_EQ(grid->collectionView->contentOffset().y,
              grid->collectionView->maximumContentOffset().y);
    EXPECT_GT(grid->collectionView->contentOffset().y, 0);
    grid->collectionView->setContentOffset(grid->collectionView->minimumContentOffset());

    for (int item : {2, 0, 5}) ASSERT_TRUE(pf::act::tap(*grid->cellForItem(item)));
    EXPECT_EQ(grid->indexPathsForSelectedItems(), (std::vector<int>{2, 0, 5}));
    EXPECT_EQ(pf::describeImage(grid->cellForItem(0)->selectImage->image()), "[selected]");
    EXPECT_EQ(pf::describeImage(grid->cellForItem(1)->selectImage->image()), "[deselect]");
    ASSERT_TRUE(media_test::writeShot(*window, "album_grid"));

    ASSERT_TRUE(pf::act::tap(grid->sendButton()));
    ASSERT_EQ(chosen->calls.size(), 1u);
    ASSERT_EQ(chosen->calls[0].size(), 3u);
    // Full-screen pictures: the 400 x 300 photos fitted into the 375-point screen.
    EXPECT_EQ(chosen->calls[0][0]->size(), (pf::Size{375, 281}));
    // Photo 3 (item 2) first: its colour, not photo 1's, at the corner.
    auto third = pf::Image::fromFile((root / "Camera Roll" / "IMG_0003.jpg").string());
    auto corner = chosen->calls[0][0]->pixelAt(5, 5), expected = third->pixelAt(5, 5);
    EXPECT_NEAR(corner.r, expected.r, 0.05);
    EXPECT_NEAR(corner.g, expected.g, 0.05);
    EXPECT_NEAR(corner.b, expected.b, 0.05);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return chat->presentedViewController() == nullptr; }));
}

TEST_F(AlbumTest, TenthSelectionIsRefusedWithAnAlert) {
    auto list = openAlbums();
    auto grid = openAlbum(*list, "Camera Roll");
    ASSERT_TRUE(grid);
    for (int item = 0; item < 9; ++item) grid->collectionViewDidSelectItem(item);
    EXPECT_EQ(grid->indexPathsForSelectedItems().size(), 9u);
    EXPECT_FALSE(pf::AlertLog::visible());
    grid->collectionViewDidSelectItem(9);
    EXPECT_EQ(grid->indexPathsForSelectedItems().size(), 9u);
    EXPECT_FALSE(grid->cellForItem(9)->isSelected());
    ASSERT_TRUE(pf::AlertLog::visible());
    EXPECT_EQ(pf::AlertLog::visible()->message, "最多只能选择9张照片");
    // Deselecting one makes room again.
    pf::AlertLog::press("确定");
    grid->collectionViewDidDeselectItem(4);
    grid->collectionViewDidSelectItem(9);
    EXPECT_TRUE(grid->cellForItem(9)->isSelected());
}

TEST_F(AlbumTest, EmptyAlbumOpensNothingAndVideosStayOut) {
    auto list = openAlbums();
    pf::act::tapRow(list->tableView(), {0, 1});  // Empty (0)
    pf::drainMainQueue();
    pf::drainMainQueue();
    EXPECT_EQ(list->navigationController()->viewControllers().size(), 1u);

    auto grid = openAlbum(*list, "Pets");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->photos.size(), 2u);
}

TEST_F(AlbumTest, SendingNothingStillTellsTheDelegateAndCloses) {
    auto list = openAlbums();
    auto grid = openAlbum(*list, "Pets");
    ASSERT_TRUE(grid);
    grid->btnSendCliced();
    ASSERT_EQ(chosen->calls.size(), 1u);
    EXPECT_TRUE(chosen->calls[0].empty());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return chat->presentedViewController() == nullptr; }));
}

TEST_F(AlbumTest, HoldingAPhotoShowsItLargeUntilTapped) {
    auto list = openAlbums();
    auto grid = openAlbum(*list, "Pets");
    ASSERT_TRUE(grid);
    pf::Rect second = grid->frameForItem(1);
    pf::Point inView = grid->collectionView->convertPoint(second.center(), grid->view().get());
    grid->showPreviewAt(inView);
    EXPECT_EQ(grid->ivPreview->alpha(), 1);
    ASSERT_TRUE(grid->ivPreview->image());
    ASSERT_TRUE(pf::act::tap(*grid->ivPreview));
    EXPECT_EQ(grid->ivPreview->alpha(), 0);
}

TEST_F(AlbumTest, RefusedLibraryShowsTheAccessAlertAndNoList) {
    pf::PhotoLibrary::setAuthorization(pf::PhotoAuthorization::Denied);
    int calls = 0;
    QVAssetHelper::shareAssetHelper().getGroupsWithALAssetsGroupType(
        pf::kAssetsGroupAll, [&](const pf::AssetsGroupPtr&) { ++calls; });
    ASSERT_TRUE(pf::test::pumpUntil([] { return pf::AlertLog::visible().has_value(); }));
    EXPECT_EQ(pf::AlertLog::visible()->title, "没有访问权限");
    EXPECT_EQ(calls, 0);
}

TEST(AlbumGridLayout, NarrowScreenGivesFourItemsOf73Point75) {
    auto grid = QVImagePickerViewController::imagePickerViewController();
    grid->view()->setFrame({0, 0, 320, 568});
    grid->collectionView->setFrame({0, 0, 320, 568});
    EXPECT_FLOAT_EQ(grid->itemSide(), 73.75f);
    EXPECT_FLOAT_EQ(grid->frameForItem(3).x(), 5 + 3 * (73.75 + 5));
    EXPECT_FLOAT_EQ(grid->frameForItem(4).y(), 5 + 73.75 + 5);
}

}  // namespace
