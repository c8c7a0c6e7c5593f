// The drawn keyboard: it comes with the focus, types into the focused input
// with its keys, names its return key after the input, covers what lies
// under it; and the caret shows where the text goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/ui/act.h"
#include "platform/ui/control.h"
#include "platform/ui/dump.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/render.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test.h"
#include "tests/support/snapshot.h"

namespace pf {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class KeyboardTest : public test::UiTest {
  protected:
    void SetUp() override {
        test::UiTest::SetUp();
        window = std::make_shared<Window>();
        screen = std::make_shared<ViewController>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        field = std::make_shared<TextField>(Rect(20, 80, 335, 40));
        field->setBorderStyle(TextBorderStyle::RoundedRect);
        textView = std::make_shared<TextView>(Rect(20, 140, 335, 80));
        textView->setFont(Font::system(17));
        lowButton = std::make_shared<Button>(Rect(20, 600, 335, 40));
        lowButton->setTitle("下面");
        screen->view()->setBackgroundColor(Color::white(0.94));
        for (ViewPtr v : {ViewPtr(field), ViewPtr(textView), ViewPtr(lowButton)})
            screen->view()->addSubview(v);
    }

    void tapKeys(std::initializer_list<const char*> labels) {
        for (const char* l : labels) {
            KeyboardView* kb = KeyboardView::shown();
            ASSERT_NE(kb, nullptr) << "no keyboard for key " << l;
            KeyboardKey* k = kb->key(l);
            ASSERT_NE(k, nullptr) << "no key \"" << l << "\"";
            EXPECT_TRUE(act::tap(*k)) << l;
        }
    }

    std::shared_ptr<Window> window;
    ViewControllerPtr screen;
    std::shared_ptr<TextField> field;
    std::shared_ptr<TextView> textView;
    std::shared_ptr<Button> lowButton;
};

class CountsChanges : public TextViewDelegate {
  public:
    bool textViewShouldChangeText(TextView&, TextRange, const std::string& s) override {
        replacements.push_back(s.size());
        return true;
    }
    void textViewDidChange(TextView&) override { ++changes; }
    std::vector<size_t> replacements;
    int changes = 0;
};

// A paste goes in as one change however long it is (a change a character made
// a long paste lay the view out once for each), line breaks included.
TEST_F(KeyboardTest, APasteIsOneChangeOfTheFocusedInput) {
    auto d = std::make_shared<CountsChanges>();
    textView->setDelegate(d);
    EXPECT_FALSE(act::pasteIntoFocus("无焦点"));
    act::tap(*textView);
    std::string text;
    for (int i = 0; i < 2000; ++i) text += i % 100 == 99 ? "\n" : "猫";
    ASSERT_TRUE(act::pasteIntoFocus(text));
    ASSERT_TRUE(act::pasteIntoFocus("狗"));
    EXPECT_EQ(textView->text(), text + "狗");
    EXPECT_THAT(d->replacements, ::testing::ElementsAre(text.size(), 3u));
    EXPECT_EQ(d->changes, 2);
    EXPECT_GT(textView->contentSize().height, textView->bounds().height());
}

TEST_F(KeyboardTest, ComesWithTheFocusAndGoesWithIt) {
    EXPECT_EQ(KeyboardView::shown(), nullptr);
    act::tap(*field);
    KeyboardView* kb = KeyboardView::shown();
    ASSERT_NE(kb, nullptr);
    EXPECT_EQ(kb->superview(), window.get());
    EXPECT_EQ(kb->frame(), Rect(0, 451, 375, 216));
    EXPECT_EQ(kb->frame(), Keyboard::frame());
    // Moving the focus keeps the same keyboard up.
    act::tap(*textView);
    EXPECT_EQ(KeyboardView::shown(), kb);
    act::dismissKeyboard();
    EXPECT_EQ(KeyboardView::shown(), nullptr);
    EXPECT_THAT(dumpScreen(), Not(HasSubstr("KeyboardKey")));
    // An input in no window types on, but no keyboard is drawn for it.
    auto loose = std::make_shared<TextField>(Rect(0, 0, 100, 30));
    act::tap(*loose);
    EXPECT_TRUE(Keyboard::isVisible());
    EXPECT_EQ(KeyboardView::shown(), nullptr);
}

TEST_F(KeyboardTest, KeysTypeLettersDigitsSpaceAndDelete) {
    act::tap(*field);
    tapKeys({"h", "i", "空格", "shift", "Q"});
    EXPECT_EQ(field->text(), "hi Q");
    // Shift holds for one letter.
    EXPECT_FALSE(KeyboardView::shown()->isShifted());
    EXPECT_NE(KeyboardView::shown()->key("q"), nullptr);
    tapKeys({"123", "2", "0", "@", "ABC", "x"});
    EXPECT_EQ(field->text(), "hi Q20@x");
    tapKeys({"delete", "delete"});
    EXPECT_EQ(field->text(), "hi Q20");
    // Delete takes a whole character of a composed text.
    act::typeIntoFocus("猫");
    tapKeys({"delete"});
    EXPECT_EQ(field->text(), "hi Q20");
    // The same keys type into a text view.
    act::tap(*textView);
    tapKeys({"a", "换行", "b"});
    EXPECT_EQ(textView->text(), "a\nb");
    EXPECT_EQ(field->text(), "hi Q20");
}

TEST_F(KeyboardTest, TheReturnKeyIsNamedAsTheInputAsks) {
    struct Case {
        ReturnKeyType type;
        const char* title;
    };
    const Case cases[] = {{ReturnKeyType::Default, "换行"}, {ReturnKeyType::Send, "发送"},
                          {ReturnKeyType::Done, "完成"},    {ReturnKeyType::Next, "下一项"},
                          {ReturnKeyType::Go, "前往"},      {ReturnKeyType::Search, "搜索"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        field->setReturnKeyType(c.type);
        act::tap(*field);
        ASSERT_NE(KeyboardView::shown(), nullptr);
        EXPECT_NE(KeyboardView::shown()->key(c.title), nullptr);
        act::dismissKeyboard();
    }
    // Moving from one input to another renames the key.
    field->setReturnKeyType(ReturnKeyType::Next);
    textView->setReturnKeyType(ReturnKeyType::Send);
    act::tap(*field);
    act::tap(*textView);
    EXPECT_NE(KeyboardView::shown()->key("发送"), nullptr);
    EXPECT_EQ(KeyboardView::shown()->key("下一项"), nullptr);
}

// The colour in the middle of a key's left edge, clear of its title.
Color keyFace(const Image& picture, const KeyboardKey& key) {
    Rect f = key.convertRect(key.bounds(), nullptr);
    return picture.pixelAt(static_cast<int>(f.x() + 8), static_cast<int>(f.midY()));
}

bool near(Color a, Color b) {
    return std::abs(a.r - b.r) < 0.02 && std::abs(a.g - b.g) < 0.02 && std::abs(a.b - b.b) < 0.02;
}

// An input that asks for it has its return key disabled while its text is
// empty (a space is text): grey and doing nothing; any text enables it.
TEST_F(KeyboardTest, AReturnKeyThatNeedsTextWaitsForIt) {
    auto d = std::make_shared<CountsChanges>();
    textView->setDelegate(d);
    textView->setReturnKeyType(ReturnKeyType::Send);
    textView->setReturnKeyNeedsText(true);
    act::tap(*textView);
    KeyboardView* kb = KeyboardView::shown();
    ASSERT_NE(kb, nullptr);
    KeyboardKey* send = kb->key("发送");
    ASSERT_NE(send, nullptr);
    const Color blue = Color::rgb255(0, 122, 255), grey = Color::rgb255(172, 179, 188);
    EXPECT_FALSE(kb->isReturnKeyEnabled());
    EXPECT_FALSE(send->isEnabled());
    ImagePtr waiting = renderView(*window);
    EXPECT_TRUE(near(keyFace(*waiting, *send), grey));
    test::shoot(*window, "keyboard_return_waiting");
    EXPECT_FALSE(act::tap(*send));
    EXPECT_TRUE(d->replacements.empty());
    EXPECT_EQ(textView->text(), "");

    tapKeys({"o"});
    EXPECT_TRUE(send->isEnabled());
    ImagePtr typed = renderView(*window);
    EXPECT_TRUE(near(keyFace(*typed, *send), blue));
    test::shoot(*window, "keyboard_return_enabled");
    tapKeys({"delete"});
    EXPECT_FALSE(send->isEnabled());
    tapKeys({"空格"});
    EXPECT_TRUE(send->isEnabled()) << "a space is text";
    textView->setText("");
    EXPECT_FALSE(send->isEnabled()) << "a text set by code counts as well";
    textView->setText("好");
    EXPECT_TRUE(send->isEnabled());
    tapKeys({"发送"});
    EXPECT_EQ(textView->text(), "好\n");

    // Each input's own: a field that does not ask keeps it enabled; the
    // same field asking, with nothing in it, disables it.
    textView->setText("");
    act::tap(*field);
    EXPECT_TRUE(kb->isReturnKeyEnabled());
    field->setReturnKeyNeedsText(true);
    EXPECT_FALSE(kb->isReturnKeyEnabled());
    act::typeIntoFocus("x");
    EXPECT_TRUE(kb->isReturnKeyEnabled());
    act::tap(*textView);
    EXPECT_FALSE(kb->isReturnKeyEnabled());
}

// Return on a field whose delegate ends editing: the keyboard goes from
// under the key being pressed.
class EndOnReturn : public TextFieldDelegate {
  public:
    bool textFieldShouldReturn(TextField& f) override {
        ++returns;
        f.resignFirstResponder();
        return false;
    }
    int returns = 0;
};

TEST_F(KeyboardTest, ReturnThatEndsEditingTakesTheKeyboardAway) {
    auto delegate = std::make_shared<EndOnReturn>();
    field->setDelegate(delegate);
    field->setReturnKeyType(ReturnKeyType::Done);
    act::tap(*field);
    tapKeys({"o", "k", "完成"});
    EXPECT_EQ(delegate->returns, 1);
    EXPECT_EQ(field->text(), "ok");
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(KeyboardView::shown(), nullptr);
    EXPECT_FALSE(Keyboard::isVisible());
}

TEST_F(KeyboardTest, CoversWhatLiesUnderIt) {
    act::tap(*lowButton);  // no keyboard yet: the button is reachable
    act::tap(*field);
    EXPECT_THROW(act::tap(*lowButton), ActError);
    // Above the keyboard the screen still takes touches.
    act::tap(*textView);
    EXPECT_TRUE(textView->isFirstResponder());
}

// The blue caret's column in a rendered row of the window, if any.
std::optional<int> caretColumn(const Image& img, int y, int from, int to) {
    for (int x = from; x < to; ++x) {
        Color c = img.pixelAt(x, y);
        if (c.b > 0.9 && c.r < 0.2 && c.g < 0.6) return x;
    }
    return std::nullopt;
}

TEST_F(KeyboardTest, TheCaretShowsWhereTheTextGoes) {
    field->setText("ab");
    ImagePtr before = renderView(*window);
    EXPECT_EQ(caretColumn(*before, 100, 20, 355), std::nullopt);  // no focus, no caret

    act::tap(*field);
    ImagePtr typing = renderView(*window);
    auto after2 = caretColumn(*typing, 100, 20, 355);
    ASSERT_TRUE(after2);
    // After the text: right of the border's 7-point inset and of "ab".
    EXPECT_GT(*after2, 20 + 7 + 10);
    act::typeIntoFocus("cd");
    auto after4 = caretColumn(*renderView(*window), 100, 20, 355);
    ASSERT_TRUE(after4);
    EXPECT_GT(*after4, *after2 + 10);
    // A text longer than the field shows its end with the caret at the right.
    act::typeIntoFocus(std::string(80, 'w'));
    auto full = caretColumn(*renderView(*window), 100, 20, 355);
    ASSERT_TRUE(full);
    EXPECT_GE(*full, 20 + 335 - 7 - 3);

    // The text view's caret stands at its selection.
    act::tap(*textView);
    act::typeIntoFocus("line");
    ImagePtr view = renderView(*window);
    EXPECT_EQ(caretColumn(*view, 100, 20, 355), std::nullopt);  // the field lost its caret
    Rect c = textView->caretRect();
    auto inView = caretColumn(*view, static_cast<int>(140 + c.midY()), 20, 355);
    ASSERT_TRUE(inView);
    EXPECT_NEAR(*inView, 20 + c.x(), 1.5);

    if (const char* keep = std::getenv("PEMO_KEEP_KEYBOARD_PNG")) writeViewPNG(*window, keep, 2);
}

}  // namespace
}  // namespace pf
