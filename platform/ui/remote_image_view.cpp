/*
 * Finds the picture for an address in memory, then in a file, then over the network, and puts it
 * into a view if the view still wants it. A load runs on a global queue against a shared State, so
 * it can finish after the cache object is gone, and its answer goes back on the main queue. One
 * mutex guards the picture map and the waiting list; it is not held during file access, decoding
 * or fetching. The view tells a current answer from a stale one by a generation number.
 */
#include "platform/ui/remote_image_view.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/url_fetch.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

// FNV-1a: a stable file name for an address, whatever characters it holds.
std::string fileName(const std::string& url) {
    uint64_t h = 1469598103934665603ull;
    // Bytes are taken as unsigned: where char is signed, a byte above 127 would otherwise widen to
    // a negative number and change the name.
    for (unsigned char c : url) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen zero-padded hex digits and the terminator take 17 of the 24 bytes.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ImagePtr decodeBytes(const std::string& bytes, const DecodeBound& bound) {
    if (bytes.empty()) return nullptr;
    return Image::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), bound);
}

}  // namespace

ImageCache& ImageCache::shared() {
    // Allocated once and not deleted, so code that runs during program exit can still use it.
    static ImageCache* cache = new ImageCache(cachesDirectory() / "ImageCache");
    return *cache;
}

ImageCache::ImageCache(std::filesystem::path folder) : state_(std::make_shared<State>()) {
    state_->folder = std::move(folder);
    state_->bound = Screen::pictureBound();
}

std::filesystem::path ImageCache::fileForURL(const std::string& url) const {
    return state_->folder / fileName(url);
}

ImagePtr ImageCache::memoryImage(State& state, const std::string& url) {
    std::lock_guard hold(state.mu);
    auto it = state.memory.find(url);
    return it == state.memory.end() ? nullptr : it->second;
}

ImagePtr ImageCache::cachedImage(State& state, const std::string& url) {
    // The lock is released between this look and the file read, so two threads may decode the same
    // file; the later one replaces the entry.
    if (auto image = memoryImage(state, url)) return image;
    auto bytes = readFile(state.folder / fileName(url));
    if (!bytes) return nullptr;
    ImagePtr image = decodeBytes(*bytes, state.bound);
    if (image) {
        std::lock_guard hold(state.mu);
        state.memory[url] = image;
    }
    return image;
}

bool ImageCache::store(State& state, const std::string& url, const std::string& bytes) {
    ImagePtr image = decodeBytes(bytes, state.bound);
    // Bytes that do not decode stop here, before the map or the disk changes, so an earlier
    // picture for the address stays.
    if (!image) return false;
    {
        std::lock_guard hold(state.mu);
        state.memory[url] = image;
    }
    std::error_code ec;
    std::filesystem::create_directories(state.folder, ec);
    // Written aside and renamed, so a reader never meets half a file.
    auto path = state.folder / fileName(url);
    auto temp = path;
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return true;  // kept in memory at least
    }
    std::filesystem::rename(temp, path, ec);
    return true;
}

ImagePtr ImageCache::memoryImage(const std::string& url) const {
    return memoryImage(*state_, url);
}

ImagePtr ImageCache::cachedImage(const std::string& url) {
    return cachedImage(*state_, url);
}

bool ImageCache::store(const std::string& url, const std::string& bytes) {
    return store(*state_, url, bytes);
}

void ImageCache::loadImage(const std::string& url, Completion completion) {
    // A hit also goes through the main queue, so the completion does not run inside this call.
    if (auto image = memoryImage(url)) {
        DispatchQueue::main().async(
            [image, completion = std::move(completion)] { completion(image); });
        return;
    }
    {
        std::lock_guard hold(state_->mu);
        auto& waiting = state_->pending[url];
        waiting.push_back(std::move(completion));
        // The first request makes the list one long and starts the load; a second makes it two and
        // leaves, to be answered by the first one's load.
        if (waiting.size() > 1) return;  // a fetch is under way
    }
    // Captures the state and not the cache, which keeps the maps and the mutex alive until the
    // load ends.
    DispatchQueue::global().async([state = state_, url] {
        ImagePtr image;
        // Nothing may escape a global queue: memory that cannot be had
        // leaves the placeholder.
        try {
            // Looks in memory again, since another load may have finished after the check at the
            // top.
            image = cachedImage(*state, url);
            if (!image) {
                FetchedURL f = fetchURL(url);
                if (f.ok && store(*state, url, f.body)) image = memoryImage(*state, url);
            }
        } catch (const std::exception&) {
            image = nullptr;
        }
        std::vector<Completion> due;
        {
            // The list is taken and its entry erased under one lock: a request either joins this
            // batch or finds no entry and starts a load of its own.
            std::lock_guard hold(state->mu);
            due = std::move(state->pending[url]);
            state->pending.erase(url);
        }
        DispatchQueue::main().async([image, due = std::move(due)] {
            for (auto& c : due) c(image);
        });
    });
}

void ImageCache::clearMemory() {
    std::lock_guard hold(state_->mu);
    state_->memory.clear();
}

void ImageCache::clearDisk() {
    std::error_code ec;
    std::filesystem::remove_all(state_->folder, ec);
}

RemoteImageView::RemoteImageView() = default;

RemoteImageView::RemoteImageView(Rect frame) : ImageView(frame) {}

void RemoteImageView::setPlaceholderImage(ImagePtr image) {
    // Must be worked out before the placeholder is replaced. A loaded picture stays on screen when
    // the placeholder changes.
    bool showingPlaceholder = !this->image() || this->image() == placeholder_;
    placeholder_ = std::move(image);
    if (showingPlaceholder) setImage(placeholder_);
}

void RemoteImageView::setImageURL(std::optional<std::string> url) {
    url_ = std::move(url);
    // Raised even for an empty address or a memory hit, so loads under way become stale. If
    // address A got 1 and B got 2, A's late answer carries 1 and is dropped.
    uint64_t generation = ++generation_;
    ImageCache& cache = cache_ ? *cache_ : ImageCache::shared();
    if (!url_ || url_->empty()) {
        setImage(placeholder_);
        return;
    }
    if (auto image = cache.memoryImage(*url_)) {
        setImage(image);
        return;
    }
    setImage(placeholder_);
    // A weak pointer lets the view go away during a load. The view must be owned by a shared_ptr,
    // or the lock gives null and the picture is not set.
    std::weak_ptr<View> weak = weak_from_this();
    cache.loadImage(*url_, [weak, generation](const ImagePtr& image) {
        auto self = std::static_pointer_cast<RemoteImageView>(weak.lock());
        if (!self || self->generation_ != generation || !image) return;
        self->setImage(image);
    });
}

}  // namespace pf
