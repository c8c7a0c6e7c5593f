#include "app/core/ui/ld_base_table_view_cell.h"

#include "platform/ui/layout.h"

LDBaseTableViewCell::LDBaseTableViewCell(pf::TableViewCellStyle style, std::string reuseIdentifier)
    : pf::TableViewCell(style, std::move(reuseIdentifier)) {
    auto arrow = std::make_shared<pf::ImageView>(pf::Image::named("account_arrow"));
    contentView().addSubview(arrow);
    arrow->addConstraints({arrow->right() == contentView().right() - 10,
                           arrow->centerY() == contentView().centerY(), arrow->width() == 10,
                           arrow->height() == 15});
    baseRightImage = std::move(arrow);
}
