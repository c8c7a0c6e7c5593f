#pragma once
// The picture picker: a screen that a controller presents so that the person
// picks one picture (here: a picture file, or a picture a test hands over)
// or cancels. The delegate hears the pick or the cancel; a picker without a
// delegate, or whose delegate leaves the operations alone, dismisses itself.
// With editing allowed the person confirms the picture as it is, and the
// edited picture is that same picture.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/view_controller.h"

namespace pf {

class Button;
class ImagePickerController;
class Label;

enum class ImagePickerSourceType { PhotoLibrary, Camera, SavedPhotosAlbum };

struct ImagePickerResult {
    ImagePtr originalImage;
    // Only with editing allowed.
    ImagePtr editedImage;
    // The file the picture came from; empty for a picture handed over.
    std::string path;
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
    // file holds no picture.
    bool pickImageFile(const std::string& path);
    // Picks a picture handed over.
    void pickImage(ImagePtr image);
    // Taps "取消".
    void cancel();

    // The title the picker shows for its source.
    std::string sourceTitle() const;
    Button& cancelButton();

    void loadView() override;
    void viewDidLoad() override;

  private:
    void requireShown(const char* what) const;
    void finish(ImagePtr image, std::string path);

    ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
    bool allowsEditing_ = false;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> cancelButton_;
};

}  // namespace pf
