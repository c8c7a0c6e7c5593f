#pragma once
// One row of the work-information screen: a title at the left, the value
// right-aligned before a right arrow, hairlines along the top and bottom.
#include <any>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

class LDWorkMessageItemView : public pf::View {
  public:
    LDWorkMessageItemView();
    void layoutSubviews() override;

    // The value shown, or none when the row shows no text at all (an empty
    // text is a text).
    void setRightText(std::optional<std::string> text);
    const std::optional<std::string>& rightText() const { return rightText_; }

    float height = 0;
    std::shared_ptr<pf::ImageView> rightView;
    std::shared_ptr<pf::Label> leftLabel;
    std::string cellType;
    std::any objectData;
    std::optional<std::string> key;
    std::shared_ptr<pf::Label> rightLabel;

  private:
    std::optional<std::string> rightText_;
    std::shared_ptr<pf::View> topLine_;
    std::shared_ptr<pf::View> bottomLine_;
};
