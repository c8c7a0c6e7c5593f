#pragma once
// The phone's photo library. Here its albums are folders of picture files
// under one root folder (PEMO_PHOTOS, else "Media/Photos" in the home): the
// folder "Camera Roll" holds what the phone saves, every other folder is an
// album of its own, and the camera roll ("相机胶卷") shows every photo of
// every folder, as a phone's does: the albums' by name, then what the phone
// saved, in the order saved (newest last). Files ending in .jpg, .jpeg or .png are
// photos; .mov and .mp4 files count as videos; an entry so named that is no
// regular file (a FIFO, a device, a folder) is skipped with its reason
// logged, and a file is only ever opened without waiting.
//
// Nothing here reads a photo's file on the main thread: folders are listed
// and pictures made on the global queues, a few at a time, the newest
// request first; a request dropped before its turn costs nothing. Thumbnails are kept in memory and
// in the cache folder ("Caches/PhotoThumbnails"), keyed by the file's stamp, so a file written
// again is read again; the folder keeps no entry of a photo changed or gone (once the library is
// listed) and stays under its limit, the entries used longest ago going first. A picture picked
// or saved goes through the picture intake (picture_intake.h): only whole. Answers come on the
// main queue, never inside the call that asked.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/regular_file.h"
#include "platform/media/image.h"
#include "platform/media/picture_intake.h"
#include "platform/ui/widgets/image_picker_controller.h"

namespace pf {

// Album kinds, as a mask.
inline constexpr uint32_t kAssetsGroupAlbum = 1u << 0;
inline constexpr uint32_t kAssetsGroupSavedPhotos = 1u << 4;
inline constexpr uint32_t kAssetsGroupAll = 0xFFFFFFFFu;

// The folder of what the phone saves.
inline constexpr const char* kSavedPhotosAlbumName = "Camera Roll";
// The album of every photo, as the picture picker names it too.
inline constexpr const char* kCameraRollName = "相机胶卷";

inline constexpr int kPhotoLibraryAccessDenied = -3311;
inline constexpr int kPhotoLibraryWriteFailed = -3301;

// Posted on the main queue when a photo was saved into the library;
// userInfo {"file": the new file's path}.
inline constexpr const char* kPhotoLibraryChangedNotification = "PhotoLibraryChangedNotification";

enum class AssetsFilter { All, AllPhotos, AllVideos };

// One picture (or video) of an album. Main thread.
class Asset : public LibraryPhoto {
  public:
    // `stamp`: the file's as the album was listed; an asset without one has
    // nothing at hand (its file is looked at in the background).
    Asset(std::filesystem::path file, bool isPhoto, std::optional<FileStamp> stamp = std::nullopt)
        : file_(std::move(file)), photo_(isPhoto), stamp_(stamp) {}
    const std::filesystem::path& file() const { return file_; }
    bool isPhoto() const { return photo_; }
    const std::optional<FileStamp>& stamp() const { return stamp_; }

    std::string path() const override { return file_.string(); }
    ImagePtr thumbnailAtHand(int pixels) const override;
    PhotoRequest requestThumbnail(int pixels, std::function<void(ImagePtr)> ready) const override;
    PhotoRequest requestPicture(std::function<void(const PictureIntake&)> ready) const override;
    // The photo fitted into the screen, made the same way; none for a photo
    // the intake refuses, as what is sent is made so.
    PhotoRequest requestFullScreenImage(std::function<void(ImagePtr)> ready) const;
    // That picture when it is at hand, else none; never reads the file.
    ImagePtr fullScreenImageAtHand() const;

  private:
    std::filesystem::path file_;
    bool photo_;
    std::optional<FileStamp> stamp_;
};
using AssetPtr = std::shared_ptr<const Asset>;

class AssetsGroup {
  public:
    // `folders`: where its assets are, in the order it shows them; `listed`:
    // every asset they held when the album was enumerated.
    AssetsGroup(std::string name, std::vector<std::filesystem::path> folders, uint32_t type,
                std::vector<AssetPtr> listed = {})
        : name_(std::move(name)),
          folders_(std::move(folders)),
          type_(type),
          listed_(std::move(listed)) {}
    const std::string& name() const { return name_; }
    uint32_t type() const { return type_; }
    const std::vector<std::filesystem::path>& folders() const { return folders_; }
    // Any thread.
    void setAssetsFilter(AssetsFilter f) { filter_.store(f); }
    // Assets that pass the filter as the album was enumerated; reads nothing.
    int numberOfAssets() const;
    // The last photo as the album was enumerated, whose thumbnail is the
    // album's poster; none for an album without one.
    AssetPtr posterAsset() const;
    // Lists the album anew: each asset that passes the filter with its
    // index, files in name order (numbers by their value), then once none
    // with -1. Reads the
    // folders: call it off the main thread.
    void enumerateAssets(const std::function<void(AssetPtr, int index)>& each) const;

  private:
    std::string name_;
    std::vector<std::filesystem::path> folders_;
    uint32_t type_;
    std::vector<AssetPtr> listed_;
    std::atomic<AssetsFilter> filter_{AssetsFilter::All};
};
using AssetsGroupPtr = std::shared_ptr<AssetsGroup>;

// A screen that shows the library's photos to choose from (an album list,
// an album's grid): a picture handed over while it shows (from the live
// screen's page) goes into the camera roll, where the screen shows it.
class PhotoLibraryScreen {
  public:
    virtual ~PhotoLibraryScreen() = default;
};

enum class PhotoAuthorization { NotDetermined, Denied, Authorized };

class PhotoLibrary {
  public:
    // Any thread.
    static std::filesystem::path rootFolder();
    static void setRootFolder(std::optional<std::filesystem::path> folder);
    static PhotoAuthorization authorization();
    static void setAuthorization(PhotoAuthorization status);

    // Lists the albums in the background, then on the main queue: each
    // album of the kinds in `types`, the others in reverse name order and
    // the camera roll last (a list that puts each at its front, as the chat
    // screen's does, reads the camera roll first, then the albums by name),
    // then none; or, with access denied, only `failure` with
    // kPhotoLibraryAccessDenied.
    static void enumerateGroups(uint32_t types, std::function<void(const AssetsGroupPtr&)> each,
                                std::function<void(int error)> failure);
    // Saves go into the saved-photos album one after another, in the
    // background, each named "IMG_<n>" with n past every earlier save's, so
    // that it sorts after them; then whoever shows the library hears of it.
    //
    // Writes the picture as a JPEG into the saved-photos album; `done` gets
    // none or an error code, on the main queue.
    static void saveImageToSavedPhotosAlbum(const ImagePtr& image,
                                            std::function<void(std::optional<int>)> done);
    // Puts a picture file into the saved-photos album as it is, byte for
    // byte, named with the extension of its kind (".jpg" or ".png"); `done`
    // as above (kPhotoLibraryWriteFailed for a file that is gone or that the
    // picture intake refuses). The file is read in the background.
    static void saveImageFileToSavedPhotosAlbum(const std::filesystem::path& file,
                                                std::function<void(std::optional<int>)> done);
    // The same for the bytes of a picture file.
    static void saveImageDataToSavedPhotosAlbum(const std::vector<uint8_t>& bytes,
                                                std::function<void(std::optional<int>)> done);
    // The same, written before it returns, for a caller that must answer
    // with the outcome: none, or the error with why in `whyNot`. Any thread.
    static std::optional<int> saveImageDataToSavedPhotosAlbumNow(const std::vector<uint8_t>& bytes,
                                                                 std::string* whyNot = nullptr);
    // Every photo of the camera roll: each album's but the saved-photos one
    // by name, then the saved-photos album's; none with access denied.
    // The picture picker shows these. Reads the folders: call it off the
    // main thread.
    static std::vector<AssetPtr> allPhotos();

    // What the library read, since the last reset.
    struct Reads {
        // Photo files decoded.
        uint64_t decoded = 0;
        // Thumbnails read back from the cache folder.
        uint64_t fromDiskCache = 0;
        // Requests dropped before their turn.
        uint64_t droppedUnread = 0;
        // Requests waiting for their turn now.
        uint64_t waiting = 0;
        // The most decoders that ran at once.
        uint64_t decodersAtOnce = 0;
    };
    static Reads reads();
    static void resetReads();
    // Forgets the pictures kept in memory (the cache folder stays).
    static void forgetPicturesInMemory();
    // How many photos are decoded at once at most: half the cores the
    // program may use, 1 to 4 (the main thread keeps one to itself).
    static int decoders();
    // What the thumbnail folder may hold, in bytes, each entry counted at
    // least a block of the disk.
    static constexpr uint64_t kThumbnailFolderLimit = uint64_t{32} << 20;
    static void setThumbnailFolderLimit(uint64_t bytes);

    // Back to the default folder and access allowed, nothing kept in memory.
    static void reset();
};

}  // namespace pf
