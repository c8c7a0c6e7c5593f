/*
 * Provides the pet row and the telephone row. The constructors create the subviews and set their
 * fixed looks, while layoutSubviews works out every frame again from the content view's current
 * bounds, so the rows follow changes of size.
 */
#include "app/core/ui/ld_pet_information_cells.h"

#include <algorithm>

#include "app/core/ui/ld_base_table_view_cell.h"

LDPetBaseTableViewCell::LDPetBaseTableViewCell(pf::TableViewCellStyle style,
                                               std::string reuseIdentifier)
    : pf::TableViewCell(style, std::move(reuseIdentifier)) {}

LDPetInformationTableViewCell::LDPetInformationTableViewCell(pf::TableViewCellStyle style,
                                                             std::string reuseIdentifier)
    : LDPetBaseTableViewCell(style, std::move(reuseIdentifier)) {
    // At this height the two text lines fit: the name spans 5 to 35 and the age 25 to 55, centred
    // at 20 and 40.
    cellHeight = 60;
    cellType = "";
    leftImageView = std::make_shared<pf::ImageView>(pf::Image::named("default_headimage"));
    // Half of the 40-point side set in layoutSubviews, which makes the picture a circle once
    // clipping is on; change the two together.
    leftImageView->layer().cornerRadius = 20;
    leftImageView->setClipsToBounds(true);
    contentView().addSubview(leftImageView);
    petNameLabel = std::make_shared<pf::Label>();
    contentView().addSubview(petNameLabel);
    ageLabel = std::make_shared<pf::Label>();
    ageLabel->setFont(pf::Font::system(14));
    ageLabel->setTextColor(pf::Color::rgb255(188, 188, 188));
    contentView().addSubview(ageLabel);
    rightView = std::make_shared<pf::ImageView>(pf::Image::named("account_arrow"));
    contentView().addSubview(rightView);
}

void LDPetInformationTableViewCell::layoutSubviews() {
    // The base class lays out first, so the bounds read next already include its work.
    LDPetBaseTableViewCell::layoutSubviews();
    const double w = contentView().bounds().width(), h = contentView().bounds().height();
    leftImageView->setFrame(pf::Rect(15, (h - 40) / 2, 40, 40));
    rightView->setFrame(ldRowArrowFrame(w, h));
    double left = leftImageView->frame().maxX() + 5;
    // With a width of 320 the name starts at 60 and the arrow at 300, which leaves 230 after the
    // gap of 10. A very narrow row gives 0.
    double nameWidth = std::max(0.0, rightView->frame().minX() - 10 - left);
    petNameLabel->setFrame(pf::Rect(left, h / 2 - 10 - 15, nameWidth, 30));
    ageLabel->setFrame(pf::Rect(left, h / 2 + 10 - 15, 180, 30));
}

LDPetOnwerTelNumberTableViewCell::LDPetOnwerTelNumberTableViewCell(pf::TableViewCellStyle style,
                                                                   std::string reuseIdentifier)
    : LDPetBaseTableViewCell(style, std::move(reuseIdentifier)) {
    leftLabel = std::make_shared<pf::Label>();
    leftLabel->setText("电话");
    contentView().addSubview(leftLabel);
    rightLabel = std::make_shared<pf::Label>();
    rightLabel->setTextAlignment(pf::TextAlignment::Right);
    contentView().addSubview(rightLabel);
}

void LDPetOnwerTelNumberTableViewCell::layoutSubviews() {
    LDPetBaseTableViewCell::layoutSubviews();
    const double w = contentView().bounds().width(), h = contentView().bounds().height();
    // The title's fitted width decides where the number starts, so a longer title narrows the
    // number's label.
    pf::Size title = leftLabel->sizeThatFits({0, 0});
    leftLabel->setFrame(pf::Rect(15, (h - 30) / 2, title.width, 30));
    double left = leftLabel->frame().maxX() + 10;
    // The number fills the space up to 15 from the right edge: at a width of 320 with a title 34
    // wide it starts at 59 and is 246 wide.
    rightLabel->setFrame(pf::Rect(left, (h - 30) / 2, std::max(0.0, w - 15 - left), 30));
}
