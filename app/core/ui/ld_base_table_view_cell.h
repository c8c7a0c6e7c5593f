#pragma once
// The base of the application's disclosure-style rows: a right arrow and the
// row height the owning table should use.
#include <any>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

class LDBaseTableViewCell : public pf::TableViewCell {
  public:
    explicit LDBaseTableViewCell(pf::TableViewCellStyle style = pf::TableViewCellStyle::Default,
                                 std::string reuseIdentifier = "");

    double cellHeight = 50;
    // The arrow ("account_arrow"), 10 from the right, centred vertically.
    std::shared_ptr<pf::ImageView> baseRightImage;
};

// A row that edits one value: the title ("头像" until set) and the arrow,
// the property it shows (`key`), its value (`objectData`) and what a tap on
// it edits (`cellType`).
class LDKeyedRowCell : public pf::TableViewCell {
  public:
    explicit LDKeyedRowCell(pf::TableViewCellStyle style = pf::TableViewCellStyle::Default,
                            std::string reuseIdentifier = "");

    // Stores the key and the value; rows that show the value extend it.
    virtual void setDataWithKey(const std::optional<std::string>& key, const std::any& object);

    std::shared_ptr<pf::Label> leftLabel;
    std::shared_ptr<pf::ImageView> rightView;
    std::string cellType;
    std::optional<std::string> key;
    std::any objectData;
};

// A small row description.
struct LDBaseTableViewCellModel {
    bool hasTitle = true;
    std::string title;
    std::shared_ptr<LDBaseTableViewCell> baseCell;
};

// The label-and-arrow row that the screens lay out in many places: the
// arrow ("account_arrow", 10 by 15) 10 from the row's right edge, centred
// vertically; the title 15 from the left; the value between the two.

// Adds the arrow to `row`, held there by constraints.
std::shared_ptr<pf::ImageView> ldAddRowArrow(pf::View& row);
// Adds the title to `row`, held there by constraints (30 high).
std::shared_ptr<pf::Label> ldAddRowTitle(pf::View& row, const std::string& text);

// Where the arrow stands in a row of the given size.
pf::Rect ldRowArrowFrame(double width, double height);

// Lays the row out by hand in a row of the given size: the title as wide as
// its text, the value from the title's end to `valueGap` before the arrow,
// both 30 high.
void ldLayoutArrowRow(double width, double height, pf::Label& title, pf::ImageView& arrow,
                      pf::Label& value, double valueGap);
