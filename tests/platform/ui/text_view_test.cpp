// A text view keeps its laid-out text between keys; whatever was typed, it
// shows, measures, places its caret and hits its characters as one layout of
// its whole text does.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/media/canvas.h"
#include "platform/ui/act.h"
#include "platform/ui/render.h"
#include "platform/ui/text_input.h"
#include "tests/platform/ui/ui_test.h"

namespace pf {
namespace {

std::string unbroken(size_t n) {
    std::mt19937 r(118);
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "abcdefghijklmnopqrstuvwxyz0123456789"[r() % 36];
    return s;
}

std::string shortLines(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
}

std::string chinese(size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += "今天狗狗吃得很好，谢谢医生。";
    return s;
}

enum class Key { Letter, LineBreak, Delete, Paste };

struct TypingCase {
    const char* name;
    std::string text;
    double where;  // the caret, as a share of the text
    Key key;
    bool afterLineBreak = false;  // the caret moved on to a line's start
};

class TextViewTyping : public test::UiTest, public ::testing::WithParamInterface<TypingCase> {};

// What the view drew before it kept its layout: the whole text drawn from
// the top in one go, and the caret placed in one layout of it.
std::vector<uint32_t> drawnWhole(const TextView& v) {
    const double width = v.bounds().width() - 10;
    Canvas c(v.bounds().size);
    c.translate(-v.contentOffset().x, -v.contentOffset().y);
    TextStyle style;
    style.font = v.font();
    style.color = v.textColor();
    c.drawText(v.text(), Rect(5, 8, width, 1e6), style);
    Rect caret = caretRect(v.text(), style, width, v.selectedRange().location).offsetBy(5, 8);
    c.fillRect(Rect(caret.x(), caret.y(), 2, caret.height()), Color::rgb255(0, 122, 255));
    return c.image()->pixels();
}

TEST_P(TextViewTyping, ShowsMeasuresAndPlacesTheCaretAsTheWholeTextLaidOut) {
    const TypingCase& c = GetParam();
    auto tv = std::make_shared<TextView>(Rect(0, 0, 235, 70));
    tv->setFont(Font::system(16));
    tv->setText(c.text);
    act::tap(*tv);
    size_t at = static_cast<size_t>(c.where * c.text.size());
    while (at < c.text.size() && (static_cast<unsigned char>(c.text[at]) & 0xC0) == 0x80) ++at;
    if (c.afterLineBreak) at = c.text.find('\n', at) + 1;
    tv->setSelectedRange({at, 0});
    // Laid out before the keys, so that the keys edit the kept layout.
    tv->scrollRectToVisible(tv->caretRect(), false);
    for (int i = 0; i < 3; ++i) {
        switch (c.key) {
            case Key::Letter:
                ASSERT_TRUE(tv->insertText("w"));
                break;
            case Key::LineBreak:
                ASSERT_TRUE(tv->insertText("\n"));
                break;
            case Key::Delete:
                ASSERT_TRUE(tv->deleteBackward());
                break;
            case Key::Paste:
                ASSERT_TRUE(tv->insertText(unbroken(700) + "\n" + chinese(20)));
                break;
        }
        tv->scrollRectToVisible(tv->caretRect(), false);
        SCOPED_TRACE(i);
        const std::string& text = tv->text();
        TextStyle style;
        style.font = tv->font();
        const double width = 225;
        EXPECT_EQ(tv->contentSize().height,
                  ceilPoint(measureText(text.empty() ? " " : text, tv->font(), {width, 1e7},
                                        kMeasureLineFragmentOrigin | kMeasureFontLeading)
                                .height +
                            16));
        Rect caret = caretRect(text, style, width, tv->selectedRange().location);
        EXPECT_EQ(tv->caretRect(), caret.offsetBy(5, 8));
        // Where a selection of the rest of the text ends.
        EXPECT_EQ(tv->caretRectForPosition(text.size()),
                  caretRect(text, style, width, text.size()).offsetBy(5, 8));
        for (double dx : {0.5, 4.0, 60.0}) {
            Point p{caret.x() + dx, caret.midY()};
            EXPECT_EQ(tv->characterIndexAtPoint({p.x + 5, p.y + 8}),
                      characterIndexAtPoint(text, style, width, p));
        }
        ASSERT_EQ(renderView(*tv)->pixels(), drawnWhole(*tv));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextViewTyping,
    ::testing::Values(TypingCase{"UnbrokenAtTheEnd", unbroken(3000), 1, Key::Letter},
                      TypingCase{"UnbrokenInTheMiddle", unbroken(3000), 0.5, Key::Letter},
                      TypingCase{"UnbrokenLineBreaks", unbroken(3000), 0.5, Key::LineBreak},
                      TypingCase{"UnbrokenDeletedAtTheStart", unbroken(3000), 0.001, Key::Delete},
                      TypingCase{"ShortLinesAtTheEnd", shortLines(300), 1, Key::Letter},
                      TypingCase{"ShortLinesJoined", shortLines(300), 0.5, Key::Delete, true},
                      TypingCase{"ShortLinesPasted", shortLines(300), 0.3, Key::Paste},
                      TypingCase{"ChineseInTheMiddle", chinese(150), 0.5, Key::Letter},
                      TypingCase{"ChineseLineBreaks", chinese(150), 0.2, Key::LineBreak},
                      TypingCase{"EmptyPasted", "", 0, Key::Paste}),
    [](const auto& info) { return std::string(info.param.name); });

// A field shows the end of its text while typing goes there; only that end
// is laid out, so a long text shows as its last few hundred characters do.
class TextFieldEnd : public test::UiTest {};

TEST_F(TextFieldEnd, ALongTextShowsAsItsLastCharactersDo) {
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure);
        const std::string text = unbroken(20000) + "END";
        auto whole = std::make_shared<TextField>(Rect(0, 0, 335, 40));
        auto tail = std::make_shared<TextField>(Rect(0, 0, 335, 40));
        for (auto* f : {whole.get(), tail.get()}) {
            f->setBorderStyle(TextBorderStyle::RoundedRect);
            f->setSecureTextEntry(secure);
        }
        whole->setText(text);
        tail->setText(text.substr(text.size() - 400));
        act::tap(*whole);
        auto shown = renderView(*whole)->pixels();
        act::tap(*tail);
        EXPECT_EQ(shown, renderView(*tail)->pixels());
        act::dismissKeyboard();
    }
}

}  // namespace
}  // namespace pf
