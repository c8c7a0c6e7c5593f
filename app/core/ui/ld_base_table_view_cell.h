#pragma once
// The base of the application's disclosure-style rows: a right arrow and the
// row height the owning table should use.
#include <memory>
#include <string>

#include "platform/ui/image_view.h"
#include "platform/ui/table_view.h"

class LDBaseTableViewCell : public pf::TableViewCell {
  public:
    explicit LDBaseTableViewCell(pf::TableViewCellStyle style = pf::TableViewCellStyle::Default,
                                 std::string reuseIdentifier = "");

    double cellHeight = 50;
    // The arrow ("account_arrow"), 10 from the right, centred vertically.
    std::shared_ptr<pf::ImageView> baseRightImage;
};

// A small row description.
struct LDBaseTableViewCellModel {
    bool hasTitle = true;
    std::string title;
    std::shared_ptr<LDBaseTableViewCell> baseCell;
};
