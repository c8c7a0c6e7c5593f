#pragma once
// The phone's address book and the system's person picker. There is no
// phone here: the book holds whatever people the program (a test, the demo)
// puts in it, and the picker lists them, one button per person, titled with
// the person's name. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/view_controller.h"

namespace pf {

// One record of the address book.
struct AddressBookPerson {
    std::string firstName;            // empty: none
    std::string lastName;             // empty: none
    std::vector<std::string> phones;  // in the book's order

    // What the picker shows: the names joined by a blank, or "(无名称)".
    std::string displayName() const;
};

// Properties a person-view tap can name.
inline constexpr int kAddressBookPhoneProperty = 3;

class AddressBook {
  public:
    // Everyone in the book, in the book's order.
    static std::vector<AddressBookPerson> people();
    static void setPeople(std::vector<AddressBookPerson> people);
    // One more at the end, without copying the others.
    static void addPerson(AddressBookPerson person);
    static size_t count();
    // Empties the book (tests).
    static void reset();
};

class PeoplePickerNavigationController;

// Every operation is optional; the defaults do nothing.
class PeoplePickerDelegate {
  public:
    virtual ~PeoplePickerDelegate() = default;
    virtual void peoplePickerDidSelectPerson(PeoplePickerNavigationController&,
                                             const AddressBookPerson&) {}
    virtual void peoplePickerDidSelectPersonProperty(PeoplePickerNavigationController&,
                                                     const AddressBookPerson&, int /*property*/,
                                                     int /*identifier*/) {}
    // The person view's default action for a property; true lets the system
    // perform its own action (here: none).
    virtual bool personViewShouldPerformDefaultAction(PeoplePickerNavigationController&,
                                                      const AddressBookPerson&, int /*property*/,
                                                      int /*identifier*/) {
        return true;
    }
};

// The person picker: a list of the book's people as it was when the view
// loaded. Tapping a person tells the delegate.
class PeoplePickerNavigationController : public ViewController {
  public:
    PeoplePickerNavigationController();

    // Not owned.
    void setPeoplePickerDelegate(std::weak_ptr<PeoplePickerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<PeoplePickerDelegate> peoplePickerDelegate() const { return delegate_.lock(); }

    // The people listed (loads the view).
    const std::vector<AddressBookPerson>& listedPeople();
    // The person's row button, none for an index out of range.
    Button* personButton(size_t index);

    // What the person does in the picker beyond tapping a row: tap one of a
    // person's properties, or the default action in the person's view.
    // False for an index out of range.
    bool selectProperty(size_t index, int property, int identifier);
    // Nothing for an index out of range; else what the delegate answered.
    std::optional<bool> performDefaultAction(size_t index, int property, int identifier);

    void viewDidLoad() override;

  private:
    void personTapped(size_t index);

    std::weak_ptr<PeoplePickerDelegate> delegate_;
    std::vector<AddressBookPerson> people_;
    std::vector<std::weak_ptr<Button>> buttons_;
};

}  // namespace pf
