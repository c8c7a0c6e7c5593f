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

// One photo of the phone's library as the picker lists it.
struct LibraryPhoto {
    std::string path;
    // Its square thumbnail; none when the file holds no picture.
    std::function<ImagePtr()> thumbnail;
};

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
    // file holds no picture. With editing allowed the framing shows (a pick
    // while it shows frames the new picture) and the delegate hears of the
    // pick once it is chosen.
    bool pickImageFile(const std::string& path);
    // Picks a picture handed over, as pickImageFile does.
    void pickImage(ImagePtr image);
    // Taps the library's photo at `index`: picks it as pickImageFile does;
    // false when there is none there or it holds no picture.
    bool pickLibraryPhoto(size_t index);

    // Where the picker finds the photo library's photos: every album's, in
    // the camera roll's order (the photo library sets it; unset, only what
    // is handed over can be picked). Main thread.
    using LibrarySource = std::function<std::vector<LibraryPhoto>()>;
    static void setLibrarySource(LibrarySource source);
    // The photos the picker shows (loads the view): the library's as it was
    // when the picker last appeared, none for the camera.
    const std::vector<LibraryPhoto>& libraryPhotos();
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
    void viewDidLayoutSubviews() override;

    class PhotoGrid;

  private:
    void listLibrary();

    void requireShown(const char* what) const;
    void finish(ImagePtr image, std::string path);
    void deliver(const ImagePickerResult& result);
    void closeFraming();

    ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
    bool allowsEditing_ = false;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> cancelButton_;
    std::shared_ptr<Label> hintLabel_;
    std::vector<LibraryPhoto> photos_;
    std::shared_ptr<PhotoGrid> grid_;
    std::shared_ptr<ImageFramingView> framing_;
    // The file of the picture being framed; empty for one handed over.
    std::string framingPath_;
    // What the framing hid, to show again after it.
    std::vector<std::weak_ptr<View>> hiddenByFraming_;
};

}  // namespace pf
