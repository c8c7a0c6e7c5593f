#pragma once
// Picking a number from the phone's address book. LDContactsViewController
// is pushed onto a navigation stack and shows the system's person picker in
// its own view; a tap on a person hands the person's first phone number to
// the delegate and closes the screen. LDContactHelper presents the same
// picker modally over a screen and hands the chosen person's name and numbers
// to a callback.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/device/address_book.h"
#include "platform/ui/view_controller.h"

class LDContactsDelegate {
  public:
    virtual ~LDContactsDelegate() = default;
    virtual void contactsDidSelectedWithPersonPhoneNumber(const std::string& phoneNumber) = 0;
};

class LDContactsViewController : public pf::ViewController, public pf::PeoplePickerDelegate {
  public:
    LDContactsViewController() = default;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void peoplePickerDidSelectPerson(pf::PeoplePickerNavigationController& picker,
                                     const pf::AddressBookPerson& person) override;

    // Not owned.
    void setDelegate(std::weak_ptr<LDContactsDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<LDContactsDelegate> delegate() const { return delegate_.lock(); }

    std::shared_ptr<pf::PeoplePickerNavigationController> pickerView;

  private:
    std::weak_ptr<LDContactsDelegate> delegate_;
};

class LDContactHelper : public pf::PeoplePickerDelegate,
                        public std::enable_shared_from_this<LDContactHelper> {
  public:
    // The chosen person as a dictionary; none after a property tap.
    using Completion = std::function<void(const std::optional<nlohmann::json>&)>;

    // Presents a new picker over `controller`; a later start replaces the
    // callback and the picker of an earlier one.
    void showInController(const std::shared_ptr<pf::ViewController>& controller,
                          Completion completion);

    // {"fullname", "phone"}
    void peoplePickerDidSelectPerson(pf::PeoplePickerNavigationController& picker,
                                     const pf::AddressBookPerson& person) override;
    void peoplePickerDidSelectPersonProperty(pf::PeoplePickerNavigationController& picker,
                                             const pf::AddressBookPerson& person, int property,
                                             int identifier) override;
    // {"firstName", "lastName", "phones"}; answers false.
    bool personViewShouldPerformDefaultAction(pf::PeoplePickerNavigationController& picker,
                                              const pf::AddressBookPerson& person, int property,
                                              int identifier) override;

    std::weak_ptr<pf::ViewController> targetController;
    Completion completionBlock;
    std::shared_ptr<pf::PeoplePickerNavigationController> pickerView;

  private:
    void finish(const std::optional<nlohmann::json>& result);
};
