// The chat input bar: the controls' order per style, the bar growing with
// its text up to three lines, return sending what is not blank, and the
// voice/text switch.
#include <gtest/gtest.h>

#include <cstdlib>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/input/qv_chat_session_input_bar_control.h"
#include "platform/ui/act.h"
#include "platform/ui/animation.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/interface_state.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "tests/messaging/kit/media/media_fixture.h"

namespace {

// Stores each callback's argument in order, so the tests can compare whole sequences and also see
// that nothing was reported twice.
struct Events : QVChatSessionInputBarControlDelegate {
    std::vector<std::string> sent;
    std::vector<pf::Rect> frames;
    std::vector<bool> switches;
    std::vector<unsigned> record;
    int emoji = 0, additional = 0;
    void chatSessionInputBarControlContentSizeChanged(pf::Rect f) override { frames.push_back(f); }
    void didTouchKeyboardReturnKey(QVChatSessionInputBarControl&, const std::string& t) override {
        sent.push_back(t);
    }
    void didTouchEmojiButton(pf::Button&) override { ++emoji; }
    void didTouchAddtionalButton(pf::Button&) override { ++additional; }
    void didTouchSwitchButton(bool hidden) override { switches.push_back(hidden); }
    void didTouchRecordButon(pf::Button&, unsigned e) override { record.push_back(e); }
    void keyboardWillShowWithFrame(pf::Rect f) override { keyboard.push_back(f); }
    // A hiding keyboard goes into the same list as a showing one, as an empty rectangle, so a test
    // can read both and their order from one place.
    void keyboardWillHide() override { keyboard.push_back({}); }
    void didTouchPubSwitchButton(bool inputHidden) override { pubSwitches.push_back(inputHidden); }
    void onPublicServiceMenuItemSelected(const QVPublicServiceMenuItemPtr& item) override {
        // An item without a name is stored as an empty string.
        chosen.push_back(item->name.value_or(""));
    }
    std::vector<pf::Rect> keyboard;
    std::vector<bool> pubSwitches;
    std::vector<std::string> chosen;
};

// Puts a bar of type 0 and style 0 at the bottom of a 375 x 667 window: 617 + 50 = 667. Each test
// gets a new window, bar and recorder.
class InputBar : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_shared<pf::Window>(pf::Rect(0, 0, 375, 667));
        window->makeKeyAndVisible();
        // The window doubles as the client view here. The last two arguments are the type and the
        // style, both 0.
        bar =
            std::make_shared<QVChatSessionInputBarControl>(pf::Rect(0, 617, 375, 50), window, 0, 0);
        window->addSubview(bar);
        events = std::make_shared<Events>();
        bar->setDelegate(events);
    }
    void TearDown() override {
        bar->removeFromSuperview();
        pf::resetInterfaceState();
    }
    // Dereferences without a check, so it is only for bars that have a text view. A bar of unknown
    // type returns null there.
    pf::TextView& text() { return *bar->inputTextView(); }
    // The bar always keeps its bottom edge and is its text view plus 14 high.
    void expectHeight(float h) {
        EXPECT_EQ(bar->inputTextview_height, h);
        EXPECT_EQ(text().frame().height(), h);
        EXPECT_EQ(bar->frame().height(), h + 14);
        EXPECT_EQ(bar->frame().maxY(), 667);
        // The top edge rises by as much as the text view grows beyond its one-line height of 36.
        // At h = 70 the top is 617 - 34 = 583 and the bar is 84 high, which ends at 667 again.
        EXPECT_EQ(bar->currentPositionY, 617 - (h - 36));
        EXPECT_EQ(bar->inputContainerView()->frame().height(), h + 14);
    }

    std::shared_ptr<pf::Window> window;
    std::shared_ptr<QVChatSessionInputBarControl> bar;
    std::shared_ptr<Events> events;
};

// Each button takes 40 points, 30 for itself and 10 for the gap, and 20 more go to the outer gap
// and the text view's. Three buttons leave the text 375 - 140 = 235, two leave 275 and one leaves
// 315. The text starts at 50 behind a left button, else at 10.
struct StyleCase {
    const char* name;
    int style;
    double textX;
    double textWidth;
    bool switchSeen, additionalSeen;
};

class InputBarStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(InputBarStyle, PlacesTheTextViewAndButtons) {
    const auto& c = GetParam();
    // The bar needs neither a window nor a client view to lay itself out, so an empty one is
    // passed.
    QVChatSessionInputBarControl bar(pf::Rect(0, 0, 375, 50), {}, 0, c.style);
    EXPECT_EQ(bar.inputTextView()->frame(), pf::Rect(c.textX, 7, c.textWidth, 36));
    // The record button lies exactly over the text view, since the two take turns in the same
    // place.
    EXPECT_EQ(bar.recordButton()->frame(), bar.inputTextView()->frame());
    // A button the style leaves out still exists, but with zero width. The bar therefore returns a
    // usable pointer in every one of these styles.
    EXPECT_EQ(bar.switchButton()->frame().width() > 0, c.switchSeen);
    EXPECT_EQ(bar.additionalButton()->frame().width() > 0, c.additionalSeen);
    EXPECT_EQ(bar.emojiButton()->frame().size, (pf::Size{30, 30}));
    // Centred in the 50 point bar: (50 - 30) / 2 = 10.
    EXPECT_EQ(bar.emojiButton()->frame().y(), 10);
    // The emoji button follows the text view in every style.
    EXPECT_EQ(bar.emojiButton()->frame().x(), c.textX + c.textWidth + 10);
}

INSTANTIATE_TEST_SUITE_P(Styles, InputBarStyle,
                         ::testing::Values(StyleCase{"SwitchTextEmojiAdd", 0, 50, 235, true, true},
                                           StyleCase{"AddTextEmojiSwitch", 1, 50, 235, true, true},
                                           StyleCase{"TextEmojiSwitchAdd", 2, 10, 235, true, true},
                                           StyleCase{"TextEmojiAddSwitch", 3, 10, 235, true, true},
                                           StyleCase{"SwitchTextEmoji", 4, 50, 275, true, false},
                                           StyleCase{"TextEmojiSwitch", 5, 10, 275, true, false},
                                           StyleCase{"AddTextEmoji", 6, 50, 275, false, true},
                                           StyleCase{"TextEmojiAdd", 7, 10, 275, false, true},
                                           StyleCase{"TextEmojiOnly", 8, 10, 315, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputBarType, AnUnknownTypeLeavesTheBarEmpty) {
    QVChatSessionInputBarControl bar(pf::Rect(0, 0, 375, 50), {}, 5, 0);
    EXPECT_TRUE(bar.subviews().empty());
    // Callers must expect null from this getter when the type is not one the bar builds.
    EXPECT_EQ(bar.inputTextView(), nullptr);
}

TEST_F(InputBar, GrowsUpToThreeLinesAndShrinksBack) {
    EXPECT_EQ(text().accessibilityLabel(), "chat_input_textView");
    expectHeight(36);
    // Holds each new height once, beginning with the one-line height, so the finished list shows
    // the steps and their order and not merely the end.
    std::vector<float> seen{36};
    // One letter at a time, far past three lines.
    for (int i = 0; i < 200; ++i) {
        pf::act::type(text(), "a ");
        if (bar->inputTextview_height != seen.back()) seen.push_back(bar->inputTextview_height);
        // Checked after each piece of typing, so a bar that slips off the bottom edge for a moment
        // is caught along with the index at which it happened.
        ASSERT_EQ(bar->frame().maxY(), 667) << i;
    }
    // One, two and three lines. The remaining text adds no fourth height, because from here on the
    // text scrolls inside the view.
    EXPECT_EQ(seen, (std::vector<float>{36, 55, 70}));
    expectHeight(70);
    ASSERT_FALSE(events->frames.empty());
    // The last frame given to the delegate is the one the bar ended with, so an owner can lay out
    // its list from the callback alone.
    EXPECT_EQ(events->frames.back(), bar->frame());
    while (!text().text().empty()) text().deleteBackward();
    expectHeight(36);
    EXPECT_EQ(bar->frame().y(), 617);
}

TEST_F(InputBar, GrowsOverHalfASecond) {
    // Time in this test moves only when the clock is advanced, which makes the halfway positions
    // exact.
    pf::VirtualClock clock;
    // The presentation holds what is drawn at this moment, while frame() already holds the goal of
    // the animation.
    auto drawn = [&] { return bar->presentation().frame; };
    pf::act::type(text(), "医生您好，我家狗狗今天不太想吃东西，精神也不太好");
    // The final layout is in place straight after typing, although the drawing has not begun to
    // move. Code that reads frame() must not take it for what is on screen.
    expectHeight(55);
    EXPECT_EQ(drawn(), pf::Rect(0, 617, 375, 50));
    pf::test::advanceAndDrain(clock, std::chrono::milliseconds(250));
    // Halfway between 617 and 598 is 607.5, and halfway between 50 and 69 is 59.5. Top and height
    // move together, so the drawn bottom edge also stays at 667.
    EXPECT_EQ(drawn(), pf::Rect(0, 607.5, 375, 59.5));
    EXPECT_DOUBLE_EQ(text().presentation().frame.height(), 45.5);
    pf::test::advanceAndDrain(clock, std::chrono::milliseconds(250));
    EXPECT_EQ(drawn(), pf::Rect(0, 598, 375, 69));
}

// typed is the box's content when return is pressed, and sent tells whether the delegate should
// receive it.
struct ReturnCase {
    const char* name;
    std::string typed;
    bool sent;
};

// The fixture already derives from Test through InputBar, so the parameter comes from
// WithParamInterface. TestWithParam would bring in a second Test base.
class InputBarReturn : public InputBar, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(InputBarReturn, SendsWhatIsNotBlankAsTypedAndClears) {
    const auto& c = GetParam();
    // The x is replaced as a whole by setText. It makes sure that even the Empty case begins with
    // a box that has held text.
    pf::act::type(text(), "x");
    text().setText(c.typed);
    pf::act::pressReturn(text());
    if (c.sent)
        EXPECT_EQ(events->sent, std::vector<std::string>{c.typed});
    else
        EXPECT_TRUE(events->sent.empty());
    // The box is emptied in both cases, so blank text is dropped and not left behind for the next
    // message.
    EXPECT_EQ(text().text(), "");
    expectHeight(36);
}

// Only spaces and tabs count as blank. Two line breaks are sent as they are, and the outer spaces
// and the tab of "  hi there" reach the delegate untrimmed.
INSTANTIATE_TEST_SUITE_P(Texts, InputBarReturn,
                         ::testing::Values(ReturnCase{"Plain", "hello", true},
                                           ReturnCase{"KeepsOuterSpaces", "  hi there\t", true},
                                           ReturnCase{"SpacesOnly", "   ", false},
                                           ReturnCase{"TabsAndSpaces", " \t ", false},
                                           ReturnCase{"Empty", "", false},
                                           ReturnCase{"OnlyLineBreaks", "\n\n", true},
                                           ReturnCase{"ThreeLines", std::string(120, 'w'), true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The keyboard's send key is disabled while the box is empty and enabled as
// soon as it holds text; blank text (spaces) enables it, and is not sent.
TEST_F(InputBar, TheSendKeyWaitsForText) {
    pf::act::tap(text());
    // The pointer is null when no keyboard is up, so the tap on the text view has to come first.
    pf::KeyboardView* kb = pf::KeyboardView::shown();
    ASSERT_NE(kb, nullptr);
    // The lambda returns a value, and ASSERT macros work only in functions returning void. A
    // missing key is therefore reported by EXPECT and comes back as null.
    auto key = [&](const char* label) {
        pf::KeyboardKey* k = kb->key(label);
        EXPECT_NE(k, nullptr) << label;
        return k;
    };
    pf::KeyboardKey* send = key("发送");
    ASSERT_NE(send, nullptr);
    EXPECT_FALSE(send->isEnabled());
    // A tap on a disabled key returns false, which shows that the touch had no effect.
    EXPECT_FALSE(pf::act::tap(*send));
    EXPECT_TRUE(events->sent.empty());
    ASSERT_TRUE(media_test::writeShot(*window, "input_bar_send_key_waiting"));

    pf::act::tap(*key("h"));
    EXPECT_TRUE(send->isEnabled());
    pf::act::tap(*key("i"));
    ASSERT_TRUE(media_test::writeShot(*window, "input_bar_send_key_ready"));
    EXPECT_TRUE(pf::act::tap(*send));
    EXPECT_EQ(events->sent, std::vector<std::string>{"hi"});
    EXPECT_EQ(text().text(), "");
    EXPECT_FALSE(send->isEnabled()) << "the box is empty again once sent";

    pf::act::tap(*key("空格"));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_TRUE(pf::act::tap(*send));
    // Still one message: the key was enabled for the space, but the bar dropped the blank text.
    // The box is emptied all the same, which disables the key again.
    EXPECT_EQ(events->sent, std::vector<std::string>{"hi"});
    EXPECT_FALSE(send->isEnabled());

    // A draft put into the box by the chat screen counts as text.
    text().setText("明天复诊");
    // Text set by code must update the key just as typing does, since no keystroke follows to do
    // it.
    EXPECT_TRUE(send->isEnabled());
}

TEST_F(InputBar, VoiceModeKeepsTheTextAndEmojiReturnsToItsHeight) {
    for (int i = 0; i < 40; ++i) pf::act::type(text(), "ab ");
    // Remembered so that the height can be compared after the trip through voice mode, which sets
    // the bar to one line.
    float typed = bar->inputTextview_height;
    // With one line only, the later comparison would pass even if the height were not restored.
    ASSERT_GT(typed, 36);
    // Nothing raises this bar over the drawn keyboard: it goes first.
    pf::act::dismissKeyboard();
    ASSERT_TRUE(pf::act::tap(*bar->switchButton()));
    EXPECT_TRUE(text().isHidden());
    EXPECT_FALSE(bar->recordButton()->isHidden());
    // The text view is hidden at one-line height while its text stays in it.
    expectHeight(36);
    // The flag says whether the text input is hidden: true on entering voice mode, false on
    // leaving it.
    EXPECT_EQ(events->switches, std::vector<bool>{true});

    bar->recordButton()->touchDown();
    bar->recordButton()->touchUp(true);
    // The press arrives as 1 and the release inside the button as 64, each as its own report, so
    // an owner can start and stop a recording from them.
    EXPECT_EQ(events->record, (std::vector<unsigned>{1, 64}));

    // From voice mode the emoji button does two things: it brings the text view back at its
    // earlier height, and it reports its own touch. The return to text is also told as a switch,
    // hence the false after the true below.
    ASSERT_TRUE(pf::act::tap(*bar->emojiButton()));
    EXPECT_FALSE(text().isHidden());
    EXPECT_TRUE(bar->recordButton()->isHidden());
    EXPECT_EQ(bar->inputTextview_height, typed);
    EXPECT_EQ(bar->frame().maxY(), 667);
    EXPECT_EQ(events->emoji, 1);
    EXPECT_EQ(events->switches, (std::vector<bool>{true, false}));
    ASSERT_TRUE(pf::act::tap(*bar->additionalButton()));
    EXPECT_EQ(events->additional, 1);
}

TEST_F(InputBar, RendersTheBarWithTwoLines) {
    pf::act::type(text(), "医生您好，我家狗狗今天不太想吃东西，精神也不太好");
    // Two lines are needed here, because a view that stayed one line high would have scrolled the
    // first line out of sight.
    ASSERT_EQ(bar->inputTextview_height, 55);
    // Both lines fit the grown view, so none stays scrolled away.
    EXPECT_EQ(text().contentOffset().y, text().minimumContentOffset().y);
    ASSERT_TRUE(media_test::writeShot(*bar, "input_bar"));
}

// A long pasted text: three lines high, the box shows its end with the caret
// there; a key typed in its middle shows where it went.
TEST_F(InputBar, ShowsTheEndOfALongPastedTextAndAKeyInItsMiddle) {
    std::string run;
    // 7 and 36 have no common factor, so the index visits all 36 characters before it repeats: a,
    // h, o, v, 2, 9, g. With no space in 4000 characters there is no word end to wrap at, and one
    // byte per character keeps text positions and string offsets equal.
    for (int i = 0; i < 4000; ++i) run += "abcdefghijklmnopqrstuvwxyz0123456789"[i * 7 % 36];
    pf::act::tap(text());
    ASSERT_TRUE(pf::act::pasteIntoFocus(run));
    pf::finishAnimations();
    expectHeight(70);
    // True when the whole caret, top and bottom, lies inside the part of the text that is scrolled
    // into view.
    auto shows = [&](pf::Rect caret) {
        double top = text().contentOffset().y;
        return caret.y() >= top && caret.maxY() <= top + text().bounds().height();
    };
    EXPECT_TRUE(shows(text().caretRect()));
    // Fully scrolled down, a box 70 high has its top about 70 above the end of the content. The
    // further 20 leave room for insets and the caret's line.
    EXPECT_GT(text().contentOffset().y, text().contentSize().height - 70 - 20);
    ASSERT_TRUE(media_test::writeShot(*bar, "input_bar_long_text"));

    // The person puts the caret in the middle, where the box then shows.
    text().setSelectedRange({2000, 0});
    // Setting the selection in code is followed by a scroll without animation, so the box already
    // shows the middle when the typing starts.
    text().scrollRectToVisible(text().caretRect(), false);
    pf::act::typeIntoFocus("KEY");
    EXPECT_EQ(text().text(), run.substr(0, 2000) + "KEY" + run.substr(2000));
    // The caret ends behind the three inserted letters, 2000 + 3.
    EXPECT_EQ(text().selectedRange(), (pf::TextRange{2003, 0}));
    pf::finishAnimations();
    EXPECT_TRUE(shows(text().caretRect()));
    expectHeight(70);
    ASSERT_TRUE(media_test::writeShot(*bar, "input_bar_key_in_the_middle"));
}

TEST_F(InputBar, TellsTheKeyboardComingAndGoingWithoutMoving) {
    pf::act::tap(text());
    ASSERT_EQ(events->keyboard.size(), 1u);
    // The keyboard is 216 high and ends at the window's bottom edge, so its top is at 451.
    EXPECT_EQ(events->keyboard[0], pf::Rect(0, 667 - 216, 375, 216));
    // The bar stays where it is, now under the keyboard. Moving it is left to the delegate, which
    // gets the keyboard's frame for that.
    EXPECT_EQ(bar->frame().y(), 617);
    pf::act::dismissKeyboard();
    ASSERT_EQ(events->keyboard.size(), 2u);
    EXPECT_EQ(events->keyboard[1], pf::Rect());
    // A rebuilt bar observes once, not twice.
    bar->setInputBarType(0, 0);
    pf::act::tap(text());
    EXPECT_EQ(events->keyboard.size(), 3u);
}

TEST_F(InputBar, ItsTextViewOffersNoEditActionWhileTheMessageMenuShows) {
    auto& menu = pf::MenuController::sharedMenuController();
    // The menu controller is shared, so these items stand for a message's menu that is open while
    // the text view has the focus.
    menu.setMenuItems({{"Copy", nullptr}});
    pf::act::type(text(), "abc");
    // All three letters are selected, so that copy would have something to act on and only the
    // flag can be the reason for the refusal.
    text().setSelectedRange({0, 3});
    auto& tv = *bar->inputTextView();
    tv.disableActionMenu = true;
    EXPECT_FALSE(tv.canPerformAction("copy"));
    // Asking the text view for an action leaves the message's own items in the menu.
    EXPECT_EQ(menu.menuItems().size(), 1u);
    // A touch on the text view gives it its own menu back.
    // Nothing raises this bar over the drawn keyboard: it goes first.
    pf::act::dismissKeyboard();
    pf::act::tap(tv);
    EXPECT_FALSE(tv.disableActionMenu);
    EXPECT_TRUE(tv.canPerformAction("copy"));
    // The tap also clears the message's items, or they would turn up in the text view's menu.
    EXPECT_TRUE(menu.menuItems().empty());
}

// Type 1: the menu switch at the left, the account's menu and the input
// controls in the same place, one at a time.
class PublicServiceBar : public InputBar {
  protected:
    // Runs the plain setup first and then moves the bar into a client view, so that the popup and
    // the bar become siblings there.
    void SetUp() override {
        InputBar::SetUp();
        bar->removeFromSuperview();
        client = std::make_shared<pf::View>(pf::Rect(0, 0, 375, 667));
        window->addSubview(client);
        bar->setClientView(client);
        client->addSubview(bar);
        // Rebuilding as type 1 comes after the client view is set, because that is where the popup
        // is placed.
        bar->setInputBarType(1, 0);
        menu = std::make_shared<QVPublicServiceMenu>();
        // Three kinds of item: the first has children and opens the popup, the second carries a
        // url, and the third is a plain choice. The tests reach them by position, so a new item
        // belongs at the end.
        menu->decodeWithJsonDictionaryArray(nlohmann::json::parse(R"([
            {"id": "1", "name": "预约", "type": 0,
             "children": [{"id": "11", "name": "挂号", "type": 2},
                          {"id": "12", "name": "疫苗", "type": 2}]},
            {"id": "2", "name": "官网", "type": 1, "url": "http://127.0.0.1/"},
            {"id": "3", "name": "咨询", "type": 2}])"));
        bar->setPublicServiceMenu(menu);
    }
    std::shared_ptr<pf::View> client;
    std::shared_ptr<QVPublicServiceMenu> menu;
};

TEST_F(PublicServiceBar, StartsWithTheMenuAndSwitchesToTheInputAndBack) {
    ASSERT_NE(bar->pubSwitchButton(), nullptr);
    EXPECT_EQ(bar->pubSwitchButton()->frame(), pf::Rect(0, 0, 40, 50));
    // The switch takes 40 points, and the menu and the input share the remaining 335 in the same
    // place.
    EXPECT_EQ(bar->menuContainerView()->frame(), pf::Rect(40, 0, 335, 50));
    EXPECT_EQ(bar->inputContainerView()->frame(), pf::Rect(40, 0, 335, 50));
    EXPECT_FALSE(bar->menuContainerView()->isHidden());
    EXPECT_TRUE(bar->inputContainerView()->isHidden());
    EXPECT_EQ(bar->publicServiceMenu(), menu);
    EXPECT_EQ(bar->menuContainerView()->subviews().size(), 3u);
    // The input controls are laid out in the narrower container.
    EXPECT_EQ(text().frame(), pf::Rect(50, 7, 335 - 140, 36));
    // The popup lies in the client view, beneath the bar.
    auto popup = bar->publicServicePopupMenu();
    ASSERT_EQ(popup->superview(), client.get());
    auto& kids = client->subviews();
    // Later siblings are drawn over earlier ones, so the popup must come before the bar in the
    // list to slide out from behind it.
    EXPECT_LT(std::find(kids.begin(), kids.end(), popup), std::find(kids.begin(), kids.end(), bar));

    // First touch: the input shows; the switch keeps "pub_menu".
    auto pixels = [](const pf::ImagePtr& i) { return i ? i->pixels() : std::vector<uint32_t>{}; };
    auto image = pixels(bar->pubSwitchButton()->image());
    ASSERT_EQ(image, pixels(QVKitUtility::imageNamed("pub_menu", kQVKitBundle)));
    pf::act::tap(*bar->pubSwitchButton());
    EXPECT_TRUE(bar->menuContainerView()->isHidden());
    EXPECT_FALSE(bar->inputContainerView()->isHidden());
    // The flag says whether the input is hidden, so false means that the input now shows.
    EXPECT_EQ(events->pubSwitches, std::vector<bool>{false});
    EXPECT_EQ(pixels(bar->pubSwitchButton()->image()), image);
    for (int i = 0; i < 30; ++i) pf::act::type(text(), "ab ");
    // The bar has to be taller than one line here, or the return to 36 below would prove nothing.
    ASSERT_GT(bar->inputTextview_height, 36);
    // Back to the menu: the text goes and the bar is one line high again.
    // Nothing raises this bar over the drawn keyboard: it goes first.
    pf::act::dismissKeyboard();
    pf::act::tap(*bar->pubSwitchButton());
    EXPECT_FALSE(bar->menuContainerView()->isHidden());
    // Unlike voice mode, which keeps the text, going back to the menu throws it away.
    EXPECT_EQ(text().text(), "");
    expectHeight(36);
    EXPECT_EQ(events->pubSwitches, (std::vector<bool>{false, true}));
    // From the second touch on the switch shows the input picture. The first touch left the menu
    // picture in place, as checked above.
    EXPECT_EQ(pixels(bar->pubSwitchButton()->image()),
              pixels(QVKitUtility::imageNamed("pub_input", kQVKitBundle)));
}

TEST_F(PublicServiceBar, ThePopupRisesFromBehindTheBarAndSinksBackInAThirdOfASecond) {
    pf::VirtualClock clock;
    auto& items = bar->menuContainerView()->subviews();
    pf::act::tap(*items[0]);
    auto popup = bar->publicServicePopupMenu();
    // Two sub-items: 87 high, its bottom 5 above the item at y 617.
    EXPECT_EQ(popup->frame(), pf::Rect(46, 525, 100, 87));
    // Drawing starts one full height lower, with the top at 612 where the bottom will end up. Most
    // of it is then covered by the bar.
    EXPECT_EQ(popup->presentation().frame, pf::Rect(46, 612, 100, 87));
    pf::test::advanceAndDrain(clock, std::chrono::milliseconds(150));
    // After half of the 300 ms the top is halfway: (612 + 525) / 2 = 568.5.
    EXPECT_EQ(popup->presentation().frame, pf::Rect(46, 568.5, 100, 87));
    // The picture is taken only when the variable names a folder. Without it the test runs on
    // unchanged.
    if (const char* dir = std::getenv("PEMO_SCREENSHOTS"))
        pf::writeViewPNG(*window, std::string(dir) + "/popup_rising.png");
    pf::test::advanceAndDrain(clock, std::chrono::milliseconds(150));
    EXPECT_EQ(popup->presentation().frame, popup->frame());

    // Closing: closed at once, it slides back behind the bar and empties there.
    bar->dismissPublicServiceMenuPopupView();
    EXPECT_FALSE(popup->isOpen());
    // The frame jumps to the hidden place at once while the drawing is still at 525, so isOpen and
    // frame() describe the goal and not the picture.
    EXPECT_EQ(popup->frame(), pf::Rect(46, 612, 100, 87));
    EXPECT_EQ(popup->presentation().frame.y(), 525);
    pf::test::advanceAndDrain(clock, std::chrono::milliseconds(150));
    EXPECT_DOUBLE_EQ(popup->presentation().frame.y(), 568.5);
    // The items stay until the slide ends, otherwise an empty box would be seen sinking.
    EXPECT_EQ(popup->itemViews.size(), 2u);
    pf::test::advanceAndDrain(clock, std::chrono::milliseconds(150));
    EXPECT_EQ(popup->frame().height(), 0);
    EXPECT_EQ(popup->subviews().size(), 1u);  // only its background

    // A touch while it sinks opens it again, and the new opening keeps its
    // items past the end of the slide it cut short.
    pf::act::tap(*items[0]);
    pf::test::advanceAndDrain(clock, std::chrono::milliseconds(300));
    bar->dismissPublicServiceMenuPopupView();
    // Stops 100 ms into the closing slide, so its remaining 200 ms are still due when the next tap
    // opens the popup.
    pf::test::advanceAndDrain(clock, std::chrono::milliseconds(100));
    pf::act::tap(*items[0]);
    EXPECT_TRUE(popup->isOpen());
    // 400 ms go beyond both the new opening and the end of the old slide. The old slide's clean-up
    // must not run then, or it would empty the popup that was just opened.
    pf::test::advanceAndDrain(clock, std::chrono::milliseconds(400));
    EXPECT_TRUE(popup->isOpen());
    EXPECT_EQ(popup->frame(), pf::Rect(46, 525, 100, 87));
    EXPECT_EQ(popup->itemViews.size(), 2u);
}

TEST_F(PublicServiceBar, ReportsChosenItemsAndClosesItsPopup) {
    auto& items = bar->menuContainerView()->subviews();
    pf::act::tap(*items[2]);
    // An item without children is reported straight from the bar and opens no popup.
    EXPECT_EQ(events->chosen, std::vector<std::string>{"咨询"});
    pf::act::tap(*items[0]);
    auto popup = bar->publicServicePopupMenu();
    ASSERT_TRUE(popup->isOpen());
    // The bar's owner closes it (a tap on the list).
    bar->dismissPublicServiceMenuPopupView();
    pf::finishAnimations();  // closed once it has slid behind the bar
    EXPECT_FALSE(popup->isOpen());
    pf::act::tap(*items[0]);
    ASSERT_TRUE(popup->isOpen());
    pf::act::tapButton(*popup, "疫苗");
    // A choice from the popup arrives through the same callback, with the child's name and not its
    // parent's.
    EXPECT_EQ(events->chosen, (std::vector<std::string>{"咨询", "疫苗"}));
    pf::finishAnimations();
    EXPECT_FALSE(popup->isOpen());
    // Switching to the input closes an open popup too.
    pf::act::tap(*items[0]);
    ASSERT_TRUE(popup->isOpen());
    pf::act::tap(*bar->pubSwitchButton());
    pf::finishAnimations();
    EXPECT_FALSE(popup->isOpen());
    // Back to type 0: no menu, no popup left in the client view.
    bar->setInputBarType(0, 0);
    // The local popup pointer keeps the object alive after the bar has let go of it, so its
    // missing superview can still be checked.
    EXPECT_EQ(bar->publicServicePopupMenu(), nullptr);
    EXPECT_EQ(popup->superview(), nullptr);
}

// Each type comes out the same whether it is given to the constructor or to
// a later rebuild, and a type-1 bar reports its menu's choices either way.
struct RoadCase {
    const char* name;
    int type;
    bool throughConstructor;
};

class InputBarRoad : public ::testing::TestWithParam<RoadCase> {
  protected:
    void TearDown() override { pf::resetInterfaceState(); }
};

TEST_P(InputBarRoad, BuildsTheSameBar) {
    const auto& c = GetParam();
    auto window = std::make_shared<pf::Window>(pf::Rect(0, 0, 375, 667));
    auto client = std::make_shared<pf::View>(pf::Rect(0, 0, 375, 667));
    window->addSubview(client);
    // The rebuild cases start as type 0 and change further down, after the delegate, the client
    // view and the superview are in place. The constructor cases have their type before all of
    // that.
    auto bar = std::make_shared<QVChatSessionInputBarControl>(pf::Rect(0, 617, 375, 50), client,
                                                              c.throughConstructor ? c.type : 0, 0);
    auto events = std::make_shared<Events>();
    bar->setDelegate(events);
    bar->setClientView(client);
    client->addSubview(bar);
    if (!c.throughConstructor) bar->setInputBarType(c.type, 0);

    // The menu switch moves the input container 40 to the right and narrows it by as much, so the
    // text view is 195 wide with it and 235 without.
    const double left = c.type == 1 ? 40 : 0;
    EXPECT_EQ(bar->frame(), pf::Rect(0, 617, 375, 50));
    EXPECT_EQ(bar->currentPositionY, 617);
    EXPECT_EQ(bar->inputContainerView()->frame(), pf::Rect(left, 0, 375 - left, 50));
    EXPECT_EQ(bar->inputTextView()->frame(), pf::Rect(50, 7, 375 - left - 140, 36));
    EXPECT_EQ(bar->inputContainerView()->isHidden(), c.type == 1);
    if (c.type == 0) {
        EXPECT_EQ(bar->menuContainerView(), nullptr);
        EXPECT_EQ(bar->pubSwitchButton(), nullptr);
        // A plain bar has no menu or switch, so the checks below would meet null pointers.
        return;
    }
    ASSERT_NE(bar->menuContainerView(), nullptr);
    EXPECT_EQ(bar->pubSwitchButton()->frame(), pf::Rect(0, 0, 40, 50));
    EXPECT_FALSE(bar->menuContainerView()->isHidden());
    auto popup = bar->publicServicePopupMenu();
    ASSERT_EQ(popup->superview(), client.get());
    auto& kids = client->subviews();
    // The order is reached in two ways. With the constructor the bar joins the client view after
    // the popup exists, while on a rebuild the bar is already there and the popup has to be put
    // beneath it.
    EXPECT_LT(std::find(kids.begin(), kids.end(), popup), std::find(kids.begin(), kids.end(), bar));

    auto menu = std::make_shared<QVPublicServiceMenu>();
    menu->decodeWithJsonDictionaryArray(
        nlohmann::json::parse(R"([{"id": "3", "name": "咨询", "type": 2}])"));
    bar->setPublicServiceMenu(menu);
    pf::act::tap(*bar->menuContainerView()->subviews().at(0));
    // In the constructor case the menu part was built before the delegate was set, so the choice
    // must go to the delegate of the moment and not to one noted while building.
    EXPECT_EQ(events->chosen, std::vector<std::string>{"咨询"});
    pf::act::tap(*bar->pubSwitchButton());
    EXPECT_EQ(events->pubSwitches, std::vector<bool>{false});
}

// Both types in both ways, so a difference between the constructor and the rebuild shows up under
// the name of the case that has it.
INSTANTIATE_TEST_SUITE_P(Roads, InputBarRoad,
                         ::testing::Values(RoadCase{"PlainByConstructor", 0, true},
                                           RoadCase{"PlainByRebuild", 0, false},
                                           RoadCase{"PublicServiceByConstructor", 1, true},
                                           RoadCase{"PublicServiceByRebuild", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
