/*
 * Builds one fixed cell per owner field and keeps it for the screen's life, so the cells
 * themselves hold the values on display and the table merely hands them out. A tap stores the row
 * in baseCell and then opens the date panel, the gender menu or the text editor. Whichever
 * finishes reports back through applyToTarget, which writes to that stored row and to the shared
 * petModel. loadData rebuilds the rows from the model, while saving passes the whole model to a
 * background upload and returns to the main queue for the result message.
 */
#include "app/core/pets/ld_pet_onwer_setting_view_controller.h"

#include "app/core/common/ld_common.h"
#include "app/core/pets/ld_pet_common.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/core/ui/ld_base_table_view_cell.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/window.h"

namespace {

constexpr const char* kRowIdentifier = "identifier";

// Ties a row's caption to a property name. The key is used for reading through ownerText, for
// writing through ldSetOwnerText and for choosing the editor, so it must match a name in
// LDPetModel::fields().
struct OwnerRow {
    const char* title;
    const char* key;
};

// These follow the avatar row in section 0, so name is row 1, gender 2, createTime 3 and remark 4.
constexpr OwnerRow kBaseRows[] = {
    {"姓名", "name"}, {"性别", "gender"}, {"初诊时间", "createTime"}, {"备注", "remark"}};
constexpr OwnerRow kHospitalRows[] = {{"门诊号", "outpatient_number"},
                                      {"住院号", "hospitalized_number"},
                                      {"档案号", "archives_number"},
                                      {"床位号", "bed_number"}};
constexpr OwnerRow kOtherRows[] = {
    {"职业", "occupation"}, {"身份证号", "identification"},   {"现住址", "address"},
    {"联系人", "contact"},  {"联系人号码", "contact_number"}, {"联系人住址", "contact_address"}};

// The owner's text property of that name (nothing when there is none).
LDText ownerText(const LDPetModel& owner, const std::string& key) {
    // A linear search over the model's field table. A field with a matching name that is not an
    // LDText member does not return, so the loop runs on and the result is empty text.
    for (const auto& f : LDPetModel::fields()) {
        if (f.name != key) continue;
        // std::get_if yields a pointer to the stored member pointer, so *member is the member
        // pointer itself and owner.* then applies it to this record.
        if (auto* member = std::get_if<LDText LDPetModel::*>(&f.member)) return owner.**member;
    }
    return {};
}

}  // namespace

// ---- rows ----

LDPetOwnerTableViewBaseCell::LDPetOwnerTableViewBaseCell(pf::TableViewCellStyle style,
                                                         std::string reuseIdentifier)
    : pf::TableViewCell(style, std::move(reuseIdentifier)) {
    leftLabel = std::make_shared<pf::Label>();
    contentView().addSubview(leftLabel);
    rightView = std::make_shared<pf::ImageView>(pf::Image::named("account_arrow"));
    contentView().addSubview(rightView);
    rightlabel = std::make_shared<pf::Label>();
    rightlabel->setTextAlignment(pf::TextAlignment::Right);
    rightlabel->setFont(pf::Font::system(14));
    // The placeholder stands until createBaseCellWithTagName sets the real text.
    rightlabel->setText(LDPetOnwerSettingViewController::kEmptyValue);
    contentView().addSubview(rightlabel);
}

void LDPetOwnerTableViewBaseCell::layoutSubviews() {
    pf::TableViewCell::layoutSubviews();
    auto b = contentView().bounds();
    ldLayoutArrowRow(b.width(), b.height(), *leftLabel, *rightView, *rightlabel, 5);
}

LDPetOwnerHeadViewTableViewCell::LDPetOwnerHeadViewTableViewCell(pf::TableViewCellStyle style,
                                                                 std::string reuseIdentifier)
    : LDPetOwnerTableViewBaseCell(style, std::move(reuseIdentifier)) {
    // The label is hidden rather than left out, because the base class layout still passes it to
    // ldLayoutArrowRow.
    rightlabel->setHidden(true);
}

void LDPetOwnerHeadViewTableViewCell::layoutSubviews() {
    LDPetOwnerTableViewBaseCell::layoutSubviews();
    const double w = contentView().bounds().width(), h = contentView().bounds().height();
    // The base layout has just placed rightView as an arrow, so this has to run after it. With a
    // width of 375 and a height of 60 the picture lands at x 315, y 10, which leaves 20 free on
    // the right.
    rightView->setFrame(pf::Rect(w - 20 - 40, (h - 40) / 2, 40, 40));
}

// ---- screen ----

void LDPetOnwerSettingViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    view()->setBackgroundColor(pf::Color::white());
    setTitle("编辑个人资料");

    // The button handlers below are stored in objects that this controller owns. A shared pointer
    // in them would form a cycle and keep the screen alive after it is closed.
    std::weak_ptr<LDPetOnwerSettingViewController> weak =
        std::static_pointer_cast<LDPetOnwerSettingViewController>(shared_from_this());
    navigationItem().setRightBarButtonItem(ldSaveBarButtonItem([weak] {
        if (auto self = weak.lock()) self->saveClcik();
    }));

    baseInformations.clear();
    hospitalInformations.clear();
    otherInformations.clear();

    _mainTableView = std::make_shared<pf::TableView>(view()->bounds());
    _mainTableView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                        pf::kAutoresizingFlexibleHeight);
    _mainTableView->setDelegate(as<pf::TableViewDelegate>());
    _mainTableView->setDataSource(as<pf::TableViewDataSource>());
    view()->addSubview(_mainTableView);

    pf::Rect screen = pf::Screen::bounds();
    // The panel starts with its top edge at the bottom of the screen, so it is out of sight until
    // showPickerView runs.
    _originFrame = pf::Rect(0, screen.height(), screen.width(), pf::DatePickerPanel::kHeight);
    bottomView = std::make_shared<pf::DatePickerPanel>(_originFrame);
    view()->addSubview(bottomView);
    _isShowPickTimeView = false;
    // Points at the panel's own picker, which is where confirmClitk reads the chosen date.
    datepick = bottomView->datePickerPtr();
    bottomView->cancelButton().addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->cancelBtnClick();
    });
    bottomView->confirmButton().addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->confirmClitk();
    });

    loadData();
}

void LDPetOnwerSettingViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    // Paired with viewWillDisappear, which brings the tab bar back; both change one shared bar, so
    // the two calls must stay balanced.
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDPetOnwerSettingViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}

std::shared_ptr<LDPetOwnerTableViewBaseCell>
LDPetOnwerSettingViewController::createBaseCellWithTagName(const std::string& title,
                                                           const LDText& content,
                                                           const std::string& cellType) {
    // Made directly and never dequeued: a recycled cell would lose the value and cellType that
    // belong to this row.
    auto cell = std::make_shared<LDPetOwnerTableViewBaseCell>(pf::TableViewCellStyle::Default,
                                                              kRowIdentifier);
    cell->leftLabel->setText(title);
    cell->rightlabel->setText(content.empty() ? kEmptyValue : content.str());
    cell->cellType = cellType;
    // Data stays unset for an empty field, so the placeholder shown in the label is never stored
    // as if it were a value.
    if (!content.empty()) cell->data = content.str();
    return cell;
}

void LDPetOnwerSettingViewController::loadData() {
    baseInformations.clear();
    hospitalInformations.clear();
    otherInformations.clear();
    // Stands in when no record is set, so every field row is still built and shows the
    // placeholder. It is declared outside the conditional because owner is a reference to it.
    LDPetModel empty;
    const LDPetModel& owner = petModel ? *petModel : empty;

    headViewCell = std::make_shared<LDPetOwnerHeadViewTableViewCell>(
        pf::TableViewCellStyle::Default, kRowIdentifier);
    headViewCell->leftLabel->setText("头像");
    headViewCell->cellType = "avatar";
    headViewCell->rightView->setImage(owner.headImage);
    headViewCell->data = owner.headImage;
    // The avatar must go in first: tableViewHeightForRow recognises it by its position, section 0
    // and row 0.
    baseInformations.push_back(headViewCell);

    for (const OwnerRow& r : kBaseRows) {
        baseInformations.push_back(
            createBaseCellWithTagName(r.title, ownerText(owner, r.key), r.key));
    }
    for (const OwnerRow& r : kHospitalRows) {
        hospitalInformations.push_back(
            createBaseCellWithTagName(r.title, ownerText(owner, r.key), r.key));
    }
    for (const OwnerRow& r : kOtherRows) {
        otherInformations.push_back(
            createBaseCellWithTagName(r.title, ownerText(owner, r.key), r.key));
    }
    // The table does not exist before viewDidLoad, so an earlier call only builds the rows.
    if (_mainTableView) _mainTableView->reloadData();
}

// Maps a section number to its row list by reference, which avoids copying the vector on each
// table query. Any number other than 0 or 1 gives the third list.
const std::vector<std::shared_ptr<LDPetOwnerTableViewBaseCell>>&
LDPetOnwerSettingViewController::rowsOf(int section) const {
    if (section == 0) return baseInformations;
    if (section == 1) return hospitalInformations;
    return otherInformations;
}

int LDPetOnwerSettingViewController::tableViewNumberOfRows(pf::TableView&, int section) {
    return static_cast<int>(rowsOf(section).size());
}

pf::TableViewCellPtr LDPetOnwerSettingViewController::tableViewCellForRow(pf::TableView&,
                                                                          pf::IndexPath ip) {
    // at() throws for a row outside the list instead of reading past its end.
    return rowsOf(ip.section).at(static_cast<size_t>(ip.row));
}

std::optional<double> LDPetOnwerSettingViewController::tableViewHeightForRow(pf::TableView&,
                                                                             pf::IndexPath ip) {
    // The taller first row leaves 10 above and below the 40-high avatar.
    return ip.section == 0 && ip.row == 0 ? 60 : 50;
}

std::optional<double> LDPetOnwerSettingViewController::tableViewHeightForHeader(pf::TableView&,
                                                                                int section) {
    // These heights must agree with the ones tableViewViewForHeader passes to ldSectionHeaderView.
    return section == 0 ? 20 : 40;
}

pf::ViewPtr LDPetOnwerSettingViewController::tableViewViewForHeader(pf::TableView& table,
                                                                    int section) {
    const char* title = section == 1 ? "医疗信息" : section == 2 ? "其他信息" : "";
    return ldSectionHeaderView(table.bounds().width(), section == 0 ? 20 : 40, title);
}

void LDPetOnwerSettingViewController::tableViewDidSelectRow(pf::TableView& table,
                                                            pf::IndexPath ip) {
    table.deselectRow(ip, true);
    const auto& rows = rowsOf(ip.section);
    if (ip.row < 0 || static_cast<size_t>(ip.row) >= rows.size()) return;
    // Set before any branch, because every editor delivers its result later and applyToTarget
    // knows the target only through this field.
    baseCell = rows[static_cast<size_t>(ip.row)];
    const std::string& key = baseCell->cellType;
    // Tested before the open-panel check, so a tap on the date row while the panel is up shows it
    // again rather than closing it.
    if (key == "createTime") {
        showPickerView();
        return;
    }
    // With the panel up, a tap on another row only dismisses it; a second tap is needed to edit
    // that row.
    if (_isShowPickTimeView) {
        closePickerView();
        return;
    }
    // The avatar has no editor here, yet it comes after the check above so that tapping it still
    // closes the panel.
    if (key == "avatar") return;
    if (key == "gender") {
        showGrid();
        return;
    }
    auto editor = std::make_shared<LDEditorPropertyViewController>();
    editor->propertyType = key;
    // Only the remark gets the text view; the remaining keys that reach this point use the single
    // text field.
    editor->inputType = key == "remark" ? kLDInputTypeTextView : kLDInputTypeTextField;
    editor->delegate = as<LDEditorPropertyDelegate>();
    if (pf::NavigationController* nav = navigationController()) {
        nav->pushViewController(editor, true);
    }
}

// The one place where an edit lands. Label, cell data and record are updated together so that they
// agree; without a record only the row changes, and before any tap nothing does.
void LDPetOnwerSettingViewController::applyToTarget(const std::string& value) {
    if (!baseCell) return;
    baseCell->rightlabel->setText(value);
    baseCell->data = value;
    if (petModel) ldSetOwnerText(*petModel, baseCell->cellType, value);
}

// The key is ignored, since the target is the row in baseCell. An empty value is dropped and the
// old one stays.
void LDPetOnwerSettingViewController::editorPropertyFinishedWithKey(const std::string&,
                                                                    const std::string& value) {
    if (value.empty()) return;
    applyToTarget(value);
}

void LDPetOnwerSettingViewController::showGrid() {
    // The order matters: gridMenuWillDismissWithSelectedItem reads index 0 as "男" and any other
    // index as "女".
    gridMenu = std::make_shared<pf::GridMenu>(std::vector<pf::GridMenuItem>{
        {pf::Image::named("icon_zarv_03"), "男"}, {pf::Image::named("icon_zarv_05"), "女"}});
    gridMenu->setDelegate(as<pf::GridMenuDelegate>());
    pf::View& root = *view();
    gridMenu->showInViewCenter(root, root.bounds().center());
}

void LDPetOnwerSettingViewController::gridMenuWillDismissWithSelectedItem(pf::GridMenu&,
                                                                          const pf::GridMenuItem&,
                                                                          size_t index) {
    applyToTarget(index == 0 ? "男" : "女");
}

void LDPetOnwerSettingViewController::showPickerView() {
    // This flag is what tableViewDidSelectRow consults, so it has to change together with the
    // panel in both show and close.
    _isShowPickTimeView = true;
    pf::animate(0.3, [this] { bottomView->show(); });
}

void LDPetOnwerSettingViewController::closePickerView() {
    _isShowPickTimeView = false;
    pf::animate(0.3, [this] { bottomView->close(); });
}

void LDPetOnwerSettingViewController::confirmClitk() {
    // The date is stored as text, in the format LDCommon produces, because createTime is written
    // like the other text fields.
    std::string text = LDCommon::convertStringFromDate(datepick->date());
    applyToTarget(text);
    closePickerView();
}

void LDPetOnwerSettingViewController::cancelBtnClick() {
    // Nothing is applied, so the row and the record keep their earlier date.
    closePickerView();
}

void LDPetOnwerSettingViewController::saveClcik() {
    pf::ProgressHUD::show("正在保存...");
    // A local shared pointer goes into the task, so the record outlives the screen if the user
    // leaves while the upload runs.
    std::shared_ptr<LDPetModel> owner = petModel;
    if (!owner) {
        pf::ProgressHUD::showError("更新失败");
        return;
    }
    // The upload is started off the main queue, so the interface does not wait for it.
    pf::DispatchQueue::global().async([owner] {
        owner->uploadPetInformationWithBlock([](const std::string& text) {
            // Progress messages are interface work, so the reply hops back to the main queue with
            // its own copy of the text.
            pf::DispatchQueue::main().async([text] {
                // Success is recognised by this exact string. Any other reply shows the fixed
                // failure message, not the text received.
                if (text == "更新成功") {
                    pf::ProgressHUD::showSuccess("更新成功");
                } else {
                    pf::ProgressHUD::showError("更新失败");
                }
            });
        });
    });
}
