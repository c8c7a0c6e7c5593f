// The picture picker over large photo libraries: it opens at once with grey
// cells whose thumbnails come from the background, made at the cell's size
// and kept in memory and in the cache folder; a fast scroll leaves no queue
// of stale decodes; no photo is ever decoded on the main thread; entries
// that are no regular file are skipped with their reason, never waited on;
// the cache folder keeps only what belongs to the photos there; a pick is
// the showing's own; saves sort after every earlier one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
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
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/regular_file.h"
#include "platform/ui/alert.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/dump.h"
#include "platform/ui/image_view.h"
#include "platform/ui/widgets/image_framing_view.h"
#include "platform/ui/widgets/image_picker_controller.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test.h"
#include "tests/platform/ui/widgets/picks.h"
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

// The files of a folder, by name.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(PhotoPickerTest, TheThumbnailFolderKeepsOnlyWhatBelongsToThePhotosThereUnderItsLimit) {
    auto roll = library_ / "Camera Roll";
    fillAlbum(roll, 100, 400, 300, kColours.size());
    const auto thumbnails = cachesDirectory() / "PhotoThumbnails";
    int added = 100;
    for (int change = 0; change <= 10; ++change) {
        if (change > 0) {
            // A photo on screen goes, one is written anew, one comes at the end.
            auto files = filesIn(roll);
            std::filesystem::remove(roll / files.at(static_cast<size_t>(change)));
            std::filesystem::remove(roll / files.at(0));
            std::filesystem::copy_file(flatPhoto(400, 300, static_cast<size_t>(change % 10)),
                                       roll / files.at(0));
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.jpg", ++added);
            std::filesystem::copy_file(flatPhoto(400, 300, 1), roll / name);
        }
        open();
        ASSERT_TRUE(test::pumpUntil([&] { return allShown(); }, 120s));
        const size_t onScreen = shown().size();
        close();
        // One entry for each photo shown now: none of a photo gone or of a
        // photo as it was before it was written anew.
        auto entries = filesIn(thumbnails);
        EXPECT_EQ(entries.size(), onScreen) << "after change " << change;
        uint64_t bytes = 0;
        for (const auto& e : entries) bytes += std::filesystem::file_size(thumbnails / e);
        EXPECT_LE(bytes, PhotoLibrary::kThumbnailFolderLimit);
        picker_.reset();
    }

    // Past the limit the entries written longest ago go: ten entries' worth
    // (each counted a block of 4 KiB) keeps at most ten, the newest.
    PhotoLibrary::setThumbnailFolderLimit(10 * 4096);
    PhotoLibrary::forgetPicturesInMemory();
    std::filesystem::remove_all(thumbnails);
    open();
    ASSERT_TRUE(test::pumpUntil([&] { return allShown(); }, 120s));
    close();
    auto kept = filesIn(thumbnails);
    EXPECT_GE(kept.size(), 5u);
    EXPECT_LE(kept.size(), 10u);
}

// A library photo whose read waits until the test lets it go; then the
// library reads it as it would have, for a picker that still asks.
class HeldPhoto : public LibraryPhoto {
  public:
    struct Reads {
        std::vector<std::function<void()>> held;
        void letGo() {
            auto go = std::move(held);
            held.clear();
            for (auto& f : go) f();
        }
    };
    HeldPhoto(AssetPtr asset, std::shared_ptr<Reads> reads)
        : asset_(std::move(asset)), reads_(std::move(reads)) {}
    std::string path() const override { return asset_->path(); }
    ImagePtr thumbnailAtHand(int pixels) const override { return asset_->thumbnailAtHand(pixels); }
    PhotoRequest requestThumbnail(int pixels, std::function<void(ImagePtr)> ready) const override {
        return asset_->requestThumbnail(pixels, std::move(ready));
    }
    PhotoRequest requestPicture(std::function<void(const PictureIntake&)> ready) const override {
        // The picker holds the ticket; the library's own request lives in it.
        auto ticket = std::make_shared<PhotoRequest>();
        reads_->held.push_back(
            [asset = asset_, weak = std::weak_ptr<PhotoRequest>(ticket), ready]() {
                if (auto t = weak.lock()) *t = asset->requestPicture(ready);
            });
        return ticket;
    }

  private:
    AssetPtr asset_;
    std::shared_ptr<Reads> reads_;
};

TEST_F(PhotoPickerTest, AKeptPickerDeliversOnlyWhatIsTappedInItsOwnShowing) {
    // Red, then green.
    fillAlbum(library_ / "Camera Roll", 2, 400, 300, 3);
    auto reads = std::make_shared<HeldPhoto::Reads>();
    ImagePickerController::setLibrarySource([reads] {
        std::vector<LibraryPhotoPtr> out;
        for (auto& asset : PhotoLibrary::allPhotos())
            out.push_back(std::make_shared<HeldPhoto>(asset, reads));
        return out;
    });
    auto picked = std::make_shared<test::Picks>();
    picker_ = std::make_shared<ImagePickerController>();
    picker_->setSourceType(ImagePickerSourceType::SavedPhotosAlbum);
    picker_->setAllowsEditing(true);
    picker_->setDelegate(picked);
    auto framed = [&] {
        auto* framing = picker_->framingView();
        return framing ? framing->image() : nullptr;
    };
    auto settle = [&] {
        reads->letGo();
        ASSERT_TRUE(test::settleBackgroundWork(60s));
        drainMainQueue();
    };

    struct Leaving {
        const char* how;
        std::function<void()> leave;
    };
    const std::vector<Leaving> leavings = {
        {"cancelled", [&] { picker_->cancel(); }},
        {"dismissed by its screen", [&] { root_->dismissViewController(false); }},
    };
    for (const auto& leaving : leavings) {
        SCOPED_TRACE(leaving.how);
        open();
        ASSERT_EQ(picker_->libraryPhotos().size(), 2u);
        // The red photo is tapped; its read is still under way as the picker goes.
        ASSERT_TRUE(picker_->pickLibraryPhoto(0));
        leaving.leave();
        EXPECT_FALSE(picker_->isReadingLibraryPhoto());
        // Shown again, the old read finishes: nothing is picked or framed.
        open();
        settle();
        EXPECT_FALSE(framed());
        EXPECT_TRUE(picked->results.empty());
        // What is tapped now is what is framed and picked.
        ASSERT_TRUE(picker_->pickLibraryPhoto(1));
        settle();
        ASSERT_TRUE(framed());
        EXPECT_TRUE(near(framed()->pixelAt(10, 10), kColours[1]));
        picker_->chooseFraming();
        ASSERT_EQ(picked->results.size(), 1u);
        EXPECT_TRUE(near(picked->results[0].editedImage->pixelAt(5, 5), kColours[1]));
        picked->results.clear();
    }

    // A picture handed over from the page wins over an older read.
    open();
    ASSERT_TRUE(picker_->pickLibraryPhoto(0));
    picker_->pickImage(Image::filled({300, 200}, Color::rgb255(250, 250, 0)));
    settle();
    ASSERT_TRUE(framed());
    EXPECT_TRUE(near(framed()->pixelAt(10, 10), Color::rgb255(250, 250, 0)));
    picker_->chooseFraming();
    ASSERT_EQ(picked->results.size(), 1u);
    EXPECT_EQ(picked->results[0].path, "");
    EXPECT_EQ(picked->cancels, 1);

    ImagePickerController::setLibrarySource([] {
        auto photos = PhotoLibrary::allPhotos();
        return std::vector<LibraryPhotoPtr>(photos.begin(), photos.end());
    });
}

TEST_F(PhotoPickerTest, APhotoCutShortIsRefusedWithAnAlertAndNotPicked) {
    auto roll = library_ / "Camera Roll";
    std::filesystem::create_directories(roll);
    // A tenth of a photo of 12 megapixels: the decoder would show its top
    // rows and grey below.
    auto whole =
        test::rowsJpeg(4000, 3000, 85, false, test::JpegScript::Baseline, [](int y, uint8_t* row) {
            for (int x = 0; x < 4000; ++x) {
                row[x * 3] = static_cast<uint8_t>(x * 7 + y);
                row[x * 3 + 1] = static_cast<uint8_t>(y * 3);
                row[x * 3 + 2] = static_cast<uint8_t>(x ^ y);
            }
        });
    std::ofstream(roll / "IMG_0001.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()),
               static_cast<std::streamsize>(whole.size() / 10));
    auto picked = std::make_shared<test::Picks>();
    picker_ = std::make_shared<ImagePickerController>();
    picker_->setSourceType(ImagePickerSourceType::SavedPhotosAlbum);
    picker_->setDelegate(picked);
    open();
    ASSERT_TRUE(picker_->pickLibraryPhoto(0));
    ASSERT_TRUE(test::pumpUntil([] { return AlertLog::visible().has_value(); }, 60s));
    EXPECT_EQ(AlertLog::visible()->title, "无法使用这张照片");
    EXPECT_EQ(AlertLog::visible()->message, "照片文件不完整，可能尚未传完。");
    EXPECT_TRUE(AlertLog::press("确定"));
    EXPECT_TRUE(picked->results.empty());
    EXPECT_EQ(root_->presentedViewController(), picker_.get());
    EXPECT_EQ(largeDecodesOnMainThread(), 0u);

    // Saved into the library, the same bytes are refused with their reason.
    std::optional<std::optional<int>> told;
    PhotoLibrary::saveImageFileToSavedPhotosAlbum(roll / "IMG_0001.jpg",
                                                  [&](std::optional<int> e) { told = e; });
    ASSERT_TRUE(test::pumpUntil([&] { return told.has_value(); }, 60s));
    EXPECT_EQ(*told, kPhotoLibraryWriteFailed);
    std::string why;
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 10);
    EXPECT_EQ(PhotoLibrary::saveImageDataToSavedPhotosAlbumNow(cut, &why),
              kPhotoLibraryWriteFailed);
    EXPECT_EQ(why, "the JPEG is cut short: the file ends before its picture does");
    EXPECT_EQ(filesIn(roll), std::vector<std::string>{"IMG_0001.jpg"});
}

TEST_F(PhotoPickerTest, ASaveIsNamedAfterEveryEarlierOneAndEndsTheCameraRoll) {
    auto jpeg = *Image::filled({40, 30}, Color::red())->encodeJPEG(0.9);
    struct Case {
        std::vector<std::string> before;
        std::string saved;
    };
    const std::vector<Case> cases = {
        {{}, "IMG_0001.jpg"},
        {{"IMG_0001.jpg", "IMG_0003.jpg"}, "IMG_0004.jpg"},
        {{"IMG_0002.png"}, "IMG_0003.jpg"},
        {{"IMG_0005.jpg", "IMG_9999.jpg"}, "IMG_10000.jpg"},
        {{"IMG_10000.jpg", "IMG_9999.jpg", "DSC_0001.jpg"}, "IMG_10001.jpg"},
        // Numbers too long to read whole: never a name already there.
        {{"IMG_999999999999999999.jpg", "IMG_1000000000000000000.jpg"},
         "IMG_1000000000000000001.jpg"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        auto root = test::testHome() / ("library" + std::to_string(++n));
        PhotoLibrary::setRootFolder(root);
        std::filesystem::create_directories(root / "Camera Roll");
        // An album's photo, written after the saves before.
        for (const auto& name : c.before)
            std::filesystem::copy_file(flatPhoto(40, 30, 0), root / "Camera Roll" / name);
        std::filesystem::create_directories(root / "Zoo");
        std::filesystem::copy_file(flatPhoto(40, 30, 1), root / "Zoo" / "lion.jpg");

        std::optional<std::optional<int>> told;
        PhotoLibrary::saveImageDataToSavedPhotosAlbum(jpeg,
                                                      [&](std::optional<int> e) { told = e; });
        ASSERT_TRUE(test::pumpUntil([&] { return told.has_value(); }, 60s));
        EXPECT_EQ(*told, std::nullopt);
        EXPECT_EQ(readRegularFile(root / "Camera Roll" / c.saved), jpeg);
        EXPECT_EQ(filesIn(root / "Camera Roll").size(), c.before.size() + 1) << "none replaced";
        auto photos = PhotoLibrary::allPhotos();
        ASSERT_FALSE(photos.empty());
        EXPECT_EQ(photos.front()->file().filename(), "lion.jpg") << "the albums first";
        EXPECT_EQ(photos.back()->file().filename(), c.saved) << "the newest save last";
    }
}

TEST_F(PhotoPickerTest, DecodersAreAsManyAsTheCoresTheProgramMayUse) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(PhotoLibrary::decoders(), std::clamp(CPU_COUNT(&all) / 2, 1, 4));
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core";
    // Pinned to two of the machine's cores: one decoder, the other core the
    // main thread's.
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    EXPECT_EQ(usableCores(), 2);
    EXPECT_EQ(PhotoLibrary::decoders(), 1);
    fillAlbum(library_ / "Camera Roll", 24, 2000, 1500, kColours.size());
    PhotoLibrary::resetReads();
    open();
    bool shownAll = test::pumpUntil([&] { return allShown(); }, 120s);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_TRUE(shownAll);
    EXPECT_EQ(PhotoLibrary::reads().decoded, 24u);
    EXPECT_EQ(PhotoLibrary::reads().decodersAtOnce, 1u);
}

}  // namespace
}  // namespace pf
