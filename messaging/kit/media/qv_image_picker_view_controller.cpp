/*
 * Shows one album's photos as a scrolling grid four across, lets the person pick up to nine, and
 * gives their full-screen pictures to the delegate. Only rows near the visible part have cells:
 * tile() runs on each scroll and layout, recycles distant cells and asks for thumbnails a little
 * ahead. cells_ and thumbnails_ run parallel to photos, so a change of photos must be followed by
 * resetCells(). selected_ holds item indices in the order of picking and is the record of the
 * selection; cells merely display it. Sending gathers the pictures first, then reports and
 * dismisses.
 */
#include "messaging/kit/media/qv_image_picker_view_controller.h"

#include <algorithm>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/media/qv_asset_helper.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/alert.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"

namespace {

constexpr double kGridInset = 5;
constexpr double kGridSpacing = 5;
// Room below the last row, as high as the tool bar that lies over the grid's bottom edge, so the
// last photos can be scrolled clear of it.
constexpr double kFooterHeight = 40;
constexpr size_t kMaxSelected = 9;
// Around the visible part, cells within this many screens ask for their
// thumbnails ahead of the scroll; cells exist within the second.
constexpr double kAheadScreens = 0.5;
// Must not be smaller than kAheadScreens: tile() asks for thumbnails only while going through
// items that have cells.
constexpr double kCellScreens = 1;

}  // namespace

QVImagePickerCollectionViewCell::QVImagePickerCollectionViewCell(pf::Rect frame) : pf::View(frame) {
    imageView = std::make_shared<pf::ImageView>(bounds());
    imageView->setContentMode(pf::ContentMode::ScaleAspectFill);
    imageView->setClipsToBounds(true);
    // Shows until the thumbnail comes.
    imageView->setBackgroundColor(pf::Color::rgb255(230, 230, 230));
    imageView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                   pf::kAutoresizingFlexibleHeight);
    addSubview(imageView);
    selectImage = std::make_shared<pf::ImageView>(
        pf::Rect(bounds().width() - 22, bounds().height() - 22, 22, 22));
    selectImage->setAlpha(0.65);
    selectImage->setImage(QVKitUtility::imageNamed("deselect"));
    selectImage->setAutoresizingMask(pf::kAutoresizingFlexibleLeftMargin |
                                     pf::kAutoresizingFlexibleTopMargin);
    addSubview(selectImage);
}

// Changes the mark only. The picker's selected_ decides what is sent and must be updated along
// with it.
void QVImagePickerCollectionViewCell::setSelected(bool selected) {
    selected_ = selected;
    selectImage->setImage(QVKitUtility::imageNamed(selected ? "selected" : "deselect"));
}

std::shared_ptr<QVImagePickerViewController>
QVImagePickerViewController::imagePickerViewController() {
    return std::make_shared<QVImagePickerViewController>();
}

QVImagePickerViewController::~QVImagePickerViewController() {
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

void QVImagePickerViewController::viewDidLoad() {
    std::weak_ptr<QVImagePickerViewController> weak =
        std::static_pointer_cast<QVImagePickerViewController>(shared_from_this());
    navigationItem().setRightBarButtonItem(pf::BarButtonItem::withTitle(
        QVKitLocalizedString("Cancel"), pf::BarButtonStyle::Done, [weak] {
            if (auto self = weak.lock()) self->dismissViewController(true);
        }));

    auto root = view();
    root->setBackgroundColor(pf::Color::white());
    collectionView = std::make_shared<pf::ScrollView>(root->bounds());
    collectionView->setBackgroundColor(pf::Color::white());
    collectionView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                        pf::kAutoresizingFlexibleHeight);
    collectionView->setDelegate(as<pf::ScrollViewDelegate>());
    root->addSubview(collectionView);
    // Sizes the per-photo arrays, so photos has to be set before the view loads.
    resetCells();

    auto press = std::make_shared<pf::LongPressGestureRecognizer>([weak](pf::GestureRecognizer& g) {
        auto self = weak.lock();
        if (!self || g.view() != self->view().get()) return;
        self->showPreviewAt(g.locationInView(self->view().get()));
    });
    press->minimumPressDuration = 0.15;
    root->addGestureRecognizer(press);

    ivPreview = std::make_shared<pf::ImageView>();
    ivPreview->setContentMode(pf::ContentMode::ScaleAspectFit);
    ivPreview->setBackgroundColor(pf::Color::black());
    ivPreview->setAlpha(0);
    ivPreview->setUserInteractionEnabled(true);
    ivPreview->addGestureRecognizer(std::make_shared<pf::TapGestureRecognizer>([weak](auto&) {
        auto self = weak.lock();
        if (!self) return;
        // Dropping the request along with the preview leaves no picture on its way to a hidden
        // view.
        self->ivPreview->setAlpha(0);
        self->preview_.reset();
    }));
    ivPreview->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                   pf::kAutoresizingFlexibleHeight);
    // Inside the navigation controller's view the preview covers the navigation bar too; without
    // one it fills just this screen.
    pf::View& previewParent = navigationController() ? *navigationController()->view() : *root;
    ivPreview->setFrame(previewParent.bounds());
    previewParent.addSubview(ivPreview);

    toolBar = std::make_shared<pf::View>(
        pf::Rect(0, root->bounds().height() - 40, root->bounds().width(), 40));
    toolBar->setBackgroundColor(pf::Color::white());
    toolBar->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                 pf::kAutoresizingFlexibleTopMargin);
    root->addSubview(toolBar);
    sendButton_ = std::make_shared<pf::Button>(pf::ButtonType::Custom);
    sendButton_->setTitle(QVKitLocalizedString("Send"));
    sendButton_->setTitleColor(pf::Color::blue());
    sendButton_->setFrame({(toolBar->bounds().width() - 140) / 2, (40 - 33) / 2.0, 140, 33});
    sendButton_->setAutoresizingMask(pf::kAutoresizingFlexibleLeftMargin |
                                     pf::kAutoresizingFlexibleRightMargin);
    sendButton_->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->btnSendCliced();
    });
    toolBar->addSubview(sendButton_);

    pf::NotificationCenter::defaultCenter().addObserver(
        pf::kPhotoLibraryChangedNotification, nullptr, pf::mainQueue(),
        [weak](const pf::Notification& n) {
            if (auto self = weak.lock()) self->libraryChanged(n.userInfo.value("file", ""));
        },
        this);

    layoutGrid();
    // Put off to a later turn of the main queue, so that the current pass of loading and layout
    // can finish before the grid jumps to its newest end.
    pf::mainQueue().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Set before the check for an empty album, so that photos listed later still get their
        // thumbnails.
        self->scrolledToEnd_ = true;
        if (self->photos.empty()) return;
        pf::Rect last = self->frameForItem(static_cast<int>(self->photos.size()) - 1);
        auto& grid = *self->collectionView;
        // Aims the last item at the top and lets the clamp stop at the furthest allowed offset.
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires when the content is shorter than the screen.
        double y =
            std::clamp(last.y() - grid.contentInset().top, grid.minimumContentOffset().y,
                       std::max(grid.minimumContentOffset().y, grid.maximumContentOffset().y));
        grid.setContentOffset({0, y});
        self->tile();
    });
}

// Starts the grid over for the current photos. live_ is emptied with the arrays because its
// indices belong to the old ones; tile() then builds the cells that are needed.
void QVImagePickerViewController::resetCells() {
    for (const auto& cell : cells_) {
        if (cell) cell->removeFromSuperview();
    }
    cells_.assign(photos.size(), nullptr);
    thumbnails_.assign(photos.size(), nullptr);
    live_.clear();
    tile();
}

// Prepares a cell for an item, taking a spare one if there is any. Selection is read back from
// selected_, so a photo picked and then scrolled far away is marked again when it returns.
std::shared_ptr<QVImagePickerCollectionViewCell> QVImagePickerViewController::makeCell(int item) {
    std::shared_ptr<QVImagePickerCollectionViewCell> cell;
    if (!spareCells_.empty()) {
        cell = std::move(spareCells_.back());
        spareCells_.pop_back();
        cell->setFrame(frameForItem(item));
    } else {
        cell = std::make_shared<QVImagePickerCollectionViewCell>(frameForItem(item));
        std::weak_ptr<QVImagePickerViewController> weak =
            std::static_pointer_cast<QVImagePickerViewController>(shared_from_this());
        // Added once per cell and kept through reuse: it reads the item at the moment of the tap,
        // so it needs no change when the cell moves to another photo. The raw pointer is to the
        // cell that holds the recognizer; a strong one would make the cell keep itself alive.
        cell->addGestureRecognizer(std::make_shared<pf::TapGestureRecognizer>(
            [weak, shown = cell.get()](pf::GestureRecognizer&) {
                auto self = weak.lock();
                if (!self || shown->item < 0) return;
                if (shown->isSelected()) {
                    self->collectionViewDidDeselectItem(shown->item);
                } else {
                    self->collectionViewDidSelectItem(shown->item);
                }
            }));
    }
    cell->item = item;
    cell->setSelected(std::find(selected_.begin(), selected_.end(), item) != selected_.end());
    collectionView->addSubview(cell);
    return cell;
}

void QVImagePickerViewController::viewDidLayoutSubviews() {
    // The content size and the frames of existing cells follow the new width before tile() works
    // out which rows are near.
    layoutGrid();
    tile();
}

void QVImagePickerViewController::scrollViewDidScroll(pf::ScrollView&) {
    tile();
}

// The 25 is two edges of 5 and three gaps of 5. A width of 320 gives (320 - 25) / 4 = 73.75; a
// width of 0 gives a negative side, for which tile() stops early.
double QVImagePickerViewController::itemSide() const {
    double width = collectionView ? collectionView->bounds().width() : 0;
    return static_cast<float>((width - 25) / 4);
}

// Rounded up to whole pixels: 73.75 points at a scale of 2 make 148. The lower bound of 1 covers a
// grid that has no width yet.
int QVImagePickerViewController::thumbnailPixels() const {
    return std::max(1, static_cast<int>(std::ceil(itemSide() * pf::Screen::scale())));
}

// In content coordinates. At a width of 320, item 5 is in row 1, column 1, so its x and y are both
// 5 + 78.75 = 83.75.
pf::Rect QVImagePickerViewController::frameForItem(int item) const {
    double side = itemSide();
    int row = item / 4, column = item % 4;
    return {kGridInset + column * (side + kGridSpacing), kGridInset + row * (side + kGridSpacing),
            side, side};
}

void QVImagePickerViewController::layoutGrid() {
    if (!collectionView) return;
    for (int item : live_) cells_[static_cast<size_t>(item)]->setFrame(frameForItem(item));
    // Rounds up to whole rows: 9 photos take 3. At a width of 320 the content is then 10 + 221.25
    // + 10 + 40 = 281.25 high.
    int rows = static_cast<int>((photos.size() + 3) / 4);
    double height =
        kGridInset * 2 + rows * itemSide() + std::max(0, rows - 1) * kGridSpacing + kFooterHeight;
    collectionView->setContentSize({collectionView->bounds().width(), height});
}

// Brings cells and requests in line with the scroll position. Items in the inner range get a cell
// and a thumbnail, those in the outer range keep a cell, and the rest give theirs up. Unequal
// sizes mean the arrays do not match photos yet, and indexing would go wrong.
void QVImagePickerViewController::tile() {
    if (!collectionView || photos.size() != cells_.size()) return;
    const double side = itemSide();
    if (side <= 0) return;
    const pf::Rect shown = collectionView->bounds();
    const double pitch = side + kGridSpacing;
    const int count = static_cast<int>(cells_.size());
    // The items of the rows between two heights of the content.
    auto itemsBetween = [&](double top, double bottom) {
        // Ranges are half open and cut to the item count. With 100 photos, a width of 320, a
        // height of 480 and an offset of 800, thumbnails are wanted from 560 to 1520, which is
        // rows 7 to 19 or items 28 to 79; cells cover 320 to 1760, items 16 to 91.
        int first = std::max(0, static_cast<int>(std::floor((top - kGridInset) / pitch)));
        int last = static_cast<int>(std::floor((bottom - kGridInset) / pitch));
        return std::pair{std::min(count, first * 4), std::min(count, std::max(0, last + 1) * 4)};
    };
    const double h = shown.height();
    auto [wantFrom, wantTo] =
        itemsBetween(shown.y() - h * kAheadScreens, shown.maxY() + h * kAheadScreens);
    auto [cellFrom, cellTo] =
        itemsBetween(shown.y() - h * kCellScreens, shown.maxY() + h * kCellScreens);

    // Far away: the cell goes, and its thumbnail with it (it comes back from
    // the library's keep).
    for (int item : live_) {
        auto i = static_cast<size_t>(item);
        if (item >= cellFrom && item < cellTo) {
            // Between the two ranges the cell keeps a picture it already has; only a request still
            // under way is dropped.
            if (item < wantFrom || item >= wantTo) thumbnails_[i].reset();
            continue;
        }
        thumbnails_[i].reset();
        auto cell = std::move(cells_[i]);
        cell->removeFromSuperview();
        // Marks the cell as spare: the tap handler ignores it, and a late thumbnail no longer
        // matches its item.
        cell->item = -1;
        // The loop below skips cells that have a picture, so one left here would stay on show for
        // the next photo.
        cell->imageView->setImage(nullptr);
        cell->imageView->setContentMode(pf::ContentMode::ScaleAspectFill);
        spareCells_.push_back(std::move(cell));
    }
    live_.clear();
    const int pixels = thumbnailPixels();
    std::weak_ptr<QVImagePickerViewController> weak =
        std::static_pointer_cast<QVImagePickerViewController>(shared_from_this());
    // A photo whose file does not read shows as broken, as it cannot be sent.
    auto show = [](QVImagePickerCollectionViewCell& c, pf::ImagePtr thumbnail) {
        if (thumbnail) {
            c.imageView->setContentMode(pf::ContentMode::ScaleAspectFill);
            c.imageView->setImage(std::move(thumbnail));
        } else {
            // The broken mark counts as a picture too, so later passes do not ask again while the
            // cell keeps it.
            c.imageView->setContentMode(pf::ContentMode::Center);
            c.imageView->setImage(QVKitUtility::imageNamed("broken"));
        }
    };
    // Runs after the recycling above, so makeCell() can use the cells just set free. live_ becomes
    // exactly the outer range, in ascending order.
    for (int item = cellFrom; item < cellTo; ++item) {
        auto i = static_cast<size_t>(item);
        live_.push_back(item);
        if (!cells_[i]) cells_[i] = makeCell(item);
        auto& cell = *cells_[i];
        // Until the grid has scrolled to its end, its first rows show only
        // for a moment: they ask for nothing.
        if (!scrolledToEnd_ || item < wantFrom || item >= wantTo || cell.imageView->image() ||
            thumbnails_[i])
            continue;
        const auto& asset = photos[i];
        if (auto atHand = asset->thumbnailAtHand(pixels)) {
            show(cell, atHand);
            continue;
        }
        std::weak_ptr<QVImagePickerCollectionViewCell> shownCell = cells_[i];
        thumbnails_[i] =
            asset->requestThumbnail(pixels, [weak, shownCell, item, show](pf::ImagePtr thumbnail) {
                auto self = weak.lock();
                auto c = shownCell.lock();
                // The cell may have been handed to another photo since the request was made.
                if (!self || !c || c->item != item) return;
                self->thumbnails_[static_cast<size_t>(item)].reset();
                show(*c, std::move(thumbnail));
            });
    }
}

// Null for an index out of range and also for a photo that has no cell at present, so callers must
// check.
std::shared_ptr<QVImagePickerCollectionViewCell> QVImagePickerViewController::cellForItem(
    int item) const {
    if (item < 0 || static_cast<size_t>(item) >= cells_.size()) return nullptr;
    return cells_[static_cast<size_t>(item)];
}

void QVImagePickerViewController::collectionViewDidSelectItem(int item) {
    if (item < 0 || static_cast<size_t>(item) >= photos.size()) return;
    if (std::find(selected_.begin(), selected_.end(), item) != selected_.end()) return;
    // With 8 picked, 9 >= 10 is false and the ninth is taken; with 9 picked, 10 >= 10 refuses the
    // tenth.
    if (selected_.size() + 1 >= kMaxSelected + 1) {
        pf::AlertView::make(std::nullopt, QVKitLocalizedString("MaxNumSelectPhoto"), {},
                            QVKitLocalizedString("OK"), {})
            ->show();
        return;  // the tap's selection is undone at once
    }
    selected_.push_back(item);
    if (auto cell = cellForItem(item)) cell->setSelected(true);
}

// Harmless for an item that was not picked: nothing is erased and the mark is set to what it
// already is.
void QVImagePickerViewController::collectionViewDidDeselectItem(int item) {
    std::erase(selected_, item);
    if (auto cell = cellForItem(item)) cell->setSelected(false);
}

// Finds the photo under the press by comparing the point, in content coordinates, with the frames
// of the live cells. A press in a gap between photos shows nothing.
void QVImagePickerViewController::showPreviewAt(pf::Point pointInView) {
    pf::Point local = view()->convertPoint(pointInView, collectionView.get());
    for (int item : live_) {
        auto i = static_cast<size_t>(item);
        if (!cells_[i]->frame().contains(local)) continue;
        ivPreview->setAlpha(1);
        if (auto* parent = ivPreview->superview()) parent->bringSubviewToFront(ivPreview.get());
        const auto& asset = photos[i];
        if (auto atHand = asset->fullScreenImageAtHand()) {
            // An earlier press's picture must not arrive later and cover this one.
            preview_.reset();
            ivPreview->setImage(atHand);
            return;
        }
        // The thumbnail, enlarged, until the picture comes; the newest
        // press's picture supersedes an earlier one still on its way.
        ivPreview->setImage(asset->thumbnailAtHand(thumbnailPixels()));
        std::weak_ptr<QVImagePickerViewController> weak =
            std::static_pointer_cast<QVImagePickerViewController>(shared_from_this());
        preview_ = asset->requestFullScreenImage([weak](pf::ImagePtr image) {
            auto self = weak.lock();
            if (!self) return;
            self->preview_.reset();
            // A picture that cannot be had leaves the enlarged thumbnail in place.
            if (image) self->ivPreview->setImage(std::move(image));
        });
        return;
    }
}

// Gathers the full-screen pictures of the selection. Each has a slot by its place in selected_, so
// the order of picking holds whichever request ends first. sendWaiting_ counts the open slots, and
// sending_ makes further taps do nothing meanwhile. With nothing picked the send finishes at once
// with an empty list.
void QVImagePickerViewController::btnSendCliced() {
    if (sending_) return;
    sending_ = true;
    sendImages_.assign(selected_.size(), nullptr);
    sendRequests_.clear();
    sendWaiting_ = 0;
    std::weak_ptr<QVImagePickerViewController> weak =
        std::static_pointer_cast<QVImagePickerViewController>(shared_from_this());
    for (size_t n = 0; n < selected_.size(); ++n) {
        const auto& asset = photos[static_cast<size_t>(selected_[n])];
        if (auto atHand = asset->fullScreenImageAtHand()) {
            sendImages_[n] = atHand;
            continue;
        }
        ++sendWaiting_;
        // A photo the intake refuses (cut short, damaged) comes as none, and
        // none is sent for it: its thumbnail shows only what a decode made.
        sendRequests_.push_back(asset->requestFullScreenImage([weak, n](pf::ImagePtr image) {
            auto self = weak.lock();
            if (!self) return;
            self->sendImages_[n] = std::move(image);
            // The last picture to arrive completes the send; a refused one counts as well, so it
            // cannot hold up the others.
            if (--self->sendWaiting_ == 0) self->finishSend();
        }));
    }
    if (sendWaiting_ == 0) finishSend();
}

void QVImagePickerViewController::finishSend() {
    // Keeps the screen alive to the end of the method, even if the delegate lets go of its last
    // owner during the call.
    auto hold = shared_from_this();
    // Taken out of the member, and the sending state cleared, before the delegate runs, so a call
    // back into this screen finds no send under way.
    std::vector<pf::ImagePtr> images = std::move(sendImages_);
    sendRequests_.clear();
    sending_ = false;
    if (auto d = delegate.lock()) d->imagePickerViewController(*this, images);
    dismissViewController(true);
}

// Lists the album again and rebuilds the grid only if something differs. Without a group there is
// no album to list, and photos stays as it was given.
void QVImagePickerViewController::libraryChanged(const std::string& savedFile) {
    if (!group) return;
    std::weak_ptr<QVImagePickerViewController> weak =
        std::static_pointer_cast<QVImagePickerViewController>(shared_from_this());
    QVAssetHelper::shareAssetHelper().getPhotosOfGroup(
        group, [weak, savedFile](const std::vector<pf::AssetPtr>& listed) {
            pf::mainQueue().async([weak, savedFile, listed] {
                auto self = weak.lock();
                // A change that arrives during a send is passed over, so the indices being sent
                // keep pointing at the same photos.
                if (!self || !self->collectionView || self->sending_) return;
                bool same = listed.size() == self->photos.size();
                // Compares place by place, and by stamp as well as by file, so a file that kept
                // its path but got another stamp counts as a change.
                for (size_t i = 0; same && i < listed.size(); ++i) {
                    same = listed[i]->file() == self->photos[i]->file() &&
                           listed[i]->stamp() == self->photos[i]->stamp();
                }
                if (same) return;
                // The selection follows its photos to their new places.
                std::vector<int> selected;
                // Looks files up in the old photos, so it must run before they are replaced. If
                // one photo is added at the front, picks 4 and 1 become 5 and 2; a pick whose file
                // is no longer listed drops out.
                for (int item : self->selected_) {
                    const auto& file = self->photos[static_cast<size_t>(item)]->file();
                    for (size_t i = 0; i < listed.size(); ++i) {
                        if (listed[i]->file() == file) selected.push_back(static_cast<int>(i));
                    }
                }
                self->photos = listed;
                self->selected_ = std::move(selected);
                // Needs both the new photos and the new selection, since the cells it makes read
                // them. layoutGrid() follows, so the content has its new height before the scroll
                // below.
                self->resetCells();
                self->layoutGrid();
                // The photo just saved is brought into view, to be picked.
                for (size_t i = 0; i < listed.size(); ++i) {
                    if (listed[i]->file() != savedFile) continue;
                    self->collectionView->scrollRectVertically(
                        self->frameForItem(static_cast<int>(i)), pf::ScrollAlignment::Middle,
                        false);
                }
                // Brings the cells in line with the final position, also when no scroll took
                // place.
                self->tile();
            });
        });
}
