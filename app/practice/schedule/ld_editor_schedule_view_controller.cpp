/*
 * Builds the form for one schedule entry and sends it to the server as a new entry or an update,
 * depending on whether schdeuleModel is set. viewDidLoad lays out the rows, adds the date panel
 * and then fills the controls from the entry being edited. Saving takes a JSON snapshot of the
 * controls on the main thread, sends it from a background queue and handles the answer back on the
 * main queue. A successful save sets the entry's reminder, posts kLDScheduleSavedNotification and
 * leaves the screen. pickerHoldsDate_ decides whether the date sent comes from the picker or from
 * the entry's own texts.
 */
#include "app/practice/schedule/ld_editor_schedule_view_controller.h"

#include "app/core/common/ld_common.h"
#include "app/core/common/ld_string_extension.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/server/ld_client_server.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/practice/schedule/ld_schedule_reminders.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/gesture.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/window.h"

namespace {

// Must fit the text entryDateTime builds, which is the date, one space and the time. An entry
// whose time is just "09:30" lacks the seconds this pattern asks for.
constexpr const char* kDateTimePattern = "yyyy-MM-dd HH:mm:ss";
constexpr double kRowHeight = 40;
constexpr double kRowGap = 20;

void styleRow(pf::View& row) {
    row.setBackgroundColor(pf::Color::white());
    row.layer().cornerRadius = 5;
}

std::shared_ptr<pf::Label> sideLabel(const char* text) {
    auto label = std::make_shared<pf::Label>(pf::Rect(0, 0, 45, 30));
    label->setText(text);
    label->setTextAlignment(pf::TextAlignment::Right);
    return label;
}

// Serves both as the time button's title and as the text parsed for the picker. With both parts
// empty it gives a single space, not an empty string.
std::string entryDateTime(const LDScheduleListModel& entry) {
    return entry.date.str() + " " + entry.time.str();
}

// Typed text as the server client sends it; the text as typed when it does
// not decode.
std::string typed(const std::string& text) {
    return LDStringExtension::replaceUnicode(text).value_or(text);
}

}  // namespace

void LDEditorScheduleViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    // The handlers below live in controls that this screen owns, so a strong pointer in them would
    // make a cycle and keep the screen alive.
    std::weak_ptr<LDEditorScheduleViewController> weak = as<LDEditorScheduleViewController>();
    if (LDCommon::systemVersionNumber() >= 7.0) setEdgesForExtendedLayout(pf::kRectEdgeBottom);

    phoneIcon = std::make_shared<pf::Button>(pf::Rect(0, 0, 40, 40));
    phoneIcon->setTitle("保存");
    phoneIcon->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->saveClick();
    });
    navigationItem().setRightBarButtonItem(pf::BarButtonItem::withCustomView(phoneIcon));
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());
    pf::View& root = *view();
    root.setBackgroundColor(pf::Color::rgb255(239, 239, 239));
    setTitle("添加日程");

    scheduleTitle = std::make_shared<pf::TextField>();
    scheduleTitle->setLeftView(sideLabel("标题"));
    scheduleTitle->setLeftViewMode(pf::TextFieldViewMode::Always);
    scheduleTitle->setTextAlignment(pf::TextAlignment::Center);
    scheduleTitle->setPlaceholder("请填写日程标题");
    scheduleTitle->setDelegate(as<pf::TextFieldDelegate>());

    timeBtn = std::make_shared<pf::Button>();
    timeBtn->setTitleColor(pf::Color::rgb255(198, 198, 198));
    timeBtn->setTitle(kTimePlaceholder);
    timeBtn->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->selectedBtnClick();
    });

    auto remindRow = std::make_shared<pf::View>();
    auto remindLabel = std::make_shared<pf::Label>();
    remindLabel->setText("提醒我");
    remindLabel->setFont(pf::Font::system(18));
    remindRow->addSubview(remindLabel);
    noticeSwitch = std::make_shared<pf::Switch>();
    remindRow->addSubview(noticeSwitch);

    remarkTextView = std::make_shared<pf::TextField>();
    auto remarkLabel = sideLabel("备注");
    remarkLabel->setTextColor(pf::Color::rgb255(188, 188, 188));
    remarkTextView->setLeftView(remarkLabel);
    remarkTextView->setLeftViewMode(pf::TextFieldViewMode::Always);
    remarkTextView->setFont(pf::Font::system(18));
    remarkTextView->setDelegate(as<pf::TextFieldDelegate>());

    // Each row hangs from the one before it, and null marks the first, which hangs from root's
    // top. With a height of 40 and a gap of 20 the row tops fall at 20, 80, 140 and 200.
    pf::View* above = nullptr;
    for (const pf::ViewPtr& row :
         std::initializer_list<pf::ViewPtr>{scheduleTitle, timeBtn, remindRow, remarkTextView}) {
        styleRow(*row);
        root.addSubview(row);
        row->addConstraints({row->left() == root.left(), row->right() == root.right(),
                             row->height() == kRowHeight,
                             row->top() == (above ? above->bottom() : root.top()) + kRowGap});
        above = row.get();
    }
    remindLabel->addConstraints({remindLabel->left() == remindRow->left() + 15,
                                 remindLabel->centerY() == remindRow->centerY(),
                                 remindLabel->height() == 30});
    noticeSwitch->addConstraints({noticeSwitch->right() == remindRow->right() - 15,
                                  noticeSwitch->centerY() == remindRow->centerY(),
                                  noticeSwitch->width() == 60, noticeSwitch->height() == 30});

    // Comes after the rows so that the panel is added on top of them, and before the entry is
    // filled in below, because it creates the datepick used there.
    loadBottomView();
    // A tap on the background closes the date panel.
    root.addGestureRecognizer(
        pf::tapCalling(weak, &LDEditorScheduleViewController::closeTimeSelectedView));

    // The controls are filled once, while the view loads, so a model set later would change what
    // saving does but not what the form shows.
    if (schdeuleModel) {
        const LDScheduleListModel& entry = *schdeuleModel;
        scheduleTitle->setText(entry.title.str());
        timeBtn->setTitle(entryDateTime(entry));
        noticeSwitch->setOn(entry.remindme, true);
        remarkTextView->setText(entry.remark.str());
        // If the entry's texts parse, the picker starts at that moment and saving reads it from
        // there. If they do not, the flag is cleared so that saving a changed title sends the old
        // date and time back unchanged, instead of whatever the picker happens to hold.
        if (auto date = pf::parseDate(entryDateTime(entry), kDateTimePattern)) {
            datepick->setDate(*date);
        } else {
            pickerHoldsDate_ = false;
        }
    }
}

void LDEditorScheduleViewController::loadBottomView() {
    pf::Rect screen = pf::Screen::bounds();
    // The panel starts with its top edge at the screen's full height, so it is out of sight: on a
    // screen 568 high it begins at y = 568.
    originFrame = pf::Rect(0, screen.height(), screen.width(), pf::DatePickerPanel::kHeight);
    bottomView = std::make_shared<pf::DatePickerPanel>(originFrame);
    // This is the panel's own picker, shared and not copied, so reading datepick gives what the
    // panel holds at that moment.
    datepick = bottomView->datePickerPtr();
    std::weak_ptr<LDEditorScheduleViewController> weak = as<LDEditorScheduleViewController>();
    bottomView->cancelButton().addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->cancelBtnClick();
    });
    bottomView->confirmButton().addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->confirmClitk();
    });
    view()->addSubview(bottomView);
}

void LDEditorScheduleViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDEditorScheduleViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}

void LDEditorScheduleViewController::saveClick() {
    // The same test decides in scheduleRequest whether an "id" is sent, so an update carries one
    // and a creation does not.
    if (schdeuleModel) {
        updateSchedule();
    } else {
        createSchedule();
    }
}

void LDEditorScheduleViewController::createSchedule() {
    save(false);
}

void LDEditorScheduleViewController::updateSchedule() {
    save(true);
}

nlohmann::json LDEditorScheduleViewController::scheduleRequest() const {
    nlohmann::json request = nlohmann::json::object();
    request["title"] = typed(scheduleTitle->text());
    request["docId"] = std::to_string(LDAccountModel::sharedInstance().userId);
    // A new entry takes the picker's date whatever the flag says, which is also what lets the
    // other branch use schdeuleModel without a null check.
    if (pickerHoldsDate_ || !schdeuleModel) {
        request["date"] = LDCommon::convertToShortStringFromDate(datepick->date());
        request["time"] = LDCommon::convertTimeStringFromDate(datepick->date());
    } else {
        // The entry's own texts go back as they came, without passing through a date conversion.
        request["date"] = schdeuleModel->date.str();
        request["time"] = schdeuleModel->time.str();
    }
    request["remindme"] = noticeSwitch->isOn();
    request["remark"] = typed(remarkTextView->text());
    if (schdeuleModel) request["id"] = std::to_string(schdeuleModel->scheduleId);
    return request;
}

void LDEditorScheduleViewController::save(bool update) {
    pf::ProgressHUD::show(update ? "更新中..." : "正在提交...");
    // Built here, on the main thread, because it reads the controls. The background call and the
    // reminder then work from this one copy, so typing while the request runs changes neither.
    const nlohmann::json request = scheduleRequest();
    // The request may outlast the screen, so the answer must not keep the screen alive or assume
    // that it still exists.
    std::weak_ptr<LDEditorScheduleViewController> weak = as<LDEditorScheduleViewController>();
    auto done = [weak, update, request](std::shared_ptr<LDResultModel> result) {
        // The answer's handling touches the progress display and the navigation stack, so it is
        // moved to the main queue whatever queue the answer arrives on.
        pf::DispatchQueue::main().async([weak, update, request, result] {
            // No result counts as a failure, like a nonzero type. The form stays open with its
            // contents, so the user can save again.
            if (!result || result->resultType != 0) {
                pf::ProgressHUD::showError(update ? "更新失败" : "提交失败");
                return;
            }
            pf::ProgressHUD::showSuccess(update ? "更新成功" : "提交成功");
            auto self = weak.lock();
            if (!self) return;
            // A new entry whose answer names no id gives null here, and no reminder is set, since
            // there would be no id to set it under.
            if (auto saved = self->savedEntry(*result, request)) {
                LDScheduleReminders::setReminder(*saved);
            }
            // The schedule list listens for this and loads again from the server.
            pf::NotificationCenter::defaultCenter().post(kLDScheduleSavedNotification);
            // The user may have gone back or opened another screen while the request ran. Popping
            // without this test would then remove a screen other than this one.
            if (auto* nav = self->navigationController();
                nav && nav->topViewController() == self.get())
                nav->popViewController(true);
        });
    };
    pf::DispatchQueue::global().async([request, update, done] {
        if (update) {
            LDClientServer::sharedInstance().updateScheduleWithDictionary(request, done);
        } else {
            LDClientServer::sharedInstance().createScheduleWithDictionary(request, done);
        }
    });
}

std::shared_ptr<LDScheduleListModel> LDEditorScheduleViewController::savedEntry(
    const LDResultModel& result, const nlohmann::json& request) const {
    // The values are those sent; the answer tells a new entry's id.
    const auto* answer = result.dataAs<nlohmann::json>();
    // is_object is tested before contains, so an answer that is a plain number or a list simply
    // names no entry.
    const bool answerNamesEntry = answer && answer->is_object() && answer->contains("id");
    if (!answerNamesEntry && !schdeuleModel) return nullptr;
    // Works on a copy because the edited entry is shared with the screen that opened the editor,
    // whose list must not change through it.
    auto saved = schdeuleModel ? std::make_shared<LDScheduleListModel>(*schdeuleModel)
                               : std::make_shared<LDScheduleListModel>();
    // The answer goes through the model's own constructor so that the id is read the way the model
    // reads it elsewhere; the rest of that temporary is dropped.
    if (answerNamesEntry) saved->scheduleId = LDScheduleListModel(*answer).scheduleId;
    saved->title = LDText(request.value("title", ""));
    saved->date = LDText(request.value("date", ""));
    saved->time = LDText(request.value("time", ""));
    saved->remindme = request.value("remindme", false);
    saved->remark = LDText(request.value("remark", ""));
    return saved;
}

void LDEditorScheduleViewController::selectedBtnClick() {
    // The keyboard goes before the panel comes up. Together with textFieldDidBeginEditing, which
    // closes the panel, this makes the two take turns at the bottom of the screen.
    closeKeyBoard();
    showPickerView();
}

void LDEditorScheduleViewController::confirmClitk() {
    timeBtn->setTitle(LDCommon::convertStringFromDate(datepick->date()));
    // From here on scheduleRequest sends the picker's moment, even for an edited entry whose own
    // texts could not be parsed.
    pickerHoldsDate_ = true;
    closePickerView();
}

void LDEditorScheduleViewController::cancelBtnClick() {
    closePickerView();
}

void LDEditorScheduleViewController::closeTimeSelectedView() {
    closePickerView();
}

// Both the title and the remark field report here, since each has this screen as its delegate.
void LDEditorScheduleViewController::textFieldDidBeginEditing(pf::TextField&) {
    closePickerView();
}

void LDEditorScheduleViewController::closeKeyBoard() {
    scheduleTitle->resignFirstResponder();
    remarkTextView->resignFirstResponder();
}

void LDEditorScheduleViewController::showPickerView() {
    pf::animate(0.3, [this] { bottomView->show(); });
}

void LDEditorScheduleViewController::closePickerView() {
    pf::animate(0.3, [this] { bottomView->close(); });
}
