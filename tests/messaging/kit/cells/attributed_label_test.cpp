// Links and phone numbers of a label's text coloured, and hit at the
// characters a finger touches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "messaging/kit/cells/qv_attributed_label.h"
#include "platform/ui/act.h"

namespace {

using ::testing::ElementsAreArray;

// Both values are compared with match types, and L is also the key under which the highlight test
// stores its own link style.
constexpr uint64_t L = kQVTextCheckingTypeLink;
constexpr uint64_t P = kQVTextCheckingTypePhoneNumber;

// Every callback goes into one list with a word in front for its kind, so a single comparison
// checks kinds, texts and order together. A tap that reported both a link and the label would show
// as one entry too many.
class Reports : public QVAttributedLabelDelegate {
  public:
    bool attributedLabelDidSelectLinkWithURL(QVAttributedLabel&, const std::string& url) override {
        heard.push_back("url " + url);
        return true;
    }
    bool attributedLabelDidSelectLinkWithPhoneNumber(QVAttributedLabel&,
                                                     const std::string& number) override {
        heard.push_back("phone " + number);
        return true;
    }
    bool attributedLabelDidTapLabel(QVAttributedLabel&, const std::string& text) override {
        heard.push_back("label " + text);
        return true;
    }
    std::vector<std::string> heard;
};

class AttributedLabelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        label->setFont(pf::Font::system(16));
        label->setNumberOfLines(0);
        label->setUserInteractionEnabled(true);
        label->setDelegate(reports);
    }
    // The centre of the character at byte `index`.
    pf::Point pointAt(size_t index) {
        // The label must already hold its text, because the rectangle and style are read from it
        // as it stands. `index` counts bytes, as std::string::find does.
        pf::Rect r = label->textRect();
        pf::TextStyle style = label->textStyle();
        // The half point of extra width keeps a line that only just fits the measured rectangle
        // from wrapping when it is laid out again.
        pf::Rect caret = pf::caretRect(label->text(), style, r.width() + 0.5, index);
        pf::Rect next = pf::caretRect(label->text(), style, r.width() + 0.5, index + 1);
        // Carets at x 10 and 18 on one line give 14. If the next caret has gone to another line,
        // its x tells nothing of this character's width, so a point 2 to the right of the caret,
        // 12 here, is used.
        double x = next.y() == caret.y() ? (caret.x() + next.x()) / 2 : caret.x() + 2;
        return {r.x() + x, r.y() + caret.midY()};
    }
    std::shared_ptr<QVAttributedLabel> label =
        std::make_shared<QVAttributedLabel>(pf::Rect(0, 0, 300, 60));
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
};

TEST_F(AttributedLabelTest, ColoursEachMatchAndRemembersTheLastType) {
    label->setText("www.pemo.cn 和 13812345678");
    ASSERT_EQ(label->textRuns().size(), 2u);
    EXPECT_EQ(label->textRuns()[0].color, pf::Color::blue());
    EXPECT_EQ(label->textRuns()[1].color, pf::Color::blue());
    // The phone number stands after the link, so its type is the one left over.
    EXPECT_EQ(label->currentTextCheckingType(), P);
    label->setText("没有链接");
    // The second text has no match, so the runs of the first must not survive setText.
    EXPECT_TRUE(label->textRuns().empty());
}

TEST_F(AttributedLabelTest, TapsReportTheMatchUnderTheFinger) {
    std::string text = "看 pemo.cn 或 13812345678 谢谢";
    label->setText(text);
    size_t link = text.find("pemo.cn"), phone = text.find("1381");
    ASSERT_TRUE(pf::act::tap(*label, pointAt(link + 1)));
    // "pemo.cn" takes bytes 0 to 6 of its match, so 6 is the final "n" and 7 would already be
    // outside.
    ASSERT_TRUE(pf::act::tap(*label, pointAt(link + 6)));  // the last character counts
    ASSERT_TRUE(pf::act::tap(*label, pointAt(phone + 3)));
    // Outside both matches the whole text of the label is reported, not the character touched.
    ASSERT_TRUE(pf::act::tap(*label, pointAt(text.find("谢谢"))));
    EXPECT_THAT(reports->heard, ElementsAreArray(std::vector<std::string>{
                                    "url http://pemo.cn", "url http://pemo.cn", "phone 13812345678",
                                    "label " + text}));
}

TEST_F(AttributedLabelTest, PointsBesideOrBelowTheTextHitNoCharacter) {
    label->setTextAlignment(pf::TextAlignment::Center);
    label->setText("pemo.cn");
    pf::Rect r = label->textRect();
    // Centring leaves room on the left, which the next check needs for a point beside the text.
    EXPECT_GT(r.x(), 0);
    EXPECT_EQ(label->characterIndexAtPoint({r.x() - 2, r.midY()}), QVAttributedLabel::kNotFound);
    EXPECT_EQ(label->characterIndexAtPoint({r.midX(), r.maxY() + 1}), QVAttributedLabel::kNotFound);
    EXPECT_NE(label->characterIndexAtPoint({r.midX(), r.midY()}), QVAttributedLabel::kNotFound);
    EXPECT_FALSE(label->linkAtCharacterIndex(QVAttributedLabel::kNotFound));
    // The point lies in the label but off its centred text, so the tap still counts, as one on the
    // label.
    ASSERT_TRUE(pf::act::tap(*label, {2, 2}));
    EXPECT_THAT(reports->heard, ElementsAreArray(std::vector<std::string>{"label pemo.cn"}));
}

TEST_F(AttributedLabelTest, HighlightUsesTheHighlightedDictionaryOrNothing) {
    label->setText("pemo.cn");
    label->setTextHighlighted(true, pointAt(2));
    ASSERT_EQ(label->textRuns().size(), 1u);
    EXPECT_EQ(label->textRuns()[0].color, pf::Color::green());
    EXPECT_TRUE(label->textRuns()[0].underline);
    // The label stays highlighted while its styles are replaced, so this shows the change reaching
    // a highlight already in progress.
    label->setAttributeDictionary(QVTextAttributeDictionary{{L, {pf::Color::red(), false, {}}}});
    EXPECT_TRUE(label->textRuns().empty());  // highlighted, with no highlighted dictionary
    // No point is needed to end a highlight. The red set meanwhile now shows, so the normal styles
    // were kept although nothing was drawn with them.
    label->setTextHighlighted(false, {});
    ASSERT_EQ(label->textRuns().size(), 1u);
    EXPECT_EQ(label->textRuns()[0].color, pf::Color::red());
    EXPECT_EQ(label->textInfoAtPoint(pointAt(0))->text, "pemo.cn");
}

}  // namespace
