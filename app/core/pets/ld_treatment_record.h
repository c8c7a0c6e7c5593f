#pragma once
// Treatment records: the add-record screen (the record's text and up to
// eight pictures, submitted to the server) and the row of the records list
// (time, text and a strip of pictures on a timeline).
#include <memory>
#include <string>
#include <vector>

#include "app/core/models/ld_record_models.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/widgets/image_picker_controller.h"

class LDAddTreatmentRecordViewController : public pf::ViewController,
                                           public pf::TextViewDelegate,
                                           public pf::ImagePickerControllerDelegate {
  public:
    // At most this many pictures; the add button goes when they are there.
    static constexpr size_t kMaxImages = 8;

    void setDateModel(std::shared_ptr<LDPetDataModel> pet) { dateModel = std::move(pet); }

    void viewDidLoad() override;

    void commitClick();
    void showImagePickerTapped();
    // Rebuilds the picture grid.
    void loadData();
    void textViewDidChangeSelection(pf::TextView& textView) override;

    void imagePickerControllerDidFinishPicking(pf::ImagePickerController& picker,
                                               const pf::ImagePickerResult& result) override;
    void imagePickerControllerDidCancel(pf::ImagePickerController& picker) override;

    std::shared_ptr<LDPetDataModel> dateModel;
    std::shared_ptr<pf::TextView> _recordView;
    std::vector<LDImage> _selectedImages;
    std::vector<pf::ViewPtr> _imageViews;
    std::shared_ptr<pf::ScrollView> _mainScrollview;
    double scrollViewItemsWidth = 0;
    std::shared_ptr<pf::ImagePickerController> _pickerController;
    std::shared_ptr<pf::Button> _phoneIcon;
    // The grid's add button while it shows.
    std::shared_ptr<pf::Button> addButton;
};

class LDTreatmentRecordTableViewCell : public pf::TableViewCell {
  public:
    static constexpr double imageWidth = 90;

    LDTreatmentRecordTableViewCell(pf::TableViewCellStyle style, std::string reuseIdentifier);

    // Shows a record: replaces everything the row showed before.
    void setTreatmentRecordData(std::shared_ptr<LDTreatmentRecordModel> record);
    // Fetches one picture into its view in the background.
    void getImageWithUrl(const std::string& url, std::shared_ptr<pf::ImageView> imageView);
    static LDImage getImageFromURL(const std::string& url);

    void layoutSubviews() override;

    std::shared_ptr<LDTreatmentRecordModel> treadmentRecord;
    std::shared_ptr<pf::Label> timeLabel;
    std::shared_ptr<pf::Label> titleLabel;
    std::shared_ptr<pf::ScrollView> _imagesConents;
    std::vector<std::shared_ptr<pf::ImageView>> imageViews;

  private:
    std::shared_ptr<pf::View> line_;
    std::shared_ptr<pf::ImageView> circle_;
};
