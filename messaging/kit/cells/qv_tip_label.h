#pragma once
// A label that draws its text inside margins; its grey rounded form is the
// time line of message rows and the label of tip rows.
#include <memory>

#include "platform/ui/label.h"

class QVTipLabel : public pf::Label {
  public:
    QVTipLabel() = default;
    // White text on grey 187, any number of lines wrapped by characters,
    // centred, system font 12.5, corners 5, margins 5.
    static std::shared_ptr<QVTipLabel> greyTipLabel();

    pf::EdgeInsets marginInsets() const { return marginInsets_; }
    void setMarginInsets(pf::EdgeInsets insets);

    pf::Size intrinsicContentSize() const override;
    void draw(pf::Canvas& canvas) const override;

  private:
    pf::EdgeInsets marginInsets_;
};
