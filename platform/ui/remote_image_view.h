#pragma once
// Pictures named by an address: a cache in memory and on disk, keyed by the
// address, that fetches what it lacks on a global queue, and an image view
// that shows a placeholder until its address's picture is there.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/image_view.h"

namespace pf {

class ImageCache {
  public:
    using Completion = std::function<void(const ImagePtr& image)>;

    // The program's cache, in "ImageCache" under the Caches folder.
    static ImageCache& shared();
    explicit ImageCache(std::filesystem::path folder);

    // From memory only.
    ImagePtr memoryImage(const std::string& url) const;
    // From memory, else from the disk (then kept in memory too).
    ImagePtr cachedImage(const std::string& url);
    // Remembers bytes that decode to a picture, in memory and on disk; false
    // (nothing kept) when they do not decode.
    bool store(const std::string& url, const std::string& bytes);
    // The picture for the address, answered on the main queue: at once from
    // memory, else read or fetched on a global queue. A failed fetch or bytes
    // that are no picture answer null. Requests for one address while it is
    // being fetched share the one fetch.
    void loadImage(const std::string& url, Completion completion);
    void clearMemory();
    void clearDisk();
    std::filesystem::path fileForURL(const std::string& url) const;

  private:
    // Shared with fetches under way, which may outlive the cache.
    struct State {
        std::filesystem::path folder;
        // Pictures are kept with no more pixels than the screen has.
        DecodeBound bound;
        std::mutex mu;
        std::map<std::string, ImagePtr> memory;
        std::map<std::string, std::vector<Completion>> pending;
    };
    static ImagePtr memoryImage(State& state, const std::string& url);
    static ImagePtr cachedImage(State& state, const std::string& url);
    static bool store(State& state, const std::string& url, const std::string& bytes);
    std::shared_ptr<State> state_;
};

class RemoteImageView : public ImageView {
  public:
    RemoteImageView();
    explicit RemoteImageView(Rect frame);

    ImagePtr placeholderImage() const { return placeholder_; }
    // Shown while there is no picture of the address.
    void setPlaceholderImage(ImagePtr image);
    const std::optional<std::string>& imageURL() const { return url_; }
    // Shows the placeholder, then the address's picture once loaded; none
    // (or an empty text) only shows the placeholder. A later address wins
    // over an earlier one still loading.
    void setImageURL(std::optional<std::string> url);
    // Where pictures come from (the shared cache unless a test puts another).
    void setImageCache(ImageCache* cache) { cache_ = cache; }

  private:
    ImagePtr placeholder_;
    std::optional<std::string> url_;
    ImageCache* cache_ = nullptr;
    uint64_t generation_ = 0;
};

}  // namespace pf
