#pragma once
// One pet of an owner in two tabs: "宠物信息" (eight rows edited and then
// saved with "保存") and "诊疗纪录" (the pet's treatment records, deleted by
// a swipe, added on the add-record screen). A segment on the navigation bar
// switches the tabs. The rows, not the pet, hold the edited values until
// Save copies them into the pet.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/models/ld_record_models.h"
#include "app/core/pets/ld_pet_detail_cells.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/widgets/grid_menu.h"
#include "platform/ui/widgets/image_picker_controller.h"

class LDPetDetailViewController : public pf::ViewController,
                                  public pf::TableViewDataSource,
                                  public pf::TableViewDelegate,
                                  public pf::GridMenuDelegate,
                                  public pf::ImagePickerControllerDelegate {
  public:
    static constexpr const char* kRowIdentifier = "identifier";
    static constexpr const char* kRecordIdentifier = "identifierCell";
    static constexpr double kRecordRowHeight = 160;

    void setPetData(std::shared_ptr<LDPetDataModel> pet) { petData = std::move(pet); }
    void setShowCreated(bool created) { showCreated = created; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Makes the eight rows from the pet.
    void loadLeftTableViewData();
    void saveClcik();
    void leftViewTapped();
    void rightViewTapped();
    void getTreatmentLists();
    void addRecordBtnClick();
    void deleteTreatmentRecordWithModel(std::shared_ptr<LDTreatmentRecordModel> record);
    void showImagePickView();
    void uploadImage(LDImage image);
    void showGrid();

    // Which tab shows: true for the records.
    bool showsRecords() const { return rightContentView && !rightContentView->isHidden(); }

    // Table.
    int numberOfSectionsInTableView(pf::TableView& table) override;
    int tableViewNumberOfRows(pf::TableView& table, int section) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView& table, pf::IndexPath ip) override;
    bool tableViewCanEditRow(pf::TableView& table, pf::IndexPath) override;
    void tableViewCommitEditing(pf::TableView& table, pf::TableViewCellEditingStyle style,
                                pf::IndexPath ip) override;
    pf::TableViewCellEditingStyle tableViewEditingStyleForRow(pf::TableView& table,
                                                              pf::IndexPath) override;
    std::optional<std::string> tableViewTitleForDeleteConfirmation(pf::TableView&,
                                                                   pf::IndexPath) override {
        return "删除";
    }
    std::optional<double> tableViewHeightForRow(pf::TableView& table, pf::IndexPath ip) override;
    std::optional<double> tableViewHeightForHeader(pf::TableView& table, int section) override;
    pf::ViewPtr tableViewViewForHeader(pf::TableView& table, int section) override;
    void tableViewDidSelectRow(pf::TableView& table, pf::IndexPath ip) override;

    // Gender menu and picture picker.
    void gridMenuWillDismissWithSelectedItem(pf::GridMenu&, const pf::GridMenuItem&,
                                             size_t index) override;
    void imagePickerControllerDidFinishPicking(pf::ImagePickerController& picker,
                                               const pf::ImagePickerResult& result) override;
    void imagePickerControllerDidCancel(pf::ImagePickerController& picker) override;

    std::shared_ptr<LDPetDataModel> petData;
    bool showCreated = false;
    LDImage editorheadImage;

    std::vector<std::shared_ptr<LDPetDetailTableViewCell>> baseInformations;
    std::vector<std::shared_ptr<LDPetDetailTableViewCell>> otherInformations;
    std::shared_ptr<LDPetDetailHeadViewCell> headCell;
    std::shared_ptr<LDPetDetailTableViewCell> sex;
    LDTreatmentRecordList treatmentRecords;

    std::shared_ptr<pf::View> topView;
    std::shared_ptr<pf::View> leftTopView;
    std::shared_ptr<pf::Label> leftTopViewLabel;
    std::shared_ptr<pf::View> rightTopView;
    std::shared_ptr<pf::Label> rightTopViewLabel;
    std::shared_ptr<pf::View> leftContentView;
    std::shared_ptr<pf::TableView> leftContentTableView;
    std::shared_ptr<pf::View> rightContentView;
    std::shared_ptr<pf::TableView> treatmentRecordTableView;
    std::shared_ptr<pf::Button> addRecordButton;
    std::shared_ptr<pf::ImagePickerController> imagePickController;
    std::shared_ptr<pf::GridMenu> gridMenu;

  private:
    const std::vector<std::shared_ptr<LDPetDetailTableViewCell>>& rowsOf(int section) const;
    // Gives the segment's halves the look of the tab that shows.
    void markSegment(bool records);
    // Counts the record loads started; only the latest one's reply is taken.
    uint64_t recordsGeneration_ = 0;
};
