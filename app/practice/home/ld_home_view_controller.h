#pragma once
// The home page, first tab of the main tab bar: the signed-in doctor in a
// header and four tiles that open the QR code, the dial pad, the report and
// the schedule list. Everything it shows comes from the shared account.
#include <memory>
#include <string>

#include "platform/media/image.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

// One coloured tile of the home page: icon, title and a line of explanation.
// The page gives it its colour.
class LDHomeMenuItem : public pf::View {
  public:
    static std::shared_ptr<LDHomeMenuItem> initWithIcon(pf::ImagePtr icon, const std::string& title,
                                                        const std::string& message);

    std::shared_ptr<pf::ImageView> iconImageView;
    std::shared_ptr<pf::Label> titleLabel;
    std::shared_ptr<pf::Label> messageLabel;
};

class LDHomeViewController : public pf::ViewController {
  public:
    // Under this name the page reports itself to the analytics service, besides
    // the automatic report under its class name.
    static constexpr const char* kPageName = "HomeViewController";

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void setNavigationControllerBackgroundWithImage(const pf::ImagePtr& image);
    // The avatar and the hospital from the shared account (the user name stays).
    void reloadData();

    void qrCodeTapped();
    void addContentTapped();
    void dynamicTapped();
    void scheduleViewTapped();
    void addBtnClick();
    void firstMenuClick();

    std::shared_ptr<pf::View> topView;
    std::shared_ptr<pf::ImageView> headImage;
    std::shared_ptr<pf::Label> usrLoginLabel;
    std::shared_ptr<pf::Label> companyNameLabel;
    std::shared_ptr<pf::Button> phoneIcon;
    float menuWidth = 0;
    float menuHeight = 0;
};
