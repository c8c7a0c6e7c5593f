#include "platform/device/address_book.h"

#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"

namespace pf {

namespace {
std::vector<AddressBookPerson>& book() {
    static std::vector<AddressBookPerson> people;
    return people;
}
constexpr double kRowHeight = 44;
}  // namespace

std::string AddressBookPerson::displayName() const {
    if (firstName.empty() && lastName.empty()) return "(无名称)";
    if (firstName.empty()) return lastName;
    if (lastName.empty()) return firstName;
    return firstName + " " + lastName;
}

std::vector<AddressBookPerson> AddressBook::people() {
    return book();
}
void AddressBook::setPeople(std::vector<AddressBookPerson> people) {
    book() = std::move(people);
}
void AddressBook::addPerson(AddressBookPerson person) {
    book().push_back(std::move(person));
}
size_t AddressBook::count() {
    return book().size();
}
void AddressBook::reset() {
    book().clear();
}

PeoplePickerNavigationController::PeoplePickerNavigationController() {
    setTitle("所有联系人");
}

void PeoplePickerNavigationController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setBackgroundColor(Color::white());
    people_ = AddressBook::people();
    auto list = std::make_shared<ScrollView>(view()->bounds());
    list->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    view()->addSubview(list);
    double width = view()->bounds().width();
    for (size_t i = 0; i < people_.size(); ++i) {
        auto row = std::make_shared<Button>(
            Rect(0, kRowHeight * static_cast<double>(i), width, kRowHeight));
        row->setAutoresizingMask(kAutoresizingFlexibleWidth);
        row->setTitle(people_[i].displayName());
        row->setTitleColor(Color::black());
        row->addTarget(kTouchUpInside, [this, i](Control&) { personTapped(i); });
        list->addSubview(row);
        buttons_.push_back(row);
    }
    list->setContentSize({width, kRowHeight * static_cast<double>(people_.size())});
}

const std::vector<AddressBookPerson>& PeoplePickerNavigationController::listedPeople() {
    view();
    return people_;
}

Button* PeoplePickerNavigationController::personButton(size_t index) {
    view();
    if (index >= buttons_.size()) return nullptr;
    return buttons_[index].lock().get();
}

void PeoplePickerNavigationController::personTapped(size_t index) {
    if (index >= people_.size()) return;
    // A copy: the delegate may dismiss the picker and with it this list.
    AddressBookPerson person = people_[index];
    auto keepAlive = shared_from_this();
    if (auto d = delegate_.lock()) d->peoplePickerDidSelectPerson(*this, person);
}

bool PeoplePickerNavigationController::selectProperty(size_t index, int property, int identifier) {
    view();
    if (index >= people_.size()) return false;
    AddressBookPerson person = people_[index];
    auto keepAlive = shared_from_this();
    if (auto d = delegate_.lock())
        d->peoplePickerDidSelectPersonProperty(*this, person, property, identifier);
    return true;
}

std::optional<bool> PeoplePickerNavigationController::performDefaultAction(size_t index,
                                                                           int property,
                                                                           int identifier) {
    view();
    if (index >= people_.size()) return std::nullopt;
    AddressBookPerson person = people_[index];
    auto keepAlive = shared_from_this();
    auto d = delegate_.lock();
    if (!d) return true;
    return d->personViewShouldPerformDefaultAction(*this, person, property, identifier);
}

}  // namespace pf
