#pragma once
// The dial pad, titled "拨号", built in code: a notice that the doctor's own
// number stays hidden, a read-only number field with a delete button, and the
// key pad. Keys append to the number, the contacts key opens the address-book
// picker (whose choice replaces the number) and the call key opens the call
// screen with the number.
#include <memory>
#include <string>

#include "app/comm/ld_contacts_view_controller.h"
#include "app/comm/ld_dialpad_view.h"
#include "platform/ui/control.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"

class LDDialpadViewController : public pf::ViewController,
                                public LDContactsDelegate,
                                public LDDialpadDelegate {
  public:
    LDDialpadViewController() = default;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void dialpadWithTag(int tag) override;
    void delegetBtnClick(pf::Control* sender);
    void contactsTapped(pf::Control* sender);
    void beginCall();
    void contactsDidSelectedWithPersonPhoneNumber(const std::string& phoneNumber) override;
    // "navToCallStatus" (sender: the number as a std::string) and
    // "navToContacts".
    void prepareForSegue(pf::StoryboardSegue& segue, const std::any& sender) override;

    std::weak_ptr<pf::View> cantactBtn;
    std::weak_ptr<pf::TextField> telNumber;
    std::weak_ptr<LDDialpadView> dialpadView;
    std::weak_ptr<pf::Button> deleteBtn;

  private:
    std::string number() const;
    void setNumber(std::string number);
};
