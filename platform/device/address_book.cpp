#include "platform/device/address_book.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/foundation/json_reading.h"
#include "platform/foundation/log.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

constexpr double kRowHeight = 44;
constexpr double kBarHeight = 44;
// Every person at the most a field may hold, with the JSON around them.
constexpr size_t kMostFileBytes = AddressBook::kMostPeople * 8 * AddressBook::kMostFieldBytes;

std::vector<AddressBookPerson> readContactsFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        log("address book: cannot read %s", path);
        return {};
    }
    std::string bytes;
    bytes.resize(kMostFileBytes + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > kMostFileBytes) {
        log("address book: %s is longer than %zu bytes", path, kMostFileBytes);
        return {};
    }
    std::string whyNot;
    auto people = AddressBook::parseContacts(bytes, whyNot);
    if (!whyNot.empty()) log("address book: %s %s", path, whyNot.c_str());
    return people;
}

struct Book {
    std::vector<AddressBookPerson> people;
    bool read = false;
};

std::vector<AddressBookPerson>& book() {
    static Book b;
    if (!b.read) {
        b.read = true;
        if (const char* file = std::getenv("PEMO_CONTACTS"); file && *file)
            b.people = readContactsFile(file);
    }
    return b.people;
}

void changed() {
    NotificationCenter::defaultCenter().post(kAddressBookChangedNotification);
}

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
    changed();
}
void AddressBook::addPerson(AddressBookPerson person) {
    book().push_back(std::move(person));
    changed();
}
size_t AddressBook::count() {
    return book().size();
}
void AddressBook::reset() {
    book().clear();
    changed();
}

std::vector<AddressBookPerson> AddressBook::parseContacts(std::string_view bytes,
                                                          std::string& whyNot) {
    whyNot.clear();
    auto json = parseJSONBounded(bytes, whyNot);
    if (!whyNot.empty()) {
        whyNot = "holds no contacts: the text " + whyNot;
        return {};
    }
    if (!json.is_array()) {
        whyNot = "holds no contacts: not a JSON array";
        return {};
    }
    auto field = [](const nlohmann::json& v, std::string& into) {
        if (!v.is_string()) return false;
        into = v.get<std::string>();
        return into.size() <= kMostFieldBytes;
    };
    std::vector<AddressBookPerson> people;
    size_t skipped = 0;
    for (const auto& entry : json) {
        if (people.size() == kMostPeople) {
            whyNot = "holds more than " + std::to_string(kMostPeople) + " people; the first " +
                     std::to_string(kMostPeople) + " were read";
            return people;
        }
        AddressBookPerson person;
        bool ok = entry.is_object();
        if (ok && entry.contains("firstName")) ok = field(entry["firstName"], person.firstName);
        if (ok && entry.contains("lastName")) ok = field(entry["lastName"], person.lastName);
        if (ok && entry.contains("phones")) {
            const auto& phones = entry["phones"];
            ok = phones.is_array() && phones.size() <= kMostFieldBytes;
            for (size_t i = 0; ok && i < phones.size(); ++i)
                ok = field(phones[i], person.phones.emplace_back());
        }
        if (ok) {
            people.push_back(std::move(person));
        } else {
            ++skipped;
        }
    }
    if (skipped > 0)
        whyNot = "has " + std::to_string(skipped) +
                 " entries that are not a person (names and numbers are texts of at most " +
                 std::to_string(kMostFieldBytes) + " bytes)";
    return people;
}

PeoplePickerNavigationController::PeoplePickerNavigationController() {
    setTitle("所有联系人");
}

void PeoplePickerNavigationController::viewDidLoad() {
    ViewController::viewDidLoad();
    View& root = *view();
    root.setBackgroundColor(Color::white());
    const double width = root.bounds().width();
    list_ = std::make_shared<ScrollView>(root.bounds());
    root.addSubview(list_);
    // The picker's own bar: shown inside another screen too, it says what it is.
    bar_ = std::make_shared<View>(Rect(0, 0, width, kBarHeight));
    bar_->setBackgroundColor(Color::rgb255(247, 247, 247));
    root.addSubview(bar_);
    titleLabel_ = std::make_shared<Label>(Rect(0, 0, width, kBarHeight));
    titleLabel_->setFont(Font::boldSystem(17));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setText(title().value_or(""));
    bar_->addSubview(titleLabel_);
    emptyLabel_ = std::make_shared<Label>(Rect(0, 0, width, kRowHeight));
    emptyLabel_->setText("没有联系人");
    emptyLabel_->setTextColor(Color::gray());
    emptyLabel_->setTextAlignment(TextAlignment::Center);
    list_->addSubview(emptyLabel_);
    bookObserver_ = ScopedObserver(NotificationCenter::defaultCenter(),
                                   NotificationCenter::defaultCenter().addObserver(
                                       kAddressBookChangedNotification, nullptr,
                                       [this](const Notification&) { bookChanged(); }, this));
    people_ = AddressBook::people();
    addRows(0);
}

void PeoplePickerNavigationController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    View& root = *view();
    const Rect b = root.bounds();
    // Under the status bar when the picker fills the screen, right at its
    // top when another screen's bar is above it.
    double inset = 0;
    if (root.window()) {
        double top = root.convertPoint({0, 0}, nullptr).y;
        inset = std::max(0.0, Screen::kStatusBarHeight - top);
    }
    bar_->setFrame({0, 0, b.width(), inset + kBarHeight});
    titleLabel_->setFrame({0, inset, b.width(), kBarHeight});
    list_->setFrame(
        {0, inset + kBarHeight, b.width(), std::max(0.0, b.height() - inset - kBarHeight)});
    for (const auto& weak : buttons_) {
        if (auto row = weak.lock()) row->setFrame({0, row->frame().y(), b.width(), kRowHeight});
    }
    emptyLabel_->setFrame({0, 0, b.width(), kRowHeight});
    list_->setContentSize({b.width(), kRowHeight * static_cast<double>(people_.size())});
}

void PeoplePickerNavigationController::bookChanged() {
    auto now = AddressBook::people();
    // The same people and more: only the new ones get rows.
    bool grew = now.size() >= people_.size();
    for (size_t i = 0; grew && i < people_.size(); ++i) {
        grew = now[i].firstName == people_[i].firstName && now[i].lastName == people_[i].lastName &&
               now[i].phones == people_[i].phones;
    }
    size_t from = grew ? people_.size() : 0;
    if (!grew) {
        for (const auto& b : buttons_)
            if (auto button = b.lock()) button->removeFromSuperview();
        buttons_.clear();
    }
    people_ = std::move(now);
    addRows(from);
    view()->setNeedsLayout();
}

void PeoplePickerNavigationController::addRows(size_t from) {
    const double width = view()->bounds().width();
    for (size_t i = from; i < people_.size(); ++i) {
        auto row = std::make_shared<Button>(
            Rect(0, kRowHeight * static_cast<double>(i), width, kRowHeight));
        row->setTitle(people_[i].displayName());
        row->setTitleColor(Color::black());
        row->addTarget(kTouchUpInside, [this, i](Control&) { personTapped(i); });
        list_->addSubview(row);
        buttons_.push_back(row);
    }
    emptyLabel_->setHidden(!people_.empty());
    list_->setContentSize({width, kRowHeight * static_cast<double>(people_.size())});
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
