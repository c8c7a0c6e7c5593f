// The dial pad: typing, deleting, picking from the address book and
// opening the call screen.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/comm/ld_call_status_view_controller.h"
#include "app/comm/ld_contacts_view_controller.h"
#include "app/comm/ld_dialpad_view_controller.h"
#include "platform/foundation/user_defaults.h"
#include "platform/screen/screen_server.h"
#include "platform/ui/act.h"
#include "platform/ui/dump.h"
#include "tests/app/comm/comm_fixture.h"
#include "tests/support/snapshot.h"

namespace commtest {
namespace {

using ::testing::ElementsAre;

// Puts a laid-out dial pad on top of the stack before a test begins, so that tests can press keys
// by tag and read the number field straight away.
class DialpadTest : public CommTest {
  protected:
    void SetUp() override {
        // Has to run first: it creates the stack and the window used below.
        CommTest::SetUp();
        pad_ = std::make_shared<LDDialpadViewController>();
        home_->pushViewController(pad_, true);
        window_->layoutIfNeeded();
    }
    // A failed assertion leaves this helper, not the test calling it; the tag is printed to tell
    // which key was missing.
    void press(int tag) {
        // The pad's outlets are weak references, so they are locked for each use.
        auto keys = pad_->dialpadView.lock();
        ASSERT_TRUE(keys);
        pf::Button* key = keys->keyWithTag(tag);
        ASSERT_NE(key, nullptr) << tag;
        ASSERT_TRUE(pf::act::tap(*key));
    }
    // Dereferences without a check, so the pad's view must be loaded; SetUp sees to that with the
    // push and the layout.
    std::string number() const { return pad_->telNumber.lock()->text(); }
    void deleteOne() { ASSERT_TRUE(pf::act::tap(*pad_->deleteBtn.lock())); }

    std::shared_ptr<LDDialpadViewController> pad_;
};

TEST_F(DialpadTest, KeysTypeAndDeleteRemovesTheLastCharacter) {
    EXPECT_EQ(home_->navigationBar().titleLabel().text(), "拨号");
    EXPECT_TRUE(pf::showsText(*window_, "系统将不会显示您的手机号码"));
    EXPECT_FALSE(tabs_->isTabBarShown());
    // The field takes no direct typing: its text comes from the keys or from a picked contact.
    EXPECT_FALSE(pad_->telNumber.lock()->isEnabled());

    // A digit key has its digit as tag, so this types "10*#".
    for (int tag : {1, 0, kLDDialpadStarTag, kLDDialpadHashTag}) press(tag);
    EXPECT_EQ(number(), "10*#");
    deleteOne();
    EXPECT_EQ(number(), "10*");
    // Three characters are left, so the fourth delete meets an empty field and must do nothing.
    for (int i = 0; i < 4; ++i) deleteOne();  // more than there is
    EXPECT_EQ(number(), "");
    for (int tag = 9; tag >= 0; --tag) press(tag);
    EXPECT_EQ(number(), "9876543210");
}

TEST_F(DialpadTest, TheCallKeyOpensTheCallScreenWithoutHyphens) {
    // Calls the contacts delegate method directly, which fills the field as a pick would, without
    // opening the picker.
    pad_->contactsDidSelectedWithPersonPhoneNumber("139-0000-8888");
    EXPECT_EQ(number(), "139-0000-8888");
    press(kLDDialpadCallTag);
    auto call = top<LDCallStatusViewController>();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->phoneNumber(), "13900008888");
    // The callback is sent in the background, so the check of placed calls has to wait for the
    // answer.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !call->isPlacingCall(); }));
    ASSERT_EQ(rest_.placedCalls().size(), 1u);
    EXPECT_EQ(rest_.placedCalls()[0]["to"], "13900008888");

    // Back on the pad the number is still there; each call is a new screen.
    pf::act::goBack(*home_);
    EXPECT_EQ(number(), "139-0000-8888");
    EXPECT_FALSE(tabs_->isTabBarShown());
    press(kLDDialpadCallTag);
    // Checked on its own, because a null result would also differ from call in the next line.
    EXPECT_NE(top<LDCallStatusViewController>(), nullptr);
    EXPECT_NE(top<LDCallStatusViewController>(), call);
}

// However a number was written where it came from (the address book, the
// page's form), the callback call gets what it dials: digits, and a "+"
// before them.
TEST_F(DialpadTest, APickedNumberIsCalledWithItsDigitsOnly) {
    pf::AddressBook::setPeople({{"伟", "张", {"137 1111 2222"}}});
    press(kLDDialpadContactsTag);
    // A person is listed with the first name before the last name.
    ASSERT_TRUE(pf::act::tapButton(*window_, "伟 张"));
    EXPECT_EQ(number(), "137 1111 2222");
    press(kLDDialpadCallTag);
    auto call = top<LDCallStatusViewController>();
    ASSERT_NE(call, nullptr);
    // Lets the first callback finish before the second begins, so that the order of the bodies
    // below is fixed.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !call->isPlacingCall(); }));
    pf::act::goBack(*home_);

    // Typed into the page's address-book form while the picker asks.
    pf::ScreenServer page;
    // The picker has to be open for the form's entry to count as its answer.
    press(kLDDialpadContactsTag);
    ASSERT_NE(top<LDContactsViewController>(), nullptr);
    EXPECT_EQ(
        page.handleInput(
            {{"type", "person"}, {"firstName", "北京诊所"}, {"phone", "+86 (10) 6552-1234"}})["ok"],
        true);
    // The form's entry also closes the picker, which puts the same pad back on top.
    EXPECT_EQ(top<LDDialpadViewController>(), pad_);
    EXPECT_EQ(number(), "+86 (10) 6552-1234");
    press(kLDDialpadCallTag);
    call = top<LDCallStatusViewController>();
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !call->isPlacingCall(); }));

    // The complete bodies are compared, which proves that exactly two requests went out and that
    // the "+" of the second number was kept.
    std::vector<std::string> bodies;
    for (const auto& request : rest_.requests()) bodies.push_back(request.body);
    EXPECT_THAT(bodies,
                ElementsAre("<CallBack><from>13800001111</from><to>13711112222</to></CallBack>",
                            "<CallBack><from>13800001111</from><to>+861065521234</to></CallBack>"));
}

// A number that dials nothing is refused: no call screen, no callback
// asked for. The keys' "*" and "#" are no part of a callback's number.
TEST_F(DialpadTest, ANumberThatDialsNothingIsNotCalled) {
    // Covers an empty field, separators alone, a "+" without digits, the extra keys and plain
    // text. "10*#" is refused although the pad can type it.
    for (const char* picked : {"", "-", "---", " ( ) ", "+", "10*#", "前台"}) {
        SCOPED_TRACE(std::string("\"") + picked + "\"");
        pad_->contactsDidSelectedWithPersonPhoneNumber(picked);
        press(kLDDialpadCallTag);
        auto alert = pf::AlertLog::visible();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, "提示");
        EXPECT_EQ(alert->message, "请输入正确的号码");
        ASSERT_EQ(alert->buttons.size(), 1u);
        EXPECT_EQ(alert->buttons[0].title, "确定");
        // Closed before the next round, so that the alert found there belongs to that round's
        // number.
        pf::act::pressAlertButton("确定");
        EXPECT_EQ(top<LDDialpadViewController>(), pad_);
        EXPECT_EQ(number(), picked) << "the field keeps what it held";
    }
    // Checked after the loop, so it covers all the numbers above together.
    EXPECT_TRUE(rest_.requests().empty());
}

TEST_F(DialpadTest, TheContactsKeyPicksTheFirstNumberOfAPerson) {
    pf::AddressBook::setPeople({
        {"伟", "张", {"138-0000-2222", "13800003333", "13800004444"}},
        {"芳", "王", {}},
    });
    press(kLDDialpadContactsTag);
    auto contacts = top<LDContactsViewController>();
    ASSERT_NE(contacts, nullptr);
    // The cast matters: the delegate part of the pad may lie at another address than the pad
    // itself.
    EXPECT_EQ(contacts->delegate().get(), static_cast<LDContactsDelegate*>(pad_.get()));
    window_->layoutIfNeeded();
    EXPECT_EQ(contacts->pickerView->view()->frame().y(), 64);
    EXPECT_FALSE(tabs_->isTabBarShown());

    ASSERT_TRUE(pf::act::tapButton(*window_, "伟 张"));
    EXPECT_EQ(top<LDDialpadViewController>(), pad_);
    EXPECT_EQ(number(), "138-0000-2222");
    press(kLDDialpadCallTag);
    // Fatal, since the next line dereferences the result.
    ASSERT_NE(top<LDCallStatusViewController>(), nullptr);
    EXPECT_EQ(top<LDCallStatusViewController>()->phoneNumber(), "13800002222");
    pf::act::goBack(*home_);

    // A person without a number empties the field.
    press(kLDDialpadContactsTag);
    ASSERT_TRUE(pf::act::tapButton(*window_, "芳 王"));
    EXPECT_EQ(number(), "");

    // Leaving the picker without a choice keeps the number.
    press(1);
    press(kLDDialpadContactsTag);
    pf::act::goBack(*home_);
    EXPECT_EQ(number(), "1");
}

// The book the program reads at start may be anything the environment
// names: what is not a regular file is refused off the main thread, so the
// contacts key still answers, with an empty book; a book with a broken
// entry lists the others.
TEST_F(DialpadTest, TheContactsKeyAnswersWhateverTheBookFileIs) {
    // Opening a pipe that has no writer would block, and "/dev/zero" never ends; reading either on
    // the main thread would hang the screen. The folder is the third thing that is no regular
    // file.
    auto fifo = (pf::test::testHome() / "contacts.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto folder = pf::test::testHome() / "contacts";
    std::filesystem::create_directories(folder);
    for (const std::string& book : {fifo, folder.string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(book);
        pf::AddressBook::readContactsFile(book);
        // Pressed right after the read was asked for, so the picker has to open without waiting
        // for it.
        press(kLDDialpadContactsTag);
        auto contacts = top<LDContactsViewController>();
        ASSERT_NE(contacts, nullptr);
        // Without this wait the empty list below could just mean that the read had not finished.
        ASSERT_TRUE(pf::test::settleBackgroundWork());
        window_->layoutIfNeeded();
        EXPECT_TRUE(contacts->pickerView->listedPeople().empty());
        EXPECT_TRUE(pf::showsText(*window_, "没有联系人"));
        pf::act::goBack(*home_);
        EXPECT_EQ(top<LDDialpadViewController>(), pad_);
    }

    auto file = pf::test::testHome() / "contacts.json";
    // The second entry holds the byte FF, which is not valid UTF-8, so that one is dropped and the
    // two around it stay.
    ASSERT_TRUE(pf::writeFileAtomically(
        file,
        "[{\"firstName\":\"伟\",\"lastName\":\"张\",\"phones\":[\"139 0000 2222\"]},"
        "{\"firstName\":\"坏\xFF\",\"phones\":[\"13900000000\"]},"
        "{\"firstName\":\"芳\",\"lastName\":\"王\",\"phones\":[\"139-0000-3333\"]}]"));
    pf::AddressBook::readContactsFile(file.string());
    press(kLDDialpadContactsTag);
    auto contacts = top<LDContactsViewController>();
    ASSERT_NE(contacts, nullptr);
    // The picker is already open while the book is still being read, so the test waits for the two
    // people and lays out again before it looks at the list.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return pf::AddressBook::count() == 2; },
                                    std::chrono::seconds(30), "the book's people"));
    window_->layoutIfNeeded();
    std::vector<std::string> listed;
    for (const auto& person : contacts->pickerView->listedPeople())
        listed.push_back(person.displayName());
    EXPECT_THAT(listed, ElementsAre("伟 张", "芳 王"));
    EXPECT_TRUE(pf::test::matchesSnapshot(*window_, "dialpad-contacts"));
    ASSERT_TRUE(pf::act::tapButton(*window_, "芳 王"));
    EXPECT_EQ(number(), "139-0000-3333");
}

TEST_F(DialpadTest, EveryKeySitsInsideThePadOnEveryScreenSize) {
    for (pf::Size screen : {pf::Size{375, 667}, pf::Size{320, 568}, pf::Size{414, 896}}) {
        SCOPED_TRACE(screen.width);
        pf::Screen::setBounds({0, 0, screen.width, screen.height});
        // Builds a new pad after the screen size is set, so that its layout starts from that size.
        // It goes on top of the fixture's pad_, and the pop at the end of the round removes it
        // again.
        auto pad = std::make_shared<LDDialpadViewController>();
        home_->pushViewController(pad, false);
        window_->layoutIfNeeded();
        auto keys = pad->dialpadView.lock();
        ASSERT_TRUE(keys);
        pf::Rect padFrame = keys->frame();
        double height = pad->view()->bounds().height();
        // The keys take at most 65% of the height and end at least 15 points above the bottom. For
        // a view 667 points high that is 433.55 and 652.
        EXPECT_LE(padFrame.height(), height * 0.65 + 1e-6);
        EXPECT_LE(padFrame.maxY(), height - 15 + 1e-6);
        // Key width b and column distance c follow from the screen width, in float. At 375, b is
        // about 64 and c = 93.75 + 16 = 109.75, so in a pad 375 wide key 1 is centred at 187.5 -
        // 109.75 = 77.75. The small tolerances absorb the float rounding.
        float b = static_cast<float>(screen.width) * 0.17066666f;
        float c = static_cast<float>(screen.width) * 0.25f + b * 0.25f;
        pf::Button* one = keys->keyWithTag(1);
        EXPECT_NEAR(one->frame().width(), b, 1e-4);
        EXPECT_NEAR(one->frame().center().x, padFrame.width() / 2 - c, 1e-3);
        // Counts on the call key having the highest tag and on there being no gap below it; a
        // missing key ends the test.
        for (int tag = 0; tag <= kLDDialpadCallTag; ++tag) {
            pf::Button* key = keys->keyWithTag(tag);
            ASSERT_NE(key, nullptr);
            EXPECT_LE(key->frame().maxY(), padFrame.height() + 1e-6) << tag;
            EXPECT_GE(key->frame().x(), 0) << tag;
        }
        // The last row still takes touches.
        pad->dialpadWithTag(4);
        ASSERT_TRUE(pf::act::tap(*keys->keyWithTag(kLDDialpadHashTag)));
        EXPECT_EQ(pad->telNumber.lock()->text(), "4#");
        home_->popViewController(false);
    }
    // CommTest sets these bounds itself, but a test without that fixture, such as the one below,
    // takes the screen as it finds it.
    pf::Screen::setBounds({0, 0, 375, 667});
}

TEST(ContactHelperTest, HandsTheChosenPersonToTheCallback) {
    // This test does not use CommTest, so it clears the shared interface state itself, here and at
    // the end.
    pf::resetInterfaceState();
    // The second person has no first name and no number, which is what the first result below
    // depends on.
    pf::AddressBook::setPeople({{"伟", "张", {"1", "2", "3"}}, {"", "王", {}}});
    auto screen = std::make_shared<pf::ViewController>();
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();

    auto helper = std::make_shared<LDContactHelper>();
    // Collects what the callback receives over three rounds; an empty optional is a valid outcome,
    // not a missing one.
    std::vector<std::optional<nlohmann::json>> results;
    // Presents the picker again for a new round, because a choice closes it.
    auto start = [&] {
        helper->showInController(
            screen, [&](const std::optional<nlohmann::json>& r) { results.push_back(r); });
        ASSERT_EQ(screen->presentedViewController(), helper->pickerView.get());
    };
    start();
    ASSERT_TRUE(pf::act::tapButton(*window, "王"));
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    start();
    // Returns false, yet still delivers a result: the whole record with all three numbers.
    EXPECT_EQ(helper->pickerView->performDefaultAction(0, pf::kAddressBookPhoneProperty, 0), false);
    start();
    // Picking a single number returns true and closes the picker, but the callback gets an empty
    // optional.
    EXPECT_TRUE(helper->pickerView->selectProperty(0, pf::kAddressBookPhoneProperty, 1));
    EXPECT_EQ(screen->presentedViewController(), nullptr);

    ASSERT_EQ(results.size(), 3u);
    // The full name is first name, space, last name, so an empty first name leaves the leading
    // space. The phone holds a fixed text because the person has no number.
    EXPECT_EQ(*results[0], (nlohmann::json{{"fullname", " 王"}, {"phone", "读取失败"}}));
    EXPECT_EQ(
        *results[1],
        (nlohmann::json{{"firstName", "伟"}, {"lastName", "张"}, {"phones", {"1", "2", "3"}}}));
    EXPECT_FALSE(results[2]);
    // The window goes before the shared state is reset, so that no screen is still shown in it by
    // then.
    window.reset();
    pf::AddressBook::reset();
    pf::resetInterfaceState();
}

}  // namespace
}  // namespace commtest
