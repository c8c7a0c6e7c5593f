#include "messaging/kit/media/qv_album_list_view_controller.h"

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/media/qv_asset_helper.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {
constexpr const char* kAlbumCellIdentifier = "album.cell.reuse.index";
}  // namespace

void QVAlbumListCell::layoutSubviews() {
    pf::TableViewCell::layoutSubviews();
    pf::Rect image = imageView().frame();
    imageView().setFrame({0, 0, image.width(), image.height()});
    pf::Rect text = textLabel().frame();
    textLabel().setFrame({image.width() + 12, text.y(), text.width(), text.height()});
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
    tableView_->setRowHeight(65);
    tableView_->reloadData();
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
    cell->imageView().setImage(group->posterImage());
    cell->textLabel().setText(group->name() + " (" + std::to_string(group->numberOfAssets()) + ")");
    return cell;
}

void QVAlbumListViewController::tableViewDidSelectRow(pf::TableView&, pf::IndexPath path) {
    auto group = libraryList[static_cast<size_t>(path.row)];
    std::weak_ptr<QVAlbumListViewController> weak =
        std::static_pointer_cast<QVAlbumListViewController>(shared_from_this());
    QVAssetHelper::shareAssetHelper().getPhotosOfGroup(
        group, [weak, group](const std::vector<pf::AssetPtr>& photos) {
            if (photos.empty()) return;
            pf::mainQueue().async([weak, group, photos] {
                auto self = weak.lock();
                if (!self || !self->navigationController()) return;
                auto grid = QVImagePickerViewController::imagePickerViewController();
                grid->photos = photos;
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
