/*
 * Collects a phone number and starts a call with it. The text field is the sole store of the
 * number: key taps, deletion and a picked contact all read or rewrite its text through number()
 * and setNumber(). Taps arrive from the pad through dialpadWithTag(), which either edits the
 * number or opens another screen. The view tree owns the controls and the members refer to them
 * weakly, so the number exists only once viewDidLoad() has run.
 */
#include "app/comm/ld_dialpad_view_controller.h"

#include "app/comm/ld_call_status_view_controller.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "platform/ui/alert.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/window.h"

// Each view joins the tree before its constraints are made, since they name the root or an earlier
// sibling. The order of the blocks matters too: the line and field hang from the box, the button
// and pad from the field.
void LDDialpadViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());
    setTitle("拨号");
    auto root = view();
    root->setBackgroundColor(pf::Color::white());

    auto box = std::make_shared<pf::View>();
    root->addSubview(box);
    box->addConstraints({box->left() == root->left() + 10, box->right() == root->right() - 10,
                         box->top() == root->top() + 64, box->height() == 36});
    cantactBtn = box;

    auto line = std::make_shared<pf::View>();
    root->addSubview(line);
    line->addConstraints({line->left() == root->left(), line->right() == root->right(),
                          line->top() == box->bottom() + 5, line->height() == 0.5});
    line->setBackgroundColor(pf::Color::rgb255(233, 233, 233));

    auto notice = std::make_shared<pf::Label>();
    notice->setText("系统将不会显示您的手机号码");
    notice->setTextAlignment(pf::TextAlignment::Center);
    box->addSubview(notice);
    notice->addConstraints({notice->centerX() == box->centerX(),
                            notice->centerY() == box->centerY(), notice->height() == 30});

    auto field = std::make_shared<pf::TextField>();
    root->addSubview(field);
    field->addConstraints({field->left() == root->left() + 10, field->right() == root->right() - 42,
                           field->top() == box->bottom() + 5, field->height() == 44});
    field->setText("");
    field->setTextAlignment(pf::TextAlignment::Center);
    field->setFont(pf::Font::system(30));
    field->setTextColor(pf::Color::rgb255(144, 144, 144));
    // Disabled so that the user cannot type into it; the text changes only in code.
    field->setEnabled(false);
    telNumber = field;

    auto remove = std::make_shared<pf::Button>();
    root->addSubview(remove);
    // The field stops 42 short of the right edge and the button 10 short, so the button is 32 wide
    // and, with its height of 32, square.
    remove->addConstraints({remove->left() == field->right(), remove->right() == root->right() - 10,
                            remove->height() == 32, remove->centerY() == field->centerY()});
    remove->setContentMode(pf::ContentMode::Center);
    remove->setImageEdgeInsets({6, 6, 6, 6});
    remove->addTarget(pf::kTouchUpInside,
                      [this](pf::Control& sender) { delegetBtnClick(&sender); });
    remove->setBackgroundImage(pf::Image::named("ico_delete"));
    deleteBtn = remove;

    pf::Rect screen = pf::Screen::bounds();
    root->setFrame(pf::Rect(0, 0, screen.width(), screen.height()));

    auto pad = std::make_shared<LDDialpadView>();
    root->addSubview(pad);
    // The keys hang from the top; on a tall screen the height limit wins over
    // the bottom margin.
    pad->addConstraints({pad->top() == field->bottom() + 10, pad->centerX() == root->centerX(),
                         pad->width() == root->width(), pad->bottom() == root->bottom() - 15,
                         pad->height() <= root->height() * 0.65});
    // The first cast goes down to this class and the second up to the delegate interface, as the
    // two bases are unrelated. shared_from_this() requires that a shared_ptr already owns the
    // screen. The pad keeps the delegate weakly, so no ownership cycle arises.
    pad->setDelegate(std::static_pointer_cast<LDDialpadDelegate>(
        std::static_pointer_cast<LDDialpadViewController>(shared_from_this())));
    dialpadView = pad;
}

// Gives an empty string when there is no field, which callers treat like an empty number.
std::string LDDialpadViewController::number() const {
    auto field = telNumber.lock();
    return field ? field->text() : std::string();
}

// Without a field the number is dropped, so a value set before the view has loaded is not kept.
void LDDialpadViewController::setNumber(std::string number) {
    if (auto field = telNumber.lock()) field->setText(std::move(number));
}

void LDDialpadViewController::dialpadWithTag(int tag) {
    // Digit keys carry their own value as tag: "13" and tag 5 give "135". Tags outside the known
    // set are ignored.
    if (tag >= 0 && tag <= 9) {
        setNumber(number() + std::to_string(tag));
    } else if (tag == kLDDialpadStarTag) {
        setNumber(number() + "*");
    } else if (tag == kLDDialpadHashTag) {
        setNumber(number() + "#");
    } else if (tag == kLDDialpadContactsTag) {
        contactsTapped(nullptr);
    } else if (tag == kLDDialpadCallTag) {
        beginCall();
    }
}

void LDDialpadViewController::delegetBtnClick(pf::Control*) {
    std::string text = number();
    // Returning here also keeps size() - 1 below from wrapping round on an empty text.
    if (text.empty()) return;
    // The field holds only keys and picked numbers; drop a whole UTF-8
    // character all the same.
    size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.erase(end);
    setNumber(std::move(text));
}

void LDDialpadViewController::contactsTapped(pf::Control*) {
    auto contacts = std::make_shared<LDContactsViewController>();
    // The delegate is set before the push, so the picker can report a choice as soon as it shows.
    contacts->setDelegate(std::static_pointer_cast<LDContactsDelegate>(
        std::static_pointer_cast<LDDialpadViewController>(shared_from_this())));
    if (auto* nav = navigationController()) nav->pushViewController(contacts, true);
}

void LDDialpadViewController::contactsDidSelectedWithPersonPhoneNumber(
    const std::string& phoneNumber) {
    // Replaces whatever was keyed in and takes the number as given; beginCall() checks it later.
    setNumber(phoneNumber);
}

void LDDialpadViewController::beginCall() {
    // Only what a callback can dial is called: hyphens or blanks alone, or a
    // "*" or "#", would go nowhere.
    auto dialled = LDCallStatusViewController::dialledNumber(number());
    if (!dialled) {
        pf::AlertView::make("提示", "请输入正确的号码", {}, "确定", {})->show();
        return;
    }
    auto call = std::make_shared<LDCallStatusViewController>();
    // The call screen gets the number returned by the check, not the raw field text, and gets it
    // before it is pushed.
    call->setPhoneNumber(*dialled);
    if (auto* nav = navigationController()) nav->pushViewController(call, true);
}

void LDDialpadViewController::prepareForSegue(pf::StoryboardSegue& segue, const std::any& sender) {
    if (segue.identifier() == "navToCallStatus") {
        auto call = std::dynamic_pointer_cast<LDCallStatusViewController>(segue.destination());
        // The pointer form of any_cast gives null unless the sender holds exactly a std::string. A
        // const char* would leave the call screen without a number, but would not throw.
        const auto* number = std::any_cast<std::string>(&sender);
        if (call && number) call->setPhoneNumber(*number);
    } else if (segue.identifier() == "navToContacts") {
        if (auto contacts =
                std::dynamic_pointer_cast<LDContactsViewController>(segue.destination()))
            contacts->setDelegate(std::static_pointer_cast<LDContactsDelegate>(
                std::static_pointer_cast<LDDialpadViewController>(shared_from_this())));
    }
}

void LDDialpadViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDDialpadViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    // The tab bar is shared by the whole application, so the hiding done in viewWillAppear() has
    // to be undone here.
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}
