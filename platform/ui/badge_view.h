#pragma once
// A small count badge: a red pill with white text, sized to its text and
// hidden while it has none.
#include <string>

#include "platform/ui/view.h"

namespace pf {

class BadgeView : public View {
  public:
    BadgeView();

    const std::string& text() const { return text_; }
    // An empty text hides the badge; any other shows it again. The badge
    // keeps its top-right corner where it was and grows to the left.
    void setText(std::string text);
    Color fillColor() const { return fill_; }
    void setFillColor(Color c) { fill_ = c; }

    static constexpr double kHeight = 18;
    Size sizeThatFits(Size size) const override;
    void draw(Canvas& canvas) const override;
    std::string dumpText() const override { return text_; }

  private:
    std::string text_;
    Color fill_ = Color::rgb255(246, 66, 58);
};

}  // namespace pf
