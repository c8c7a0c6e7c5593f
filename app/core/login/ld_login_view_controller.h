#pragma once
// The sign-in screen: a mobile number, a password and the sign-in button.
// A successful sign-in stores the account and puts the main tab bar at the
// window's root; any failure shows the progress indicator's error state and
// keeps what was typed.
#include <memory>

#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"

class LDLoginViewController : public pf::ViewController {
  public:
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    void loginClick();
    void okClick() {}
    void textFieldDidBeginEditing(pf::TextField&) {}

    std::shared_ptr<pf::ImageView> headImageView;
    std::shared_ptr<pf::TextField> phoneNumberTextField;
    std::shared_ptr<pf::TextField> pwdTextField;
    std::shared_ptr<pf::Button> loginButton;

  private:
    void keepProgressClearOfButton();
};
