// Radio buttons: one checked per group, checked before the tap's actions
// run, code changes without events.
#include <gmock/gmock.h>

#include <memory>
#include <vector>

#include "platform/ui/act.h"
#include "platform/ui/widgets/radio_button.h"
#include "tests/platform/ui/ui_test.h"

namespace {

// Two buttons of one group on a shared root. seen_ records each tap's action with the button's
// state at that moment.
class RadioButtonTest : public pf::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        root_ = std::make_shared<pf::View>(pf::Rect(0, 0, 375, 200));
        group_ = std::make_shared<pf::RadioGroup>();
        first_ = make(group_, 100, "男");
        second_ = make(group_, 200, "女");
    }
    std::shared_ptr<pf::RadioButton> make(const std::shared_ptr<pf::RadioGroup>& g, double x,
                                          const char* title) {
        auto b = std::make_shared<pf::RadioButton>(g, pf::Rect(x, 80, 50, 30));
        b->setTitle(title);
        // The handler holds a plain pointer: a shared one, stored in the button's own action,
        // would keep the button alive for good and it could not leave its group.
        b->addTarget(pf::kTouchUpInside, [this, b = b.get()](pf::Control&) {
            // "+" or "-" is read while the action runs, so it shows whether checking came first.
            seen_.push_back(b->currentTitle() + (b->isChecked() ? "+" : "-"));
        });
        root_->addSubview(b);
        return b;
    }
    std::shared_ptr<pf::View> root_;
    std::shared_ptr<pf::RadioGroup> group_;
    std::shared_ptr<pf::RadioButton> first_, second_;
    std::vector<std::string> seen_;
};

TEST_F(RadioButtonTest, ATapChecksItsButtonAloneBeforeItsActionsRun) {
    first_->setChecked(true);
    EXPECT_TRUE(seen_.empty());  // code: no event
    EXPECT_EQ(group_->checkedButton(), first_.get());

    ASSERT_TRUE(pf::act::tapText(*root_, "女"));
    // One entry only: the unchecked button runs no action of its own.
    EXPECT_THAT(seen_, ::testing::ElementsAre("女+"));
    EXPECT_TRUE(second_->isChecked());
    EXPECT_FALSE(first_->isChecked());

    // Tapped again it stays checked.
    ASSERT_TRUE(pf::act::tap(*second_));
    EXPECT_TRUE(second_->isChecked());
    // A second tap does not toggle the button off, so the group keeps a checked one.
    EXPECT_EQ(group_->checkedButton(), second_.get());
    EXPECT_EQ(second_->dumpText(), "(•) 女");
    EXPECT_EQ(first_->dumpText(), "( ) 男");
}

TEST_F(RadioButtonTest, GroupsAreIndependentAndAGoneButtonLeavesItsGroup) {
    auto other = std::make_shared<pf::RadioGroup>();
    auto lone = make(other, 300, "未知");
    lone->setChecked(true);
    first_->setChecked(true);
    // Checking first_ came later and still left the other group's button alone.
    EXPECT_TRUE(lone->isChecked());
    EXPECT_EQ(other->checkedButton(), lone.get());

    second_->removeFromSuperview();
    // Both the root and the fixture own the button, so it dies only when both have let go.
    second_.reset();
    EXPECT_EQ(group_->buttons().size(), 1u);
    // Checking a button still works after another has left the group.
    ASSERT_TRUE(pf::act::tap(*first_));
    EXPECT_TRUE(first_->isChecked());
}

}  // namespace
