#pragma once
// The doctor's settings: the help and about pages, and signing out.
#include <memory>
#include <string>

#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

// A title row with a second text at the right and an arrow; this screen
// places two directly in its view.
class LDSettingTableViewCell : public pf::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "indentifier";

    static std::shared_ptr<LDSettingTableViewCell> make(
        pf::TableViewCellStyle style = pf::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);
    LDSettingTableViewCell(pf::TableViewCellStyle style, std::string reuseIdentifier);

    void setTitle(const std::string& title);
    void setRightTitle(const std::string& title);

    std::shared_ptr<pf::Label> label;
    std::shared_ptr<pf::Label> rightLabel;
    std::shared_ptr<pf::ImageView> arrow;
};

class LDPersonalSettingViewController : public pf::ViewController {
  public:
    // The pages under the practice's web address.
    static std::string problemAddress();
    static std::string aboutAddress();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void problemTapped();
    void aboutusTapped();
    void loginOut();

    std::shared_ptr<LDSettingTableViewCell> problemRow;
    std::shared_ptr<LDSettingTableViewCell> aboutRow;
    std::shared_ptr<pf::Button> loginOutButton;

  private:
    void openPage(const std::string& address);
};
