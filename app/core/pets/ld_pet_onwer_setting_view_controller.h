#pragma once
// The pet-owner editor: the owner's record field by field in three
// sections, edited through the one-field editor, the gender menu and the
// date panel, and saved whole to the server. Every change goes into the
// shared record at once; the save sends it.
#include <memory>
#include <string>
#include <vector>

#include "app/core/models/ld_record_models.h"
#include "app/core/pets/ld_editor_property_view_controller.h"
#include "app/core/pets/ld_pet_common.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/widgets/date_picker.h"
#include "platform/ui/widgets/grid_menu.h"

// A row of the owner editor: the field's title, its value and an arrow.
class LDPetOwnerTableViewBaseCell : public pf::TableViewCell {
  public:
    LDPetOwnerTableViewBaseCell(pf::TableViewCellStyle style, std::string reuseIdentifier);
    void layoutSubviews() override;

    std::shared_ptr<pf::Label> leftLabel;
    std::shared_ptr<pf::ImageView> rightView;
    std::shared_ptr<pf::Label> rightlabel;
    // The owner's property that the row edits.
    std::string cellType;
    LDCellData data;
};

// The avatar row: the picture in place of the arrow, no value text.
class LDPetOwnerHeadViewTableViewCell : public LDPetOwnerTableViewBaseCell {
  public:
    LDPetOwnerHeadViewTableViewCell(pf::TableViewCellStyle style, std::string reuseIdentifier);
    void layoutSubviews() override;
};

class LDPetOnwerSettingViewController : public pf::ViewController,
                                        public pf::TableViewDataSource,
                                        public pf::TableViewDelegate,
                                        public LDEditorPropertyDelegate,
                                        public pf::GridMenuDelegate {
  public:
    static constexpr const char* kEmptyValue = "未填写";

    void setPetModel(std::shared_ptr<LDPetModel> owner) { petModel = std::move(owner); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Builds the rows from the record.
    void loadData();
    std::shared_ptr<LDPetOwnerTableViewBaseCell> createBaseCellWithTagName(
        const std::string& title, const LDText& content, const std::string& cellType);

    void saveClcik();
    void showPickerView();
    void closePickerView();
    void confirmClitk();
    void cancelBtnClick();
    void showGrid();

    void editorPropertyFinishedWithKey(const std::string& key, const std::string& value) override;
    void gridMenuWillDismissWithSelectedItem(pf::GridMenu&, const pf::GridMenuItem&,
                                             size_t index) override;

    // Table.
    int numberOfSectionsInTableView(pf::TableView&) override { return 3; }
    int tableViewNumberOfRows(pf::TableView&, int section) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView&, pf::IndexPath ip) override;
    bool tableViewCanEditRow(pf::TableView&, pf::IndexPath) override { return false; }
    std::optional<double> tableViewHeightForRow(pf::TableView&, pf::IndexPath ip) override;
    std::optional<double> tableViewHeightForHeader(pf::TableView&, int section) override;
    pf::ViewPtr tableViewViewForHeader(pf::TableView& table, int section) override;
    void tableViewDidSelectRow(pf::TableView& table, pf::IndexPath ip) override;

    std::shared_ptr<LDPetModel> petModel;
    std::vector<std::shared_ptr<LDPetOwnerTableViewBaseCell>> baseInformations;
    std::vector<std::shared_ptr<LDPetOwnerTableViewBaseCell>> hospitalInformations;
    std::vector<std::shared_ptr<LDPetOwnerTableViewBaseCell>> otherInformations;
    std::shared_ptr<LDPetOwnerHeadViewTableViewCell> headViewCell;
    // The row tapped last: the row the next result goes to.
    std::shared_ptr<LDPetOwnerTableViewBaseCell> baseCell;
    std::shared_ptr<pf::DatePickerPanel> bottomView;
    pf::Rect _originFrame;
    std::shared_ptr<pf::DatePicker> datepick;
    bool _isShowPickTimeView = false;
    std::shared_ptr<pf::TableView> _mainTableView;
    std::shared_ptr<pf::GridMenu> gridMenu;

  private:
    const std::vector<std::shared_ptr<LDPetOwnerTableViewBaseCell>>& rowsOf(int section) const;
    // Shows a value in the target row and writes it into the record.
    void applyToTarget(const std::string& value);
};
