#include "platform/device/photo_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"
#include "platform/ui/window.h"

namespace pf {
namespace {

struct LibraryState {
    std::optional<std::filesystem::path> root;
    PhotoAuthorization authorization = PhotoAuthorization::Authorized;
};

std::mutex gLibraryMu;

LibraryState& library() {
    static LibraryState s;
    return s;
}

std::string lowerExtension(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool isPhotoFile(const std::filesystem::path& p) {
    auto ext = lowerExtension(p);
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

bool isVideoFile(const std::filesystem::path& p) {
    auto ext = lowerExtension(p);
    return ext == ".mov" || ext == ".mp4";
}

// ".jpg" or ".png" for bytes that begin as a JPEG or a PNG does; none
// otherwise.
const char* pictureExtension(std::string_view head) {
    if (head.starts_with("\xFF\xD8\xFF")) return ".jpg";
    if (head.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) return ".png";
    return nullptr;
}

void logSkipped(const std::filesystem::path& file, const std::string& why) {
    log("photo library: skipped %s: %s", file.c_str(), why.c_str());
}

// ---- listing

// The assets of one folder, files in name order, each with its stamp.
std::vector<AssetPtr> listFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto& p = it->path();
        if (isPhotoFile(p) || isVideoFile(p)) files.push_back(p);
    }
    std::sort(files.begin(), files.end());
    std::vector<AssetPtr> out;
    out.reserve(files.size());
    for (const auto& f : files) {
        std::string why;
        auto stamp = regularFileStamp(f, &why);
        if (!stamp) {
            logSkipped(f, why);
            continue;
        }
        out.push_back(std::make_shared<Asset>(f, isPhotoFile(f), stamp));
    }
    return out;
}

bool passes(const Asset& asset, AssetsFilter filter) {
    switch (filter) {
        case AssetsFilter::AllPhotos:
            return asset.isPhoto();
        case AssetsFilter::AllVideos:
            return !asset.isPhoto();
        case AssetsFilter::All:
            break;
    }
    return true;
}

// The folders of the camera roll: the saved-photos album's first, then
// every other album's by name.
std::vector<std::filesystem::path> cameraRollFolders(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> albums;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(root, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind) && it->path().filename() != kSavedPhotosAlbumName)
            albums.push_back(it->path());
    }
    std::sort(albums.begin(), albums.end());
    albums.insert(albums.begin(), root / kSavedPhotosAlbumName);
    return albums;
}

struct LibraryView {
    std::filesystem::path root;
    bool denied = false;
};

LibraryView libraryNow() {
    std::lock_guard hold(gLibraryMu);
    LibraryView v;
    if (library().root) {
        v.root = *library().root;
    } else if (const char* env = std::getenv("PEMO_PHOTOS"); env && *env) {
        v.root = env;
    } else {
        v.root = homeDirectory() / "Media" / "Photos";
    }
    v.denied = library().authorization == PhotoAuthorization::Denied;
    return v;
}

// ---- pictures of the photos

enum class Rendition { Square, Screen, Whole };

struct Waiter {
    explicit Waiter(std::function<void(ImagePtr)> f) : ready(std::move(f)) {}
    std::function<void(ImagePtr)> ready;
    std::atomic<bool> live{true};
};

// One picture to make, for everyone who asked for it.
struct Job {
    std::filesystem::path file;
    std::optional<FileStamp> listed;
    Rendition kind = Rendition::Whole;
    int pixels = 0;  // Square: the side
    Size screen;     // Screen: the screen's size in points
    // Where kept thumbnails go (Square only); captured when asked, as the
    // home may change before the work is done.
    std::filesystem::path cacheFolder;
    // Identifies the picture among those asked for and kept in memory
    // (empty: not kept, as the file's stamp was not listed).
    std::string key;
    std::atomic<bool> stop{false};
    // Loader's lock.
    std::vector<std::shared_ptr<Waiter>> waiters;
};

std::string keyOf(const Job& job) {
    if (!job.listed || job.kind == Rendition::Whole) return {};
    std::string kind = job.kind == Rendition::Square
                           ? "square " + std::to_string(job.pixels)
                           : "screen " + std::to_string(static_cast<int>(job.screen.width)) + "x" +
                                 std::to_string(static_cast<int>(job.screen.height));
    return kind + "\n" + job.listed->text() + "\n" + job.file.string();
}

// Pictures made lately, the least recently used dropped past the budget.
// A file that holds no picture is kept too (as none), so a grid scrolled
// back and forth does not read it again and again.
class MemoryKeep {
  public:
    static constexpr size_t kBudgetBytes = size_t{64} << 20;

    bool find(const std::string& key, ImagePtr* out) {
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        order_.splice(order_.begin(), order_, it->second);
        *out = it->second->image;
        return true;
    }
    void keep(const std::string& key, ImagePtr image) {
        if (key.empty()) return;
        size_t bytes = 256 + (image ? image->pixels().size() * 4 : 0);
        if (bytes > kBudgetBytes / 4) return;
        if (auto it = index_.find(key); it != index_.end()) {
            used_ -= it->second->bytes;
            order_.erase(it->second);
            index_.erase(it);
        }
        order_.push_front({key, std::move(image), bytes});
        index_[key] = order_.begin();
        used_ += bytes;
        while (used_ > kBudgetBytes && !order_.empty()) {
            used_ -= order_.back().bytes;
            index_.erase(order_.back().key);
            order_.pop_back();
        }
    }
    void clear() {
        order_.clear();
        index_.clear();
        used_ = 0;
    }

  private:
    struct Entry {
        std::string key;
        ImagePtr image;
        size_t bytes;
    };
    std::list<Entry> order_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    size_t used_ = 0;
};

// The centre square of the picture, `pixels` a side, read no larger than
// the square needs.
ImagePtr squareOf(const std::vector<uint8_t>& bytes, int pixels, const std::atomic<bool>* stop) {
    // Room for the square's side across the shorter side of any picture up
    // to three times as long as it is wide.
    const int box = pixels * 3;
    DecodeBound bound{box, box, false, size_t(box) * size_t(box) * 4, stop};
    ImagePtr image = Image::decode(bytes, bound);
    if (!image) return nullptr;
    int w = image->widthPixels(), h = image->heightPixels();
    if (std::min(w, h) < pixels && std::max(w, h) >= box) {
        // Longer still (a long screenshot): read again with room for its length.
        double aspect = double(std::max(w, h)) / std::max(1, std::min(w, h));
        int reach = static_cast<int>(
            std::min<double>(std::ceil(pixels * aspect) + 1, static_cast<double>(kMostSourceSide)));
        DecodeBound longer{reach, reach, false, size_t(reach) * size_t(pixels) * 8, stop};
        if (auto again = Image::decode(bytes, longer)) image = again;
        w = image->widthPixels();
        h = image->heightPixels();
    }
    double side = std::min(w, h);
    auto square = image->cropped({(w - side) / 2, (h - side) / 2, side, side});
    return square ? square->scaledToSize({double(pixels), double(pixels)}) : nullptr;
}

// The picture fitted into the screen's size.
ImagePtr fittedOf(const std::vector<uint8_t>& bytes, Size screen, const std::atomic<bool>* stop) {
    const int w0 = static_cast<int>(std::ceil(screen.width)),
              h0 = static_cast<int>(std::ceil(screen.height));
    auto image = Image::decode(bytes, {w0, h0, false, size_t(w0) * size_t(h0) * 4, stop});
    if (!image) return nullptr;
    double w = image->size().width, h = image->size().height;
    double r = std::max(w / screen.width, h / screen.height);
    if (r <= 1) return image;
    return image->scaledToSize({std::floor(w / r), std::floor(h / r)});
}

// Writes a kept thumbnail beside its place and renames it: a reader never
// sees half of one. Not synced: a torn one after a crash reads as no
// picture and is made again.
void keepOnDisk(const std::filesystem::path& file, const Image& image) {
    auto bytes = image.isOpaque() ? image.encodeJPEG(0.9) : image.encodePNG(true);
    if (!bytes) return;
    // Only the folder of its own: a home gone meanwhile is not made again.
    std::error_code ec;
    std::filesystem::create_directory(file.parent_path(), ec);
    static std::atomic<uint64_t> serial{0};
    auto part = file;
    part += ".part" + std::to_string(++serial);
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes->data()),
                  static_cast<std::streamsize>(bytes->size()));
        if (!out) {
            std::filesystem::remove(part, ec);
            return;
        }
    }
    std::filesystem::rename(part, file, ec);
    if (ec) std::filesystem::remove(part, ec);
}

// Makes the pictures asked for on a few workers of the global queues, the
// newest request first.
class Loader {
  public:
    static Loader& shared() {
        static auto* loader = new Loader;  // workers may outlive static destruction
        return *loader;
    }

    bool atHand(const std::string& key, ImagePtr* out) {
        if (key.empty()) return false;
        std::lock_guard hold(mu_);
        return memory_.find(key, out);
    }

    PhotoRequest request(std::shared_ptr<Job> job, std::function<void(ImagePtr)> ready) {
        auto waiter = std::make_shared<Waiter>(std::move(ready));
        bool startWorker = false;
        {
            std::lock_guard hold(mu_);
            // One picture for all who ask for it while it is being made.
            if (!job->key.empty()) {
                auto it = inFlight_.find(job->key);
                if (it != inFlight_.end()) {
                    if (auto same = it->second.lock(); same && !same->stop.load()) job = same;
                }
            }
            if (job->waiters.empty()) {
                pending_.push_back(job);
                if (!job->key.empty()) inFlight_[job->key] = job;
            }
            job->waiters.push_back(waiter);
            if (workers_ < kWorkers) {
                ++workers_;
                startWorker = true;
            }
        }
        if (startWorker) globalQueue().async([this] { work(); });
        struct Ticket {
            std::weak_ptr<Job> job;
            std::shared_ptr<Waiter> waiter;
            ~Ticket() {
                if (!waiter) return;
                waiter->live.store(false);
                Loader::shared().drop(job, waiter);
            }
        };
        auto ticket = std::make_shared<Ticket>();
        ticket->job = job;
        ticket->waiter = std::move(waiter);
        return ticket;
    }

    // Made on a worker; false when the job was stopped first.
    bool make(Job& job, ImagePtr* out) {
        if (atHand(job.key, out)) return true;
        RegularFile file(job.file);
        if (!file.isOpen()) {
            logSkipped(job.file, file.whyNot());
            keep(job.key, nullptr);
            *out = nullptr;
            return true;
        }
        std::filesystem::path kept;
        if (job.kind == Rendition::Square && !job.cacheFolder.empty()) {
            kept = job.cacheFolder / sha1Hex(job.file.string() + "\n" + file.stamp().text() + "\n" +
                                             std::to_string(job.pixels));
            if (auto bytes = readRegularFile(kept)) {
                ImagePtr image = Image::decode(*bytes, {job.pixels, job.pixels});
                if (image && image->widthPixels() == job.pixels &&
                    image->heightPixels() == job.pixels) {
                    ++reads_.fromDiskCache;
                    keep(job.key, image);
                    *out = image;
                    return true;
                }
            }
        }
        if (job.stop.load()) return false;
        auto bytes = file.readAll();
        if (!bytes) {
            logSkipped(job.file, file.whyNot());
            keep(job.key, nullptr);
            *out = nullptr;
            return true;
        }
        ImagePtr image;
        switch (job.kind) {
            case Rendition::Square:
                image = squareOf(*bytes, job.pixels, &job.stop);
                break;
            case Rendition::Screen:
                image = fittedOf(*bytes, job.screen, &job.stop);
                break;
            case Rendition::Whole:
                image = Image::decode(*bytes);
                break;
        }
        // A decode stopped halfway says nothing of the file.
        if (job.stop.load()) return false;
        ++reads_.decoded;
        if (!image) logSkipped(job.file, "holds no picture that can be read");
        keep(job.key, image);
        if (image && !kept.empty()) keepOnDisk(kept, *image);
        *out = image;
        return true;
    }

    PhotoLibrary::Reads reads() {
        std::lock_guard hold(mu_);
        return {reads_.decoded.load(), reads_.fromDiskCache.load(), reads_.droppedUnread.load(),
                pending_.size()};
    }
    void resetReads() {
        reads_.decoded = 0;
        reads_.fromDiskCache = 0;
        reads_.droppedUnread = 0;
    }
    void forget() {
        std::lock_guard hold(mu_);
        memory_.clear();
    }

  private:
    // Decodes of large photos are memory- and cache-bound: a few at once
    // fill the machine's cores without starving the rest of the program.
    static inline const int kWorkers =
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, 4);

    void keep(const std::string& key, ImagePtr image) {
        if (key.empty()) return;
        std::lock_guard hold(mu_);
        memory_.keep(key, std::move(image));
    }

    void drop(const std::weak_ptr<Job>& weak, const std::shared_ptr<Waiter>& waiter) {
        auto job = weak.lock();
        if (!job) return;
        std::lock_guard hold(mu_);
        std::erase(job->waiters, waiter);
        if (!job->waiters.empty()) return;
        // No one waits any more: a decode under way stops, one not begun
        // never begins.
        job->stop.store(true);
        if (auto it = std::find(pending_.begin(), pending_.end(), job); it != pending_.end()) {
            pending_.erase(it);
            ++reads_.droppedUnread;
        }
        if (!job->key.empty()) {
            auto it = inFlight_.find(job->key);
            if (it != inFlight_.end() && it->second.lock() == job) inFlight_.erase(it);
        }
    }

    void work() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::lock_guard hold(mu_);
                if (pending_.empty()) {
                    --workers_;
                    return;
                }
                job = std::move(pending_.back());
                pending_.pop_back();
            }
            ImagePtr image;
            bool made = make(*job, &image);
            std::vector<std::shared_ptr<Waiter>> waiters;
            {
                std::lock_guard hold(mu_);
                if (!job->key.empty()) {
                    auto it = inFlight_.find(job->key);
                    if (it != inFlight_.end() && it->second.lock() == job) inFlight_.erase(it);
                }
                waiters = std::move(job->waiters);
                job->waiters.clear();
            }
            if (!made || waiters.empty()) continue;
            mainQueue().async([waiters = std::move(waiters), image] {
                for (const auto& w : waiters) {
                    if (w->live.load()) w->ready(image);
                }
            });
        }
    }

    struct Counters {
        std::atomic<uint64_t> decoded{0}, fromDiskCache{0}, droppedUnread{0};
    };

    std::mutex mu_;
    // Newest last.
    std::vector<std::shared_ptr<Job>> pending_;
    std::unordered_map<std::string, std::weak_ptr<Job>> inFlight_;
    int workers_ = 0;
    MemoryKeep memory_;
    Counters reads_;
};

// `cached`: thumbnails go into the cache folder too (a request, not a look
// at what is at hand).
std::shared_ptr<Job> jobFor(const Asset& asset, Rendition kind, int pixels = 0,
                            bool cached = true) {
    auto job = std::make_shared<Job>();
    job->file = asset.file();
    job->listed = asset.stamp();
    job->kind = kind;
    job->pixels = std::max(1, pixels);
    if (kind == Rendition::Screen) job->screen = Screen::bounds().size;
    if (kind == Rendition::Square && cached)
        job->cacheFolder = cachesDirectory() / "PhotoThumbnails";
    job->key = keyOf(*job);
    return job;
}

}  // namespace

ImagePtr Asset::thumbnailAtHand(int pixels) const {
    ImagePtr image;
    Loader::shared().atHand(keyOf(*jobFor(*this, Rendition::Square, pixels, false)), &image);
    return image;
}

PhotoRequest Asset::requestThumbnail(int pixels, std::function<void(ImagePtr)> ready) const {
    return Loader::shared().request(jobFor(*this, Rendition::Square, pixels), std::move(ready));
}

PhotoRequest Asset::requestPicture(std::function<void(ImagePtr)> ready) const {
    return Loader::shared().request(jobFor(*this, Rendition::Whole), std::move(ready));
}

PhotoRequest Asset::requestFullScreenImage(std::function<void(ImagePtr)> ready) const {
    return Loader::shared().request(jobFor(*this, Rendition::Screen), std::move(ready));
}

ImagePtr Asset::fullScreenImageAtHand() const {
    ImagePtr image;
    Loader::shared().atHand(keyOf(*jobFor(*this, Rendition::Screen)), &image);
    return image;
}

int AssetsGroup::numberOfAssets() const {
    const AssetsFilter filter = filter_.load();
    return static_cast<int>(std::count_if(listed_.begin(), listed_.end(),
                                          [&](const AssetPtr& a) { return passes(*a, filter); }));
}

AssetPtr AssetsGroup::posterAsset() const {
    for (auto it = listed_.rbegin(); it != listed_.rend(); ++it) {
        if ((*it)->isPhoto()) return *it;
    }
    return nullptr;
}

void AssetsGroup::enumerateAssets(const std::function<void(AssetPtr, int)>& each) const {
    const AssetsFilter filter = filter_.load();
    int index = 0;
    for (const auto& folder : folders_) {
        for (auto& asset : listFolder(folder)) {
            if (passes(*asset, filter)) each(std::move(asset), index++);
        }
    }
    each(nullptr, -1);
}

std::filesystem::path PhotoLibrary::rootFolder() {
    return libraryNow().root;
}

void PhotoLibrary::setRootFolder(std::optional<std::filesystem::path> folder) {
    std::lock_guard hold(gLibraryMu);
    library().root = std::move(folder);
}

PhotoAuthorization PhotoLibrary::authorization() {
    std::lock_guard hold(gLibraryMu);
    return library().authorization;
}

void PhotoLibrary::setAuthorization(PhotoAuthorization status) {
    std::lock_guard hold(gLibraryMu);
    library().authorization = status;
}

namespace {

// The library's albums as enumerateGroups gives them, each folder listed once.
std::vector<AssetsGroupPtr> listGroups(const std::filesystem::path& root, uint32_t types) {
    auto folders = cameraRollFolders(root);
    std::vector<AssetPtr> everything;
    std::vector<AssetsGroupPtr> albums;
    for (const auto& folder : folders) {
        auto listed = listFolder(folder);
        everything.insert(everything.end(), listed.begin(), listed.end());
        if (folder.filename() == kSavedPhotosAlbumName || !(types & kAssetsGroupAlbum)) continue;
        albums.push_back(std::make_shared<AssetsGroup>(
            folder.filename().string(), std::vector{folder}, kAssetsGroupAlbum, std::move(listed)));
    }
    std::reverse(albums.begin(), albums.end());
    if (types & kAssetsGroupSavedPhotos) {
        albums.push_back(std::make_shared<AssetsGroup>(
            kCameraRollName, std::move(folders), kAssetsGroupSavedPhotos, std::move(everything)));
    }
    return albums;
}

// The system picture picker lists the library as the camera roll.
const bool kPickerListsTheLibrary = [] {
    ImagePickerController::setLibrarySource([] {
        auto photos = PhotoLibrary::allPhotos();
        return std::vector<LibraryPhotoPtr>(photos.begin(), photos.end());
    });
    return true;
}();

}  // namespace

std::vector<AssetPtr> PhotoLibrary::allPhotos() {
    std::vector<AssetPtr> out;
    LibraryView now = libraryNow();
    if (now.denied) return out;
    AssetsGroup roll(kCameraRollName, cameraRollFolders(now.root), kAssetsGroupSavedPhotos);
    roll.setAssetsFilter(AssetsFilter::AllPhotos);
    roll.enumerateAssets([&out](AssetPtr asset, int) {
        if (asset) out.push_back(std::move(asset));
    });
    return out;
}

void PhotoLibrary::enumerateGroups(uint32_t types, std::function<void(const AssetsGroupPtr&)> each,
                                   std::function<void(int)> failure) {
    LibraryView now = libraryNow();
    if (now.denied) {
        mainQueue().async([failure = std::move(failure)] {
            if (failure) failure(kPhotoLibraryAccessDenied);
        });
        return;
    }
    globalQueue().async([root = now.root, types, each = std::move(each)]() mutable {
        auto groups = listGroups(root, types);
        mainQueue().async([groups = std::move(groups), each = std::move(each)] {
            for (const auto& group : groups) each(group);
            each(nullptr);
        });
    });
}

namespace {

// A new file of the saved-photos album: a name that sorts after every
// earlier save, whatever its kind.
std::filesystem::path nextSavedPhoto(const std::filesystem::path& folder, const char* extension) {
    for (int n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d", n);
        auto base = folder / name;
        bool taken = false;
        std::error_code ec;
        for (const char* kind : {".jpg", ".png"}) {
            auto file = base;
            file += kind;
            taken = taken || std::filesystem::exists(file, ec);
        }
        if (taken) continue;
        base += extension;
        return base;
    }
}

// Puts a picture into the saved-photos album through `write` (which writes
// the given file whole, false on failure), copied beside its place and
// renamed so that the album never lists half a file; then tells `done` and
// whoever shows the library, on the main queue.
void saveIntoSavedPhotos(const char* extension,
                         const std::function<bool(const std::filesystem::path&)>& write,
                         std::function<void(std::optional<int>)> done) {
    std::optional<int> error;
    std::filesystem::path saved;
    if (PhotoLibrary::authorization() == PhotoAuthorization::Denied) {
        error = kPhotoLibraryAccessDenied;
    } else if (!extension) {
        error = kPhotoLibraryWriteFailed;
    } else {
        auto folder = PhotoLibrary::rootFolder() / kSavedPhotosAlbumName;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        saved = nextSavedPhoto(folder, extension);
        auto part = saved;
        part += ".part";
        bool written = write(part);
        if (written) std::filesystem::rename(part, saved, ec);
        if (!written || ec) {
            std::filesystem::remove(part, ec);
            error = kPhotoLibraryWriteFailed;
        }
    }
    mainQueue().async([done = std::move(done), error, saved] {
        if (!error) {
            Notification changed;
            changed.name = kPhotoLibraryChangedNotification;
            changed.userInfo = {{"file", saved.string()}};
            NotificationCenter::defaultCenter().post(changed);
        }
        if (done) done(error);
    });
}

}  // namespace

void PhotoLibrary::saveImageToSavedPhotosAlbum(const ImagePtr& image,
                                               std::function<void(std::optional<int>)> done) {
    saveIntoSavedPhotos(
        image ? ".jpg" : nullptr,
        [&image](const std::filesystem::path& to) { return image->writeJPEG(to.string(), 0.9); },
        std::move(done));
}

void PhotoLibrary::saveImageFileToSavedPhotosAlbum(const std::filesystem::path& file,
                                                   std::function<void(std::optional<int>)> done) {
    std::string why;
    auto bytes = readRegularFile(file, &why);
    if (!bytes) log("photo library: cannot save %s: %s", file.c_str(), why.c_str());
    saveImageDataToSavedPhotosAlbum(bytes ? *bytes : std::vector<uint8_t>{}, std::move(done));
}

void PhotoLibrary::saveImageDataToSavedPhotosAlbum(const std::vector<uint8_t>& bytes,
                                                   std::function<void(std::optional<int>)> done) {
    std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                          std::min<size_t>(bytes.size(), 8));
    saveIntoSavedPhotos(
        pictureExtension(head),
        [&bytes](const std::filesystem::path& to) {
            std::ofstream out(to, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            return static_cast<bool>(out.flush());
        },
        std::move(done));
}

PhotoLibrary::Reads PhotoLibrary::reads() {
    return Loader::shared().reads();
}

void PhotoLibrary::resetReads() {
    Loader::shared().resetReads();
}

void PhotoLibrary::forgetPicturesInMemory() {
    Loader::shared().forget();
}

void PhotoLibrary::reset() {
    {
        std::lock_guard hold(gLibraryMu);
        library() = LibraryState{};
    }
    Loader::shared().forget();
}

}  // namespace pf
