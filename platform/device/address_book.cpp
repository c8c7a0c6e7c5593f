/*
 * Keeps one process-wide list of people in memory, fills it from a JSON file and shows it in a
 * scrolling picker. A file is read on a background queue and split into its array elements, each
 * parsed alone so that a bad one costs only itself. The result joins the list on the main queue if
 * the book's version is still the one noted at the start. Each change posts a notification, and
 * the picker then compares its own copy with the new list and either appends rows or rebuilds
 * them. Selections reach a weakly held delegate with a copy of the person.
 */
#include "platform/device/address_book.h"

#include <cstdlib>
#include <iterator>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/json_reading.h"
#include "platform/foundation/log.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/text.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

constexpr double kRowHeight = 44;
constexpr double kBarHeight = 44;
// Every person at the most a field may hold, with the JSON around them.
constexpr size_t kMostFileBytes = AddressBook::kMostPeople * 8 * AddressBook::kMostFieldBytes;
// Reasons named one by one in a log line; a file of thousands of broken
// entries is counted past them.
constexpr size_t kMostReasonsTold = 10;
constexpr size_t kMostReasonBytes = 200;

// Has no lock: the background read never touches it and carries only a copy of the version number.
struct Book {
    std::vector<AddressBookPerson> people;
    // Moves on whenever the book is set or emptied: a file read started
    // before then is dropped.
    uint64_t version = 0;
};

Book& book() {
    static Book b;
    return b;
}

// Called once the list is already altered, since the picker reads the book back when it hears of
// this.
void changed() {
    NotificationCenter::defaultCenter().post(kAddressBookChangedNotification);
}

// The element texts of one JSON array, found by their brackets, commas and
// quotes without reading them, so that each is read, and refused, alone.
// None when the text is not one array whose brackets close.
std::optional<std::vector<std::string_view>> arrayElements(std::string_view text) {
    auto blank = [](char c) { return kBlanks.find(c) != std::string_view::npos; };
    // A UTF-8 byte order mark may lead the text; it takes three bytes, and the search for the
    // bracket starts after them.
    size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < text.size() && blank(text[at])) ++at;
    if (at == text.size() || text[at] != '[') return std::nullopt;
    // These are views into `text`, so they last no longer than the caller's bytes.
    std::vector<std::string_view> elements;
    size_t from = ++at;
    // Depth 1 stands for the outer bracket, so a comma separates elements only while nothing
    // inside them is open.
    size_t depth = 1;
    bool inString = false, escaped = false;
    // For [{"a":1},5] the brace raises the depth to 2 and its partner lowers it to 1, the comma
    // then yields {"a":1}, and the last bracket yields 5 and ends the loop at depth 0.
    for (; at < text.size() && depth > 0; ++at) {
        char c = text[at];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            // Inner closers lower the depth whichever kind they are: "[{]]" gives the element
            // "{]", which its own parse refuses later. Only the closer that brings the depth to 0
            // has to be a square one.
            if (--depth > 0) continue;
            if (c != ']') return std::nullopt;
            elements.push_back(text.substr(from, at - from));
        } else if (c == ',' && depth == 1) {
            elements.push_back(text.substr(from, at - from));
            from = at + 1;
        }
    }
    // Text that ends inside a bracket or a string leaves the depth above 0.
    if (depth > 0) return std::nullopt;
    while (at < text.size() && blank(text[at])) ++at;
    if (at < text.size()) return std::nullopt;
    // "[]" and "[ ]" hold nothing; "[,]" holds two missing entries.
    if (elements.size() == 1 && trimmed(elements[0]).empty()) elements.clear();
    return elements;
}

// Runs on the background queue and uses no shared state. The branches below leave either `bytes`
// filled or `whyNot` telling the reason, and in the second case the result is empty.
std::vector<AddressBookPerson> readContactsAt(const std::string& path) {
    std::string whyNot;
    std::optional<std::string> bytes;
    RegularFile file(path);
    const std::string tooLong = "is longer than " + std::to_string(kMostFileBytes) + " bytes";
    if (!file.isOpen()) {
        whyNot = file.whyNot();
    } else if (file.stamp().size > kMostFileBytes) {
        // The stamp refuses an oversized file before any of it is loaded; the limit comes to 1000
        // * 8 * 256 = 2048000 bytes.
        whyNot = tooLong;
    } else if (auto read = file.readAll(); !read) {
        whyNot = file.whyNot();
    } else if (read->size() > kMostFileBytes) {
        // It grew since it was opened.
        whyNot = tooLong;
    } else {
        bytes.emplace(read->begin(), read->end());
    }
    if (!bytes) {
        log("address book: %s %s", path.c_str(), whyNot.c_str());
        return {};
    }
    auto people = AddressBook::parseContacts(*bytes, whyNot);
    // People and a reason can come back together: a partly bad file still gives its good entries.
    if (!whyNot.empty()) log("address book: %s %s", path.c_str(), whyNot.c_str());
    return people;
}

}  // namespace

std::string AddressBookPerson::displayName() const {
    if (firstName.empty() && lastName.empty()) return "(无名称)";
    // With one name missing the other stands alone, so no blank leads or trails the title.
    if (firstName.empty()) return lastName;
    if (lastName.empty()) return firstName;
    return firstName + " " + lastName;
}

std::vector<AddressBookPerson> AddressBook::people() {
    return book().people;
}
void AddressBook::setPeople(std::vector<AddressBookPerson> people) {
    book().people = std::move(people);
    ++book().version;
    changed();
}
void AddressBook::addPerson(AddressBookPerson person) {
    // The version stays as it is, so a file read still under way is not dropped but puts its
    // people in front of this one.
    book().people.push_back(std::move(person));
    changed();
}
size_t AddressBook::count() {
    return book().people.size();
}
void AddressBook::reset() {
    book().people.clear();
    ++book().version;
    changed();
}

void AddressBook::readContactsFile(std::string path) {
    // Noted before the work is queued. If the read starts at version 3 and setPeople makes it 4,
    // the result is dropped without a notification.
    const uint64_t version = book().version;
    DispatchQueue::global().async([path = std::move(path), version] {
        auto read = readContactsAt(path);
        DispatchQueue::main().async([read = std::move(read), version]() mutable {
            Book& b = book();
            if (b.version != version) return;
            // Those added meanwhile (from the page) come after the file's.
            read.insert(read.end(), std::make_move_iterator(b.people.begin()),
                        std::make_move_iterator(b.people.end()));
            // The version does not move here: of two reads under way at once both are kept, and
            // the one that finishes last stands first.
            b.people = std::move(read);
            changed();
        });
    });
}

void AddressBook::readContactsFromEnvironment() {
    // An unset variable and an empty one both mean there is no file to read.
    if (const char* file = std::getenv("PEMO_CONTACTS"); file && *file) readContactsFile(file);
}

std::vector<AddressBookPerson> AddressBook::parseContacts(std::string_view bytes,
                                                          std::string& whyNot) {
    // Cleared first, so that an empty text on return means nothing was skipped or cut off.
    whyNot.clear();
    auto elements = arrayElements(bytes);
    if (!elements) {
        // Read whole only to say what is wrong with it.
        auto json = parseJSONBounded(bytes, whyNot);
        // No message from the parser means the text is JSON of another kind, such as an object.
        whyNot = whyNot.empty() ? "holds no contacts: not a JSON array"
                                : "holds no contacts: the text " + whyNot;
        return {};
    }
    auto field = [](const nlohmann::json& v, std::string& into) {
        if (!v.is_string()) return false;
        into = v.get<std::string>();
        return into.size() <= kMostFieldBytes && into.find('\0') == std::string::npos;
    };
    std::vector<AddressBookPerson> people;
    std::vector<std::string> reasons;
    size_t skipped = 0;
    for (size_t i = 0; i < elements->size(); ++i) {
        // Asked only when another element follows, so a file of exactly kMostPeople good entries
        // draws no complaint. Skipped entries do not count towards the limit.
        if (people.size() == kMostPeople) {
            reasons.push_back("holds more than " + std::to_string(kMostPeople) +
                              " people; the first " + std::to_string(kMostPeople) + " were read");
            break;
        }
        std::string why;
        auto entry = parseJSONBounded((*elements)[i], why);
        AddressBookPerson person;
        // Absent keys are accepted, so {} is a person without names or numbers; a key that is
        // present with a wrong type refuses the whole entry.
        bool ok = why.empty() && entry.is_object();
        if (ok && entry.contains("firstName")) ok = field(entry["firstName"], person.firstName);
        if (ok && entry.contains("lastName")) ok = field(entry["lastName"], person.lastName);
        if (ok && entry.contains("phones")) {
            const auto& phones = entry["phones"];
            // The same constant also bounds how many numbers one person may have.
            ok = phones.is_array() && phones.size() <= kMostFieldBytes;
            for (size_t p = 0; ok && p < phones.size(); ++p)
                ok = field(phones[p], person.phones.emplace_back());
        }
        if (ok) {
            people.push_back(std::move(person));
            continue;
        }
        if (++skipped > kMostReasonsTold) continue;
        // No parser message here means the entry was JSON but not of a person's shape.
        if (why.empty()) {
            why = "not a person (names and numbers are texts of at most " +
                  std::to_string(kMostFieldBytes) + " bytes, without NUL)";
        } else {
            // The parser quotes what it read, which may be long.
            why = utf8Prefix("its text " + why, kMostReasonBytes);
        }
        reasons.push_back("skipped entry " + std::to_string(i + 1) + ": " + why);
    }
    // With 12 broken entries, ten reasons are told and this line says "skipped 2 more entries". It
    // goes in at position 10, ahead of the "holds more than" reason that may close the list.
    if (skipped > kMostReasonsTold)
        reasons.insert(reasons.begin() + kMostReasonsTold,
                       "skipped " + std::to_string(skipped - kMostReasonsTold) + " more entries");
    for (const auto& r : reasons) whyNot += (whyNot.empty() ? "" : "; ") + r;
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
    // Added before the bar so that the bar lies above it: the two overlap until the first layout
    // moves the list down.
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
    // The handler holds `this` bare, so the registration must not outlive the controller and is
    // kept in a member.
    bookObserver_ = ScopedObserver(NotificationCenter::defaultCenter(),
                                   NotificationCenter::defaultCenter().addObserver(
                                       kAddressBookChangedNotification, nullptr,
                                       [this](const Notification&) { bookChanged(); }, this));
    // This copy is what bookChanged compares the next state of the book with.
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
        // Were the status bar 20 high, a picker at the window's top would get an inset of 20, and
        // one starting at 64 would get max(0, -44) = 0. Without a window the inset stays 0.
        inset = std::max(0.0, Screen::kStatusBarHeight - top);
    }
    bar_->setFrame({0, 0, b.width(), inset + kBarHeight});
    titleLabel_->setFrame({0, inset, b.width(), kBarHeight});
    list_->setFrame(
        {0, inset + kBarHeight, b.width(), std::max(0.0, b.height() - inset - kBarHeight)});
    for (const auto& weak : buttons_) {
        // Only the width follows the view; the height is fixed, and the vertical place was given
        // by addRows.
        if (auto row = weak.lock()) row->setFrame({0, row->frame().y(), b.width(), kRowHeight});
    }
    emptyLabel_->setFrame({0, 0, b.width(), kRowHeight});
    list_->setContentSize({b.width(), kRowHeight * static_cast<double>(people_.size())});
}

void PeoplePickerNavigationController::bookChanged() {
    auto now = AddressBook::people();
    // The same people and more: only the new ones get rows.
    bool grew = now.size() >= people_.size();
    // Row handlers hold indexes, so rows can stay only if each earlier person keeps its place.
    // From [A, B] to [A, B, C] one row is added at index 2; to [X, A, B], as when a file's people
    // go in front, the first comparison fails and all rows are rebuilt.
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
    // Replaced before addRows, which takes the titles and the count from people_.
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
        // The list keeps the row alive; this weak entry lets it go once it is removed from there.
        buttons_.push_back(row);
    }
    emptyLabel_->setHidden(!people_.empty());
    list_->setContentSize({width, kRowHeight * static_cast<double>(people_.size())});
}

const std::vector<AddressBookPerson>& PeoplePickerNavigationController::listedPeople() {
    // people_ is filled by viewDidLoad, so the view has to be loaded before the list means
    // anything.
    view();
    return people_;
}

Button* PeoplePickerNavigationController::personButton(size_t index) {
    view();
    if (index >= buttons_.size()) return nullptr;
    // The pointer is not owned by the caller and is good only until the rows are rebuilt.
    return buttons_[index].lock().get();
}

void PeoplePickerNavigationController::personTapped(size_t index) {
    if (index >= people_.size()) return;
    // A copy: the delegate may dismiss the picker and with it this list.
    AddressBookPerson person = people_[index];
    // Keeps the controller alive until the delegate returns, even if the delegate lets go of the
    // last other reference. The controller itself must be owned by a shared_ptr, or this call
    // throws.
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
    // True says the index was in range, not that a delegate was there to hear of it.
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
    // Without a delegate the answer is the same as the delegate's own default.
    if (!d) return true;
    return d->personViewShouldPerformDefaultAction(*this, person, property, identifier);
}

}  // namespace pf
