#pragma once
// Radio buttons: titled buttons with a round mark, checked one at a time
// within their group. The person's tap checks the button (and unchecks the
// others of its group) before its touch-up-inside actions run; a checked
// button stays checked when tapped again.
//
//   auto group = std::make_shared<pf::RadioGroup>();
//   auto first = std::make_shared<pf::RadioButton>(group, pf::Rect(...));
//   auto second = std::make_shared<pf::RadioButton>(group, pf::Rect(...));
//   first->setChecked(true);
#include <memory>
#include <vector>

#include "platform/ui/control.h"

namespace pf {

class RadioButton;

class RadioGroup {
  public:
    // The checked button, if any.
    RadioButton* checkedButton() const;
    std::vector<RadioButton*> buttons() const;

  private:
    friend class RadioButton;
    void add(RadioButton* b);
    void remove(RadioButton* b);
    void checked(RadioButton* b);

    std::vector<RadioButton*> buttons_;
};

class RadioButton : public Button {
  public:
    static constexpr double kMarkSize = 16;

    explicit RadioButton(std::shared_ptr<RadioGroup> group, Rect frame = {});
    ~RadioButton() override;

    const std::shared_ptr<RadioGroup>& group() const { return group_; }
    // Checked is the control's selected state.
    bool isChecked() const { return isSelected(); }
    // By code: checks this one (unchecking the others) or unchecks it; no event.
    void setChecked(bool on);

    void touchUp(bool inside) override;
    void layoutSubviews() override;
    void draw(Canvas& canvas) const override;
    std::string dumpText() const override;

  private:
    std::shared_ptr<RadioGroup> group_;
};

}  // namespace pf
