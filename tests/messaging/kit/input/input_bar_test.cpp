// The chat input bar: the controls' order per style, the bar growing with
// its text up to three lines, return sending what is not blank, and the
// voice/text switch.
#include <gtest/gtest.h>

#include "messaging/kit/input/qv_chat_session_input_bar_control.h"
#include "platform/ui/act.h"
#include "platform/ui/window.h"
#include "tests/messaging/kit/media/media_fixture.h"

namespace {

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
};

class InputBar : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_shared<pf::Window>(pf::Rect(0, 0, 375, 667));
        window->makeKeyAndVisible();
        bar = std::make_shared<QVChatSessionInputBarControl>(pf::Rect(0, 617, 375, 50), window, 0, 0);
        window->addSubview(bar);
        events = std::make_shared<Events>();
        bar->setDelegate(events);
    }
    void TearDown() override { bar->removeFromSuperview(); }
    pf::TextView& text() { return *bar->inputTextView(); }
    // The bar always keeps its bottom edge and is its text view plus 14 high.
    void expectHeight(float h) {
        EXPECT_EQ(bar->inputTextview_height, h);
        EXPECT_EQ(text().frame().height(), h);
        EXPECT_EQ(bar->frame().height(), h + 14);
        EXPECT_EQ(bar->frame().maxY(), 667);
        EXPECT_EQ(bar->currentPositionY, 617 - (h - 36));
        EXPECT_EQ(bar->inputContainerView()->frame().height(), h + 14);
    }

    std::shared_ptr<pf::Window> window;
    std::shared_ptr<QVChatSessionInputBarControl> bar;
    std::shared_ptr<Events> events;
};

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
    QVChatSessionInputBarControl bar(pf::Rect(0, 0, 375, 50), {}, 0, c.style);
    EXPECT_EQ(bar.inputTextView()->frame(), pf::Rect(c.textX, 7, c.textWidth, 36));
    EXPECT_EQ(bar.recordButton()->frame(), bar.inputTextView()->frame());
    EXPECT_EQ(bar.switchButton()->frame().width() > 0, c.switchSeen);
    EXPECT_EQ(bar.additionalButton()->frame().width() > 0, c.additionalSeen);
    EXPECT_EQ(bar.emojiButton()->frame().size, pf::Size(30, 30));
    EXPECT_EQ(bar.emojiButton()->frame().y(), 10);
    // The emoji button follows the text view in every style.
    EXPECT_EQ(bar.emojiButton()->frame().x(), c.textX + c.textWidth + 10);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, InputBarStyle,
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
    EXPECT_EQ(bar.inputTextView(), nullptr);
}

TEST_F(InputBar, GrowsUpToThreeLinesAndShrinksBack) {
    expectHeight(36);
    std::vector<float> seen{36};
    // One letter at a time, far past three lines.
    for (int i = 0; i < 200; ++i) {
        pf::act::type(text(), "a ");
        if (bar->inputTextview_height != seen.back()) seen.push_back(bar->inputTextview_height);
        ASSERT_EQ(bar->frame().maxY(), 667) << i;
    }
    EXPECT_EQ(seen, (std::vector<float>{36, 55, 70}));
    expectHeight(70);
    ASSERT_FALSE(events->frames.empty());
    EXPECT_EQ(events->frames.back(), bar->frame());
    while (!text().text().empty()) text().deleteBackward();
    expectHeight(36);
    EXPECT_EQ(bar->frame().y(), 617);
}

struct ReturnCase {
    const char* name;
    std::string typed;
    bool sent;
};

class InputBarReturn : public InputBar, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(InputBarReturn, SendsWhatIsNotBlankAsTypedAndClears) {
    const auto& c = GetParam();
    pf::act::type(text(), "x");
    text().setText(c.typed);
    pf::act::pressReturn(text());
    if (c.sent)
        EXPECT_EQ(events->sent, std::vector<std::string>{c.typed});
    else
        EXPECT_TRUE(events->sent.empty());
    EXPECT_EQ(text().text(), "");
    expectHeight(36);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, InputBarReturn,
    ::testing::Values(ReturnCase{"Plain", "hello", true},
                      ReturnCase{"KeepsOuterSpaces", "  hi there\t", true},
                      ReturnCase{"SpacesOnly", "   ", false}, ReturnCase{"TabsAndSpaces", " \t ", false},
                      ReturnCase{"Empty", "", false},
                      ReturnCase{"OnlyLineBreaks", "\n\n", true},
                      ReturnCase{"ThreeLines", std::string(120, 'w'), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputBar, VoiceModeKeepsTheTextAndEmojiReturnsToItsHeight) {
    for (int i = 0; i < 40; ++i) pf::act::type(text(), "ab ");
    float typed = bar->inputTextview_height;
    ASSERT_GT(typed, 36);
    ASSERT_TRUE(pf::act::tap(*bar->switchButton()));
    EXPECT_TRUE(text().isHidden());
    EXPECT_FALSE(bar->recordButton()->isHidden());
    expectHeight(36);
    EXPECT_EQ(events->switches, std::vector<bool>{true});

    bar->recordButton()->touchDown();
    bar->recordButton()->touchUp(true);
    EXPECT_EQ(events->record, (std::vector<unsigned>{1, 64}));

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
    ASSERT_EQ(bar->inputTextview_height, 55);
    // Both lines fit the grown view, so none stays scrolled away.
    EXPECT_EQ(text().contentOffset().y, text().minimumContentOffset().y);
    ASSERT_TRUE(media_test::writeShot(*bar, "input_bar"));
}

}  // namespace
