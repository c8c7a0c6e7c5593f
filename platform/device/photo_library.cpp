#include "platform/device/photo_library.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/paths.h"
#include "platform/ui/widgets/image_picker_controller.h"
#include "platform/ui/window.h"

namespace pf {
namespace {

struct LibraryState {
    std::optional<std::filesystem::path> root;
    PhotoAuthorization authorization = PhotoAuthorization::Authorized;
};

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

// ".jpg" or ".png" for a file that begins as a JPEG or a PNG does; none
// otherwise.
const char* pictureExtension(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[8] = {};
    in.read(head, sizeof head);
    std::string_view got(head, static_cast<size_t>(in.gcount()));
    if (got.starts_with("\xFF\xD8\xFF")) return ".jpg";
    if (got == std::string_view("\x89PNG\r\n\x1A\n", 8)) return ".png";
    return nullptr;
}

// A new file of the saved-photos album: a name that sorts after every
// earlier save, whatever its kind.
std::filesystem::path nextSavedPhoto(const char* extension) {
    auto folder = PhotoLibrary::rootFolder() / kSavedPhotosAlbumName;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (int n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d", n);
        auto base = folder / name;
        bool taken = false;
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

}  // namespace

ImagePtr Asset::thumbnail() const {
    // Read no larger than the square needs: its middle covers 75 points
    // many times over in all but the longest pictures.
    auto image = Image::fromFile(file_.string(), {1024, 1024, false, 1024 * 1024 * 4});
    if (!image) return nullptr;
    double w = image->widthPixels(), h = image->heightPixels();
    double side = std::min(w, h);
    auto square = image->cropped({(w - side) / 2, (h - side) / 2, side, side});
    return square ? square->scaledToSize({75, 75}) : nullptr;
}

ImagePtr Asset::fullScreenImage() const {
    // Read at the screen's size, not the photo's.
    Size screen = Screen::bounds().size;
    const int w0 = static_cast<int>(std::ceil(screen.width)),
              h0 = static_cast<int>(std::ceil(screen.height));
    auto image = Image::fromFile(file_.string(), {w0, h0, false, size_t(w0) * size_t(h0) * 4});
    if (!image) return nullptr;
    double w = image->size().width, h = image->size().height;
    double r = std::max(w / screen.width, h / screen.height);
    if (r <= 1) return image;
    return image->scaledToSize({std::floor(w / r), std::floor(h / r)});
}

std::vector<AssetPtr> AssetsGroup::assets() const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<AssetPtr> out;
    for (const auto& f : files) {
        bool photo = isPhotoFile(f), video = isVideoFile(f);
        if (!photo && !video) continue;
        if (filter_ == AssetsFilter::AllPhotos && !photo) continue;
        if (filter_ == AssetsFilter::AllVideos && !video) continue;
        out.push_back(std::make_shared<Asset>(f, photo));
    }
    return out;
}

int AssetsGroup::numberOfAssets() const {
    return static_cast<int>(assets().size());
}

ImagePtr AssetsGroup::posterImage() const {
    auto all = assets();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if ((*it)->isPhoto()) return (*it)->thumbnail();
    }
    return nullptr;
}

void AssetsGroup::enumerateAssets(const std::function<void(AssetPtr, int)>& each) const {
    int index = 0;
    for (const auto& asset : assets()) each(asset, index++);
    each(nullptr, -1);
}

std::filesystem::path PhotoLibrary::rootFolder() {
    if (library().root) return *library().root;
    if (const char* env = std::getenv("PEMO_PHOTOS"); env && *env) return env;
    return homeDirectory() / "Media" / "Photos";
}

void PhotoLibrary::setRootFolder(std::optional<std::filesystem::path> folder) {
    library().root = std::move(folder);
}

PhotoAuthorization PhotoLibrary::authorization() {
    return library().authorization;
}

void PhotoLibrary::setAuthorization(PhotoAuthorization status) {
    library().authorization = status;
}

namespace {
// The albums' folders: the saved-photos album first, then the others by name.
std::vector<std::pair<std::filesystem::path, uint32_t>> albumFolders(uint32_t types) {
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(PhotoLibrary::rootFolder(), ec)) {
        if (entry.is_directory()) folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    std::vector<std::pair<std::filesystem::path, uint32_t>> out;
    for (const auto& folder : folders) {
        uint32_t type = folder.filename() == kSavedPhotosAlbumName ? kAssetsGroupSavedPhotos
                                                                   : kAssetsGroupAlbum;
        if (!(types & type)) continue;
        if (type == kAssetsGroupSavedPhotos) {
            out.insert(out.begin(), {folder, type});
        } else {
            out.emplace_back(folder, type);
        }
    }
    return out;
}

// The system picture picker lists the library as the camera roll.
const bool kPickerListsTheLibrary = [] {
    ImagePickerController::setLibrarySource([] {
        std::vector<LibraryPhoto> out;
        for (const auto& asset : PhotoLibrary::allPhotos())
            out.push_back({asset->file().string(), [asset] { return asset->thumbnail(); }});
        return out;
    });
    return true;
}();
}  // namespace

std::vector<AssetPtr> PhotoLibrary::allPhotos() {
    std::vector<AssetPtr> out;
    if (authorization() == PhotoAuthorization::Denied) return out;
    for (const auto& [folder, type] : albumFolders(kAssetsGroupAll)) {
        AssetsGroup group(folder.filename().string(), folder, type);
        group.setAssetsFilter(AssetsFilter::AllPhotos);
        group.enumerateAssets([&out](AssetPtr asset, int) {
            if (asset) out.push_back(std::move(asset));
        });
    }
    return out;
}

void PhotoLibrary::enumerateGroups(uint32_t types, std::function<void(const AssetsGroupPtr&)> each,
                                   std::function<void(int)> failure) {
    if (authorization() == PhotoAuthorization::Denied) {
        mainQueue().async([failure = std::move(failure)] {
            if (failure) failure(kPhotoLibraryAccessDenied);
        });
        return;
    }
    std::vector<AssetsGroupPtr> groups;
    for (const auto& [folder, type] : albumFolders(types))
        groups.push_back(std::make_shared<AssetsGroup>(folder.filename().string(), folder, type));
    mainQueue().async([groups = std::move(groups), each = std::move(each)] {
        for (const auto& group : groups) each(group);
        each(nullptr);
    });
}

void PhotoLibrary::saveImageToSavedPhotosAlbum(const ImagePtr& image,
                                               std::function<void(std::optional<int>)> done) {
    std::optional<int> error;
    if (authorization() == PhotoAuthorization::Denied) {
        error = kPhotoLibraryAccessDenied;
    } else if (!image) {
        error = kPhotoLibraryWriteFailed;
    } else {
        if (!image->writeJPEG(nextSavedPhoto(".jpg").string(), 0.9))
            error = kPhotoLibraryWriteFailed;
    }
    mainQueue().async([done = std::move(done), error] {
        if (done) done(error);
    });
}

void PhotoLibrary::saveImageFileToSavedPhotosAlbum(const std::filesystem::path& file,
                                                   std::function<void(std::optional<int>)> done) {
    std::optional<int> error;
    if (authorization() == PhotoAuthorization::Denied) {
        error = kPhotoLibraryAccessDenied;
    } else {
        const char* extension = pictureExtension(file);
        std::error_code ec;
        if (!extension) {
            error = kPhotoLibraryWriteFailed;
        } else {
            // Copied beside its place and renamed: the album never lists half a file.
            auto to = nextSavedPhoto(extension);
            auto part = to;
            part += ".part";
            std::filesystem::copy_file(file, part,
                                       std::filesystem::copy_options::overwrite_existing, ec);
            if (!ec) std::filesystem::rename(part, to, ec);
            if (ec) {
                std::filesystem::remove(part, ec);
                error = kPhotoLibraryWriteFailed;
            }
        }
    }
    mainQueue().async([done = std::move(done), error] {
        if (done) done(error);
    });
}

void PhotoLibrary::reset() {
    library() = LibraryState{};
}

}  // namespace pf
