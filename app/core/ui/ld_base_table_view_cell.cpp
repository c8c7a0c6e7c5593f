/*
 * Builds disclosure rows in two ways that give the same arrow position: constraints set once when
 * a cell is constructed, or frames computed by hand for a given size. The margins and sizes are
 * written out in both, so a change to one must be repeated in the other.
 */
#include "app/core/ui/ld_base_table_view_cell.h"

#include <algorithm>

#include "platform/ui/layout.h"

LDBaseTableViewCell::LDBaseTableViewCell(pf::TableViewCellStyle style, std::string reuseIdentifier)
    : pf::TableViewCell(style, std::move(reuseIdentifier)) {
    baseRightImage = ldAddRowArrow(contentView());
}

LDKeyedRowCell::LDKeyedRowCell(pf::TableViewCellStyle style, std::string reuseIdentifier)
    : pf::TableViewCell(style, std::move(reuseIdentifier)) {
    leftLabel = ldAddRowTitle(contentView(), "头像");
    rightView = ldAddRowArrow(contentView());
}

void LDKeyedRowCell::setDataWithKey(const std::optional<std::string>& k, const std::any& object) {
    // Both values are replaced on each call, an empty key included, so a reused row keeps neither
    // from its previous use.
    key = k;
    objectData = object;
}

std::shared_ptr<pf::ImageView> ldAddRowArrow(pf::View& row) {
    auto arrow = std::make_shared<pf::ImageView>(pf::Image::named("account_arrow"));
    row.addSubview(arrow);
    // The arrow is added to the row first, since these constraints tie it to the row's edges.
    arrow->addConstraints({arrow->right() == row.right() - 10, arrow->centerY() == row.centerY(),
                           arrow->width() == 10, arrow->height() == 15});
    return arrow;
}

std::shared_ptr<pf::Label> ldAddRowTitle(pf::View& row, const std::string& text) {
    auto title = std::make_shared<pf::Label>();
    title->setText(text);
    row.addSubview(title);
    title->addConstraints({title->left() == row.left() + 15, title->centerY() == row.centerY(),
                           title->height() == 30});
    return title;
}

pf::Rect ldRowArrowFrame(double width, double height) {
    return pf::Rect(width - 10 - 10, (height - 15) / 2, 10, 15);
}

void ldLayoutArrowRow(double width, double height, pf::Label& title, pf::ImageView& arrow,
                      pf::Label& value, double valueGap) {
    pf::Size fit = title.sizeThatFits({0, 0});
    title.setFrame(pf::Rect(15, (height - 30) / 2, fit.width, 30));
    arrow.setFrame(ldRowArrowFrame(width, height));
    double left = title.frame().maxX();
    // In a row 320 by 50 with a title 60 wide and a gap of 10, the title ends at 75 and the arrow
    // starts at 300, so the value is 215 wide. A title too long for the row gives a width of 0 and
    // not a negative one.
    value.setFrame(pf::Rect(left, (height - 30) / 2,
                            std::max(0.0, arrow.frame().minX() - valueGap - left), 30));
}
