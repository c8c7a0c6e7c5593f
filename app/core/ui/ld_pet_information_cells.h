#pragma once
// The rows of the owner and pet information page of the chat screen: a base
// row that carries a kind, a datum and a suggested height, the row of the
// owner or of one pet (avatar, name, second line, arrow) and the owner's
// phone row. The page fills the texts and the avatar itself; the rows have
// no behaviour of their own.
#include <any>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

class LDPetBaseTableViewCell : public pf::TableViewCell {
  public:
    LDPetBaseTableViewCell(pf::TableViewCellStyle style, std::string reuseIdentifier);

    std::optional<std::string> cellType;
    std::any cellData;
    float cellHeight = 40;
};

class LDPetInformationTableViewCell : public LDPetBaseTableViewCell {
  public:
    LDPetInformationTableViewCell(pf::TableViewCellStyle style, std::string reuseIdentifier);
    void layoutSubviews() override;

    std::shared_ptr<pf::ImageView> leftImageView;
    std::shared_ptr<pf::Label> petNameLabel;
    std::shared_ptr<pf::Label> ageLabel;
    std::shared_ptr<pf::ImageView> rightView;
};

class LDPetOnwerTelNumberTableViewCell : public LDPetBaseTableViewCell {
  public:
    LDPetOnwerTelNumberTableViewCell(pf::TableViewCellStyle style, std::string reuseIdentifier);
    void layoutSubviews() override;

    std::shared_ptr<pf::Label> leftLabel;
    std::shared_ptr<pf::Label> rightLabel;
};
