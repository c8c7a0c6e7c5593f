#pragma once
// The doctor's own page, root of the tab "我": a header with the doctor's
// avatar, login name and hospital (opens the profile editor) and rows for
// the work information, the introduction and the settings. It edits nothing
// itself and refreshes its header from the shared account on every return.
#include <memory>
#include <string>

#include "app/core/ui/ld_base_table_view_cell.h"
#include "app/practice/profile/ld_introduction_view_controller.h"
#include "app/practice/work/ld_work_message_view_controller.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

// The page's header, a cell used as a plain view.
class LDPersonTabViewCell : public LDBaseTableViewCell {
  public:
    // initWithStyle:reuseIdentifier: — builds the views and fills them once.
    static std::shared_ptr<LDPersonTabViewCell> make(pf::TableViewCellStyle style,
                                                     std::string reuseIdentifier);
    LDPersonTabViewCell(pf::TableViewCellStyle style, std::string reuseIdentifier);

    // Reads the shared account again; a null value keeps what the view showed.
    void reloadData();

    std::shared_ptr<pf::ImageView> headImage;
    std::shared_ptr<pf::Label> usrLoginLabel;
    std::shared_ptr<pf::Label> companyNameLabel;
};

// One white row of the page: icon, title and an arrow.
class LDPersonSettingItemView : public pf::View {
  public:
    static std::shared_ptr<LDPersonSettingItemView> init();

    std::shared_ptr<pf::ImageView> leftIcon;
    std::shared_ptr<pf::Label> contentLabel;
    std::shared_ptr<pf::ImageView> arrow;
};

class LDPersonalViewController : public pf::ViewController,
                                 public LDWorkMessageDelegate,
                                 public LDIntroductionViewDelete {
  public:
    static constexpr const char* kPersonSettingSegue = "navToPersonSetting";
    static constexpr const char* kPersonalSettingSegue = "navToPersonalSetting";

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void personTapped();
    void workMessageClick();
    void personIntroductionClick();
    void settingClick();
    void settingBarClick();
    void feportFormClick();

    // The work information screen closed; nothing to do with its data here.
    void findEditorWithData(LDWorkMessageModel& data) override;
    // editorFinishedWithMessage is left to the interface's default (not handled).

    std::shared_ptr<LDPersonTabViewCell> personCell;
    std::shared_ptr<LDPersonSettingItemView> workMessageRow;
    std::shared_ptr<LDPersonSettingItemView> introductionRow;
    std::shared_ptr<LDPersonSettingItemView> settingRow;
};
