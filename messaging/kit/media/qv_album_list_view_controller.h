#pragma once
// The first screen of the album picker: the library's albums, each with its
// poster picture (made in the background; grey until then) and count.
// Choosing one pushes its photo grid; the grid's selection travels on to
// this screen's delegate. A photo saved into the library while it shows
// lists the albums again.
#include <memory>
#include <vector>

#include "messaging/kit/media/qv_image_picker_view_controller.h"
#include "platform/device/photo_library.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

class QVAlbumListViewController;

class QVAlbumListViewControllerDelegate {
  public:
    virtual ~QVAlbumListViewControllerDelegate() = default;
    virtual void albumListViewController(QVAlbumListViewController&,
                                         const std::vector<pf::ImagePtr>& selectedImages) = 0;
};

// The default cell with its picture at the top-left corner and the text
// 12 points right of it.
class QVAlbumListCell : public pf::TableViewCell {
  public:
    explicit QVAlbumListCell(std::string reuseIdentifier)
        : pf::TableViewCell(pf::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}
    void layoutSubviews() override;
    void prepareForReuse() override { poster.reset(); }
    // Its album's poster on the way.
    pf::PhotoRequest poster;
};

class QVAlbumListViewController : public pf::ViewController,
                                  public pf::TableViewDataSource,
                                  public pf::TableViewDelegate,
                                  public QVImagePickerViewControllerDelegate,
                                  public pf::PhotoLibraryScreen {
  public:
    QVAlbumListViewController() = default;
    ~QVAlbumListViewController() override;

    std::weak_ptr<QVAlbumListViewControllerDelegate> delegate;
    std::vector<pf::AssetsGroupPtr> libraryList;
    pf::TableView& tableView() { return *tableView_; }

    void loadView() override;
    void viewDidLoad() override;

    int tableViewNumberOfRows(pf::TableView&, int section) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView&, pf::IndexPath) override;
    std::optional<double> tableViewHeightForRow(pf::TableView&, pf::IndexPath) override {
        return 65;
    }
    void tableViewDidSelectRow(pf::TableView&, pf::IndexPath) override;

    void imagePickerViewController(QVImagePickerViewController&,
                                   const std::vector<pf::ImagePtr>& selectedImages) override;

  private:
    void listAlbumsAgain();

    std::shared_ptr<pf::TableView> tableView_;
    uint64_t listings_ = 0;
};
