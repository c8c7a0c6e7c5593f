#pragma once
// The phone's address book and the system's person picker. There is no
// phone here: the book holds the people of the file PEMO_CONTACTS names (a
// JSON array of {"firstName", "lastName", "phones": [..]}), if any, and
// whatever the program (a test, the page) puts in it; the picker lists
// them, one button per person, titled with the person's name, and follows
// the book as it changes. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/ui/control.h"
#include "platform/ui/view_controller.h"

namespace pf {

class Label;
class ScrollView;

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

// Posted on the main thread whenever the book's people change.
inline constexpr const char* kAddressBookChangedNotification = "pf.AddressBookChanged";

class AddressBook {
  public:
    // A phone's worth of people, each a name and a number of a usual length:
    // a file with more is read up to them, a longer field skips its person.
    static constexpr size_t kMostPeople = 1000;
    static constexpr size_t kMostFieldBytes = 256;

    // Everyone in the book, in the book's order.
    static std::vector<AddressBookPerson> people();
    static void setPeople(std::vector<AddressBookPerson> people);
    // One more at the end, without copying the others.
    static void addPerson(AddressBookPerson person);
    static size_t count();
    // Empties the book (tests); a file still being read is dropped.
    static void reset();

    // Reads the contacts file at `path` off the main thread and puts its
    // people first in the book, unless the book was set or emptied
    // meanwhile. Only a regular file is read (a FIFO, a folder or a device
    // is refused); an entry that is not a person is skipped. What was wrong
    // is logged.
    static void readContactsFile(std::string path);
    // The same for the file PEMO_CONTACTS names, if any (the program, at
    // start).
    static void readContactsFromEnvironment();

    // The people of a contacts file's bytes, as the book takes them; `whyNot`
    // says what was wrong when some or all could not be read: each entry
    // skipped, and why.
    static std::vector<AddressBookPerson> parseContacts(std::string_view bytes,
                                                        std::string& whyNot);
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

// The person picker: a list of the book's people under its title, kept as
// the book is (one that grows gains rows). Tapping a person tells the
// delegate.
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
    void viewDidLayoutSubviews() override;

  private:
    void personTapped(size_t index);
    void bookChanged();
    void addRows(size_t from);

    std::weak_ptr<PeoplePickerDelegate> delegate_;
    ScopedObserver bookObserver_;
    std::shared_ptr<View> bar_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> emptyLabel_;
    std::shared_ptr<ScrollView> list_;
    std::vector<AddressBookPerson> people_;
    std::vector<std::weak_ptr<Button>> buttons_;
};

}  // namespace pf
