#include "platform/ui/widgets/image_picker_controller.h"

#include "platform/ui/act.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace pf {

void ImagePickerControllerDelegate::imagePickerControllerDidFinishPicking(
    ImagePickerController& picker, const ImagePickerResult&) {
    picker.dismissViewController(true);
}

void ImagePickerControllerDelegate::imagePickerControllerDidCancel(ImagePickerController& picker) {
    picker.dismissViewController(true);
}

ImagePickerController::ImagePickerController() = default;

ImagePickerController::~ImagePickerController() = default;

void ImagePickerController::setSourceType(ImagePickerSourceType t) {
    sourceType_ = t;
    if (titleLabel_) titleLabel_->setText(sourceTitle());
}

std::string ImagePickerController::sourceTitle() const {
    switch (sourceType_) {
        case ImagePickerSourceType::Camera:
            return "相机";
        case ImagePickerSourceType::SavedPhotosAlbum:
            return "相机胶卷";
        case ImagePickerSourceType::PhotoLibrary:
            break;
    }
    return "照片";
}

void ImagePickerController::loadView() {
    setView(std::make_shared<View>(Screen::bounds()));
}

void ImagePickerController::viewDidLoad() {
    View& root = *view();
    root.setBackgroundColor(Color::white());
    const double w = root.bounds().width();
    auto bar = std::make_shared<View>(Rect(0, 0, w, 64));
    bar->setBackgroundColor(Color::rgb255(247, 247, 247));
    bar->setAutoresizingMask(kAutoresizingFlexibleWidth);
    root.addSubview(bar);

    titleLabel_ = std::make_shared<Label>(Rect(0, Screen::kStatusBarHeight, w, 44));
    titleLabel_->setFont(Font::boldSystem(17));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setAutoresizingMask(kAutoresizingFlexibleWidth);
    titleLabel_->setText(sourceTitle());
    bar->addSubview(titleLabel_);

    cancelButton_ = std::make_shared<Button>(Rect(w - 60, Screen::kStatusBarHeight, 52, 44),
                                             ButtonType::System);
    cancelButton_->setTitle("取消");
    cancelButton_->setTitleColor(Color::rgb255(0, 122, 255));
    cancelButton_->setAutoresizingMask(kAutoresizingFlexibleLeftMargin);
    cancelButton_->addTarget(kTouchUpInside, [this](Control&) {
        auto hold = shared_from_this();
        if (auto d = delegate_.lock()) {
            d->imagePickerControllerDidCancel(*this);
        } else {
            dismissViewController(true);
        }
    });
    bar->addSubview(cancelButton_);

    auto hint = std::make_shared<Label>(Rect(0, 120, w, 30));
    hint->setText("选择一张照片");
    hint->setTextColor(Color::gray());
    hint->setTextAlignment(TextAlignment::Center);
    hint->setAutoresizingMask(kAutoresizingFlexibleWidth);
    root.addSubview(hint);
}

Button& ImagePickerController::cancelButton() {
    view();
    return *cancelButton_;
}

void ImagePickerController::requireShown(const char* what) const {
    if (!isViewLoaded() || !viewIfLoaded()->window() || appearance() != Appearance::Appeared) {
        throw ActError(std::string("cannot ") + what + ": the picture picker is not showing");
    }
}

bool ImagePickerController::pickImageFile(const std::string& path) {
    requireShown("pick a picture");
    ImagePtr image = Image::fromFile(path);
    if (!image) return false;
    finish(std::move(image), path);
    return true;
}

void ImagePickerController::pickImage(ImagePtr image) {
    requireShown("pick a picture");
    if (!image) throw ActError("cannot pick a picture: none was given");
    finish(std::move(image), {});
}

void ImagePickerController::cancel() {
    requireShown("cancel");
    act::tap(*cancelButton_);
}

void ImagePickerController::finish(ImagePtr image, std::string path) {
    auto hold = shared_from_this();
    ImagePickerResult result;
    result.originalImage = image;
    if (allowsEditing_) result.editedImage = image;
    result.path = std::move(path);
    if (auto d = delegate_.lock()) {
        d->imagePickerControllerDidFinishPicking(*this, result);
    } else {
        dismissViewController(true);
    }
}

}  // namespace pf
