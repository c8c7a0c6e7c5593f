#pragma once
// The call screen for one number. So far it shows the number it was opened
// with; placing the callback call comes with the REST call client.
#include <memory>
#include <string>

#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

class LDCallStatusViewController : public pf::ViewController {
  public:
    LDCallStatusViewController() = default;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void setPhoneNumber(std::string number) { phoneNumber_ = std::move(number); }
    const std::string& phoneNumber() const { return phoneNumber_; }

    std::shared_ptr<pf::Label> statusLabel;

  private:
    std::string phoneNumber_;
};
