/*
 * Builds five rows from a table, fills them and a working copy from the shared account, and writes
 * later editor, picker and geocoder results to row and copy together. A tap pushes a child screen
 * that is given a string naming the field, and the answer comes back through a delegate call
 * carrying such a string. viewDidLoad has to run first, because it makes the copy and the rows
 * that the other methods dereference. The copy leaves the screen in viewWillDisappear.
 */
#include "app/practice/work/ld_work_message_view_controller.h"

#include <nlohmann/json.hpp>

#include "app/core/common/ld_common.h"
#include "app/core/models/ld_account_model.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"

namespace {

// What a row shows of an account text: the text, nothing for a field that
// holds nothing.
std::optional<std::string> shownText(const LDText& value) {
    if (value.isNothing()) return std::nullopt;
    return value.str();
}

// The entry `key` of a placemark's address, when it is a text.
std::optional<std::string> addressEntry(const nlohmann::json& address, const char* key) {
    if (!address.is_object()) return std::nullopt;
    auto it = address.find(key);
    // The type is checked before the conversion because get<std::string>() throws on a JSON value
    // of another type. A missing entry and a non-text one both give none.
    if (it == address.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

void LDWorkMessageViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    workMessageModel = std::make_shared<LDWorkMessageModel>();
    pf::View& root = *view();
    root.setBackgroundColor(pf::Color::white());
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());

    // The button and the rows keep their handlers for as long as they live, and the controller
    // keeps the rows. A strong pointer in those handlers would form a cycle and the screen would
    // never be freed. shared_from_this also requires that a shared_ptr already owns the
    // controller.
    std::weak_ptr<LDWorkMessageViewController> weak =
        std::static_pointer_cast<LDWorkMessageViewController>(shared_from_this());
    auto locate = std::make_shared<pf::Button>(pf::Rect(0, 0, 90, 30));
    locate->setTitle("自动定位");
    locate->setTitleColor(pf::Color::white());
    locate->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->startLocation();
    });
    navigationItem().setRightBarButtonItem(pf::BarButtonItem::withCustomView(locate));
    setTitle("工作信息");

    // Ties a row's field to its title and tap handler. The order of the table is the order on
    // screen, from top to bottom.
    struct Row {
        std::shared_ptr<LDWorkMessageItemView>* view;
        const char* title;
        void (LDWorkMessageViewController::*tapped)();
    };
    const Row rows[] = {
        {&provinceView, "省份", &LDWorkMessageViewController::provinceTapped},
        {&cityView, "城市", &LDWorkMessageViewController::cityTapped},
        {&hospitalView, "医院", &LDWorkMessageViewController::hospitalTapped},
        {&sectionsView, "科室", &LDWorkMessageViewController::sectionsTapped},
        {&jobTitleView, "职称", &LDWorkMessageViewController::jobTitleVTapped},
    };
    LDWorkMessageItemView* previous = nullptr;
    for (const Row& r : rows) {
        auto item = std::make_shared<LDWorkMessageItemView>();
        item->leftLabel->setText(r.title);
        root.addSubview(item);
        // Each row after the first overlaps the one above by half a point: the first spans 84 to
        // 134, the second 133.5 to 183.5, the third 183 to 233. The second row's top hairline thus
        // starts right where the first row's bottom hairline ends. The qualified
        // pf::View::height() is needed because the row's own float field height hides it.
        item->addConstraints(
            {item->left() == root.left(), item->right() == root.right(),
             previous ? item->top() == previous->bottom() - 0.5 : item->top() == root.top() + 84,
             item->pf::View::height() == 50});
        // The handler outlives the local table, so it captures a copy of the member pointer and
        // not the table entry.
        auto tapped = r.tapped;
        item->addGestureRecognizer(
            std::make_shared<pf::TapGestureRecognizer>([weak, tapped](pf::GestureRecognizer&) {
                if (auto self = weak.lock()) (self.get()->*tapped)();
            }));
        // Taken before the move below, which leaves item empty. The raw pointer stays valid for
        // the next round because the controller's field then owns the row.
        previous = item.get();
        *r.view = std::move(item);
    }

    const LDAccountModel& account = LDAccountModel::sharedInstance();
    LDWorkMessageModel& model = *workMessageModel;
    // For a null province, city or department both the row's value and the copy's field stay as
    // they were made.
    if (!account.provinceId.isNull()) {
        provinceView->setRightText(shownText(account.provinceId));
        model.province = account.provinceId.str();
    }
    if (!account.cityId.isNull()) {
        cityView->setRightText(shownText(account.cityId));
        model.city = account.cityId.str();
    }
    if (!account.hospital.isNull()) hospitalView->setRightText(shownText(account.hospital));
    model.hospital = account.hospital.str();
    if (!account.department.isNull()) {
        sectionsView->setRightText(shownText(account.department));
        model.sections = account.department.str();
    }
    // The placeholder goes into the row only, while the copy takes the account's own title.
    // Reading the title back from the row would turn the placeholder into data.
    jobTitleView->setRightText(account.title.isNull() ? std::optional<std::string>("未填写")
                                                      : shownText(account.title));
    model.jobTitle = account.title.str();
}

void LDWorkMessageViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDCommon::applyProgressAppearance();
}

void LDWorkMessageViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    // There is a manager only after the locate button has been used.
    if (locationManager) locationManager->stopUpdatingLocation();
    auto d = delegate.lock();
    if (!d || !workMessageModel) return;
    // The delegate gets the copy by non-const reference before the account is filled, so changes
    // it makes to the copy are saved too. Without a living delegate the method has already
    // returned and the account stays untouched.
    d->findEditorWithData(*workMessageModel);
    if (!isUpdata) return;

    pf::ProgressHUD::show("正在更新...");
    LDAccountModel& account = LDAccountModel::sharedInstance();
    const LDWorkMessageModel& model = *workMessageModel;
    account.provinceId = model.province;
    account.cityId = model.city;
    account.hospital = model.hospital;
    account.department = model.sections;
    account.title = model.jobTitle;
    // The block runs in a later turn of the main queue, after this callback has returned. It
    // captures nothing and reaches the account through sharedInstance(), so it does not depend on
    // this controller still being alive.
    pf::DispatchQueue::main().async([] {
        LDAccountModel::sharedInstance().updateWithBlock([](const std::string& text) {
            if (text == "success") {
                pf::ProgressHUD::showSuccess("更新成功...");
            } else {
                pf::ProgressHUD::showError("更新失败");
            }
        });
    });
}

void LDWorkMessageViewController::startLocation() {
    pf::ProgressHUD::show("正在定位...");
    // Replaces the manager of an earlier request. The delegate and the settings are in place
    // before updates start, so the first answer already finds them.
    locationManager = std::make_shared<pf::LocationManager>();
    locationManager->setDelegate(as<pf::LocationManagerDelegate>());
    locationManager->setDesiredAccuracy(pf::kLocationAccuracyBest);
    locationManager->setDistanceFilter(10);
    locationManager->requestAlwaysAuthorization();
    locationManager->startUpdatingLocation();
}

void LDWorkMessageViewController::locationManagerDidUpdateToLocation(
    pf::LocationManager& manager, const pf::Location& newLocation,
    const std::optional<pf::Location>&) {
    // One position is enough; further updates would start more geocoding and could overwrite the
    // rows again.
    manager.stopUpdatingLocation();
    reverseGeocode(newLocation);
    pf::ProgressHUD::showSuccess("定位成功");
}

void LDWorkMessageViewController::reverseGeocode(const pf::Location& location) {
    // The strong pointer keeps the controller, its rows and its copy alive for as long as the
    // callback is held.
    auto self = std::static_pointer_cast<LDWorkMessageViewController>(shared_from_this());
    auto geocoder = std::make_shared<pf::Geocoder>();
    // A failed geocoding shows nothing: the success was reported already.
    geocoder->reverseGeocodeLocation(
        location, [self](const std::vector<pf::Placemark>& placemarks, std::optional<int>) {
            // With several placemarks the last one decides. An entry that is missing clears its
            // row and its field: a placemark with a State but no SubLocality sets the province and
            // empties the city.
            for (const pf::Placemark& placemark : placemarks) {
                auto state = addressEntry(placemark.addressDictionary, "State");
                auto district = addressEntry(placemark.addressDictionary, "SubLocality");
                self->provinceView->setRightText(state);
                self->workMessageModel->province = state.value_or("");
                self->cityView->setRightText(district);
                self->workMessageModel->city = district.value_or("");
            }
        });
}

void LDWorkMessageViewController::locationManagerDidFailWithError(pf::LocationManager&,
                                                                  int errorCode) {
    // These two codes raise an alert in addition to the error below; other codes show just the
    // error.
    if (errorCode == pf::kLocationErrorDenied) {
        LDCommon::alertWithTag(this, "没有权限获取您的位置信息，请更改设置信息。");
    } else if (errorCode == pf::kLocationErrorLocationUnknown) {
        LDCommon::alertWithTag(this, "无法获取位置信息。");
    }
    pf::ProgressHUD::showError("定位失败");
}

void LDWorkMessageViewController::openPicker(const std::string& key,
                                             std::optional<std::string> province) {
    auto picker = std::make_shared<LDProvincesViewController>();
    picker->provinceName = std::move(province);
    // The picker's answer is matched on this key in provinceSelectedWithKey, so the two must use
    // the same strings.
    picker->provinceKey = key;
    picker->delegate = as<LDProvincesViewDelete>();
    if (auto* nav = navigationController()) nav->pushViewController(picker, true);
}

void LDWorkMessageViewController::provinceTapped() {
    openPicker("province", std::nullopt);
}

void LDWorkMessageViewController::cityTapped() {
    // Passes on what the province row shows, which is none while that row has no value.
    openPicker("city", provinceView->rightText());
}

void LDWorkMessageViewController::hospitalTapped() {
    getEditorControllerWithType("hospital", hospitalView->rightText().value_or(""));
}

void LDWorkMessageViewController::sectionsTapped() {
    getEditorControllerWithType("sections", sectionsView->rightText().value_or(""));
}

void LDWorkMessageViewController::jobTitleVTapped() {
    // The row may show the placeholder for a missing title; the editor gets
    // the title itself.
    getEditorControllerWithType("jobTitle", workMessageModel->jobTitle);
}

void LDWorkMessageViewController::getEditorControllerWithType(const std::string& type,
                                                              const std::string& value) {
    auto editor = std::make_shared<LDEditorWorkMessageViewController>();
    // editorFinishedWithType compares against the same strings, so a new type needs a branch there
    // as well.
    editor->type = type;
    editor->value = value;
    editor->delegate = as<LDEditorWorkMessageDelegate>();
    if (auto* nav = navigationController()) nav->pushViewController(editor, true);
}

void LDWorkMessageViewController::editorFinishedWithType(const std::string& type,
                                                         const std::string& value) {
    // Row and copy change together, so what is saved later is what the row shows. An unknown type
    // changes nothing.
    if (type == "hospital") {
        hospitalView->setRightText(value);
        workMessageModel->hospital = value;
    } else if (type == "sections") {
        sectionsView->setRightText(value);
        workMessageModel->sections = value;
    } else if (type == "jobTitle") {
        jobTitleView->setRightText(value);
        workMessageModel->jobTitle = value;
    }
}

void LDWorkMessageViewController::provinceSelectedWithKey(const std::string& key,
                                                          const std::string& value) {
    // Choosing a province also puts its name into the city, so a city of the former province does
    // not remain. Picking "北京市" shows it in both rows until a city is chosen.
    if (key == "province") {
        provinceView->setRightText(value);
        cityView->setRightText(value);
        workMessageModel->province = value;
        workMessageModel->city = value;
    } else if (key == "city") {
        cityView->setRightText(value);
        workMessageModel->city = value;
    }
}
