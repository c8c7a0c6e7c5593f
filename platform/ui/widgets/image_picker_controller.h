#pragma once
// The picture picker: a screen that a controller presents so that the person
// picks one picture (one of the photo library's, which it shows as a phone's
// camera roll does, a picture file, or a picture a test or the page hands
// over) or cancels. The delegate hears the pick or the cancel; a picker without a
// delegate, or whose delegate leaves the operations alone, dismisses itself.
// With editing allowed a pick first shows the picture under a square
// (image_framing_view.h) that the person moves and zooms it in, and the
// edited picture is what the square holds when the person chooses it; the
// original stays the picture picked.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/picture_intake.h"
#include "platform/ui/view_controller.h"

namespace pf {

class Button;
class ImageFramingView;
class ImagePickerController;
class Label;

enum class ImagePickerSourceType { PhotoLibrary, Camera, SavedPhotosAlbum };

struct ImagePickerResult {
    ImagePtr originalImage;
    // Only with editing allowed: the square the person framed.
    ImagePtr editedImage;
    // The file the picture came from; empty for a picture handed over.
    std::string path;
};

// A request for a library photo's picture, in flight while it is held:
// dropping it drops its answer, and the work when no one else waits for it.
using PhotoRequest = std::shared_ptr<const void>;

// One photo of the phone's library as the picker lists it (the photo
// library makes them). Main thread.
class LibraryPhoto {
  public:
    virtual ~LibraryPhoto() = default;
    virtual std::string path() const = 0;
    // Its square thumbnail of `pixels` a side when one is at hand, else
    // none; never reads the file.
    virtual ImagePtr thumbnailAtHand(int pixels) const = 0;
    // Makes that thumbnail in the background: `ready` gets it on the main
    // queue (none when the file holds no picture) unless the request was
    // dropped first.
    virtual PhotoRequest requestThumbnail(int pixels,
                                          std::function<void(ImagePtr)> ready) const = 0;
    // The picture as a pick takes it (whole, or refused with its reason),
    // made the same way.
    virtual PhotoRequest requestPicture(std::function<void(const PictureIntake&)> ready) const = 0;
};
using LibraryPhotoPtr = std::shared_ptr<const LibraryPhoto>;

class ImagePickerControllerDelegate {
  public:
    virtual ~ImagePickerControllerDelegate() = default;
    // The defaults dismiss the picker.
    virtual void imagePickerControllerDidFinishPicking(ImagePickerController& picker,
                                                       const ImagePickerResult& result);
    virtual void imagePickerControllerDidCancel(ImagePickerController& picker);
};

class ImagePickerController : public ViewController {
  public:
    ImagePickerController();
    ~ImagePickerController() override;

    ImagePickerSourceType sourceType() const { return sourceType_; }
    void setSourceType(ImagePickerSourceType t);
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool on) { allowsEditing_ = on; }
    // Not owned.
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> d) { delegate_ = std::move(d); }

    // ---- the person's choices (main thread; the picker must be showing,
    // else ActError) ----
    // Picks the picture in the file; false (and nothing happens) when the
    // file holds no picture taken whole. With editing allowed the framing
    // shows (a pick while it shows frames the new picture) and the delegate
    // hears of the pick once it is chosen. Any pick drops a library photo
    // still being read.
    bool pickImageFile(const std::string& path);
    // Picks a picture handed over, as pickImageFile does.
    void pickImage(ImagePtr image);
    // Taps the library's photo at `index`: its picture is read in the
    // background and picked as pickImageFile does; false when there is no
    // photo there. The read belongs to this showing: another pick, a
    // cancel or the picker going away drops it. A photo the intake refuses
    // (cut short, damaged, no picture) is not picked: an alert says it
    // cannot be used.
    bool pickLibraryPhoto(size_t index);

    // Where the picker finds the photo library's photos: every album's, in
    // the camera roll's order (the photo library sets it; unset, only what
    // is handed over can be picked). Set on the main thread; called on a
    // global queue, as it reads folders.
    using LibrarySource = std::function<std::vector<LibraryPhotoPtr>()>;
    static void setLibrarySource(LibrarySource source);
    // The photos the picker shows (loads the view): the library's as last
    // listed, none for the camera. Each appearance lists them again in the
    // background; the grid shows what was listed before meanwhile.
    const std::vector<LibraryPhotoPtr>& libraryPhotos();
    bool isListingLibrary() const { return listing_ != 0; }
    // A library photo's picture is being read for a pick.
    bool isReadingLibraryPhoto() const { return picking_ != nullptr; }
    // The side of a thumbnail in the grid, in pixels.
    int thumbnailPixels() const;
    // Taps "取消": the framing's while it shows (back to the photos),
    // else the picker's.
    void cancel();
    // Taps the framing's "选取": the delegate hears of the pick, edited to
    // the square as framed. ActError when no framing shows.
    void chooseFraming();
    // The framing step while it shows, else none.
    ImageFramingView* framingView() const { return framing_.get(); }

    // The title the picker shows for its source.
    std::string sourceTitle() const;
    Button& cancelButton();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    class PhotoGrid;

  private:
    void listLibrary();

    bool isShowing() const;
    void requireShown(const char* what) const;
    void finish(ImagePtr image, std::string path);
    void refuseLibraryPhoto(const PictureIntake& refused);
    void deliver(const ImagePickerResult& result);
    void closeFraming();

    ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
    bool allowsEditing_ = false;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> cancelButton_;
    std::shared_ptr<Label> hintLabel_;
    std::vector<LibraryPhotoPtr> photos_;
    // The listing under way (0: none), newer ones superseding it.
    uint64_t listing_ = 0;
    uint64_t listings_ = 0;
    PhotoRequest picking_;
    std::shared_ptr<PhotoGrid> grid_;
    std::shared_ptr<ImageFramingView> framing_;
    // The file of the picture being framed; empty for one handed over.
    std::string framingPath_;
    // What the framing hid, to show again after it.
    std::vector<std::weak_ptr<View>> hiddenByFraming_;
};

}  // namespace pf
