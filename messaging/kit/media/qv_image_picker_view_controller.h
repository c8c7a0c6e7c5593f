#pragma once
// A grid of one album's photos: the person selects up to nine, may hold a
// photo to see it large, and sends the selection as full-screen pictures.
// Every picture comes from the background: the grid shows at once, each
// cell grey until its thumbnail is made. Cells exist only on and near the
// screen, and only those on it (and a little around) ask for thumbnails.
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
    // The item it shows; -1 while it is spare.
    int item = -1;

  private:
    bool selected_ = false;
};

class QVImagePickerViewController : public pf::ViewController,
                                    public pf::ScrollViewDelegate,
                                    public pf::PhotoLibraryScreen {
  public:
    static std::shared_ptr<QVImagePickerViewController> imagePickerViewController();
    ~QVImagePickerViewController() override;

    std::vector<pf::AssetPtr> photos;
    // The album it shows, when set: listed again when a photo is saved into
    // the library, which then shows.
    pf::AssetsGroupPtr group;
    std::weak_ptr<QVImagePickerViewControllerDelegate> delegate;
    std::shared_ptr<pf::ImageView> ivPreview;
    std::shared_ptr<pf::View> toolBar;

    // ---- the grid ----
    std::shared_ptr<pf::ScrollView> collectionView;
    // Side of every square item: four in a row.
    double itemSide() const;
    pf::Rect frameForItem(int item) const;
    // The cell of an item on or near the screen; none for one further off.
    std::shared_ptr<QVImagePickerCollectionViewCell> cellForItem(int item) const;
    // Selected items in the order they were selected.
    const std::vector<int>& indexPathsForSelectedItems() const { return selected_; }
    // The person taps an item: selects it, or deselects a selected one
    // (wherever it is).
    void collectionViewDidSelectItem(int item);
    void collectionViewDidDeselectItem(int item);
    // The person holds a finger on the grid at a point of the screen's view.
    void showPreviewAt(pf::Point pointInView);
    // The side of a thumbnail, in pixels.
    int thumbnailPixels() const;

    // The selected photos' full-screen pictures are made in the background;
    // then the delegate gets them and the picker closes. A second tap
    // meanwhile does nothing.
    void btnSendCliced();
    pf::Button& sendButton() { return *sendButton_; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void scrollViewDidScroll(pf::ScrollView&) override;

  private:
    void resetCells();
    std::shared_ptr<QVImagePickerCollectionViewCell> makeCell(int item);
    void layoutGrid();
    // Makes the cells on and near the screen, asks for the thumbnails of
    // those on it and a little around, lets go of the rest.
    void tile();
    void libraryChanged(const std::string& savedFile);
    void finishSend();

    // Per item: its cell, or none far from the screen.
    std::vector<std::shared_ptr<QVImagePickerCollectionViewCell>> cells_;
    std::vector<std::shared_ptr<QVImagePickerCollectionViewCell>> spareCells_;
    // Per item: its thumbnail on the way, or none.
    std::vector<pf::PhotoRequest> thumbnails_;
    // Items that have cells.
    std::vector<int> live_;
    std::vector<int> selected_;
    std::shared_ptr<pf::Button> sendButton_;
    pf::PhotoRequest preview_;
    // The send under way: a picture per selected photo, as they come.
    std::vector<pf::PhotoRequest> sendRequests_;
    std::vector<pf::ImagePtr> sendImages_;
    size_t sendWaiting_ = 0;
    bool sending_ = false;
    // The grid opens at its end, one pass after it loads.
    bool scrolledToEnd_ = false;
};
