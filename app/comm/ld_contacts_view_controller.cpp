/*
 * Turns a choice in the system's person picker into data for whoever asked, by two separate
 * routes. The pushed screen embeds the picker's view and reports one number to a weakly held
 * delegate before popping itself. The helper presents the picker modally and sends its picker
 * callbacks through finish, which runs the completion and then dismisses. In both, the receiver is
 * told first and the screen closes afterwards.
 */
#include "app/comm/ld_contacts_view_controller.h"

#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"

void LDContactsViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(pf::Color::white());
    pickerView = std::make_shared<pf::PeoplePickerNavigationController>();
    // Two casts are needed: shared_from_this yields the view controller base, which is unrelated
    // to the picker delegate, so the pointer goes down to this class and then up to its other
    // base. The screen must be owned by a shared_ptr for this to work.
    pickerView->setPeoplePickerDelegate(std::static_pointer_cast<pf::PeoplePickerDelegate>(
        std::static_pointer_cast<LDContactsViewController>(shared_from_this())));
    auto pickerRoot = pickerView->view();
    root->addSubview(pickerRoot);
    pickerRoot->addConstraints(
        {pickerRoot->left() == root->left(), pickerRoot->right() == root->right(),
         pickerRoot->bottom() == root->bottom(), pickerRoot->top() == root->top() + 64});
}

void LDContactsViewController::peoplePickerDidSelectPerson(pf::PeoplePickerNavigationController&,
                                                           const pf::AddressBookPerson& person) {
    // The screen may go with the pop below.
    auto keepAlive = shared_from_this();
    // A person without a number is still reported, as an empty string, so the delegate has to
    // handle that. The screen closes even if the delegate is gone.
    if (auto d = delegate_.lock()) {
        d->contactsDidSelectedWithPersonPhoneNumber(person.phones.empty() ? std::string()
                                                                          : person.phones.front());
    }
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void LDContactsViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDContactsViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}

namespace {
// A missing name part becomes one space, and nothing else separates the parts when they are
// joined: "Ann" with no last name gives "Ann ", "Ann" and "Lee" give "AnnLee".
std::string orBlank(const std::string& name) {
    return name.empty() ? " " : name;
}
}  // namespace

// With a null controller the callback and picker are stored but nothing is presented.
void LDContactHelper::showInController(const std::shared_ptr<pf::ViewController>& controller,
                                       Completion completion) {
    completionBlock = std::move(completion);
    targetController = controller;
    pickerView = std::make_shared<pf::PeoplePickerNavigationController>();
    pickerView->setPeoplePickerDelegate(
        std::static_pointer_cast<pf::PeoplePickerDelegate>(shared_from_this()));
    if (controller) controller->presentViewController(pickerView, true);
}

void LDContactHelper::finish(const std::optional<nlohmann::json>& result) {
    // The callback may drop the last outside reference to this helper, and targetController is
    // still read after it.
    auto keepAlive = shared_from_this();
    if (completionBlock) completionBlock(result);
    if (auto target = targetController.lock()) target->dismissViewController(true);
}

void LDContactHelper::peoplePickerDidSelectPerson(pf::PeoplePickerNavigationController&,
                                                  const pf::AddressBookPerson& person) {
    // Without a number, "phone" carries a failure text instead of being empty, so a receiver can't
    // test for emptiness to detect this case.
    finish(nlohmann::json{
        {"fullname", orBlank(person.firstName) + orBlank(person.lastName)},
        {"phone", person.phones.empty() ? std::string("读取失败") : person.phones.front()}});
}

void LDContactHelper::peoplePickerDidSelectPersonProperty(pf::PeoplePickerNavigationController&,
                                                          const pf::AddressBookPerson&, int, int) {
    finish(std::nullopt);
}

bool LDContactHelper::personViewShouldPerformDefaultAction(pf::PeoplePickerNavigationController&,
                                                           const pf::AddressBookPerson& person, int,
                                                           int) {
    // Here the name parts stay apart and the whole list of numbers is passed on, which may be
    // empty.
    finish(nlohmann::json{{"firstName", orBlank(person.firstName)},
                          {"lastName", orBlank(person.lastName)},
                          {"phones", person.phones}});
    return false;
}
