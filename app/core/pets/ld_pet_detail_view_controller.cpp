/*
 * Shows one pet in two tabs, edits its fields and lists its treatment records. Rows are built once
 * from the pet when the view loads; edits, the gender menu and finished picture uploads change
 * only the rows, and Save copies them into the pet before creating or updating it on the server.
 * Records are loaded again on each appearance. Server calls are started on the global queue, and
 * their replies reach the screen through weak pointers, so a closed screen is not kept alive. Both
 * tables use this controller as data source and delegate, so the table callbacks first check which
 * table is asking.
 */
#include "app/core/pets/ld_pet_detail_view_controller.h"

#include "app/core/common/ld_common.h"
#include "app/core/common/ld_tally_helper.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/pets/ld_pet_common.h"
#include "app/core/pets/ld_treatment_record.h"
#include "app/core/server/ld_client_server.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/gesture.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/window.h"

namespace {

const pf::Color kBlue = pf::Color::rgb255(70, 158, 202);

// Builds a row already filled by setTag. The rows are made here and kept in the two row lists, not
// taken from the table's reuse pool, because they hold the edited values.
template <class Cell>
std::shared_ptr<Cell> makeRow(const std::string& title, const std::string& key, LDCellData value,
                              const std::string& kind) {
    auto row = std::make_shared<Cell>(pf::TableViewCellStyle::Default,
                                      LDPetDetailViewController::kRowIdentifier);
    row->setTag(title, key, std::move(value), kind);
    return row;
}

}  // namespace

void LDPetDetailViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    // Must come before anything that reads the pet: loadLeftTableViewData and the later handlers
    // dereference petData without a check. Without a pet from the caller, the screen works on a
    // fresh model.
    if (!petData) petData = std::make_shared<LDPetDataModel>();
    if (pf::NavigationController* nav = navigationController()) {
        nav->navigationBar().setTintColor(pf::Color::white());
    }
    // The button closures below are held by objects this controller owns, so a strong pointer in
    // them would form a cycle and the controller would never be freed.
    std::weak_ptr<LDPetDetailViewController> weak =
        std::static_pointer_cast<LDPetDetailViewController>(shared_from_this());
    navigationItem().setRightBarButtonItem(ldSaveBarButtonItem([weak] {
        if (auto self = weak.lock()) self->saveClcik();
    }));
    navigationItem().setBackBarButtonItem(pf::BarButtonItem::withTitle("返回"));
    view()->setBackgroundColor(pf::Color::white());

    const pf::Rect bounds = view()->bounds();
    const unsigned fill = pf::kAutoresizingFlexibleWidth | pf::kAutoresizingFlexibleHeight;
    leftContentView = std::make_shared<pf::View>(bounds);
    leftContentView->setAutoresizingMask(fill);
    view()->addSubview(leftContentView);
    rightContentView = std::make_shared<pf::View>(bounds);
    rightContentView->setAutoresizingMask(fill);
    // The pet tab shows first. This hidden flag is also the state showsRecords() reads, so no
    // separate variable says which tab is open.
    rightContentView->setHidden(true);
    view()->addSubview(rightContentView);

    leftContentTableView = std::make_shared<pf::TableView>(leftContentView->bounds());
    leftContentTableView->setAutoresizingMask(fill);
    // The view lies under the navigation bar; the rows start below it.
    leftContentTableView->setContentInset(
        {pf::Screen::kStatusBarHeight + pf::NavigationBar::kHeight, 0, 0, 0});
    // Scrolls up by the height of the inset, so the first row starts below the bar rather than
    // under it.
    leftContentTableView->setContentOffset(
        {0, -(pf::Screen::kStatusBarHeight + pf::NavigationBar::kHeight)});
    leftContentTableView->setDataSource(as<pf::TableViewDataSource>());
    leftContentTableView->setDelegate(as<pf::TableViewDelegate>());
    leftContentView->addSubview(leftContentTableView);
    // Called once the table exists, so that the reload at its end takes effect.
    loadLeftTableViewData();

    // The button fills the bottom 40 points of the tab; its flexible top margin keeps it at the
    // bottom edge when the view changes height.
    addRecordButton =
        std::make_shared<pf::Button>(pf::Rect(0, bounds.height() - 40, bounds.width(), 40));
    addRecordButton->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                         pf::kAutoresizingFlexibleTopMargin);
    addRecordButton->setBackgroundColor(kBlue);
    addRecordButton->setTitle("添加记录");
    addRecordButton->setTitleColor(pf::Color::white());
    addRecordButton->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->addRecordBtnClick();
    });
    rightContentView->addSubview(addRecordButton);

    // The table fills the space between y 64 and the top of the button. In a view 568 high the
    // button starts at 528 and the table gets 464; the max keeps the height from going negative in
    // a very low view.
    treatmentRecordTableView = std::make_shared<pf::TableView>(
        pf::Rect(0, 64, bounds.width(), std::max(0.0, addRecordButton->frame().minY() - 64)));
    treatmentRecordTableView->setAutoresizingMask(fill);
    treatmentRecordTableView->setSeparatorStyle(pf::TableViewSeparatorStyle::None);
    treatmentRecordTableView->setDataSource(as<pf::TableViewDataSource>());
    treatmentRecordTableView->setDelegate(as<pf::TableViewDelegate>());
    rightContentView->addSubview(treatmentRecordTableView);
}

// Rebuilds both sections from the pet, which throws away row edits that were not yet saved.
// petData must not be null here. The order of the calls is the order of the rows on screen.
void LDPetDetailViewController::loadLeftTableViewData() {
    const LDPetDataModel& pet = *petData;
    baseInformations.clear();
    otherInformations.clear();
    // headCell is the same object as the one in the list. A finished upload writes to it, and Save
    // finds the new address because it walks the list.
    headCell = makeRow<LDPetDetailHeadViewCell>("头像", "avatar", pet.avatar.str(), "headImage");
    baseInformations.push_back(headCell);
    baseInformations.push_back(
        makeRow<LDPetDetailTableViewCell>("宠物名称", "nickname", pet.nickname.str(), "string"));
    // Kept apart for the same reason as headCell: the gender menu writes its choice into this row,
    // and Save reads it from the list.
    sex = makeRow<LDPetDetailTableViewCell>("性别", "gender", pet.gender.str(), "string");
    baseInformations.push_back(sex);
    // The age is a number in the pet but travels as text in the row, since this row is of the text
    // kind.
    baseInformations.push_back(
        makeRow<LDPetDetailTableViewCell>("年龄", "age", std::to_string(pet.age), "string"));
    // The two switch rows receive the pet's flags directly rather than as text, because the switch
    // edits a boolean.
    otherInformations.push_back(makeRow<LDPetDetailSwicthTableViewCell>(
        "是否接种疫苗", "vaccinated", pet.vaccinated, "BOOL"));
    otherInformations.push_back(
        makeRow<LDPetDetailSwicthTableViewCell>("是否驱虫", "deworming", pet.deworming, "BOOL"));
    otherInformations.push_back(
        makeRow<LDPetDetailTableViewCell>("诊断", "diagText", pet.diagText.str(), "string"));
    otherInformations.push_back(
        makeRow<LDPetDetailTableViewCell>("备注", "remark", pet.remark.str(), "string"));
    if (leftContentTableView) leftContentTableView->reloadData();
}

// Runs on each appearance, including the return from a pushed screen. It builds the segment anew
// and reloads the records, so one added on the other screen shows up.
void LDPetDetailViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);

    std::weak_ptr<LDPetDetailViewController> weak =
        std::static_pointer_cast<LDPetDetailViewController>(shared_from_this());
    const double w = view()->bounds().width();
    // Takes away a segment left from an earlier appearance, so that two never lie on top of each
    // other in the bar.
    if (topView) topView->removeFromSuperview();
    // Centred across the bar: with a width of 320 it starts at x 85. The 150 points are two halves
    // of 75, placed at 0 and 75 below.
    topView = std::make_shared<pf::View>(pf::Rect((w - 150) / 2, 10, 150, 25));
    topView->layer().cornerRadius = 5;
    topView->layer().borderColor = pf::Color::white();
    topView->layer().borderWidth = 0.5;
    // The halves are square boxes; clipping cuts their backgrounds to the rounded corners.
    topView->setClipsToBounds(true);
    // Fills the box and label members passed by reference, so markSegment can recolour them later.
    // The gesture gets the weak pointer, not this controller itself.
    auto half = [&](double x, const char* title, std::shared_ptr<pf::View>& box,
                    std::shared_ptr<pf::Label>& label, bool left) {
        box = std::make_shared<pf::View>(pf::Rect(x, 0, 75, 25));
        label = std::make_shared<pf::Label>(pf::Rect(0, 0, 75, 25));
        label->setText(title);
        label->setFont(pf::Font::system(14));
        label->setTextAlignment(pf::TextAlignment::Center);
        box->addSubview(label);
        box->addGestureRecognizer(
            pf::tapCalling(weak, left ? &LDPetDetailViewController::leftViewTapped
                                      : &LDPetDetailViewController::rightViewTapped));
        topView->addSubview(box);
    };
    half(0, "宠物信息", leftTopView, leftTopViewLabel, true);
    half(75, "诊疗纪录", rightTopView, rightTopViewLabel, false);
    // The rebuilt segment follows the tab that shows.
    markSegment(showsRecords());
    if (pf::NavigationController* nav = navigationController()) {
        nav->navigationBar().addSubview(topView);
    }
    // Reads petData, which viewDidLoad has made sure exists.
    getTreatmentLists();
}

void LDPetDetailViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    // The segment sits in the navigation bar, not in this screen's own view, so it would stay
    // there over the next screen if it were not removed.
    if (topView) topView->removeFromSuperview();
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}

void LDPetDetailViewController::markSegment(bool records) {
    // The halves exist only after the first viewWillAppear. Each label is made together with its
    // box, so checking the boxes is enough.
    if (!leftTopView || !rightTopView) return;
    auto look = [](pf::View& box, pf::Label& label, bool selected) {
        box.setBackgroundColor(selected ? pf::Color::white() : pf::Color::clear());
        label.setTextColor(selected ? kBlue : pf::Color::white());
    };
    look(*leftTopView, *leftTopViewLabel, !records);
    look(*rightTopView, *rightTopViewLabel, records);
}

// Colours and visibility change together; viewWillAppear later derives the colours from
// visibility, so the two must agree. Switching tabs loads nothing.
void LDPetDetailViewController::leftViewTapped() {
    markSegment(false);
    leftContentView->setHidden(false);
    rightContentView->setHidden(true);
    LDTallyHelper::sharedInstance().eventWithAttributes(
        {{"lumidorf_pet_master_pet_info", "宠物信息"}});
}

void LDPetDetailViewController::rightViewTapped() {
    markSegment(true);
    leftContentView->setHidden(true);
    rightContentView->setHidden(false);
    LDTallyHelper::sharedInstance().eventWithAttributes(
        {{"lumidorf_pet_master_pet_diagnosis", "诊疗纪录"}});
}

// ---- save ----

void LDPetDetailViewController::saveClcik() {
    // Rows are copied into the pet on the calling thread before any background work starts, so the
    // request is built from the new values.
    pf::ProgressHUD::show("正在保存...");
    for (const auto* rows : {&baseInformations, &otherInformations}) {
        for (const auto& row : *rows) {
            // A picture address is only ever replaced, never blanked.
            if (row->key == "avatar") {
                // Null means the row's value is not text, and the row is skipped. An empty address
                // is skipped only if the pet already has one; with both empty, the copy changes
                // nothing.
                const std::string* address = ldCellText(row->data);
                if (!address || (address->empty() && !petData->avatar.empty())) continue;
            }
            ldSetPetValue(*petData, row->key, row->data);
        }
    }
    std::shared_ptr<LDPetDataModel> pet = petData;
    std::weak_ptr<LDPetDetailViewController> weak =
        std::static_pointer_cast<LDPetDetailViewController>(shared_from_this());
    // An existing pet goes through its own update. The block holds the pet strongly, so the save
    // finishes even when the screen is closed meanwhile.
    if (!showCreated) {
        pf::DispatchQueue::global().async([pet] {
            pet->updateWithBlock([](const std::string& text) {
                // The outcome arrives as text, and "failed" is the one value treated as an error.
                // The message is shown from the main queue because it is user interface work.
                pf::DispatchQueue::main().async([text] {
                    if (text == "failed") {
                        pf::ProgressHUD::showError("保存失败...");
                    } else {
                        pf::ProgressHUD::showSuccess("保存成功");
                    }
                });
            });
        });
        return;
    }
    // A new pet is created as its own create operation would send it, and
    // takes the identifier of the server's copy: later saves update that pet
    // and pictures and records go to it.
    nlohmann::json request = pet->updateDictionary();
    // The request was built before this dispatch, so edits made while it is on its way do not
    // alter what is sent.
    pf::DispatchQueue::global().async([weak, pet, request] {
        LDClientServer::sharedInstance().createPetWithWithDictionary(
            request, [weak, pet](std::shared_ptr<LDResultModel> result) {
                if (result->resultType != 0) {
                    pf::ProgressHUD::showError("保存失败...");
                    return;
                }
                pf::ProgressHUD::showSuccess("保存成功");
                const auto* created = result->dataAs<nlohmann::json>();
                if (!created || !created->is_object()) return;
                auto id = created->find("id");
                // The identifier must be a positive whole number. A reply of {"id": 42} gives the
                // pet 42 and ends create mode; a missing id, the text "42" or 0 leaves both as
                // they were.
                if (id == created->end() || !id->is_number_integer() || id->get<int64_t>() <= 0) {
                    return;
                }
                auto self = weak.lock();
                // The reply is taken only if the screen still exists, still shows the same pet and
                // is still in create mode. With two creates under way, the first usable id stays
                // and the second reply does not replace it.
                if (!self || self->petData != pet || !self->showCreated) return;
                pet->petId = id->get<int64_t>();
                self->showCreated = false;
            });
    });
}

// ---- records ----

void LDPetDetailViewController::getTreatmentLists() {
    pf::ProgressHUD::show("正在加载...");
    // If load 2 starts before reply 1 arrives, reply 1 carries generation 1 against a counter of 2
    // and is dropped before it touches the message or the list.
    uint64_t generation = ++recordsGeneration_;
    // The three identifiers are copied to locals here so that the background block needs neither
    // the controller nor the pet.
    int64_t doctorId = LDAccountModel::sharedInstance().userId;
    int64_t ownerId = petData->ownerId;
    int64_t petId = petData->petId;
    std::weak_ptr<LDPetDetailViewController> weak =
        std::static_pointer_cast<LDPetDetailViewController>(shared_from_this());
    pf::DispatchQueue::global().async([=] {
        LDClientServer::sharedInstance().getTreatmentsListWithDoctorId(
            doctorId, ownerId, petId, [weak, generation](std::shared_ptr<LDResultModel> result) {
                // A closed screen skips the generation test on purpose of reaching the progress
                // message, which is shared and still has to leave its loading state; only the list
                // update needs the screen.
                auto self = weak.lock();
                // A newer load is under way: its reply decides what shows.
                if (self && generation != self->recordsGeneration_) return;
                if (result->resultType != 0) {
                    pf::ProgressHUD::showError("加载失败");
                    return;
                }
                pf::ProgressHUD::showSuccess("加载完成...");
                if (!self) return;
                // Cleared first, so a successful reply that holds no record list shows an empty
                // table instead of the previous records. A failed load returns earlier and keeps
                // them.
                self->treatmentRecords.clear();
                if (const auto* records = result->dataAs<LDTreatmentRecordList>()) {
                    self->treatmentRecords = *records;
                }
                if (self->treatmentRecordTableView) self->treatmentRecordTableView->reloadData();
            });
    });
}

void LDPetDetailViewController::addRecordBtnClick() {
    // A petId of 0 marks a pet the server has not yet given an identifier, so a record would have
    // nothing to belong to.
    if (petData->petId == 0) {
        pf::ProgressHUD::showError(kLDUnsavedPetMessage);
        return;
    }
    auto add = std::make_shared<LDAddTreatmentRecordViewController>();
    add->setDateModel(petData);
    if (pf::NavigationController* nav = navigationController()) nav->pushViewController(add, true);
}

void LDPetDetailViewController::deleteTreatmentRecordWithModel(
    std::shared_ptr<LDTreatmentRecordModel> record) {
    // Sends only the request and reports the outcome. The record list is not touched here;
    // tableViewCommitEditing takes the record out. The identifier is copied, so the block needs
    // neither record nor controller.
    if (!record) return;
    pf::ProgressHUD::show("正在删除...");
    int64_t id = record->treatmentRecordId;
    pf::DispatchQueue::global().async([id] {
        LDClientServer::sharedInstance().deleteTreatmentRecordWithDiagnosisId(
            id, [](std::shared_ptr<LDResultModel> result) {
                if (result->resultType == 1) {
                    pf::ProgressHUD::showError("删除失败");
                } else {
                    pf::ProgressHUD::showSuccess("删除成功");
                }
            });
    });
}

// ---- avatar ----

void LDPetDetailViewController::showImagePickView() {
    if (petData->petId == 0) {
        // The picture would be stored for pet 0.
        pf::ProgressHUD::showError(kLDUnsavedPetMessage);
        return;
    }
    LDCommon::presentEditingPicker(*this, imagePickController,
                                   pf::ImagePickerSourceType::PhotoLibrary);
}

void LDPetDetailViewController::imagePickerControllerDidFinishPicking(
    pf::ImagePickerController& picker, const pf::ImagePickerResult& result) {
    // The cropped picture wins over the original. With neither, the picker still closes and the
    // row stays as it was.
    LDImage image = result.editedImage ? result.editedImage : result.originalImage;
    picker.dismissViewController(true);
    if (!image) return;
    editorheadImage = image;
    // Shows the picture without waiting for the upload, which starts right after it and does not
    // depend on Save.
    if (headCell) headCell->showPicture(image);
    uploadImage(image);
}

void LDPetDetailViewController::imagePickerControllerDidCancel(pf::ImagePickerController& picker) {
    picker.dismissViewController(true);
}

void LDPetDetailViewController::uploadImage(LDImage image) {
    if (!image) return;
    // Checked again because this method can be called without passing through showImagePickView.
    if (petData->petId == 0) {
        pf::ProgressHUD::showError(kLDUnsavedPetMessage);
        return;
    }
    std::string petId = std::to_string(petData->petId);
    std::weak_ptr<LDPetDetailViewController> weak =
        std::static_pointer_cast<LDPetDetailViewController>(shared_from_this());
    pf::DispatchQueue::global().async([weak, petId, image] {
        LDClientServer::sharedInstance().uploadPetHeadImageWithPetId(
            petId, image, [weak](std::shared_ptr<LDResultModel> result) {
                auto self = weak.lock();
                if (!self || result->resultType != 0) return;
                // Only a text address is a stored picture; anything else
                // keeps the previous address.
                const auto* address = result->dataAs<nlohmann::json>();
                if (!address || !address->is_string()) return;
                std::string url = address->get<std::string>();
                if (url.empty() || !self->headCell) return;
                // Puts the stored address into the row only. The pet itself gets it when Save
                // copies the rows.
                self->headCell->setTag("头像", "avatar", url, "headImage");
            });
    });
}

// ---- gender ----

void LDPetDetailViewController::showGrid() {
    // The order matters: gridMenuWillDismissWithSelectedItem tells the two entries apart by index
    // alone, 0 for "公" and 1 for "母".
    gridMenu = std::make_shared<pf::GridMenu>(std::vector<pf::GridMenuItem>{
        {pf::Image::named("icon_zarv_03"), "公"}, {pf::Image::named("icon_zarv_05"), "母"}});
    gridMenu->setDelegate(as<pf::GridMenuDelegate>());
    pf::View& root = *view();
    gridMenu->showInViewCenter(root, {root.bounds().width() / 2, root.bounds().height() / 2});
}

void LDPetDetailViewController::gridMenuWillDismissWithSelectedItem(pf::GridMenu&,
                                                                    const pf::GridMenuItem&,
                                                                    size_t index) {
    // Index 0 becomes "公" and any other index "母". Setting the tag again changes both the shown
    // text and the value that Save will read.
    if (sex) sex->setTag("性别", "gender", std::string(index == 0 ? "公" : "母"), "string");
}

// ---- tables ----

const std::vector<std::shared_ptr<LDPetDetailTableViewCell>>& LDPetDetailViewController::rowsOf(
    int section) const {
    // Section 0 holds picture, name, gender and age; any other number gives the second list, so
    // callers must pass only 0 or 1 to get what they mean.
    return section == 0 ? baseInformations : otherInformations;
}

int LDPetDetailViewController::numberOfSectionsInTableView(pf::TableView& table) {
    return &table == leftContentTableView.get() ? 2 : 1;
}

int LDPetDetailViewController::tableViewNumberOfRows(pf::TableView& table, int section) {
    if (&table == leftContentTableView.get()) return static_cast<int>(rowsOf(section).size());
    return static_cast<int>(treatmentRecords.size());
}

pf::TableViewCellPtr LDPetDetailViewController::tableViewCellForRow(pf::TableView& table,
                                                                    pf::IndexPath ip) {
    if (&table == leftContentTableView.get()) {
        // Hands out the live row object itself, since it carries the unsaved value. An index out
        // of range throws from at() instead of reading past the list.
        return rowsOf(ip.section).at(static_cast<size_t>(ip.row));
    }
    // The cast gives null both when no cell is free for reuse and when the cell has another type;
    // in either case a new one is made.
    auto cell = std::dynamic_pointer_cast<LDTreatmentRecordTableViewCell>(
        table.dequeueReusableCell(kRecordIdentifier));
    if (!cell) {
        cell = std::make_shared<LDTreatmentRecordTableViewCell>(pf::TableViewCellStyle::Value1,
                                                                kRecordIdentifier);
    }
    // Set on each call, because a reused cell still shows the record it held before.
    cell->setTreatmentRecordData(treatmentRecords.at(static_cast<size_t>(ip.row)));
    return cell;
}

bool LDPetDetailViewController::tableViewCanEditRow(pf::TableView& table, pf::IndexPath) {
    return &table == treatmentRecordTableView.get();
}

pf::TableViewCellEditingStyle LDPetDetailViewController::tableViewEditingStyleForRow(
    pf::TableView& table, pf::IndexPath) {
    return &table == treatmentRecordTableView.get() ? pf::TableViewCellEditingStyle::Delete
                                                    : pf::TableViewCellEditingStyle::None;
}

void LDPetDetailViewController::tableViewCommitEditing(pf::TableView& table,
                                                       pf::TableViewCellEditingStyle style,
                                                       pf::IndexPath ip) {
    // Only a delete in the records table with an index inside the current list goes on; the list
    // can be replaced by a reload, so the index is checked against it again.
    if (&table != treatmentRecordTableView.get() ||
        style != pf::TableViewCellEditingStyle::Delete || ip.row < 0 ||
        static_cast<size_t>(ip.row) >= treatmentRecords.size()) {
        return;
    }
    auto record = treatmentRecords[static_cast<size_t>(ip.row)];
    deleteTreatmentRecordWithModel(record);
    // Must come before deleteRows. With three records, the data source then already reports two
    // when the table removes the row.
    treatmentRecords.erase(treatmentRecords.begin() + ip.row);
    table.deleteRows({ip}, pf::TableViewRowAnimation::Fade);
}

std::optional<double> LDPetDetailViewController::tableViewHeightForRow(pf::TableView& table,
                                                                       pf::IndexPath ip) {
    if (&table == leftContentTableView.get()) {
        const auto& rows = rowsOf(ip.section);
        // Unlike the cell lookup, an index out of range does not throw here but falls back to 60,
        // the default cellHeight of a row.
        if (ip.row >= 0 && static_cast<size_t>(ip.row) < rows.size()) {
            return rows[static_cast<size_t>(ip.row)]->cellHeight;
        }
        return 60;
    }
    return kRecordRowHeight;
}

std::optional<double> LDPetDetailViewController::tableViewHeightForHeader(pf::TableView& table,
                                                                          int) {
    return &table == leftContentTableView.get() ? 30 : 0;
}

pf::ViewPtr LDPetDetailViewController::tableViewViewForHeader(pf::TableView& table, int section) {
    if (&table != leftContentTableView.get()) return nullptr;
    // The 30 must match the height tableViewHeightForHeader gives for this table.
    return ldSectionHeaderView(table.bounds().width(), 30,
                               section == 0 ? "宠物基本信息" : "宠物其他信息");
}

void LDPetDetailViewController::tableViewDidSelectRow(pf::TableView& table, pf::IndexPath ip) {
    table.deselectRow(ip, true);
    if (&table != leftContentTableView.get()) return;
    const auto& rows = rowsOf(ip.section);
    if (ip.row < 0 || static_cast<size_t>(ip.row) >= rows.size()) return;
    // A copy of the pointer, not a reference into the list: it keeps the row, and the type text
    // referred to below, alive even if the lists are rebuilt.
    std::shared_ptr<LDPetDetailTableViewCell> row = rows[static_cast<size_t>(ip.row)];
    const std::string& type = row->cellType;
    if (type == "avatar") {
        showImagePickView();
    } else if (type == "vaccinated" || type == "deworming") {
        return;
    } else if (type == "gender") {
        showGrid();
    } else {
        auto editor = std::make_shared<LDPetDetailEditorController>();
        editor->key = row->key;
        editor->inputViewType = "NSTextField";
        // The editor gets the row object itself, so the edited text lands in the row and reaches
        // the pet only through Save.
        editor->petDetailTableViewCell = row;
        if (pf::NavigationController* nav = navigationController()) {
            nav->pushViewController(editor, true);
        }
    }
}
