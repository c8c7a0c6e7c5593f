// The album picker over a photo library of folders: the album list with the
// camera roll first, the grid with its nine-photo limit and preview, the
// selection handed back, a photo saved meanwhile shown to be picked, and
// every picture made off the main thread.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "messaging/kit/media/qv_album_list_view_controller.h"
#include "messaging/kit/media/qv_asset_helper.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/regular_file.h"
#include "platform/media/canvas.h"
#include "platform/ui/act.h"
#include "platform/ui/animation.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "tests/messaging/kit/media/media_fixture.h"
#include "tests/support/hostile_pictures.h"

namespace {

using media_test::MediaTest;
using namespace std::chrono_literals;

// A photo of one colour with its number on it.
void writePhoto(const std::filesystem::path& file, int number, int width = 400, int height = 300) {
    // The background is one flat colour derived from the number, with the disc and the digits kept
    // to the middle. At 400 x 300 the disc covers x 140 to 260 and y 90 to 210, so the pixel at
    // (5, 5) is pure background, and tests tell photos apart by it.
    pf::Canvas canvas({double(width), double(height)});
    // Taken as radians, the hue keeps each channel within 0.1 to 0.9. Photo 1 gets about (0.38,
    // 0.89, 0.90) and photo 21 about (0.54, 0.77, 0.86), further apart than the 0.05 the tests
    // tolerate.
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
    // A failed ASSERT leaves this function but not the test that called it; the macro needs a
    // function returning void.
    ASSERT_TRUE(canvas.image()->writeJPEG(file.string(), 0.9));
}

// Keeps each batch the picker hands over as one entry of `calls`, so a test can check how often
// the delegate was told as well as what it got. An entry within a batch may be null, for a photo
// that could not be read whole.
struct Chosen : QVAlbumListViewControllerDelegate {
    void albumListViewController(QVAlbumListViewController&,
                                 const std::vector<pf::ImagePtr>& images) override {
        calls.push_back(images);
    }
    std::vector<std::vector<pf::ImagePtr>> calls;
};

// Builds a library of 32 photos and one video in three folders, with a chat screen to present the
// picker over. The counts in the tests follow from it: 33 items in the camera roll row, 32 photos
// in its grid. A photo added here shifts those counts and the item indexes.
class AlbumTest : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        root = pf::test::testHome() / "photos";
        pf::PhotoLibrary::setRootFolder(root);
        std::filesystem::create_directories(root / "Camera Roll");
        for (int i = 1; i <= 30; ++i) {
            // Four digits keep the names in number order, and a photo saved during a test
            // continues the series: after IMG_0030 comes IMG_0031.
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
            writePhoto(root / "Camera Roll" / name, i);
        }
        std::filesystem::create_directories(root / "Pets");
        writePhoto(root / "Pets" / "cat.jpg", 21);
        writePhoto(root / "Pets" / "dog.jpg", 22);
        // Plain text under a video's name. It counts in the album's row, "Pets (3)", but the grid
        // leaves it out and holds 2 photos.
        std::ofstream(root / "Pets" / "walk.mp4") << "not a photo";
        std::filesystem::create_directories(root / "Empty");

        // Optional so that the chat window is built here, once the base fixture and the library
        // stand, and not when the fixture object is constructed.
        screen.emplace();
        window = screen->window;
        chat = screen->chat;
    }
    // The screens go first so that they ask for no more pictures, then the background work runs
    // out, and then the library is reset. Resetting it earlier would pull the library from under
    // jobs still reading its files.
    void TearDown() override {
        window.reset();
        chat.reset();
        screen.reset();
        EXPECT_TRUE(pf::test::settleBackgroundWork(120s));
        pf::PhotoLibrary::reset();
        MediaTest::TearDown();
    }

    // What the chat screen's album item does.
    std::shared_ptr<QVAlbumListViewController> openAlbums() {
        auto list = std::make_shared<QVAlbumListViewController>();
        list->delegate = chosen;
        auto nav = std::make_shared<pf::NavigationController>(list);
        bool presented = false;
        // The callback gets one album per call and then a null group to mark the end. Each album
        // is inserted at the front, which reverses the order: Pets, Empty, camera roll come in,
        // and camera roll, Empty, Pets are listed.
        QVAssetHelper::shareAssetHelper().getGroupsWithALAssetsGroupType(
            pf::kAssetsGroupAll, [&, list, nav](const pf::AssetsGroupPtr& group) {
                if (group) {
                    list->libraryList.insert(list->libraryList.begin(), group);
                    return;
                }
                // The list is presented from the main queue once the last album is in, so its
                // table has all the rows from the start. Capturing `nav` by value keeps the
                // controllers alive until the block runs.
                pf::mainQueue().async([&, nav] {
                    chat->navigationController()->presentViewController(nav, true);
                    presented = true;
                });
            });
        // EXPECT and not ASSERT, since this function returns a value and ASSERT would not compile
        // here.
        EXPECT_TRUE(pf::test::pumpUntil([&] { return presented; }));
        return list;
    }

    // The grid's cells near the screen show their thumbnails (or broken).
    bool thumbnailsShown(QVImagePickerViewController& grid) {
        // Layout comes first so that the cells for the current scroll position exist and have
        // asked for their pictures; the wait after it then covers those requests.
        window->layoutIfNeeded();
        if (!pf::test::settleBackgroundWork(120s)) return false;
        pf::Rect shown = grid.collectionView->bounds();
        for (size_t i = 0; i < grid.photos.size(); ++i) {
            // Items far from the screen may have no cell at all, which is fine. For an item whose
            // frame meets the visible bounds, a missing cell or a missing image is a failure.
            auto cell = grid.cellForItem(static_cast<int>(i));
            if (!grid.frameForItem(static_cast<int>(i)).intersects(shown)) continue;
            if (!cell || !cell->imageView->image()) return false;
        }
        return true;
    }
    // A picture of the screen for people to look at, once it stands still.
    void shoot(const std::string& name) {
        // The order matters: animations are brought to their end, the final positions are laid
        // out, and then the pictures wanted there are waited for, so that the shot does not catch
        // blank cells.
        pf::finishAnimations();
        window->layoutIfNeeded();
        ASSERT_TRUE(pf::test::settleBackgroundWork(120s));
        ASSERT_TRUE(media_test::writeShot(*window, name));
    }

    // Taps the first row whose text starts with the prefix, so callers need not know the count:
    // "Pets" finds "Pets (3)". Returns null if no row matches or no grid is pushed in time, so
    // callers assert on the result before using it.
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
            // With one controller on the stack the list is still alone; the grid is the second.
            if (nav->viewControllers().size() < 2) return false;
            grid = std::dynamic_pointer_cast<QVImagePickerViewController>(
                nav->viewControllers().back());
            return grid != nullptr;
        });
        // Runs what opening the grid left on the main queue, so that the caller finds it settled
        // at its starting scroll position.
        pf::drainMainQueue();
        return grid;
    }

    std::vector<std::string> rows(QVAlbumListViewController& list) {
        std::vector<std::string> out;
        for (int row = 0; row < list.tableView().numberOfRows(0); ++row)
            out.push_back(list.tableView().cellForRow({0, row})->textLabel().text());
        return out;
    }

    std::filesystem::path root;
    std::optional<media_test::ChatWindow> screen;
    std::shared_ptr<pf::Window> window;
    std::shared_ptr<pf::ViewController> chat;
    // Held by the fixture so that the recorded calls can still be read after the picker has
    // closed.
    std::shared_ptr<Chosen> chosen = std::make_shared<Chosen>();
};

// Walks the whole path once: list, posters, grid, selection, sending, closing. In the camera
// roll's grid item 0 is the cat, item 1 the dog, and IMG_0001 to IMG_0030 follow as items 2 to 31.
TEST_F(AlbumTest, ListsTheCameraRollFirstThenEveryAlbumAndSendsTheSelectionInOrder) {
    auto list = openAlbums();
    // Each album went in at the front: the camera roll, which holds every
    // photo and video of the library, came last, so first; then the albums
    // by name.
    EXPECT_EQ(rows(*list), (std::vector<std::string>{"相机胶卷 (33)", "Empty (0)", "Pets (3)"}));
    EXPECT_EQ(list->title(), "相册");
    // The posters come from the background: the camera roll's last photo,
    // Pets' dog, none for the empty album.
    shoot("album_list");
    auto poster = [&](int row) {
        return list->tableView().cellForRow({0, row})->imageView().image();
    };
    ASSERT_TRUE(poster(0) && poster(2));
    EXPECT_EQ(poster(0)->size(), (pf::Size{65, 65}));
    EXPECT_FALSE(poster(1));

    auto grid = openAlbum(*list, "相机胶卷");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->title(), "相机胶卷");
    // 33 items less the video.
    EXPECT_EQ(grid->photos.size(), 32u);
    // Four in a row on a 375-point screen; the last photo scrolled to the top.
    EXPECT_FLOAT_EQ(grid->itemSide(), 87.5f);
    EXPECT_EQ(grid->collectionView->contentOffset().y,
              grid->collectionView->maximumContentOffset().y);
    EXPECT_GT(grid->collectionView->contentOffset().y, 0);
    // The grid opens at its end, so it is scrolled back to bring items 0, 2 and 5 on screen to be
    // tapped.
    grid->collectionView->setContentOffset(grid->collectionView->minimumContentOffset());

    // Tapped out of index order on purpose: the selection, and later the pictures sent, must
    // follow the order of the taps. A result sorted by index would read 0, 2, 5.
    for (int item : {2, 0, 5}) ASSERT_TRUE(pf::act::tap(*grid->cellForItem(item)));
    EXPECT_EQ(grid->indexPathsForSelectedItems(), (std::vector<int>{2, 0, 5}));
    EXPECT_EQ(pf::describeImage(grid->cellForItem(0)->selectImage->image()), "[selected]");
    EXPECT_EQ(pf::describeImage(grid->cellForItem(1)->selectImage->image()), "[deselect]");
    ASSERT_TRUE(thumbnailsShown(*grid));
    // Each a square of the cell's size.
    EXPECT_EQ(grid->cellForItem(0)->imageView->image()->size(), (pf::Size{88, 88}));
    shoot("album_grid");

    ASSERT_TRUE(pf::act::tap(grid->sendButton()));
    // Made in the background; a second tap meanwhile sends nothing more.
    grid->btnSendCliced();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !chosen->calls.empty(); }, 60s));
    // The count is checked after the wait, so a batch sent twice by the direct call above would
    // show as 2.
    ASSERT_EQ(chosen->calls.size(), 1u);
    ASSERT_EQ(chosen->calls[0].size(), 3u);
    // Full-screen pictures: the 400 x 300 photos fitted into the 375-point screen.
    EXPECT_EQ(chosen->calls[0][0]->size(), (pf::Size{375, 281}));
    // Item 2 first: the camera roll's first save, after Pets' two photos;
    // its colour, not the cat's, at the corner.
    auto third = pf::Image::fromFile((root / "Camera Roll" / "IMG_0001.jpg").string());
    ASSERT_TRUE(chosen->calls[0][0] && third);
    auto corner = chosen->calls[0][0]->pixelAt(5, 5), expected = third->pixelAt(5, 5);
    // The tolerance allows for scaling and for the JPEG's own losses. The cat's red, about 0.54
    // against 0.38 here, would still fail it.
    EXPECT_NEAR(corner.r, expected.r, 0.05);
    EXPECT_NEAR(corner.g, expected.g, 0.05);
    EXPECT_NEAR(corner.b, expected.b, 0.05);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return chat->presentedViewController() == nullptr; }));
}

// Selects through the grid's own handler and not by taps, so no item needs to be on screen first.
TEST_F(AlbumTest, TenthSelectionIsRefusedWithAnAlert) {
    auto list = openAlbums();
    auto grid = openAlbum(*list, "相机胶卷");
    ASSERT_TRUE(grid);
    for (int item = 0; item < 9; ++item) grid->collectionViewDidSelectItem(item);
    EXPECT_EQ(grid->indexPathsForSelectedItems().size(), 9u);
    EXPECT_FALSE(pf::AlertLog::visible());
    // The refusal has to leave three things right: nine items still selected, the tenth cell not
    // marked, and the alert up.
    grid->collectionViewDidSelectItem(9);
    EXPECT_EQ(grid->indexPathsForSelectedItems().size(), 9u);
    EXPECT_FALSE(grid->cellForItem(9)->isSelected());
    ASSERT_TRUE(pf::AlertLog::visible());
    EXPECT_EQ(pf::AlertLog::visible()->message, "最多只能选择9张照片");
    // Deselecting one makes room again.
    pf::AlertLog::press("确定");
    // Down to eight, so item 9, refused a moment ago, is now the ninth and is taken.
    grid->collectionViewDidDeselectItem(4);
    grid->collectionViewDidSelectItem(9);
    EXPECT_TRUE(grid->cellForItem(9)->isSelected());
}

TEST_F(AlbumTest, EmptyAlbumOpensNothingAndVideosStayOut) {
    auto list = openAlbums();
    pf::act::tapRow(list->tableView(), {0, 1});  // Empty (0)
    // There is nothing to wait for when nothing should happen, so the queue is drained instead.
    // The second round gives a push queued by a block of the first its turn before the stack is
    // counted.
    pf::drainMainQueue();
    pf::drainMainQueue();
    EXPECT_EQ(list->navigationController()->viewControllers().size(), 1u);

    auto grid = openAlbum(*list, "Pets");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->photos.size(), 2u);
}

// An empty selection still makes one call, with an empty batch, and the picker closes as it does
// after a real send.
TEST_F(AlbumTest, SendingNothingStillTellsTheDelegateAndCloses) {
    auto list = openAlbums();
    auto grid = openAlbum(*list, "Pets");
    ASSERT_TRUE(grid);
    grid->btnSendCliced();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !chosen->calls.empty(); }));
    ASSERT_EQ(chosen->calls.size(), 1u);
    EXPECT_TRUE(chosen->calls[0].empty());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return chat->presentedViewController() == nullptr; }));
}

TEST_F(AlbumTest, HoldingAPhotoShowsItLargeUntilTapped) {
    auto list = openAlbums();
    auto grid = openAlbum(*list, "Pets");
    ASSERT_TRUE(grid);
    pf::Rect second = grid->frameForItem(1);
    // The item's frame is in the scrolled content's coordinates while the preview takes a point in
    // the grid's own view, so the point is converted; otherwise the scroll offset would pick
    // another photo.
    pf::Point inView = grid->collectionView->convertPoint(second.center(), grid->view().get());
    grid->showPreviewAt(inView);
    // The preview is up at once, before the large picture is ready.
    EXPECT_EQ(grid->ivPreview->alpha(), 1);
    // The picture fitted to the screen comes from the background.
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] {
            auto shown = grid->ivPreview->image();
            // The size identifies the picture waited for: an 88 x 88 thumbnail in its place would
            // not pass.
            return shown && shown->size() == pf::Size(375, 281);
        },
        60s));
    ASSERT_TRUE(pf::act::tap(*grid->ivPreview));
    EXPECT_EQ(grid->ivPreview->alpha(), 0);
}

// With access denied the callback is not called at all, not even with the null that ends the list,
// so a caller waiting for the end would present nothing.
TEST_F(AlbumTest, RefusedLibraryShowsTheAccessAlertAndNoList) {
    pf::PhotoLibrary::setAuthorization(pf::PhotoAuthorization::Denied);
    int calls = 0;
    QVAssetHelper::shareAssetHelper().getGroupsWithALAssetsGroupType(
        pf::kAssetsGroupAll, [&](const pf::AssetsGroupPtr&) { ++calls; });
    ASSERT_TRUE(pf::test::pumpUntil([] { return pf::AlertLog::visible().has_value(); }));
    EXPECT_EQ(pf::AlertLog::visible()->title, "没有访问权限");
    EXPECT_EQ(calls, 0);
}

TEST_F(AlbumTest, APhotoSavedWhileThePickerShowsIsInTheCameraRollToBePicked) {
    auto list = openAlbums();
    // The file is written beside the library's folder and not in it, so the library gains the
    // photo through the save alone.
    auto bytesOf = [&](int number) {
        auto file = pf::test::testHome() / "handed.jpg";
        writePhoto(file, number);
        return *pf::readRegularFile(file);
    };
    // Saved while the list shows: the camera roll counts it, and shows it
    // as its poster, the newest photo.
    pf::PhotoLibrary::saveImageDataToSavedPhotosAlbum(bytesOf(31), {});
    // 33 items before the save, 34 after. The row changes some time after the call, hence the
    // wait.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return rows(*list).at(0) == "相机胶卷 (34)"; }, 60s));
    auto newest = pf::Image::fromFile((root / "Camera Roll" / "IMG_0031.jpg").string());
    auto before = pf::Image::fromFile((root / "Camera Roll" / "IMG_0030.jpg").string());
    ASSERT_TRUE(newest && before);
    auto sameColour = [](pf::Color a, pf::Color b) {
        return std::abs(a.r - b.r) < 0.05 && std::abs(a.g - b.g) < 0.05 &&
               std::abs(a.b - b.b) < 0.05;
    };
    // Guards the poster check below: were the two photos alike, the old poster would pass for the
    // new one. Their greens are about 0.52 for photo 30 and 0.42 for photo 31.
    ASSERT_FALSE(sameColour(newest->pixelAt(5, 5), before->pixelAt(5, 5)));
    EXPECT_TRUE(pf::test::pumpUntil(
        [&] {
            // The count and the poster are waited for separately, as the picture may arrive after
            // the row's text has changed.
            auto poster = list->tableView().cellForRow({0, 0})->imageView().image();
            return poster && sameColour(poster->pixelAt(2, 2), newest->pixelAt(5, 5));
        },
        60s));

    // The grid, taller than the screen, opens at its end: the save is there.
    auto grid = openAlbum(*list, "相机胶卷");
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->photos.size(), 33u);
    EXPECT_EQ(grid->photos[0]->file().filename(), "cat.jpg");
    ASSERT_EQ(grid->photos[32]->file().filename(), "IMG_0031.jpg");
    EXPECT_GT(grid->collectionView->contentOffset().y, 0);
    ASSERT_TRUE(grid->cellForItem(32));
    EXPECT_TRUE(grid->cellForItem(32)->frame().intersects(grid->collectionView->bounds()));
    ASSERT_TRUE(thumbnailsShown(*grid));
    shoot("album_saved_at_end");
    // Selects the first and the last photo, the cat and the new IMG_0031, so that a shift at
    // either end of the list would show in the selection.
    grid->collectionViewDidSelectItem(0);
    grid->collectionViewDidSelectItem(32);
    // Scrolled to the top so that item 33 being in view afterwards can be put down to the save and
    // not to where the grid already stood.
    grid->collectionView->setContentOffset(grid->collectionView->minimumContentOffset());

    // Saved while the grid shows: it is listed at the end, brought into
    // view, and the selection keeps to its photos.
    pf::PhotoLibrary::saveImageDataToSavedPhotosAlbum(bytesOf(32), {});
    ASSERT_TRUE(pf::test::pumpUntil([&] { return grid->photos.size() == 34u; }, 60s));
    ASSERT_EQ(grid->photos[33]->file().filename(), "IMG_0032.jpg");
    // The new photo is appended as item 33, so the indexes of the earlier selection still mean the
    // same photos.
    EXPECT_EQ(grid->indexPathsForSelectedItems(), (std::vector<int>{0, 32}));
    EXPECT_TRUE(grid->cellForItem(32)->isSelected());
    EXPECT_TRUE(grid->cellForItem(33)->frame().intersects(grid->collectionView->bounds()));
    ASSERT_TRUE(thumbnailsShown(*grid));
    shoot("album_saved_photo");

    // The third pick after items 0 and 32, so its picture is looked for at index 2 of the batch.
    ASSERT_TRUE(pf::act::tap(*grid->cellForItem(33)));
    ASSERT_TRUE(pf::act::tap(grid->sendButton()));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !chosen->calls.empty(); }, 60s));
    ASSERT_EQ(chosen->calls[0].size(), 3u);
    auto saved = pf::Image::fromFile((root / "Camera Roll" / "IMG_0032.jpg").string());
    ASSERT_TRUE(saved && chosen->calls[0][2]);
    auto corner = chosen->calls[0][2]->pixelAt(5, 5), expected = saved->pixelAt(5, 5);
    EXPECT_NEAR(corner.r, expected.r, 0.05);
    EXPECT_NEAR(corner.g, expected.g, 0.05);
    EXPECT_NEAR(corner.b, expected.b, 0.05);
}

TEST_F(AlbumTest, APhotoCutShortIsNotSentButToldOf) {
    auto list = openAlbums();
    // The cat of Pets, cut at a tenth: its thumbnail shows what a decoder
    // makes of it, but it is not sent.
    auto cat = *pf::readRegularFile(root / "Pets" / "cat.jpg");
    // The stream is a temporary, closed at the end of this statement, so the shortened file is
    // complete on disk before the grid opens.
    std::ofstream(root / "Pets" / "cat.jpg", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(cat.data()),
               static_cast<std::streamsize>(cat.size() / 10));
    auto grid = openAlbum(*list, "Pets");
    ASSERT_TRUE(grid);
    grid->collectionViewDidSelectItem(0);
    grid->collectionViewDidSelectItem(1);
    grid->btnSendCliced();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !chosen->calls.empty(); }, 60s));
    // The batch keeps a place for the unreadable photo: two selected, two entries, the first of
    // them null. Whoever receives it must check each entry before use.
    ASSERT_EQ(chosen->calls[0].size(), 2u);
    EXPECT_FALSE(chosen->calls[0][0]) << "none for the photo cut short";
    EXPECT_TRUE(chosen->calls[0][1]);
}

// A flat photo of `width` x `height` in one colour, linked `count` times
// into the album folder: a large library that takes no room.
void linkPhotos(const std::filesystem::path& folder, int count, int width, int height,
                pf::Color colour) {
    std::filesystem::create_directories(folder);
    // The callback fills one row at a time, three bytes a pixel, so the whole bitmap need not be
    // held here even at 8000 x 6000.
    auto bytes = pf::test::rowsJpeg(width, height, 85, false, pf::test::JpegScript::Baseline,
                                    [&](int, uint8_t* row) {
                                        for (int x = 0; x < width; ++x) {
                                            row[x * 3] = colour.red8();
                                            row[x * 3 + 1] = colour.green8();
                                            row[x * 3 + 2] = colour.blue8();
                                        }
                                    });
    auto first = folder / "IMG_0001.jpg";
    std::ofstream(first, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    for (int n = 2; n <= count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", n);
        std::error_code ec;
        // The error code form does not throw; where the file system refuses a hard link, a
        // symbolic link takes its place.
        std::filesystem::create_hard_link(first, folder / name, ec);
        if (ec) std::filesystem::create_symlink(first, folder / name);
    }
}

TEST_F(AlbumTest, AGridOfTwoThousandPhotosAsksOnlyForTheThumbnailsNearTheScreen) {
    auto many = pf::test::testHome() / "many";
    linkPhotos(many / "Camera Roll", 2000, 400, 300, pf::Color::rgb255(40, 120, 200));
    // Replaces the folder set up by the fixture, so the camera roll is the one album listed. The
    // reads are reset next, so that the counts cover this test's grid alone.
    pf::PhotoLibrary::setRootFolder(many);
    pf::PhotoLibrary::resetReads();
    auto list = openAlbums();
    EXPECT_EQ(rows(*list), (std::vector<std::string>{"相机胶卷 (2000)"}));
    auto grid = openAlbum(*list, "相机胶卷");
    ASSERT_TRUE(grid);
    ASSERT_TRUE(thumbnailsShown(*grid));
    auto& scroll = *grid->collectionView;
    // The items of the rows that `height` of the grid shows at most.
    const double h = scroll.bounds().height(), pitch = grid->itemSide() + 5;
    // A span of `height` can touch one row more than it holds when it does not start on a row's
    // edge. With a pitch of 92.5, a height of 185 gives 2 + 1 rows, or 12 items.
    auto items = [&](double height) { return 4u * unsigned(std::ceil(height / pitch) + 1); };
    // The last rows (where the grid opens) and half a screen above them;
    // none of the first rows, where it stood before it scrolled.
    auto asked = pf::PhotoLibrary::reads().decoded;
    // Without this the upper limit would also pass for a grid that had asked for nothing.
    EXPECT_GT(asked, 0u);
    EXPECT_LE(asked, items(1.5 * h));

    // A screen at a time up to the top: the rows passed let go of theirs.
    const double step = scroll.bounds().height();
    for (double y = scroll.contentOffset().y; y > scroll.minimumContentOffset().y;) {
        // The last step is cut to the top exactly, which is also what ends the loop.
        y = std::max(scroll.minimumContentOffset().y, y - step);
        scroll.setContentOffset({0, y});
        pf::drainMainQueue();
        // The background work is not waited for here, so requests for rows already passed would
        // pile up in this count if they were not withdrawn.
        EXPECT_LE(pf::PhotoLibrary::reads().waiting, items(2 * h));
    }
    ASSERT_TRUE(thumbnailsShown(*grid));
    int cells = 0, holding = 0;
    for (size_t i = 0; i < grid->photos.size(); ++i) {
        auto cell = grid->cellForItem(static_cast<int>(i));
        cells += cell != nullptr;
        holding += cell && cell->imageView->image();
    }
    // 28 is seven full rows of four, the least the screen at the top should hold.
    EXPECT_GE(holding, 28);
    EXPECT_LE(holding, int(items(2 * h))) << "only the rows near the screen hold theirs";
    EXPECT_LE(cells, int(items(3 * h))) << "only the rows near the screen have cells";
    shoot("album_grid_top");
}

TEST_F(AlbumTest, FortyEightMegapixelPhotosAreShownPreviewedAndSentOffTheMainThread) {
    auto large = pf::test::testHome() / "large";
    linkPhotos(large / "Camera Roll", 12, 8000, 6000, pf::Color::rgb255(200, 90, 40));
    pf::PhotoLibrary::setRootFolder(large);
    // The counter is not reset here, so the test compares it with its value before the picker
    // opens and not with zero.
    const auto before = pf::Image::largePicturesDecodedOnMainThread();
    auto list = openAlbums();
    auto grid = openAlbum(*list, "相机胶卷");
    ASSERT_TRUE(grid);
    ASSERT_TRUE(thumbnailsShown(*grid));
    pf::Rect second = grid->frameForItem(1);
    grid->showPreviewAt(grid->collectionView->convertPoint(second.center(), grid->view().get()));
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] {
            auto shown = grid->ivPreview->image();
            return shown && shown->size() == pf::Size(375, 281);
        },
        120s));
    ASSERT_TRUE(pf::act::tap(*grid->ivPreview));
    // Twelve photos make three rows; these are the first, one from the middle and the last.
    for (int item : {0, 5, 11}) grid->collectionViewDidSelectItem(item);
    grid->btnSendCliced();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !chosen->calls.empty(); }, 120s));
    ASSERT_EQ(chosen->calls[0].size(), 3u);
    for (const auto& image : chosen->calls[0]) {
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), (pf::Size{375, 281}));
    }
    // Read at the very end, so it covers the thumbnails, the preview and the three pictures sent.
    EXPECT_EQ(pf::Image::largePicturesDecodedOnMainThread(), before);
}

// Needs no library or chat window: the frames are set by hand. Four items and five gaps of 5 fill
// the width, so the side is (320 - 25) / 4 = 73.75.
TEST(AlbumGridLayout, NarrowScreenGivesFourItemsOf73Point75) {
    auto grid = QVImagePickerViewController::imagePickerViewController();
    grid->view()->setFrame({0, 0, 320, 568});
    grid->collectionView->setFrame({0, 0, 320, 568});
    EXPECT_FLOAT_EQ(grid->itemSide(), 73.75f);
    // Item 3 starts at 241.25 and ends at 315, which leaves the same gap of 5 at the right edge.
    // Item 4 opens the second row.
    EXPECT_FLOAT_EQ(grid->frameForItem(3).x(), 5 + 3 * (73.75 + 5));
    EXPECT_FLOAT_EQ(grid->frameForItem(4).y(), 5 + 73.75 + 5);
}

}  // namespace
