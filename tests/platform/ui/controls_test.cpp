/*
 * Exercises buttons, switches, text inputs, labels and image views one at a time, built directly
 * by each test without a window. Input goes in through the act helpers or the touch methods.
 * Results are read from the control's state, its dump text and what targets, delegates and
 * observers recorded. Those records grow with each event, so an expected list or count covers
 * everything since the start or the last clear. Text widths are mostly compared with a tolerance,
 * while frames and counts are exact.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/notification_center.h"
#include "platform/ui/act.h"
#include "platform/ui/control.h"
#include "platform/ui/dump.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"
#include "tests/platform/ui/ui_test.h"
#include "tests/support/snapshot.h"

namespace pf {
namespace {

using ::testing::ElementsAre;
using ControlsTest = test::UiTest;

TEST_F(ControlsTest, ButtonTitlesAndPicturesFallBackToTheNormalState) {
    auto b = std::make_shared<Button>(Rect(0, 0, 100, 40));
    b->setTitle("关注");
    b->setTitle("已关注", kStateSelected);
    b->setTitleColor(Color::red(), kStateDisabled);
    EXPECT_EQ(b->currentTitle(), "关注");
    b->setSelected(true);
    EXPECT_EQ(b->currentTitle(), "已关注");
    // Asking for a particular state ignores the button's current one. Highlighted has no title of
    // its own, so the normal title comes back although the button is selected.
    EXPECT_EQ(b->title(kStateHighlighted), "关注");
    b->setEnabled(false);
    // The button is now selected and disabled at once. Each attribute is looked up separately: the
    // colour comes from disabled, while the title still comes from selected.
    EXPECT_EQ(b->currentTitleColor(), Color::red());
    // The shown title label follows the state.
    EXPECT_EQ(b->titleLabel().text(), "已关注");
    ImagePtr icon = Image::filled({20, 20}, Color::blue());
    b->setImage(icon);
    EXPECT_EQ(b->currentImage(), icon);
    EXPECT_EQ(b->image(kStateSelected), icon);
}

TEST_F(ControlsTest, ControlEventsRunTheirActionsInOrderUntilRemoved) {
    auto b = std::make_shared<Button>(Rect(0, 0, 100, 40));
    std::vector<std::string> seen;
    b->addTarget(kTouchDown, [&](Control&) { seen.push_back("down"); });
    // Only this id is kept, because this is the one target removed later.
    int upId = b->addTarget(kTouchUpInside, [&](Control&) { seen.push_back("up"); });
    // One registration for two events: the action runs for whichever of them occurs.
    b->addTarget(kTouchUpInside | kTouchUpOutside, [&](Control&) { seen.push_back("any up"); });
    b->addTarget(kTouchDragExit, [&](Control&) { seen.push_back("exit"); });
    act::tap(*b);
    EXPECT_THAT(seen, ElementsAre("down", "up", "any up"));
    seen.clear();
    // Hold to talk: down, drag out, let go outside.
    b->touchDown();
    b->touchDragExit();
    // The argument says whether the finger was still inside. With false the "up" action must stay
    // silent, and the combined one still runs.
    b->touchUp(false);
    EXPECT_THAT(seen, ElementsAre("down", "exit", "any up"));
    seen.clear();
    b->removeTarget(upId);
    act::tap(*b);
    EXPECT_THAT(seen, ElementsAre("down", "any up"));
}

TEST_F(ControlsTest, TheSwitchTellsOfThePersonsChangesOnly) {
    // The frame gives no size, and the switch takes its own fixed 51 x 31.
    auto sw = std::make_shared<Switch>(Rect(10, 10, 0, 0));
    EXPECT_EQ(sw->frame().size, (Size{51, 31}));
    int changes = 0;
    sw->addTarget(kValueChanged, [&](Control& c) {
        ++changes;
        EXPECT_TRUE(static_cast<Switch&>(c).isOn());
    });
    sw->setOn(false);
    act::toggle(*sw);
    EXPECT_TRUE(sw->isOn());
    // Only the toggle is counted. The setOn call above went through code and must not reach the
    // target.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(dumpViewTree(*sw), "Switch (10,10 51x31) \"on\"\n");
}

// A phone-number field: digits only, at most 11 characters.
class PhoneFieldDelegate : public TextFieldDelegate {
  public:
    bool textFieldShouldChangeCharacters(TextField& f, TextRange range,
                                         const std::string& s) override {
        // Recorded before the verdict, so refused characters are counted too.
        ranges.push_back(range);
        for (char c : s) {
            if (c < '0' || c > '9') return false;
        }
        // The length after the edit: current minus replaced plus inserted. With 11 digits in place
        // one more gives 11 - 0 + 1 = 12 and is refused. Counting bytes is enough because only
        // ASCII digits get this far, and a deletion passes because it inserts nothing.
        return f.text().size() - range.length + s.size() <= 11;
    }
    // Gives up the focus itself, which ends the editing, and returns false.
    bool textFieldShouldReturn(TextField& f) override {
        ++returns;
        f.resignFirstResponder();
        return false;
    }
    void textFieldDidBeginEditing(TextField&) override { ++begins; }
    void textFieldDidEndEditing(TextField&) override { ++ends; }
    std::vector<TextRange> ranges;
    int returns = 0, begins = 0, ends = 0;
};

TEST_F(ControlsTest, TypingAsksTheDelegateForEveryCharacter) {
    auto field = std::make_shared<TextField>(Rect(0, 0, 200, 30));
    auto d = std::make_shared<PhoneFieldDelegate>();
    field->setDelegate(d);
    int changed = 0;
    field->addTarget(kEditingChanged, [&](Control&) { ++changed; });
    // Fourteen characters are asked about one by one. The "a" is refused, eleven digits go in, and
    // the last two 9s are refused because the field is full.
    act::type(*field, "138a0013800099");
    EXPECT_EQ(field->text(), "13800138000");
    EXPECT_EQ(d->begins, 1);
    EXPECT_EQ(changed, 11);
    // The fourth question is about the "a": insertion at offset 3, replacing nothing.
    EXPECT_EQ(d->ranges[3], (TextRange{3, 0}));
    act::pressReturn(*field);
    EXPECT_EQ(d->returns, 1);
    EXPECT_EQ(d->ends, 1);
    EXPECT_FALSE(field->isFirstResponder());
    // Setting the text by code asks nobody.
    field->setText("x");
    // Still one question per typed character: neither the return key nor setText has added any.
    EXPECT_EQ(d->ranges.size(), 14u);
}

TEST_F(ControlsTest, DeletingRemovesWholeCharactersAndShowsInDumps) {
    auto field = std::make_shared<TextField>(Rect(0, 0, 200, 30));
    field->setPlaceholder("请输入密码");
    EXPECT_EQ(field->dumpText(), "[placeholder: 请输入密码]");
    act::type(*field, "密码ab");
    // Three deletions take "b", "a" and then the whole of "码", which is three bytes in UTF-8.
    // Removing a single byte would leave broken text.
    field->deleteBackward();
    field->deleteBackward();
    field->deleteBackward();
    EXPECT_EQ(field->text(), "密");
    field->setSecureTextEntry(true);
    // A secure field shows a mark in its dump instead of the character it holds.
    EXPECT_EQ(field->dumpText(), "\xE2\x80\xA2");
    act::clearText(*field);
    EXPECT_EQ(field->text(), "");
}

TEST_F(ControlsTest, FocusBringsTheKeyboardWithItsNotifications) {
    std::vector<std::string> names;
    std::vector<double> tops;
    auto& center = NotificationCenter::defaultCenter();
    // The callback writes to the two vectors above. Declared after them, the scoped observer is
    // destroyed first and can't be called with dangling references.
    ScopedObserver obs(center, center.addObserver("", nullptr, [&](const Notification& n) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test that drops other notifications.
        if (n.name.rfind("Keyboard", 0) != 0) return;
        names.push_back(n.name);
        tops.push_back(n.userInfo["frameEnd"][1].get<double>());
    }));
    auto a = std::make_shared<TextField>(Rect(0, 0, 200, 30));
    auto b = std::make_shared<TextView>(Rect(0, 40, 200, 60));
    act::tap(*a);
    EXPECT_TRUE(Keyboard::isVisible());
    // The keyboard stands on the screen's bottom edge: 667 - 216 = 451.
    EXPECT_EQ(Keyboard::frame(), Rect(0, 451, 375, 216));
    // Moving the focus keeps the keyboard up.
    act::tap(*b);
    EXPECT_TRUE(b->isFirstResponder());
    act::dismissKeyboard();
    EXPECT_FALSE(Keyboard::isVisible());
    // Four notifications for two focus changes and one dismissal: moving from one input to the
    // other sent no hide and show pair.
    EXPECT_THAT(names, ElementsAre(kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                                   kKeyboardWillHideNotification, kKeyboardDidHideNotification));
    // The top edge at the end of each move: 451 while shown, 667 once it is below the screen.
    EXPECT_THAT(tops, ElementsAre(451, 451, 667, 667));
}

// The chat input: a return key sends instead of breaking the line.
class SendOnReturn : public TextViewDelegate {
  public:
    // Sees the newline before it enters the text, so v.text() is exactly the message. Returning
    // false then keeps the newline out of the emptied input.
    bool textViewShouldChangeText(TextView& v, TextRange, const std::string& s) override {
        if (s == "\n") {
            sent.push_back(v.text());
            v.setText("");
            return false;
        }
        return true;
    }
    void textViewDidChange(TextView&) override { ++changes; }
    std::vector<std::string> sent;
    int changes = 0;
};

TEST_F(ControlsTest, TextViewsGrowWithTheirTextAndLetTheDelegateDecide) {
    auto tv = std::make_shared<TextView>(Rect(0, 0, 200, 36));
    tv->setFont(Font::system(16));
    auto d = std::make_shared<SendOnReturn>();
    tv->setDelegate(d);
    // The height of an empty input, used as the measure for growing and for shrinking back after
    // sending.
    double oneLine = tv->contentSize().height;
    act::type(*tv, "你好");
    Rect caret1 = tv->caretRect();
    act::type(*tv, "，这是一段很长很长的文字，长到一行放不下");
    EXPECT_GT(tv->contentSize().height, oneLine + 10);
    EXPECT_GT(tv->caretRect().y(), caret1.y());
    act::pressReturn(*tv);
    EXPECT_THAT(d->sent, ElementsAre("你好，这是一段很长很长的文字，长到一行放不下"));
    EXPECT_EQ(tv->text(), "");
    EXPECT_EQ(tv->contentSize().height, oneLine);
    // 2 characters and then 20 make 22 changes. The refused newline and the setText("") in the
    // delegate add none.
    EXPECT_EQ(d->changes, 22);
}

TEST_F(ControlsTest, LabelsMeasureAndHitTheirCharacters) {
    auto label = std::make_shared<Label>(Rect(0, 0, 200, 60));
    label->setText("宠物信息");
    label->setFont(Font::system(14));
    label->setTextAlignment(TextAlignment::Center);
    Rect text = label->textRectForBounds(label->bounds(), 1);
    // The rectangle starts at the origin although the text is centred: it gives the size needed,
    // not the place where the text is drawn.
    EXPECT_EQ(text.origin, (Point{0, 0}));
    EXPECT_NEAR(text.width(), 56, 3);
    double mid = 30;
    EXPECT_FALSE(label->characterIndexAtPoint({10, mid}));  // left of the centred text
    // Four characters of 14 points are 56 wide, so centred in 200 they span 72 to 128. The points
    // 73 and 127 fall in the first and the last character.
    EXPECT_EQ(label->characterIndexAtPoint({100 - 27, mid}), 0u);
    // The index counts UTF-8 bytes: three characters of three bytes come before the fourth, hence
    // 9.
    EXPECT_EQ(label->characterIndexAtPoint({100 + 27, mid}), 9u);  // the fourth character
    EXPECT_FALSE(label->characterIndexAtPoint({100, 5}));          // above the line

    auto multi = std::make_shared<Label>();
    multi->setNumberOfLines(0);
    multi->setFont(Font::system(14));
    multi->setText("这是一段需要折行显示的比较长的文字内容");
    Size s = multi->sizeThatFits({100, 0});
    EXPECT_LE(s.width, 100);
    // Seven characters of 14 points fit into 100, so the 19 characters need three lines.
    EXPECT_GE(s.height, 3 * 14);
    // The width is rounded up to a whole point, so a label given this size is never narrower than
    // its text.
    EXPECT_EQ(s.width, std::ceil(s.width));
}

// Ten Chinese characters of 17 points are 170 points wide.
const std::string kTenCharacters = "海淀区中关村大街一号";

TEST_F(ControlsTest, LabelsShrinkTheirFontToTheirWidthDownToTheLeastScale) {
    auto label = std::make_shared<Label>(Rect(0, 0, 120, 30));
    label->setText(kTenCharacters);
    // The numbers below all rest on this width, so the test stops here if the font measures
    // differently. The huge bounds keep the text from wrapping or being cut.
    ASSERT_NEAR(measureText(kTenCharacters, Font::system(17), {1e7, 1e7}, 0).width, 170, 1);
    EXPECT_EQ(label->drawnFont(), Font::system(17));  // not asked to

    label->setAdjustsFontSizeToFitWidth(true);
    const Font fitted = label->drawnFont();
    EXPECT_NEAR(fitted.size, 12, 0.5);  // 17 x 120 / 170
    EXPECT_LE(measureText(kTenCharacters, fitted, {1e7, 1e7}, 0).width, 120);
    // Its natural size is still the whole font's.
    EXPECT_NEAR(label->sizeThatFits({0, 0}).width, 170, 1);

    label->setMinimumScaleFactor(0.8);
    // 17 x 0.8 = 13.6 is larger than the 12 that would fit. The least scale wins, and the text
    // stays wider than the label.
    EXPECT_DOUBLE_EQ(label->drawnFont().size, 17 * 0.8);
    label->setMinimumScaleFactor(0);
    std::string endless;
    // A thousand characters would need a font far below one point, so with the scale limit off the
    // fixed least size has to stop the shrinking.
    for (int i = 0; i < 100; ++i) endless += kTenCharacters;
    label->setText(endless);
    EXPECT_EQ(label->drawnFont().size, Label::kLeastFittedFontSize);

    // What fits, and text of more lines, keep their font.
    label->setText("北京");
    EXPECT_EQ(label->drawnFont(), Font::system(17));
    label->setText(kTenCharacters);
    // Fitting to the width applies to single-line labels only, so the same text goes back to the
    // full font.
    label->setNumberOfLines(2);
    EXPECT_EQ(label->drawnFont(), Font::system(17));
    // Wider bounds, a font fitted again.
    label->setNumberOfLines(1);
    label->setFrame(Rect(0, 0, 150, 30));
    // The fitted size follows the new width: 17 x 150 / 170 = 15.
    EXPECT_NEAR(label->drawnFont().size, 15, 0.5);
}

TEST_F(ControlsTest, AShrunkLabelLooksLikeItsTextInASmallerFont) {
    auto board = std::make_shared<View>(Rect(0, 0, 140, 130));
    board->setBackgroundColor(Color::white());
    // Adds one label to the board. The rows differ only in position and shrink settings, so other
    // differences in the picture come from the fitting.
    auto row = [&](double y, bool shrinks, double leastScale) {
        auto label = std::make_shared<Label>(Rect(10, y, 120, 30));
        board->addSubview(label);
        label->setBackgroundColor(Color::rgb255(230, 240, 255));
        label->setText(kTenCharacters);
        label->setAdjustsFontSizeToFitWidth(shrinks);
        label->setMinimumScaleFactor(leastScale);
    };
    row(10, false, 0);    // cut with an ellipsis
    row(50, true, 0);     // whole, smaller
    // 17 x 0.85 = 14.45, so ten characters still need about 145 points in a label of 120 and have
    // to be cut.
    row(90, true, 0.85);  // smaller as far as allowed, then cut
    EXPECT_TRUE(test::matchesSnapshot(*board, "label-shrinks-to-fit"));
}

TEST_F(ControlsTest, ImageViewsShowTheirPictureSizeAndName) {
    auto iv = std::make_shared<ImageView>(
        Image::filled({30, 20}, Color::red())->withName("account_arrow"));
    // Built without a frame, the view takes its size from the picture.
    EXPECT_EQ(iv->frame().size, (Size{30, 20}));
    EXPECT_EQ(iv->dumpText(), "[account_arrow]");
    EXPECT_FALSE(iv->isUserInteractionEnabled());
    iv->setImage(nullptr);
    // Without a picture there is no natural width, which is reported as -1 and not as 0.
    EXPECT_EQ(iv->intrinsicContentSize().width, -1);
}

}  // namespace
}  // namespace pf
