#pragma once
// The phone's photo library. Here its albums are folders of picture files
// under one root folder (PEMO_PHOTOS, else "Media/Photos" in the home): the
// folder "Camera Roll" is the saved-photos album, every other folder an
// album of its own. Files ending in .jpg, .jpeg or .png are photos; .mov and
// .mp4 files count as videos. Answers come on the main queue, never inside
// the call that asked. Main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/image.h"

namespace pf {

// Album kinds, as a mask.
inline constexpr uint32_t kAssetsGroupAlbum = 1u << 0;
inline constexpr uint32_t kAssetsGroupSavedPhotos = 1u << 4;
inline constexpr uint32_t kAssetsGroupAll = 0xFFFFFFFFu;

inline constexpr const char* kSavedPhotosAlbumName = "Camera Roll";

inline constexpr int kPhotoLibraryAccessDenied = -3311;
inline constexpr int kPhotoLibraryWriteFailed = -3301;

enum class AssetsFilter { All, AllPhotos, AllVideos };

// One picture (or video) of an album.
class Asset {
  public:
    explicit Asset(std::filesystem::path file, bool isPhoto)
        : file_(std::move(file)), photo_(isPhoto) {}
    const std::filesystem::path& file() const { return file_; }
    bool isPhoto() const { return photo_; }
    // A square picture of the middle of the photo, 75 points a side.
    ImagePtr thumbnail() const;
    // The photo fitted into the screen; none when the file is unreadable.
    ImagePtr fullScreenImage() const;

  private:
    std::filesystem::path file_;
    bool photo_;
};
using AssetPtr = std::shared_ptr<const Asset>;

class AssetsGroup {
  public:
    AssetsGroup(std::string name, std::filesystem::path folder, uint32_t type)
        : name_(std::move(name)), folder_(std::move(folder)), type_(type) {}
    const std::string& name() const { return name_; }
    uint32_t type() const { return type_; }
    const std::filesystem::path& folder() const { return folder_; }
    void setAssetsFilter(AssetsFilter f) { filter_ = f; }
    // Assets that pass the filter, files in name order.
    int numberOfAssets() const;
    // The thumbnail of the album's last photo; none for an album without one.
    ImagePtr posterImage() const;
    // Each asset with its index, then once none with -1 (the end).
    void enumerateAssets(const std::function<void(AssetPtr, int index)>& each) const;

  private:
    std::vector<AssetPtr> assets() const;
    std::string name_;
    std::filesystem::path folder_;
    uint32_t type_;
    AssetsFilter filter_ = AssetsFilter::All;
};
using AssetsGroupPtr = std::shared_ptr<AssetsGroup>;

enum class PhotoAuthorization { NotDetermined, Denied, Authorized };

class PhotoLibrary {
  public:
    static std::filesystem::path rootFolder();
    static void setRootFolder(std::optional<std::filesystem::path> folder);
    static PhotoAuthorization authorization();
    static void setAuthorization(PhotoAuthorization status);

    // On the main queue: each album of the kinds in `types` (the saved-photos
    // album first, then the others by name), then none; or, with access
    // denied, only `failure` with kPhotoLibraryAccessDenied.
    static void enumerateGroups(uint32_t types, std::function<void(const AssetsGroupPtr&)> each,
                                std::function<void(int error)> failure);
    // Writes the picture as a JPEG into the saved-photos album; `done` gets
    // none or an error code, on the main queue.
    static void saveImageToSavedPhotosAlbum(const ImagePtr& image,
                                            std::function<void(std::optional<int>)> done);
    // Puts a picture file into the saved-photos album as it is, byte for
    // byte, named with the extension of its kind (".jpg" or ".png", told by
    // its signature); `done` as above (kPhotoLibraryWriteFailed for a file
    // that is gone or holds no JPEG or PNG).
    static void saveImageFileToSavedPhotosAlbum(const std::filesystem::path& file,
                                                std::function<void(std::optional<int>)> done);
    // Every photo of every album, as a phone's camera roll holds them: the
    // saved-photos album's, then each other album's by name, files in name
    // order; none with access denied. The picture picker shows these.
    static std::vector<AssetPtr> allPhotos();
    // Back to the default folder and access allowed.
    static void reset();
};

}  // namespace pf
