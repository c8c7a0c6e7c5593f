#include "platform/device/photo_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <mutex>
#include <string_view>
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

// Names in order, a run of digits by its value: "IMG_10000" after "IMG_9999".
bool nameBefore(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t i0 = i, j0 = j;
            while (i0 < a.size() && a[i0] == '0') ++i0;
            while (j0 < b.size() && b[j0] == '0') ++j0;
            size_t i1 = i0, j1 = j0;
            while (i1 < a.size() && digit(a[i1])) ++i1;
            while (j1 < b.size() && digit(b[j1])) ++j1;
            if (i1 - i0 != j1 - j0) return i1 - i0 < j1 - j0;
            int c = a.compare(i0, i1 - i0, b, j0, j1 - j0);
            if (c != 0) return c < 0;
            i = i1;
            j = j1;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    // The same numbers written differently ("01", "1"): as text.
    return a < b;
}

// The assets of one folder, files in name order, each with its stamp.
std::vector<AssetPtr> listFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto& p = it->path();
        if (isPhotoFile(p) || isVideoFile(p)) files.push_back(p);
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return nameBefore(a.filename().string(), b.filename().string());
    });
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

// The folders of the camera roll: every album's but the saved-photos one
// by name, then the saved-photos album's, whose photos are the newest.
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
    albums.push_back(root / kSavedPhotosAlbumName);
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
    explicit Waiter(std::function<void(const PictureIntake&)> f) : ready(std::move(f)) {}
    std::function<void(const PictureIntake&)> ready;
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

// The picture fitted into the screen's size, taken in whole.
PictureIntake fittedOf(const std::vector<uint8_t>& bytes, Size screen,
                       const std::atomic<bool>* stop) {
    const int w0 = static_cast<int>(std::ceil(screen.width)),
              h0 = static_cast<int>(std::ceil(screen.height));
    PictureIntake in = takePictureIn(bytes, {w0, h0, false, size_t(w0) * size_t(h0) * 4, stop});
    if (!in.image) return in;
    double w = in.image->size().width, h = in.image->size().height;
    double r = std::max(w / screen.width, h / screen.height);
    if (r > 1) in.image = in.image->scaledToSize({std::floor(w / r), std::floor(h / r)});
    return in;
}

// Writes a kept thumbnail beside its place and renames it: a reader never
// sees half of one. Not synced: a torn one after a crash reads as no
// picture and is made again. The bytes written; 0 when none were.
uint64_t keepOnDisk(const std::filesystem::path& file, const Image& image) {
    auto bytes = image.isOpaque() ? image.encodeJPEG(0.9) : image.encodePNG(true);
    if (!bytes) return 0;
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
            return 0;
        }
    }
    std::filesystem::rename(part, file, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        return 0;
    }
    return bytes->size();
}

std::atomic<uint64_t> gThumbnailFolderLimit{PhotoLibrary::kThumbnailFolderLimit};

// The thumbnails kept in the cache folder, one entry per photo, state and
// side, named "<photo>-<state>-<side>" by hashes of the photo's path and
// stamp. A photo's entry of another state goes when one of its new state
// is kept, an entry of a photo the library no longer holds when the library
// is listed, and past the limit those used longest ago. What the folder
// holds is listed once, then followed here. Any thread.
class ThumbnailFolder {
  public:
    static std::string photoPart(const std::filesystem::path& file) {
        return sha1Hex(file.string()).substr(0, 24);
    }
    static std::string statePart(const FileStamp& stamp) {
        return sha1Hex(stamp.text()).substr(0, 16);
    }
    static std::string entryName(const std::filesystem::path& file, const FileStamp& stamp,
                                 int pixels) {
        return photoPart(file) + "-" + statePart(stamp) + "-" + std::to_string(pixels);
    }

    // An entry was read: it is used now.
    void used(const std::filesystem::path& folder, const std::string& name) {
        {
            std::lock_guard hold(mu_);
            load(folder);
            auto it = entries_.find(name);
            if (it == entries_.end()) return;
            it->second.used = ++clock_;
        }
        // Kept for the next run; the other workers need not wait on the disk.
        std::error_code ec;
        std::filesystem::last_write_time(folder / name,
                                         std::filesystem::file_time_type::clock::now(), ec);
    }

    // An entry of `bytes` was written.
    void kept(const std::filesystem::path& folder, const std::string& name, uint64_t bytes) {
        std::lock_guard hold(mu_);
        load(folder);
        Entry e = parse(name);
        e.cost = costOf(bytes);
        e.used = ++clock_;
        if (auto it = entries_.find(name); it != entries_.end()) cost_ -= it->second.cost;
        entries_[name] = e;
        cost_ += e.cost;
        std::vector<std::string> gone;
        for (const auto& [other, entry] : entries_) {
            if (entry.photo == e.photo && entry.state != e.state) gone.push_back(other);
        }
        drop(folder, gone);
        trim(folder);
    }

    // The library was listed whole: entries of photos it does not hold, or
    // of another state than the one listed, go.
    void sweep(const std::filesystem::path& folder, const std::vector<AssetPtr>& listed) {
        std::unordered_map<std::string, std::string> states;
        for (const auto& asset : listed) {
            if (asset->isPhoto() && asset->stamp())
                states[photoPart(asset->file())] = statePart(*asset->stamp());
        }
        std::lock_guard hold(mu_);
        load(folder);
        std::vector<std::string> gone;
        for (const auto& [name, entry] : entries_) {
            auto it = states.find(entry.photo);
            if (it == states.end() || it->second != entry.state) gone.push_back(name);
        }
        drop(folder, gone);
    }

    // Listed again when next used.
    void forget() {
        std::lock_guard hold(mu_);
        folder_.clear();
        entries_.clear();
        cost_ = 0;
    }

  private:
    struct Entry {
        std::string photo, state;
        uint64_t cost = 0;
        uint64_t used = 0;
    };
    static uint64_t costOf(uint64_t bytes) {
        return std::max<uint64_t>(4096, (bytes + 4095) & ~4095ull);
    }
    static Entry parse(const std::string& name) {
        Entry e;
        auto first = name.find('-');
        auto second = first == std::string::npos ? first : name.find('-', first + 1);
        // Anything else (a part left by a crash) belongs to no photo and goes.
        if (second != std::string::npos && name.find('.') == std::string::npos) {
            e.photo = name.substr(0, first);
            e.state = name.substr(first + 1, second - first - 1);
        }
        return e;
    }

    void load(const std::filesystem::path& folder) {
        if (folder == folder_) return;
        folder_ = folder;
        entries_.clear();
        cost_ = 0;
        struct Found {
            std::string name;
            std::filesystem::file_time_type written;
            uint64_t bytes;
        };
        std::vector<Found> found;
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(folder, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::error_code kind;
            if (!it->is_regular_file(kind)) continue;
            found.push_back(
                {it->path().filename().string(), it->last_write_time(kind), it->file_size(kind)});
        }
        // Their order of use is their order of writing.
        std::sort(found.begin(), found.end(),
                  [](const Found& a, const Found& b) { return a.written < b.written; });
        for (const auto& f : found) {
            Entry e = parse(f.name);
            e.cost = costOf(f.bytes);
            e.used = ++clock_;
            cost_ += e.cost;
            entries_[f.name] = e;
        }
        trim(folder);
    }

    void drop(const std::filesystem::path& folder, const std::vector<std::string>& names) {
        for (const auto& name : names) {
            auto it = entries_.find(name);
            if (it == entries_.end()) continue;
            cost_ -= it->second.cost;
            entries_.erase(it);
            std::error_code ec;
            std::filesystem::remove(folder / name, ec);
        }
    }

    // Past the limit, down to three quarters of it: the entries used
    // longest ago go.
    void trim(const std::filesystem::path& folder) {
        const uint64_t limit = gThumbnailFolderLimit.load();
        if (cost_ <= limit) return;
        std::vector<std::pair<uint64_t, std::string>> byUse;
        byUse.reserve(entries_.size());
        for (const auto& [name, entry] : entries_) byUse.emplace_back(entry.used, name);
        std::sort(byUse.begin(), byUse.end());
        std::vector<std::string> gone;
        uint64_t left = cost_;
        for (const auto& [use, name] : byUse) {
            if (left <= limit / 4 * 3) break;
            left -= entries_.at(name).cost;
            gone.push_back(name);
        }
        drop(folder, gone);
    }

    std::mutex mu_;
    std::filesystem::path folder_;
    std::unordered_map<std::string, Entry> entries_;
    uint64_t cost_ = 0;
    uint64_t clock_ = 0;
};

ThumbnailFolder& thumbnailFolder() {
    static auto* folder = new ThumbnailFolder;  // workers may outlive static destruction
    return *folder;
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

    PhotoRequest request(std::shared_ptr<Job> job,
                         std::function<void(const PictureIntake&)> ready) {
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
            if (workers_ < PhotoLibrary::decoders()) {
                ++workers_;
                mostWorkers_ = std::max<uint64_t>(mostWorkers_, static_cast<uint64_t>(workers_));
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
    bool make(Job& job, PictureIntake* out) {
        if (atHand(job.key, &out->image)) {
            // Kept as none: the file held no picture to take.
            if (!out->image) *out = {nullptr, PictureRefusal::Unreadable, "holds no picture"};
            return true;
        }
        RegularFile file(job.file);
        if (!file.isOpen()) return unreadable(job, file.whyNot(), out);
        std::filesystem::path kept;
        if (job.kind == Rendition::Square && !job.cacheFolder.empty()) {
            std::string name = ThumbnailFolder::entryName(job.file, file.stamp(), job.pixels);
            kept = job.cacheFolder / name;
            if (auto bytes = readRegularFile(kept)) {
                ImagePtr image = Image::decode(*bytes, {job.pixels, job.pixels});
                if (image && image->widthPixels() == job.pixels &&
                    image->heightPixels() == job.pixels) {
                    ++reads_.fromDiskCache;
                    thumbnailFolder().used(job.cacheFolder, name);
                    keep(job.key, image);
                    out->image = image;
                    return true;
                }
            }
        }
        if (job.stop.load()) return false;
        auto bytes = file.readAll();
        if (!bytes) return unreadable(job, file.whyNot(), out);
        switch (job.kind) {
            case Rendition::Square:
                // Only shown: what a decode makes of the file is its thumbnail.
                out->image = squareOf(*bytes, job.pixels, &job.stop);
                if (!out->image)
                    *out = {nullptr, PictureRefusal::Unreadable,
                            "holds no picture that can be read"};
                break;
            case Rendition::Screen:
                *out = fittedOf(*bytes, job.screen, &job.stop);
                break;
            case Rendition::Whole:
                *out = takePictureIn(*bytes);
                break;
        }
        // A decode stopped halfway says nothing of the file.
        if (job.stop.load()) return false;
        ++reads_.decoded;
        if (!out->taken()) {
            out->image = nullptr;
            logSkipped(job.file, out->reason);
        }
        keep(job.key, out->image);
        if (out->image && !kept.empty()) {
            if (uint64_t written = keepOnDisk(kept, *out->image))
                thumbnailFolder().kept(job.cacheFolder, kept.filename().string(), written);
        }
        return true;
    }

    PhotoLibrary::Reads reads() {
        std::lock_guard hold(mu_);
        return {reads_.decoded.load(), reads_.fromDiskCache.load(), reads_.droppedUnread.load(),
                pending_.size(), mostWorkers_};
    }
    void resetReads() {
        {
            std::lock_guard hold(mu_);
            mostWorkers_ = static_cast<uint64_t>(workers_);
        }
        reads_.decoded = 0;
        reads_.fromDiskCache = 0;
        reads_.droppedUnread = 0;
    }
    void forget() {
        std::lock_guard hold(mu_);
        memory_.clear();
    }

  private:
    // A file that cannot be read: kept as none, so a grid scrolled back and
    // forth does not try again and again.
    bool unreadable(const Job& job, const std::string& why, PictureIntake* out) {
        logSkipped(job.file, why);
        keep(job.key, nullptr);
        *out = {nullptr, PictureRefusal::Unreadable, why};
        return true;
    }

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
            PictureIntake made;
            bool done = make(*job, &made);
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
            if (!done || waiters.empty()) continue;
            mainQueue().async([waiters = std::move(waiters), made = std::move(made)] {
                for (const auto& w : waiters) {
                    if (w->live.load()) w->ready(made);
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
    uint64_t mostWorkers_ = 0;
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

namespace {
std::function<void(const PictureIntake&)> imageOnly(std::function<void(ImagePtr)> ready) {
    return [ready = std::move(ready)](const PictureIntake& in) { ready(in.image); };
}
}  // namespace

PhotoRequest Asset::requestThumbnail(int pixels, std::function<void(ImagePtr)> ready) const {
    return Loader::shared().request(jobFor(*this, Rendition::Square, pixels),
                                    imageOnly(std::move(ready)));
}

PhotoRequest Asset::requestPicture(std::function<void(const PictureIntake&)> ready) const {
    return Loader::shared().request(jobFor(*this, Rendition::Whole), std::move(ready));
}

PhotoRequest Asset::requestFullScreenImage(std::function<void(ImagePtr)> ready) const {
    return Loader::shared().request(jobFor(*this, Rendition::Screen), imageOnly(std::move(ready)));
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
    // Listed whole: what the thumbnail folder keeps of photos changed or gone goes.
    thumbnailFolder().sweep(cachesDirectory() / "PhotoThumbnails", everything);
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
    thumbnailFolder().sweep(cachesDirectory() / "PhotoThumbnails", out);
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

// A new file of the saved-photos album: "IMG_<n>", n past every earlier
// save's (not the lowest free one), so that it sorts after them.
std::filesystem::path nextSavedPhoto(const std::filesystem::path& folder, const char* extension) {
    uint64_t last = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with("IMG_")) continue;
        size_t end = 4;
        while (end < name.size() && end < 4 + 18 && name[end] >= '0' && name[end] <= '9') ++end;
        if (end > 4) last = std::max<uint64_t>(last, std::stoull(name.substr(4, end - 4)));
    }
    // A number too long to read whole, or a listing cut short, never
    // names a photo already there.
    for (uint64_t n = last + 1;; ++n) {
        char base[32];
        std::snprintf(base, sizeof base, "IMG_%04llu", static_cast<unsigned long long>(n));
        bool taken = false;
        for (const char* kind : {".jpg", ".png"})
            taken = taken || std::filesystem::exists(folder / (base + std::string(kind)), ec);
        if (!taken) return folder / (base + std::string(extension));
    }
}

// One save at a time: each takes the name after the last.
std::mutex gSaveMu;

struct Saved {
    std::optional<int> error;
    std::string whyNot;
    std::filesystem::path file;
};

// Puts a picture into the saved-photos album through `write` (which writes
// the given file whole, false on failure), copied beside its place and
// renamed so that the album never lists half a file.
Saved saveIntoSavedPhotos(const char* extension,
                          const std::function<bool(const std::filesystem::path&)>& write) {
    Saved out;
    if (PhotoLibrary::authorization() == PhotoAuthorization::Denied) {
        out.error = kPhotoLibraryAccessDenied;
        out.whyNot = "the photo library is closed to the program";
        return out;
    }
    if (!extension) {
        out.error = kPhotoLibraryWriteFailed;
        out.whyNot = "no picture to save";
        return out;
    }
    std::lock_guard hold(gSaveMu);
    auto folder = PhotoLibrary::rootFolder() / kSavedPhotosAlbumName;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto saved = nextSavedPhoto(folder, extension);
    auto part = folder / ("." + saved.filename().string() + ".part");
    bool written = write(part);
    if (written) std::filesystem::rename(part, saved, ec);
    if (!written || ec) {
        std::filesystem::remove(part, ec);
        out.error = kPhotoLibraryWriteFailed;
        out.whyNot = "the photo could not be written into " + folder.string();
        return out;
    }
    out.file = saved;
    return out;
}

// The bytes of a picture file, taken in whole first.
Saved saveDataIntoSavedPhotos(const std::vector<uint8_t>& bytes) {
    // A small bound: only the check, every scan still weighed.
    PictureIntake in = takePictureIn(bytes, {64, 64});
    if (!in.taken()) {
        log("photo library: not saved: %s", in.reason.c_str());
        return {kPhotoLibraryWriteFailed, in.reason, {}};
    }
    std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                          std::min<size_t>(bytes.size(), 8));
    return saveIntoSavedPhotos(pictureExtension(head), [&bytes](const std::filesystem::path& to) {
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out.flush());
    });
}

// Tells whoever shows the library, then `done`, on the main queue.
void tellSaved(const Saved& saved, std::function<void(std::optional<int>)> done) {
    mainQueue().async([done = std::move(done), saved] {
        if (!saved.error) {
            Notification changed;
            changed.name = kPhotoLibraryChangedNotification;
            changed.userInfo = {{"file", saved.file.string()}};
            NotificationCenter::defaultCenter().post(changed);
        }
        if (done) done(saved.error);
    });
}

// Saves run here, in the order asked, off the main thread.
DispatchQueue& saveQueue() {
    static auto queue = DispatchQueue::serial("photo library saves");
    return *queue;
}

}  // namespace

void PhotoLibrary::saveImageToSavedPhotosAlbum(const ImagePtr& image,
                                               std::function<void(std::optional<int>)> done) {
    saveQueue().async([image, done = std::move(done)]() mutable {
        tellSaved(saveIntoSavedPhotos(image ? ".jpg" : nullptr,
                                      [&image](const std::filesystem::path& to) {
                                          return image->writeJPEG(to.string(), 0.9);
                                      }),
                  std::move(done));
    });
}

void PhotoLibrary::saveImageFileToSavedPhotosAlbum(const std::filesystem::path& file,
                                                   std::function<void(std::optional<int>)> done) {
    saveQueue().async([file, done = std::move(done)]() mutable {
        std::string why;
        auto bytes = readRegularFile(file, &why);
        if (!bytes) {
            log("photo library: cannot save %s: %s", file.c_str(), why.c_str());
            tellSaved({kPhotoLibraryWriteFailed, why, {}}, std::move(done));
            return;
        }
        tellSaved(saveDataIntoSavedPhotos(*bytes), std::move(done));
    });
}

void PhotoLibrary::saveImageDataToSavedPhotosAlbum(const std::vector<uint8_t>& bytes,
                                                   std::function<void(std::optional<int>)> done) {
    saveQueue().async([bytes, done = std::move(done)]() mutable {
        tellSaved(saveDataIntoSavedPhotos(bytes), std::move(done));
    });
}

std::optional<int> PhotoLibrary::saveImageDataToSavedPhotosAlbumNow(
    const std::vector<uint8_t>& bytes, std::string* whyNot) {
    Saved saved = saveDataIntoSavedPhotos(bytes);
    if (whyNot) *whyNot = saved.whyNot;
    tellSaved(saved, nullptr);
    return saved.error;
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

int PhotoLibrary::decoders() {
    // Decodes of large photos are memory- and cache-bound: a few at once
    // fill the cores without starving the rest of the program.
    return std::clamp(usableCores() / 2, 1, 4);
}

void PhotoLibrary::setThumbnailFolderLimit(uint64_t bytes) {
    gThumbnailFolderLimit.store(bytes);
}

void PhotoLibrary::reset() {
    {
        std::lock_guard hold(gLibraryMu);
        library() = LibraryState{};
    }
    Loader::shared().forget();
    gThumbnailFolderLimit.store(kThumbnailFolderLimit);
    thumbnailFolder().forget();
}

}  // namespace pf
