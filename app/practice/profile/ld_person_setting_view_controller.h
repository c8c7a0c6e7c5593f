#pragma once
// The editor of the doctor's basic information ("基本信息"): avatar, display
// name, phone, gender, birth date and e-mail, and a row that opens the
// WeChat QR code. Edits are held on the screen until the doctor saves;
// saving uploads an avatar picture (the picked one, or the current avatar
// again), then writes the held values into the shared account and sends it.
#include <memory>
#include <string>
#include <vector>

#include "app/core/models/ld_image.h"
#include "app/core/models/ld_result_model.h"
#include "app/core/models/ld_text.h"
#include "app/practice/profile/ld_editor_person_information_view_controller.h"
#include "app/practice/profile/ld_personal_profile_cells.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/widgets/date_picker.h"
#include "platform/ui/widgets/grid_menu.h"
#include "platform/ui/widgets/image_picker_controller.h"

class LDPersonSettingViewController : public pf::ViewController,
                                      public pf::TableViewDataSource,
                                      public pf::TableViewDelegate,
                                      public LDEditorPersonInformationDelegate,
                                      public pf::GridMenuDelegate,
                                      public pf::ImagePickerControllerDelegate {
  public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The save control's action.
    void saveClick();
    // The birth-date sheet's buttons; closeTimeSelectedView closes like cancel.
    void cancelBtnClick();
    void confirmClitk();
    void closeTimeSelectedView();

    void editorFinishedWithKey(const std::string& key, const std::any& value,
                               const std::string& type) override;
    void gridMenuWillDismissWithSelectedItem(pf::GridMenu& menu, const pf::GridMenuItem& item,
                                             size_t index) override;
    void gridMenuWillDismiss(pf::GridMenu& menu) override;
    void imagePickerControllerDidFinishPicking(pf::ImagePickerController& picker,
                                               const pf::ImagePickerResult& result) override;
    void imagePickerControllerDidCancel(pf::ImagePickerController& picker) override;

    int numberOfSectionsInTableView(pf::TableView&) override;
    int tableViewNumberOfRows(pf::TableView&, int section) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView&, pf::IndexPath path) override;
    std::optional<double> tableViewHeightForRow(pf::TableView&, pf::IndexPath path) override;
    std::optional<double> tableViewHeightForHeader(pf::TableView&, int section) override;
    pf::ViewPtr tableViewViewForHeader(pf::TableView&, int section) override;
    void tableViewDidSelectRow(pf::TableView&, pf::IndexPath path) override;

    std::shared_ptr<pf::TableView> _mainTableView;
    // One list per section; the table shows exactly these cells.
    std::vector<std::vector<std::shared_ptr<LDPersonalProfileBaseCell>>> _cells;
    std::shared_ptr<LDPersonalHeadViewCell> headViewCell;
    // The row tapped last.
    std::shared_ptr<LDPersonalProfileBaseCell> _operatorBaseCell;
    std::shared_ptr<pf::ImagePickerController> imagePickController;
    std::shared_ptr<pf::GridMenu> genderMenu;
    // The birth-date sheet, waiting at _originFrame below the screen.
    std::shared_ptr<pf::DatePickerPanel> bottomView;
    pf::Rect _originFrame;
    std::shared_ptr<pf::DatePicker> datepick;
    // What the next save uploads: the picked picture, else the current avatar.
    LDImage _accountHeadImage;
    // The held values.
    LDText _nickName;
    LDText _telPhone;
    LDText _email;
    LDText _Sex;
    LDText _Birthday;

  private:
    void loadData();
    void buildBirthdaySheet();
    void showBirthdaySheet();
    void goEditorWithKey(const std::optional<std::string>& key, const std::string& type,
                         const std::any& value);
    void showGenderMenu();
    void showImagePicker();
    void uploadHeadImage(const LDImage& image);
    void headImageUploaded(const LDResultModel& result);
    // Writes the held values into the account and sends it.
    void updateAccount();
};
