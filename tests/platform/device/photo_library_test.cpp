// The picture picker over large photo libraries: it opens at once with grey
// cells whose thumbnails come from the background, made at the cell's size
// and kept in memory and in the cache folder; a fast scroll leaves no queue
// of stale decodes; no photo is ever decoded on the main thread; entries
// that are no regular file are skipped with their reason, never waited on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device/photo_library.h"
#include "platform/foundation/log.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/dump.h"
#include "platform/ui/image_view.h"
#include "platform/ui/widgets/image_picker_controller.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/snapshot.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

using namespace std::chrono_literals;

// The colours of the photos; photo n has colour n % count.
const std::vector<Color> kColours = {Color::rgb255(200, 40, 40),  Color::rgb255(40, 160, 60),
                                     Color::rgb255(40, 60, 200),  Color::rgb255(220, 180, 30),
                                     Color::rgb255(140, 40, 160), Color::rgb255(30, 170, 170),
                                     Color::rgb255(240, 120, 40), Color::rgb255(90, 90, 90),
                                     Color::rgb255(160, 110, 60), Color::rgb255(250, 150, 190)};

// A photo of one colour all over, `width` x `height`, as a baseline JPEG:
// the fewest bytes a photo of that size takes (a 48-megapixel one some
// 700 KB). Made once for the program.
std::filesystem::path flatPhoto(int width, int height, size_t colour) {
    static std::mutex mu;
    static std::map<std::string, std::filesystem::path> made;
    static const std::filesystem::path folder = test::makeProgramFolder("flat-photos");
    std::lock_guard hold(mu);
    std::string name = std::to_string(width) + "x" + std::to_string(height) + "-" +
                       std::to_string(colour) + ".jpg";
    if (auto it = made.find(name); it != made.end()) return it->second;
    const Color c = kColours.at(colour);
    auto bytes = test::rowsJpeg(width, height, 85, false, test::JpegScript::Baseline,
                                [&](int, uint8_t* row) {
                                    for (int x = 0; x < width; ++x) {
                                        row[x * 3] = c.red8();
                                        row[x * 3 + 1] = c.green8();
                                        row[x * 3 + 2] = c.blue8();
                                    }
                                });
    auto path = folder / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    made[name] = path;
    return path;
}

// `count` photos IMG_0001.jpg ... in `folder`, photo n of colour n % colours:
// links to the program's flat photos, so that thousands take no room.
void fillAlbum(const std::filesystem::path& folder, int count, int width, int height,
               size_t colours) {
    std::filesystem::create_directories(folder);
    for (int n = 0; n < count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", n + 1);
        auto from = flatPhoto(width, height, static_cast<size_t>(n) % colours);
        std::error_code ec;
        std::filesystem::create_hard_link(from, folder / name, ec);
        if (ec) std::filesystem::create_symlink(from, folder / name);
    }
}

bool near(Color a, Color b) {
    return std::abs(a.red8() - b.red8()) <= 8 && std::abs(a.green8() - b.green8()) <= 8 &&
           std::abs(a.blue8() - b.blue8()) <= 8;
}

class PhotoPickerTest : public test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        window_ = std::make_shared<Window>();
        root_ = std::make_shared<ViewController>();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        library_ = test::testHome() / "library";
        PhotoLibrary::setRootFolder(library_);
        PhotoLibrary::resetReads();
        largeOnMainBefore_ = Image::largePicturesDecodedOnMainThread();
    }
    void TearDown() override {
        picker_.reset();
        window_.reset();
        EXPECT_TRUE(test::settleBackgroundWork(120s));
        PhotoLibrary::reset();
        UiTest::TearDown();
    }

    // The camera roll's picker, presented: it shows at once, the library
    // still being listed; then, listed, its cells are laid out.
    void open() {
        if (!picker_) {
            picker_ = std::make_shared<ImagePickerController>();
            picker_->setSourceType(ImagePickerSourceType::SavedPhotosAlbum);
        }
        root_->presentViewController(picker_, false);
        window_->layoutIfNeeded();
        EXPECT_TRUE(picker_->isListingLibrary()) << "listed on the main thread";
        ASSERT_TRUE(test::pumpUntil([&] { return !picker_->isListingLibrary(); }, 60s));
        window_->layoutIfNeeded();
    }
    void close() {
        picker_->dismissViewController(false);
        ASSERT_TRUE(test::settleBackgroundWork(120s));
    }

    CollectionView& grid() {
        auto grids = findViews(*window_, [](View& v) { return dynamic_cast<CollectionView*>(&v); });
        EXPECT_EQ(grids.size(), 1u);
        return *static_cast<CollectionView*>(grids.at(0));
    }
    // What each cell on screen shows, by item.
    std::map<int, ImagePtr> shown() {
        std::map<int, ImagePtr> out;
        auto& g = grid();
        for (const auto& cell : g.visibleCells()) {
            auto at = g.indexPathForCell(*cell);
            auto* image = dynamic_cast<ImageView*>(cell->contentView().subviews().at(0).get());
            if (at && image) out[at->row] = image->image();
        }
        return out;
    }
    bool allShown() {
        window_->layoutIfNeeded();
        auto cells = shown();
        return !cells.empty() &&
               std::all_of(cells.begin(), cells.end(), [](const auto& c) { return c.second; });
    }
    // Every cell on screen shows its photo's colour, at the cell's size.
    void expectColours(size_t colours) {
        const int side = picker_->thumbnailPixels();
        for (const auto& [item, image] : shown()) {
            ASSERT_TRUE(image) << "item " << item;
            EXPECT_EQ(image->widthPixels(), side);
            EXPECT_EQ(image->heightPixels(), side);
            EXPECT_TRUE(near(image->pixelAt(side / 2, side / 2),
                             kColours[static_cast<size_t>(item) % colours]))
                << "item " << item;
        }
    }
    uint64_t largeDecodesOnMainThread() const {
        return Image::largePicturesDecodedOnMainThread() - largeOnMainBefore_;
    }

    std::shared_ptr<Window> window_;
    std::shared_ptr<ViewController> root_;
    std::shared_ptr<ImagePickerController> picker_;
    std::filesystem::path library_;
    uint64_t largeOnMainBefore_ = 0;
};

TEST_F(PhotoPickerTest, TwoThousandPhotosOpenAtOnceAndAFastScrollLeavesNoQueueBehind) {
    fillAlbum(library_ / "Camera Roll", 2000, 4000, 3000, kColours.size());
    open();
    ASSERT_EQ(picker_->libraryPhotos().size(), 2000u);
    // At once: a grey cell for each photo on screen, each asking for its
    // thumbnail, none for the photos off screen.
    auto first = shown();
    ASSERT_GE(first.size(), 24u);
    EXPECT_LE(first.size(), 32u);
    for (const auto& [item, image] : first) EXPECT_FALSE(image) << "item " << item;
    EXPECT_LE(PhotoLibrary::reads().waiting, first.size());
    test::shoot(*window_, "camera-roll-opening");

    ASSERT_TRUE(test::pumpUntil([&] { return allShown(); }, 120s));
    expectColours(kColours.size());
    EXPECT_EQ(PhotoLibrary::reads().decoded, first.size()) << "only the cells on screen";

    // A screen further each frame, to the end: the requests of the photos
    // scrolled past go with them.
    auto& g = grid();
    const double step = g.bounds().height();
    for (double y = 0; y < g.maximumContentOffset().y + step; y += step) {
        g.setContentOffset({0, std::min(y, g.maximumContentOffset().y)});
        window_->layoutIfNeeded();
        drainMainQueue();
        EXPECT_LE(PhotoLibrary::reads().waiting, 2 * first.size()) << "at " << y;
    }
    ASSERT_TRUE(test::pumpUntil([&] { return allShown(); }, 120s));
    EXPECT_TRUE(shown().count(1999));
    expectColours(kColours.size());
    test::shoot(*window_, "camera-roll-2000-end");
    EXPECT_EQ(largeDecodesOnMainThread(), 0u);
}

TEST_F(PhotoPickerTest, FortyEightMegapixelPhotosAreMadeOnceThenKeptInMemoryAndOnDisk) {
    fillAlbum(library_ / "Camera Roll", 20, 8000, 6000, 4);
    open();
    auto first = shown();
    ASSERT_EQ(first.size(), 20u);
    for (const auto& [item, image] : first) EXPECT_FALSE(image) << "item " << item;
    ASSERT_TRUE(test::pumpUntil([&] { return allShown(); }, 300s));
    expectColours(4);
    EXPECT_EQ(PhotoLibrary::reads().decoded, 20u);
    EXPECT_EQ(largeDecodesOnMainThread(), 0u);

    // Opened again: the thumbnails are at hand, shown with the cells.
    close();
    PhotoLibrary::resetReads();
    open();
    EXPECT_TRUE(allShown());
    EXPECT_EQ(PhotoLibrary::reads().decoded, 0u);

    // After the memory let them go, the cache folder has them.
    close();
    PhotoLibrary::forgetPicturesInMemory();
    open();
    ASSERT_TRUE(test::pumpUntil([&] { return allShown(); }, 120s));
    expectColours(4);
    EXPECT_EQ(PhotoLibrary::reads().decoded, 0u);
    EXPECT_EQ(PhotoLibrary::reads().fromDiskCache, 20u);

    // A photo written anew is read anew, in memory and on disk.
    close();
    PhotoLibrary::resetReads();
    auto changed = library_ / "Camera Roll" / "IMG_0002.jpg";
    std::filesystem::remove(changed);
    std::filesystem::copy_file(flatPhoto(8000, 6000, 2), changed);
    open();
    ASSERT_TRUE(test::pumpUntil([&] { return allShown(); }, 120s));
    EXPECT_TRUE(near(shown().at(1)->pixelAt(10, 10), kColours[2]));
    EXPECT_EQ(PhotoLibrary::reads().decoded, 1u);
    EXPECT_EQ(largeDecodesOnMainThread(), 0u);
}

TEST_F(PhotoPickerTest, WhatIsNoRegularFileIsSkippedWithItsReasonAndNeverWaitedOn) {
    std::vector<std::string> logged;
    std::mutex logMu;
    setLogSink([&](const std::string& line) {
        std::lock_guard hold(logMu);
        logged.push_back(line);
    });
    auto roll = library_ / "Camera Roll";
    fillAlbum(roll, 1, 400, 300, 1);
    std::filesystem::rename(roll / "IMG_0001.jpg", roll / "good.jpg");
    // Cut short: its bytes hold no picture.
    auto whole = *Image::filled({40, 30}, Color::blue())->encodeJPEG(0.9);
    std::ofstream(roll / "cut.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), 40);
    ASSERT_EQ(mkfifo((roll / "fifo.jpg").c_str(), 0600), 0);
    std::filesystem::create_directories(roll / "folder.jpg");
    std::filesystem::create_symlink("/dev/zero", roll / "zero.png");

    open();
    std::vector<std::string> listed;
    for (const auto& p : picker_->libraryPhotos())
        listed.push_back(std::filesystem::path(p->path()).filename().string());
    EXPECT_THAT(listed, ::testing::ElementsAre("cut.jpg", "good.jpg"));
    ASSERT_TRUE(test::settleBackgroundWork(60s));
    auto cells = shown();
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_FALSE(cells[0]) << "the cut photo stays grey";
    EXPECT_TRUE(cells[1]);

    // The cut one cannot be picked: the picker (which closes itself on a
    // pick) stays.
    EXPECT_TRUE(picker_->pickLibraryPhoto(0));
    ASSERT_TRUE(test::settleBackgroundWork(60s));
    EXPECT_EQ(root_->presentedViewController(), picker_.get());

    // A FIFO put in a photo's place after the listing is refused, not
    // waited on; its thumbnail was kept from before.
    std::filesystem::remove(roll / "good.jpg");
    ASSERT_EQ(mkfifo((roll / "good.jpg").c_str(), 0600), 0);
    EXPECT_TRUE(picker_->pickLibraryPhoto(1));
    ASSERT_TRUE(test::settleBackgroundWork(60s));
    EXPECT_EQ(root_->presentedViewController(), picker_.get());
    EXPECT_FALSE(Image::fromFile((roll / "good.jpg").string()));
    setLogSink(nullptr);

    auto saidOf = [&](const std::string& name, const std::string& why) {
        std::lock_guard hold(logMu);
        std::string line = "photo library: skipped " + (roll / name).string() + ": " + why;
        return std::count(logged.begin(), logged.end(), line) > 0;
    };
    EXPECT_TRUE(saidOf("fifo.jpg", "not a regular file (a FIFO)"));
    EXPECT_TRUE(saidOf("folder.jpg", "not a regular file (a folder)"));
    EXPECT_TRUE(saidOf("zero.png", "not a regular file (a character device)"));
    EXPECT_TRUE(saidOf("cut.jpg", "holds no picture that can be read"));
    EXPECT_TRUE(saidOf("good.jpg", "not a regular file (a FIFO)"));
}

}  // namespace
}  // namespace pf
