#pragma once
// A grid of one album's photos: the person selects up to nine, may hold a
// photo to see it large, and sends the selection as full-screen pictures.
#include <memory>
#include <vector>

#include "platform/device/photo_library.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"

class QVImagePickerViewController;

class QVImagePickerViewControllerDelegate {
  public:
    virtual ~QVImagePickerViewControllerDelegate() = default;
    // Optional: the default ignores the pictures.
    virtual void imagePickerViewController(QVImagePickerViewController&,
                                           const std::vector<pf::ImagePtr>& /*selectedImages*/) {}
};

class QVImagePickerCollectionViewCell : public pf::View {
  public:
    explicit QVImagePickerCollectionViewCell(pf::Rect frame);
    bool isSelected() const { return selected_; }
    // Switches the mark between "deselect" and "selected".
    void setSelected(bool selected);

    std::shared_ptr<pf::ImageView> imageView;
    std::shared_ptr<pf::ImageView> selectImage;

  private:
    bool selected_ = false;
};

class QVImagePickerViewController : public pf::ViewController {
  public:
    static std::shared_ptr<QVImagePickerViewController> imagePickerViewController();

    std::vector<pf::AssetPtr> photos;
    std::weak_ptr<QVImagePickerViewControllerDelegate> delegate;
    std::shared_ptr<pf::ImageView> ivPreview;
    std::shared_ptr<pf::View> toolBar;

    // ---- the grid ----
    std::shared_ptr<pf::ScrollView> collectionView;
    // Side of every square item: four in a row.
    double itemSide() const;
    pf::Rect frameForItem(int item) const;
    std::shared_ptr<QVImagePickerCollectionViewCell> cellForItem(int item) const;
    // Selected items in the order they were selected.
    const std::vector<int>& indexPathsForSelectedItems() const { return selected_; }
    // The person taps an item: selects it, or deselects a selected one.
    void collectionViewDidSelectItem(int item);
    void collectionViewDidDeselectItem(int item);
    // The person holds a finger on the grid at a point of the screen's view.
    void showPreviewAt(pf::Point pointInView);

    void btnSendCliced();
    pf::Button& sendButton() { return *sendButton_; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

  private:
    void layoutGrid();

    std::vector<std::shared_ptr<QVImagePickerCollectionViewCell>> cells_;
    std::vector<int> selected_;
    std::shared_ptr<pf::Button> sendButton_;
};
