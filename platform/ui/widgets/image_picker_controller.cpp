/*
 * Lets a person pick a photo from a library grid, optionally frame a square of it, and hands the
 * result to the delegate. listLibrary() runs the source on a background queue and stores the
 * photos back on the main queue, where the grid reads them straight from the picker. A picture
 * that could be read goes through finish(), which either delivers it or opens the framing view,
 * whose choose action delivers. Work that ends late is sorted out by state: listing_ names the
 * listing awaited, and picking_ holds the one photo read that still counts.
 */
#include "platform/ui/widgets/image_picker_controller.h"

#include <cmath>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/regular_file.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/widgets/image_framing_view.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

constexpr double kBarHeight = 64;
constexpr int kPhotosPerRow = 4;
constexpr double kPhotoGap = 2;

// One source shared by all pickers, made at first use. While it is empty, listLibrary() shows no
// photos.
ImagePickerController::LibrarySource& librarySource() {
    static ImagePickerController::LibrarySource source;
    return source;
}

class PhotoCell : public CollectionViewCell {
  public:
    PhotoCell() {
        photo = std::make_shared<ImageView>(contentView().bounds());
        photo->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
        photo->setContentMode(ContentMode::ScaleAspectFill);
        photo->setClipsToBounds(true);
        photo->setBackgroundColor(Color::rgb255(230, 230, 230));
        contentView().addSubview(photo);
    }
    void prepareForReuse() override {
        // The request goes before the picture, so that a late thumbnail of the former photo does
        // not land in the reused cell.
        thumbnail.reset();
        photo->setImage(nullptr);
    }
    // Scrolled off: a thumbnail still on its way is no longer wanted.
    void didMoveToSuperview() override {
        if (!superview()) thumbnail.reset();
    }
    std::shared_ptr<ImageView> photo;
    // The library's photo it shows.
    size_t item = 0;
    // Its thumbnail on the way; a cell shown for another photo drops it.
    PhotoRequest thumbnail;
};

}  // namespace

// The library's photos in rows of four; only the cells on screen ask for
// their thumbnails, which come from the background (the grey of the cell
// shows until then).
class ImagePickerController::PhotoGrid : public CollectionViewDataSource,
                                         public CollectionViewDelegateFlowLayout {
  public:
    // A plain reference, since the picker owns the grid through grid_. The cells and the cell
    // factory hold the grid weakly.
    explicit PhotoGrid(ImagePickerController& picker) : picker_(picker) {}

    int collectionViewNumberOfItems(CollectionView&, int) override {
        // Read live from the picker, so whoever changes photos_ must call reloadData() right
        // after, as listLibrary() does; a stale count would make the at() below throw.
        return static_cast<int>(picker_.photos_.size());
    }
    CollectionViewCellPtr collectionViewCellForItem(CollectionView& view, IndexPath at) override {
        auto cell = std::static_pointer_cast<PhotoCell>(view.dequeueReusableCell("photo", at));
        cell->item = static_cast<size_t>(at.row);
        const auto& photo = picker_.photos_.at(cell->item);
        const int pixels = picker_.thumbnailPixels();
        cell->thumbnail.reset();
        // A thumbnail at hand shows at once. Null clears the cell to its grey and leads to a
        // request.
        ImagePtr atHand = photo->thumbnailAtHand(pixels);
        cell->photo->setImage(atHand);
        if (!atHand) {
            // The cell owns the request, so a strong pointer in the callback could keep the two
            // alive through each other.
            std::weak_ptr<PhotoCell> shown = cell;
            cell->thumbnail = photo->requestThumbnail(pixels, [shown](ImagePtr image) {
                if (auto c = shown.lock()) c->photo->setImage(std::move(image));
            });
        }
        return cell;
    }
    void collectionViewDidSelectItem(CollectionView&, IndexPath at) override {
        picker_.pickLibraryPhoto(static_cast<size_t>(at.row));
    }
    // A tap on a photo picks it.
    static CollectionViewCellPtr makeCell(std::weak_ptr<PhotoGrid> grid) {
        auto cell = std::make_shared<PhotoCell>();
        // The recognizer belongs to the cell, so it takes the cell as a plain pointer and avoids a
        // cycle. The item is read at the moment of the tap, because a reused cell shows another
        // photo than the one it was made for.
        cell->addGestureRecognizer(
            std::make_shared<TapGestureRecognizer>([grid, shown = cell.get()](GestureRecognizer&) {
                if (auto g = grid.lock()) g->picker_.pickLibraryPhoto(shown->item);
            }));
        return cell;
    }

    std::shared_ptr<CollectionView> view;

  private:
    ImagePickerController& picker_;
};

void ImagePickerController::setLibrarySource(LibrarySource source) {
    librarySource() = std::move(source);
}

void ImagePickerControllerDelegate::imagePickerControllerDidFinishPicking(
    ImagePickerController& picker, const ImagePickerResult&) {
    // Does what the picker does itself without a delegate. A delegate that overrides this decides
    // when the picker goes away.
    picker.dismissViewController(true);
}

void ImagePickerControllerDelegate::imagePickerControllerDidCancel(ImagePickerController& picker) {
    picker.dismissViewController(true);
}

ImagePickerController::ImagePickerController() = default;

ImagePickerController::~ImagePickerController() = default;

void ImagePickerController::setSourceType(ImagePickerSourceType t) {
    // May be set before the view is loaded: there is no label or grid yet, and viewDidLoad() then
    // uses the stored type.
    sourceType_ = t;
    if (titleLabel_) titleLabel_->setText(sourceTitle());
    listLibrary();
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
        // The delegate may let go of the picker during the call.
        auto hold = shared_from_this();
        // A photo still being read must not arrive after the person has cancelled.
        picking_.reset();
        if (auto d = delegate_.lock()) {
            d->imagePickerControllerDidCancel(*this);
        } else {
            dismissViewController(true);
        }
    });
    bar->addSubview(cancelButton_);

    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->minimumLineSpacing = kPhotoGap;
    layout->minimumInteritemSpacing = kPhotoGap;
    grid_ = std::make_shared<PhotoGrid>(*this);
    grid_->view = std::make_shared<CollectionView>(
        Rect(0, kBarHeight, w, root.bounds().height() - kBarHeight), layout);
    grid_->view->setBackgroundColor(Color::white());
    // The grid owns the collection view, which keeps this factory; a strong pointer to the grid
    // would close the circle.
    grid_->view->registerCell(
        "photo", [grid = std::weak_ptr<PhotoGrid>(grid_)] { return PhotoGrid::makeCell(grid); });
    grid_->view->setDataSource(grid_);
    grid_->view->setDelegate(grid_);
    // At the bottom of the stack, under the bar.
    root.insertSubview(grid_->view, 0);

    // Shown while there is no photo to tap: one can still be handed over.
    hintLabel_ = std::make_shared<Label>(Rect(0, 120, w, 30));
    hintLabel_->setText("选择一张照片");
    hintLabel_->setTextColor(Color::gray());
    hintLabel_->setTextAlignment(TextAlignment::Center);
    hintLabel_->setAutoresizingMask(kAutoresizingFlexibleWidth);
    root.addSubview(hintLabel_);
    // Comes last, because it uses both the grid and the hint label.
    listLibrary();
}

void ImagePickerController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // A framing left over from an earlier showing is dropped, so the picker opens on its photos.
    closeFraming();
    // A picker kept between picks shows the library as it is now (a listing
    // just begun, when the view loaded, is that).
    if (!listing_) listLibrary();
}

void ImagePickerController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // A read still under way belongs to this showing, never to the next.
    picking_.reset();
}

void ImagePickerController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    const Rect b = view()->bounds();
    grid_->view->setFrame({0, kBarHeight, b.width(), std::max(0.0, b.height() - kBarHeight)});
    if (framing_) framing_->setFrame(b);
    // Rounded down so that four cells and three gaps fit: a width of 320 gives (320 - 6) / 4 =
    // 78.5, so 78, and the row takes 318.
    double side = std::floor((b.width() - kPhotoGap * (kPhotosPerRow - 1)) / kPhotosPerRow);
    auto& layout = grid_->view->collectionViewLayout();
    // Nothing to redo while the width stays the same. thumbnailPixels() reads this size, so
    // thumbnails asked for later follow it.
    if (layout.itemSize.width != side) {
        layout.itemSize = {side, side};
        layout.invalidateLayout();
    }
}

void ImagePickerController::listLibrary() {
    // Before the view is loaded there is nothing to fill; viewDidLoad() calls again.
    if (!grid_) return;
    // Each call takes a new number, and listing_ keeps the one awaited, or 0 for none. If listing
    // 1 is still running when the source type changes and listing 2 begins, the photos of 1 find
    // listing_ at 2 and are dropped.
    const uint64_t listing = ++listings_;
    // A copy, so the background job does not touch the shared source, which setLibrarySource() may
    // replace meanwhile.
    auto source = librarySource();
    if (sourceType_ == ImagePickerSourceType::Camera || !source) {
        listing_ = 0;
        photos_.clear();
        grid_->view->reloadData();
        hintLabel_->setHidden(false);
        return;
    }
    // Listed in the background: a library of thousands of photos takes its
    // time, and the grid shows meanwhile.
    listing_ = listing;
    hintLabel_->setHidden(true);
    // The picker may go away while the library is read. The pointer is locked only on the main
    // queue, so the background job never owns the picker.
    std::weak_ptr<ViewController> weak = weak_from_this();
    globalQueue().async([weak, listing, source = std::move(source)] {
        auto photos = source();
        mainQueue().async([weak, listing, photos = std::move(photos)]() mutable {
            auto self = std::static_pointer_cast<ImagePickerController>(weak.lock());
            if (!self || self->listing_ != listing || !self->grid_) return;
            self->listing_ = 0;
            self->photos_ = std::move(photos);
            self->grid_->view->reloadData();
            self->hintLabel_->setHidden(!self->photos_.empty());
        });
    });
}

const std::vector<LibraryPhotoPtr>& ImagePickerController::libraryPhotos() {
    // Loads the view if need be, which begins a listing. Its photos come later through the main
    // queue, so the list may still be empty here, and a later listing replaces its contents.
    view();
    return photos_;
}

int ImagePickerController::thumbnailPixels() const {
    double side = grid_ ? grid_->view->collectionViewLayout().itemSize.width : 0;
    // A cell of 78 points at screen scale 2 asks for 156 pixels. The lower bound of 1 covers the
    // time without a grid, when the side is 0.
    return std::max(1, static_cast<int>(std::ceil(side * Screen::scale())));
}

// True means that the reading has begun, not that a picture was picked. An index out of range
// gives false; a picker that is not showing throws.
bool ImagePickerController::pickLibraryPhoto(size_t index) {
    view();
    if (index >= photos_.size()) return false;
    requireShown("pick a picture");
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Taken now, because a new listing may replace photos_ before the picture is read.
    std::string path = photos_[index]->path();
    // Replacing the request drops the one before: the newest tap wins.
    picking_ = photos_[index]->requestPicture([weak, path](const PictureIntake& in) {
        auto self = std::static_pointer_cast<ImagePickerController>(weak.lock());
        if (!self || !self->isShowing()) return;
        self->picking_.reset();
        // A refused photo brings an alert and leaves the picker open; the delegate hears nothing.
        if (!in.taken()) {
            self->refuseLibraryPhoto(in);
            return;
        }
        self->finish(in.image, path);
    });
    return true;
}

void ImagePickerController::refuseLibraryPhoto(const PictureIntake& refused) {
    // The text for a damaged file also serves the refusals that have no wording of their own
    // below.
    const char* why = "照片文件已损坏，无法读取。";
    switch (refused.refusal) {
        case PictureRefusal::CutShort:
            why = "照片文件不完整，可能尚未传完。";
            break;
        case PictureRefusal::TooLarge:
            why = "照片尺寸过大。";
            break;
        case PictureRefusal::NotAPicture:
            why = "文件不是 JPEG 或 PNG 照片。";
            break;
        case PictureRefusal::Unreadable:
        case PictureRefusal::None:
            break;
    }
    AlertView::make("无法使用这张照片", std::string(why), {}, "确定", {})->show();
}

Button& ImagePickerController::cancelButton() {
    view();
    return *cancelButton_;
}

bool ImagePickerController::isShowing() const {
    // Presented or pushed, it shows once it has appeared; put inside another
    // screen's view, while that view is on a window.
    bool embedded = !parentViewController() && !presentingViewController() &&
                    appearance() == Appearance::Disappeared;
    bool onWindow = isViewLoaded() && viewIfLoaded()->window();
    // A presented picker that is still on its way in is on a window but has not appeared, so it
    // does not count as showing yet.
    return onWindow && (embedded || appearance() == Appearance::Appeared);
}

void ImagePickerController::requireShown(const char* what) const {
    if (!isShowing())
        throw ActError(std::string("cannot ") + what + ": the picture picker is not showing");
}

// Reads the file during the call, unlike a library photo. A file that cannot be read or used is
// logged and gives false, with the picker left open; a picker that is not showing throws.
bool ImagePickerController::pickImageFile(const std::string& path) {
    requireShown("pick a picture");
    std::string why;
    auto bytes = readRegularFile(path, &why);
    PictureIntake in;
    if (bytes) in = takePictureIn(*bytes);
    if (!bytes || !in.taken()) {
        log("picture picker: cannot use %s: %s", path.c_str(), (bytes ? in.reason : why).c_str());
        return false;
    }
    finish(std::move(in.image), path);
    return true;
}

void ImagePickerController::pickImage(ImagePtr image) {
    requireShown("pick a picture");
    if (!image) throw ActError("cannot pick a picture: none was given");
    // There is no file behind this picture, so the result's path stays empty.
    finish(std::move(image), {});
}

void ImagePickerController::cancel() {
    requireShown("cancel");
    // While a picture is being framed, cancelling only leads back to the photos; a second call
    // then cancels the picker itself.
    if (framing_) {
        act::tap(framing_->cancelButton());
    } else {
        act::tap(*cancelButton_);
    }
}

void ImagePickerController::chooseFraming() {
    requireShown("choose the framing");
    if (!framing_) throw ActError("cannot choose the framing: no picture is being framed");
    // Goes through the button, so it takes the same path as a person's tap.
    act::tap(framing_->chooseButton());
}

void ImagePickerController::finish(ImagePtr image, std::string path) {
    // What the person picks now wins over a library photo still being read.
    picking_.reset();
    // Without editing the picture is delivered at once, and editedImage stays unset.
    if (!allowsEditing_) {
        ImagePickerResult result;
        result.originalImage = std::move(image);
        result.path = std::move(path);
        deliver(result);
        return;
    }
    // Kept here until the choice is made, because the framing view knows only the picture.
    framingPath_ = std::move(path);
    // A pick made while another picture is being framed reuses the open view and replaces just the
    // path and the picture.
    if (!framing_) {
        framing_ = std::make_shared<ImageFramingView>(view()->bounds());
        framing_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
        // closeFraming() lets go of the framing view in the middle of its own button's tap; the
        // view's handler holds it until the action returns.
        framing_->setActions([this] { closeFraming(); },
                             [this] {
                                 auto hold = shared_from_this();
                                 ImagePickerResult result;
                                 result.originalImage = framing_->image();
                                 result.editedImage = framing_->framedImage();
                                 result.path = framingPath_;
                                 // When no framed picture could be made, nothing is delivered and
                                 // the framing stays open.
                                 if (!result.editedImage) return;
                                 deliver(result);
                                 // Still on screen (not dismissed): back to the photos.
                                 if (isViewLoaded() && view()->window()) closeFraming();
                             });
        // The photos go out of sight (and out of reach) while it shows.
        for (const auto& v : view()->subviews()) {
            // Only views visible now are noted, so a hint label that was already hidden is not
            // brought up by closeFraming().
            if (!v->isHidden()) hiddenByFraming_.push_back(v);
            v->setHidden(true);
        }
        // Added after the loop, which would otherwise hide it with the rest.
        view()->addSubview(framing_);
    }
    framing_->setImage(std::move(image));
}

void ImagePickerController::closeFraming() {
    if (!framing_) return;
    framing_->removeFromSuperview();
    framing_.reset();
    framingPath_.clear();
    for (const auto& v : hiddenByFraming_) {
        // The views are held weakly: one that has gone in the meantime is skipped.
        if (auto shown = v.lock()) shown->setHidden(false);
    }
    hiddenByFraming_.clear();
}

void ImagePickerController::deliver(const ImagePickerResult& result) {
    // The delegate, or the dismissal, may drop the last owner of the picker.
    auto hold = shared_from_this();
    if (auto d = delegate_.lock()) {
        d->imagePickerControllerDidFinishPicking(*this, result);
    } else {
        dismissViewController(true);
    }
}

}  // namespace pf
