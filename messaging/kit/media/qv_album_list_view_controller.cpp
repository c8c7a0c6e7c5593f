/*
 * Shows the photo albums as a table and passes the pictures picked in one of them to this screen's
 * delegate. The table draws from libraryList, which is filled from outside before the view loads
 * and is replaced when a library change sets off a new listing. Choosing a row reads that album's
 * photos on a global queue, returns to the main queue and pushes a photo grid with this screen as
 * its delegate. Callbacks hold the screen or cell weakly, so work that finishes late does nothing
 * once its target is gone.
 */
#include "messaging/kit/media/qv_album_list_view_controller.h"

#include <cmath>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/media/qv_asset_helper.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {
constexpr const char* kAlbumCellIdentifier = "album.cell.reuse.index";
// Also the side of the square placeholder and the base of the poster's pixel size. The class's
// tableViewHeightForRow returns the same 65 as a literal, so the two must change together.
constexpr double kAlbumRowHeight = 65;

// Shows in a row until its album's poster comes.
pf::ImagePtr posterPlaceholder() {
    // Made once, on first use, and shared by the rows that wait for a poster.
    static const pf::ImagePtr grey =
        pf::Image::filled({kAlbumRowHeight, kAlbumRowHeight}, pf::Color::rgb255(230, 230, 230));
    return grey;
}
}  // namespace

// The base class lays out first, because the frames it sets are then moved. With a picture 65
// wide, the text starts at 65 + 12 = 77; its width and vertical place stay as the base class left
// them.
void QVAlbumListCell::layoutSubviews() {
    pf::TableViewCell::layoutSubviews();
    pf::Rect image = imageView().frame();
    imageView().setFrame({0, 0, image.width(), image.height()});
    pf::Rect text = textLabel().frame();
    textLabel().setFrame({image.width() + 12, text.y(), text.width(), text.height()});
}

QVAlbumListViewController::~QVAlbumListViewController() {
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

void QVAlbumListViewController::loadView() {
    tableView_ = std::make_shared<pf::TableView>(pf::Screen::bounds());
    setView(tableView_);
}

void QVAlbumListViewController::viewDidLoad() {
    tableView_->registerCell(kAlbumCellIdentifier, [] {
        return std::make_shared<QVAlbumListCell>(kAlbumCellIdentifier);
    });
    setTitle(QVKitLocalizedString("Albums"));
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    navigationItem().setRightBarButtonItem(pf::BarButtonItem::withTitle(
        QVKitLocalizedString("Cancel"), pf::BarButtonStyle::Done, [weak] {
            if (auto self = weak.lock()) self->dismissViewController(true);
        }));
    tableView_->setDataSource(as<pf::TableViewDataSource>());
    tableView_->setDelegate(as<pf::TableViewDelegate>());
    tableView_->setRowHeight(kAlbumRowHeight);
    tableView_->reloadData();
    std::weak_ptr<QVAlbumListViewController> weakList =
        std::static_pointer_cast<QVAlbumListViewController>(shared_from_this());
    // The last argument is the key under which the destructor removes this observer. The block
    // runs on the main queue, where it may touch the table.
    pf::NotificationCenter::defaultCenter().addObserver(
        pf::kPhotoLibraryChangedNotification, nullptr, pf::mainQueue(),
        [weakList](const pf::Notification&) {
            if (auto self = weakList.lock()) self->listAlbumsAgain();
        },
        this);
}

// Collects the albums into a vector of its own and swaps it in only at the closing call without a
// group, so the table never draws from a half-filled list. Albums arriving as A, B, C end up as C,
// B, A.
void QVAlbumListViewController::listAlbumsAgain() {
    // Listed as the chat screen lists them: each album at the front.
    const uint64_t listing = ++listings_;
    auto albums = std::make_shared<std::vector<pf::AssetsGroupPtr>>();
    std::weak_ptr<QVAlbumListViewController> weak =
        std::static_pointer_cast<QVAlbumListViewController>(shared_from_this());
    QVAssetHelper::shareAssetHelper().getGroupsWithALAssetsGroupType(
        pf::kAssetsGroupAll, [weak, albums, listing](const pf::AssetsGroupPtr& group) {
            if (group) {
                albums->insert(albums->begin(), group);
                return;
            }
            auto self = weak.lock();
            // A newer listing has raised listings_ by now, so an older one that ends late is
            // dropped instead of replacing the newer result.
            if (!self || self->listings_ != listing) return;
            self->libraryList = std::move(*albums);
            self->tableView_->reloadData();
        });
}

int QVAlbumListViewController::tableViewNumberOfRows(pf::TableView&, int) {
    return static_cast<int>(libraryList.size());
}

pf::TableViewCellPtr QVAlbumListViewController::tableViewCellForRow(pf::TableView& table,
                                                                    pf::IndexPath path) {
    auto cell = table.dequeueReusableCell(kAlbumCellIdentifier);
    cell->setSeparatorInset({});
    cell->setAccessoryType(pf::TableViewCellAccessory::DisclosureIndicator);
    const auto& group = libraryList[static_cast<size_t>(path.row)];
    cell->textLabel().setText(group->name() + " (" + std::to_string(group->numberOfAssets()) + ")");
    auto* row = dynamic_cast<QVAlbumListCell*>(cell.get());
    auto poster = group->posterAsset();
    // A reused cell gives up its earlier album's request before anything else is shown. The
    // callback below checks only that the cell still exists, not which album it stands for.
    if (row) row->poster.reset();
    if (!poster) {
        cell->imageView().setImage(nullptr);
        return cell;
    }
    // Points to pixels, rounded up: 65 points at a scale of 2 ask for 130 pixels.
    const int pixels = static_cast<int>(std::ceil(kAlbumRowHeight * pf::Screen::scale()));
    if (auto atHand = poster->thumbnailAtHand(pixels)) {
        cell->imageView().setImage(atHand);
        return cell;
    }
    cell->imageView().setImage(posterPlaceholder());
    if (row) {
        std::weak_ptr<pf::TableViewCell> shown = cell;
        row->poster = poster->requestThumbnail(pixels, [shown](pf::ImagePtr image) {
            auto c = shown.lock();
            if (!c) return;
            c->imageView().setImage(image ? image : posterPlaceholder());
            // The cell places its text by the picture's width, so a new picture needs a new
            // layout.
            c->setNeedsLayout();
        });
    }
    return cell;
}

void QVAlbumListViewController::tableViewDidSelectRow(pf::TableView&, pf::IndexPath path) {
    // A copy of the pointer, since libraryList may be replaced while the photos are being read.
    auto group = libraryList[static_cast<size_t>(path.row)];
    std::weak_ptr<QVAlbumListViewController> weak =
        std::static_pointer_cast<QVAlbumListViewController>(shared_from_this());
    QVAssetHelper::shareAssetHelper().getPhotosOfGroup(
        group, [weak, group](const std::vector<pf::AssetPtr>& photos) {
            if (photos.empty()) return;
            // The results come on a global queue, while screens are built and pushed on the main
            // one. The list is captured by value because the reference ends with this callback.
            pf::mainQueue().async([weak, group, photos] {
                auto self = weak.lock();
                // The screen may have been closed, or taken off its navigation stack, during the
                // reading; then there is nowhere to push the grid.
                if (!self || !self->navigationController()) return;
                auto grid = QVImagePickerViewController::imagePickerViewController();
                grid->photos = photos;
                grid->group = group;
                grid->delegate = self->as<QVImagePickerViewControllerDelegate>();
                grid->setTitle(group->name());
                self->navigationController()->pushViewController(grid, true);
            });
        });
}

void QVAlbumListViewController::imagePickerViewController(
    QVImagePickerViewController&, const std::vector<pf::ImagePtr>& selectedImages) {
    if (auto d = delegate.lock()) d->albumListViewController(*this, selectedImages);
}
