#pragma once
// Creates a schedule entry, or edits the one in `schdeuleModel`: a title, a
// date and time picked in a panel that slides up from the bottom, a remind-me
// switch and a remark.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/models/ld_record_models.h"
#include "app/core/models/ld_result_model.h"
#include "platform/ui/control.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/widgets/date_picker.h"

// Posted on the main thread after an entry was saved.
inline constexpr const char* kLDScheduleSavedNotification = "LDScheduleSavedNotification";

class LDEditorScheduleViewController : public pf::ViewController, public pf::TextFieldDelegate {
  public:
    static constexpr const char* kTimePlaceholder = "请选择提醒日期";

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void saveClick();
    void createSchedule();
    void updateSchedule();
    void selectedBtnClick();
    void confirmClitk();
    void cancelBtnClick();
    void closeTimeSelectedView();
    void closeKeyBoard();
    void showPickerView();
    void closePickerView();
    void loadBottomView();

    void textFieldDidBeginEditing(pf::TextField& field) override;

    // The request that saving sends now (with "id" when editing).
    nlohmann::json scheduleRequest() const;

    // The entry to edit, set by the opener before the view loads; none
    // creates a new entry.
    std::shared_ptr<LDScheduleListModel> schdeuleModel;

    std::shared_ptr<pf::TextField> scheduleTitle;
    std::shared_ptr<pf::Button> timeBtn;
    std::shared_ptr<pf::Switch> noticeSwitch;
    std::shared_ptr<pf::TextField> remarkTextView;
    std::shared_ptr<pf::DatePicker> datepick;
    std::shared_ptr<pf::DatePickerPanel> bottomView;
    pf::Rect originFrame;
    std::shared_ptr<pf::Button> phoneIcon;

  private:
    void save(bool update);
    // The entry as saved: the values sent, under the id the server's answer
    // names (else the edited entry's); none for a new entry whose answer
    // names no id.
    std::shared_ptr<LDScheduleListModel> savedEntry(const LDResultModel& result,
                                                    const nlohmann::json& request) const;

    // False only for an edited entry whose own date and time the picker could
    // not take, until a date is confirmed in the panel: its own texts are sent.
    bool pickerHoldsDate_ = true;
};
