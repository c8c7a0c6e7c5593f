/*
 * Lists the doctor's profile in a table and lets each value be changed through a text editor, a
 * menu, a date sheet or a picture picker. Selecting a row stores it in _operatorBaseCell, and the
 * editing tool later writes its result to that row and to a member such as _nickName or _Birthday.
 * The shared account stays untouched until saveClick: it uploads the picture first, takes over the
 * address the server answers, then copies the members into the account and sends the update. If
 * there is no picture at all, only the update is sent.
 */
#include "app/practice/profile/ld_person_setting_view_controller.h"

#include "app/core/common/ld_common.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/server/ld_client_server.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/practice/profile/ld_profile_values.h"
#include "app/practice/qrcode/ld_qr_code_view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/animation.h"
#include "platform/ui/control.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/window.h"

namespace {

LDAccountModel& account() {
    return LDAccountModel::sharedInstance();
}

// Makes a row of the given cell class, whose constructor must already have made leftLabel. The
// cellType given here is the string that tableViewDidSelectRow compares to choose the action, so
// the two must match letter by letter.
template <class Cell>
std::shared_ptr<Cell> makeRow(const char* cellType, const char* title) {
    auto cell = std::make_shared<Cell>(pf::TableViewCellStyle::Default, "identifier");
    cell->cellType = cellType;
    cell->leftLabel->setText(title);
    return cell;
}

}  // namespace

void LDPersonSettingViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    if (LDCommon::systemVersionNumber() >= 7) setEdgesForExtendedLayout(pf::kRectEdgeBottom);
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());
    setTitle("基本信息");
    pf::View& root = *view();
    root.setBackgroundColor(pf::Color::white());

    _mainTableView = std::make_shared<pf::TableView>(root.bounds());
    _mainTableView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                        pf::kAutoresizingFlexibleHeight);
    // The table has its data source before any row exists; _cells is still empty then, so it
    // reports no sections until loadData fills it and reloads.
    _mainTableView->setDelegate(as<pf::TableViewDelegate>());
    _mainTableView->setDataSource(as<pf::TableViewDataSource>());
    _mainTableView->setSeparatorStyle(pf::TableViewSeparatorStyle::None);
    root.addSubview(_mainTableView);

    // The sheet joins the view after the table, so it slides in over the rows.
    buildBirthdaySheet();
    loadData();
}

void LDPersonSettingViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDPersonSettingViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}

void LDPersonSettingViewController::buildBirthdaySheet() {
    pf::Rect screen = pf::Screen::bounds();
    // The closed sheet starts just below the visible area: on a screen 568 high its top edge is at
    // y = 568.
    _originFrame = pf::Rect(0, screen.height(), screen.width(), pf::DatePickerPanel::kHeight);
    bottomView = std::make_shared<pf::DatePickerPanel>(_originFrame);
    bottomView->setBackgroundColor(pf::Color::white());
    view()->addSubview(bottomView);
    datepick = bottomView->datePickerPtr();
    datepick->setDatePickerMode(pf::DatePickerMode::Date);
    // The screen owns the sheet and the sheet's buttons own these handlers. A strong pointer in
    // them would close the circle and the screen would never be freed.
    std::weak_ptr<LDPersonSettingViewController> weak =
        std::static_pointer_cast<LDPersonSettingViewController>(shared_from_this());
    bottomView->cancelButton().addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->cancelBtnClick();
    });
    bottomView->confirmButton().addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->confirmClitk();
    });
}

// Builds all rows from the shared account and copies the editable values into the members that
// updateAccount later writes back. Any value not copied here would overwrite the account's own
// with an empty one on the next save.
void LDPersonSettingViewController::loadData() {
    LDAccountModel& a = account();

    headViewCell = makeRow<LDPersonalHeadViewCell>("HeadView", "头像");
    headViewCell->setDataWithKey("avatar", ldprofile::objectOf(a.avatar));
    // Only a text can be an address; without one no picture is fetched and _accountHeadImage stays
    // empty. The callback may come after the screen has closed, hence the weak pointer.
    if (a.avatar.isText()) {
        std::weak_ptr<LDPersonSettingViewController> weak =
            std::static_pointer_cast<LDPersonSettingViewController>(shared_from_this());
        ldprofile::getImageWithUrl(a.avatar.str(), [weak](LDImage image) {
            auto self = weak.lock();
            // A picture picked meanwhile stays what the next save uploads.
            if (self && !self->_accountHeadImage) self->_accountHeadImage = std::move(image);
        });
    }

    auto nickname = makeRow<LDNicknameTableViewCell>("NickName", "用户名");
    nickname->setDataWithKey("nickname", ldprofile::objectOf(a.nickname));
    // This is the working copy: the editor changes it, and the account's nickname stays as it is
    // until a save.
    _nickName = a.nickname;

    auto qrCode =
        std::make_shared<LDQRCodeTableViewCell>(pf::TableViewCellStyle::Default, "identifier");
    qrCode->cellType = "QRCode";

    // Rows whose value label shows the account's value directly, unless it
    // is the null placeholder.
    auto valueRow = [](const char* cellType, const char* title, const char* key,
                       const LDText& value) {
        auto cell = makeRow<LDNicknameTableViewCell>(cellType, title);
        cell->setDataWithKey(key, ldprofile::objectOf(value));
        if (!value.isNull()) cell->contentLabel->setText(value.str());
        return cell;
    };
    auto phone = valueRow("telPhone", "电话", "mobile", a.mobile);
    auto gender = valueRow("Sex", "性别", "gender", a.gender);
    auto birthday = valueRow("Birthday", "生日", "birthdate", a.birthdate);
    auto email = valueRow("Email", "邮箱", "email", a.email);
    _telPhone = a.mobile;
    _Sex = a.gender;
    _Birthday = a.birthdate;
    _email = a.email;

    // The outer index is the section and the inner one the row, so section 1, row 2 is the phone
    // and section 2, row 1 the birthday. The table methods read this layout directly, and a new
    // row needs only its place here and, to react to taps, a branch in tableViewDidSelectRow.
    _cells = {{headViewCell}, {nickname, qrCode, phone}, {gender, birthday, email}};
    _mainTableView->reloadData();
}

int LDPersonSettingViewController::numberOfSectionsInTableView(pf::TableView&) {
    return static_cast<int>(_cells.size());
}

int LDPersonSettingViewController::tableViewNumberOfRows(pf::TableView&, int section) {
    // An unknown section has no rows. The lookups by path below use at(), which throws for a path
    // outside _cells.
    if (section < 0 || section >= static_cast<int>(_cells.size())) return 0;
    return static_cast<int>(_cells[section].size());
}

pf::TableViewCellPtr LDPersonSettingViewController::tableViewCellForRow(pf::TableView&,
                                                                        pf::IndexPath path) {
    return _cells.at(path.section).at(path.row);
}

std::optional<double> LDPersonSettingViewController::tableViewHeightForRow(pf::TableView&,
                                                                           pf::IndexPath path) {
    return _cells.at(path.section).at(path.row)->height;
}

std::optional<double> LDPersonSettingViewController::tableViewHeightForHeader(pf::TableView&, int) {
    return 15;
}

pf::ViewPtr LDPersonSettingViewController::tableViewViewForHeader(pf::TableView&, int) {
    auto header = std::make_shared<pf::View>();
    header->setBackgroundColor(pf::Color::rgb255(228, 228, 228));
    return header;
}

void LDPersonSettingViewController::tableViewDidSelectRow(pf::TableView&, pf::IndexPath path) {
    // Remembered before any tool opens, since the editor, menu, picker and date sheet all answer
    // later and find their row through this pointer.
    _operatorBaseCell = _cells.at(path.section).at(path.row);
    const std::string& type = _operatorBaseCell->cellType;
    if (type == "HeadView") {
        showImagePicker();
    } else if (type == "Birthday") {
        showBirthdaySheet();
    } else if (type == "NickName" || type == "Email" || type == "telPhone") {
        // The row's key and data go along, and the type comes back with the result to say which
        // member it belongs to.
        goEditorWithKey(_operatorBaseCell->key, type, _operatorBaseCell->objectData);
    } else if (type == "Sex") {
        showGenderMenu();
    } else if (type == "QRCode") {
        if (auto* nav = navigationController())
            nav->pushViewController(std::make_shared<LDQRCodeViewController>(), true);
    }
}

void LDPersonSettingViewController::goEditorWithKey(const std::optional<std::string>& key,
                                                    const std::string& type,
                                                    const std::any& value) {
    auto editor = std::make_shared<LDEditorPersonInformationViewController>();
    editor->key = key.value_or("");
    editor->type = type;
    editor->value = value;
    editor->delegate = as<LDEditorPersonInformationDelegate>();
    if (auto* nav = navigationController()) nav->pushViewController(editor, true);
}

// Called while the editor disappears, with the field's final text. The type picks the member to
// change, and the row that opened the editor shows the new value. Nothing is sent to the server
// here.
void LDPersonSettingViewController::editorFinishedWithKey(const std::string& key,
                                                          const std::any& value,
                                                          const std::string& type) {
    auto text = ldprofile::textOf(value);
    // A value that is no text becomes the null LDText, not an empty string.
    LDText held = text ? LDText(*text) : LDText();
    if (type == "NickName") {
        _nickName = held;
    } else if (type == "Email") {
        _email = held;
    } else if (type == "telPhone") {
        _telPhone = held;
    }
    if (_operatorBaseCell) _operatorBaseCell->setDataWithKey(key, value);
}

void LDPersonSettingViewController::showGenderMenu() {
    // The order matters: gridMenuWillDismissWithSelectedItem goes by the index, where 0 is the
    // first item and any other the second.
    genderMenu = std::make_shared<pf::GridMenu>(std::vector<pf::GridMenuItem>{
        {pf::Image::named("icon_zarv_03"), "男"}, {pf::Image::named("icon_zarv_05"), "女"}});
    genderMenu->setDelegate(as<pf::GridMenuDelegate>());
    genderMenu->showInViewCenter(*view(), view()->bounds().center());
}

void LDPersonSettingViewController::gridMenuWillDismissWithSelectedItem(
    pf::GridMenu&, const pf::GridMenuItem& item, size_t index) {
    _Sex = LDText(index == 0 ? "男" : "女");
    // The cast gives null if no row is selected or it is of another class; the value is then kept
    // for the save but not shown.
    if (auto row = std::dynamic_pointer_cast<LDNicknameTableViewCell>(_operatorBaseCell))
        row->contentLabel->setText(item.title);
}

void LDPersonSettingViewController::gridMenuWillDismiss(pf::GridMenu&) {}

void LDPersonSettingViewController::showImagePicker() {
    LDCommon::presentEditingPicker(*this, imagePickController,
                                   pf::ImagePickerSourceType::PhotoLibrary);
}

void LDPersonSettingViewController::imagePickerControllerDidFinishPicking(
    pf::ImagePickerController& picker, const pf::ImagePickerResult& result) {
    // Only the edited picture counts. If the result has none, the row and the held picture stay as
    // they were, and the picker closes all the same.
    if (LDImage image = result.editedImage) {
        if (auto row = std::dynamic_pointer_cast<LDPersonalHeadViewCell>(_operatorBaseCell))
            row->showHeadImage(image);
        // From now on saveClick uploads this picture, and an avatar download still under way will
        // not replace it.
        _accountHeadImage = image;
    }
    picker.dismissViewController(true);
}

void LDPersonSettingViewController::imagePickerControllerDidCancel(
    pf::ImagePickerController& picker) {
    picker.dismissViewController(true);
}

void LDPersonSettingViewController::showBirthdaySheet() {
    pf::animate(0.3, [this] { bottomView->show(); });
}

void LDPersonSettingViewController::cancelBtnClick() {
    pf::animate(0.3, [this] { bottomView->close(); });
}

void LDPersonSettingViewController::closeTimeSelectedView() {
    cancelBtnClick();
}

void LDPersonSettingViewController::confirmClitk() {
    std::string text = LDCommon::convertToShortStringFromDate(datepick->date());
    // Without a selected row the date is dropped and the sheet just closes.
    if (_operatorBaseCell) {
        _Birthday = LDText(text);
        _operatorBaseCell->setDataWithKey(_operatorBaseCell->key, text);
    }
    pf::animate(0.3, [this] { bottomView->close(); });
}

// Starts the save and picks one of two ways. A held picture, whether picked or fetched by
// loadData, is uploaded at once, and the text fields follow when the upload has answered. Without
// one the avatar is fetched first. The jobs hold the screen strongly, so leaving it does not cut
// the save short.
void LDPersonSettingViewController::saveClick() {
    pf::ProgressHUD::show("正在更新...");
    if (_accountHeadImage) {
        uploadHeadImage(_accountHeadImage);
        return;
    }
    // No picture yet: fetch the current avatar again, off the main thread,
    // so the screen does not freeze while it loads.
    auto self = std::static_pointer_cast<LDPersonSettingViewController>(shared_from_this());
    // Copied before the job starts, so the background thread does not touch the account.
    std::string url = account().avatar.str();
    pf::DispatchQueue::global().async([self, url] {
        LDImage image = ldprofile::readImageAtAddress(url);
        // Back to the main thread before the member is touched. A picture picked during the fetch
        // wins over the fetched one.
        pf::DispatchQueue::main().async([self, image] {
            if (!self->_accountHeadImage) self->_accountHeadImage = image;
            if (self->_accountHeadImage) {
                self->uploadHeadImage(self->_accountHeadImage);
            } else {
                // No picture to send: the text fields are saved all the same,
                // with the avatar address the account holds.
                self->updateAccount();
            }
        });
    });
}

// Scales the picture to a height of 120 with its proportions kept, then uploads it. One 300 wide
// and 400 high becomes 120 / 400 * 300 = 90 wide. The image must not be null; both calls in
// saveClick check that.
void LDPersonSettingViewController::uploadHeadImage(const LDImage& image) {
    pf::Size size = image->size();
    LDImage scaled;
    // Guards the division. A picture without height leaves scaled empty, and the save ends with
    // the error message before any text field is sent.
    if (size.height > 0) {
        auto width = static_cast<float>(120 / size.height * size.width);
        scaled = LDCommon::imageWithImage(image, pf::Size{width, 120});
    }
    if (!scaled) {
        pf::ProgressHUD::showError("更新失败");
        return;
    }
    auto self = std::static_pointer_cast<LDPersonSettingViewController>(shared_from_this());
    int64_t doctorId = account().userId;
    pf::DispatchQueue::global().async([self, scaled, doctorId] {
        LDClientServer::sharedInstance().updateDoctorHeadImageWithImage(
            scaled, doctorId,
            [self](std::shared_ptr<LDResultModel> result) { self->headImageUploaded(*result); });
    });
}

// Second step of the save. Any result type other than 0 ends it, so the account and the text
// fields are not updated after a failed upload.
void LDPersonSettingViewController::headImageUploaded(const LDResultModel& result) {
    if (result.resultType != 0) {
        pf::ProgressHUD::showError("更新失败");
        return;
    }
    // An upload that names no new address leaves the stored one.
    const auto* address = result.dataAs<nlohmann::json>();
    // The order of the tests matters: get_ref throws unless the value is a string, so the type is
    // checked first.
    if (address && address->is_string() && !address->get_ref<const std::string&>().empty()) {
        account().avatar = LDText(address->get<std::string>());
    }
    // Comes after the avatar is stored, so the update starts with the new address in the account.
    updateAccount();
}

// Last step of the save, reached after an upload or directly when there is no picture. The members
// go into the account before the call, because updateWithBlock receives only the callback.
void LDPersonSettingViewController::updateAccount() {
    LDAccountModel& a = account();
    a.nickname = _nickName;
    a.mobile = _telPhone;
    a.email = _email;
    a.gender = _Sex;
    a.birthdate = _Birthday;
    auto self = std::static_pointer_cast<LDPersonSettingViewController>(shared_from_this());
    a.updateWithBlock([self](const std::string& text) {
        // Only the exact answer "success" counts; any other text shows the error.
        if (text == "success") {
            pf::ProgressHUD::showSuccess("更新成功");
            // The picture row gets the account's address again, as the upload may have changed it.
            self->headViewCell->setDataWithKey("avatar", ldprofile::objectOf(account().avatar));
        } else {
            pf::ProgressHUD::showError("更新失败");
        }
    });
}
