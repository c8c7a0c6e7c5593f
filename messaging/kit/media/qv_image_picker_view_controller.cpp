#include "messaging/kit/media/qv_image_picker_view_controller.h"

#include <algorithm>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"

namespace {

constexpr double kGridInset = 5;
constexpr double kGridSpacing = 5;
constexpr double kFooterHeight = 40;
constexpr size_t kMaxSelected = 9;

}  // namespace

QVImagePickerCollectionViewCell::QVImagePickerCollectionViewCell(pf::Rect frame) : pf::View(frame) {
    imageView = std::make_shared<pf::ImageView>(bounds());
    imageView->setContentMode(pf::ContentMode::ScaleAspectFill);
    imageView->setClipsToBounds(true);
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

void QVImagePickerCollectionViewCell::setSelected(bool selected) {
    selected_ = selected;
    selectImage->setImage(QVKitUtility::imageNamed(selected ? "selected" : "deselect"));
}

std::shared_ptr<QVImagePickerViewController>
QVImagePickerViewController::imagePickerViewController() {
    return std::make_shared<QVImagePickerViewController>();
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
    root->addSubview(collectionView);
    for (size_t i = 0; i < photos.size(); ++i) {
        auto cell =
            std::make_shared<QVImagePickerCollectionViewCell>(frameForItem(static_cast<int>(i)));
        // A photo whose file does not read shows as broken, as it cannot be sent.
        if (auto thumbnail = photos[i]->thumbnail()) {
            cell->imageView->setImage(thumbnail);
        } else {
            cell->imageView->setContentMode(pf::ContentMode::Center);
            cell->imageView->setImage(QVKitUtility::imageNamed("broken"));
        }
        int item = static_cast<int>(i);
        cell->addGestureRecognizer(std::make_shared<pf::TapGestureRecognizer>([weak, item](auto&) {
            auto self = weak.lock();
            if (!self) return;
            if (self->cells_[static_cast<size_t>(item)]->isSelected()) {
                self->collectionViewDidDeselectItem(item);
            } else {
                self->collectionViewDidSelectItem(item);
            }
        }));
        collectionView->addSubview(cell);
        cells_.push_back(cell);
    }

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
        if (auto self = weak.lock()) self->ivPreview->setAlpha(0);
    }));
    ivPreview->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                   pf::kAutoresizingFlexibleHeight);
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

    layoutGrid();
    pf::mainQueue().async([weak] {
        auto self = weak.lock();
        if (!self || self->photos.empty()) return;
        pf::Rect last = self->frameForItem(static_cast<int>(self->photos.size()) - 1);
        auto& grid = *self->collectionView;
        double y =
            std::clamp(last.y() - grid.contentInset().top, grid.minimumContentOffset().y,
                       std::max(grid.minimumContentOffset().y, grid.maximumContentOffset().y));
        grid.setContentOffset({0, y});
    });
}

void QVImagePickerViewController::viewDidLayoutSubviews() {
    layoutGrid();
}

double QVImagePickerViewController::itemSide() const {
    double width = collectionView ? collectionView->bounds().width() : 0;
    return static_cast<float>((width - 25) / 4);
}

pf::Rect QVImagePickerViewController::frameForItem(int item) const {
    double side = itemSide();
    int row = item / 4, column = item % 4;
    return {kGridInset + column * (side + kGridSpacing), kGridInset + row * (side + kGridSpacing),
            side, side};
}

void QVImagePickerViewController::layoutGrid() {
    if (!collectionView) return;
    for (size_t i = 0; i < cells_.size(); ++i)
        cells_[i]->setFrame(frameForItem(static_cast<int>(i)));
    int rows = static_cast<int>((photos.size() + 3) / 4);
    double height =
        kGridInset * 2 + rows * itemSide() + std::max(0, rows - 1) * kGridSpacing + kFooterHeight;
    collectionView->setContentSize({collectionView->bounds().width(), height});
}

std::shared_ptr<QVImagePickerCollectionViewCell> QVImagePickerViewController::cellForItem(
    int item) const {
    if (item < 0 || static_cast<size_t>(item) >= cells_.size()) return nullptr;
    return cells_[static_cast<size_t>(item)];
}

void QVImagePickerViewController::collectionViewDidSelectItem(int item) {
    auto cell = cellForItem(item);
    if (!cell || cell->isSelected()) return;
    if (selected_.size() + 1 >= kMaxSelected + 1) {
        pf::AlertView::make(std::nullopt, QVKitLocalizedString("MaxNumSelectPhoto"), {},
                            QVKitLocalizedString("OK"), {})
            ->show();
        return;  // the tap's selection is undone at once
    }
    selected_.push_back(item);
    cell->setSelected(true);
}

void QVImagePickerViewController::collectionViewDidDeselectItem(int item) {
    auto cell = cellForItem(item);
    if (!cell) return;
    std::erase(selected_, item);
    cell->setSelected(false);
}

void QVImagePickerViewController::showPreviewAt(pf::Point pointInView) {
    pf::Point local = view()->convertPoint(pointInView, collectionView.get());
    for (size_t i = 0; i < cells_.size(); ++i) {
        if (!cells_[i]->frame().contains(local)) continue;
        ivPreview->setAlpha(1);
        ivPreview->setImage(photos[i]->fullScreenImage());
        if (auto* parent = ivPreview->superview()) parent->bringSubviewToFront(ivPreview.get());
        return;
    }
}

void QVImagePickerViewController::btnSendCliced() {
    std::vector<pf::ImagePtr> images;
    for (int item : selected_) {
        const auto& asset = photos[static_cast<size_t>(item)];
        auto image = asset->fullScreenImage();
        images.push_back(image ? image : asset->thumbnail());
    }
    if (auto d = delegate.lock()) d->imagePickerViewController(*this, images);
    dismissViewController(true);
}
