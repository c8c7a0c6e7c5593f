#pragma once
// Publishing a post: a text and up to eight pictures from the saved-photos
// album, sent to the application server; the screen closes once the server
// accepts the post.
#include <memory>
#include <vector>

#include "app/core/models/ld_image.h"
#include "platform/ui/control.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/widgets/image_picker_controller.h"

class LDPublichViewController : public pf::ViewController,
                                public pf::ImagePickerControllerDelegate {
  public:
    static constexpr size_t kMaxImages = 8;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void saveClcik();
    // Rebuilds the picture grid from selectedImages.
    void loadData();
    void showImagePickerTapped();
    void tapped();

    void imagePickerControllerDidFinishPicking(pf::ImagePickerController& picker,
                                               const pf::ImagePickerResult& result) override;

    std::shared_ptr<pf::TextView> recordView;
    std::vector<LDImage> selectedImages;
    std::vector<pf::ViewPtr> imageViews;
    std::shared_ptr<pf::ScrollView> mainScrollview;
    double scrollViewItemsWidth = 0;
    std::shared_ptr<pf::ImagePickerController> pickerController;
};
