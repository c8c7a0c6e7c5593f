#pragma once
// Table rows of the doctor's workplace: a key-value row, two three-line
// experience rows (hospital with a status badge, department, title) and a
// clinic-hours row. Each fills itself from the shared account once, when
// it is made.
#include <any>
#include <memory>
#include <optional>
#include <string>

#include "app/core/ui/ld_base_table_view_cell.h"
#include "app/practice/profile/ld_personal_profile_cells.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

class LDWorkMessageBaseTableViewCell : public LDKeyedRowCell {
  public:
    explicit LDWorkMessageBaseTableViewCell(
        pf::TableViewCellStyle style = pf::TableViewCellStyle::Default,
        std::string reuseIdentifier = "");

    float height = 40;
    std::shared_ptr<pf::Label> rightLabel;
};

class LDWorkExperienceTableViewCell : public LDBaseTableViewCell {
  public:
    explicit LDWorkExperienceTableViewCell(
        pf::TableViewCellStyle style = pf::TableViewCellStyle::Default,
        std::string reuseIdentifier = "");
    // Keeps the badge's colour through the selection highlight.
    void setSelected(bool selected, bool animated = false) override;

    std::shared_ptr<pf::Label> hospitalLabel;
    std::shared_ptr<pf::Label> workStatus;
    std::shared_ptr<pf::Label> sectionsLabel;
    std::shared_ptr<pf::Label> jobtitleLabel;
};

// The hospital shows in the base row's left label.
class LDExperienceTableViewCell : public LDPersonalProfileBaseCell {
  public:
    explicit LDExperienceTableViewCell(
        pf::TableViewCellStyle style = pf::TableViewCellStyle::Default,
        std::string reuseIdentifier = "");
    void setSelected(bool selected, bool animated = false) override;

    std::shared_ptr<pf::Label> workStatus;
    std::shared_ptr<pf::Label> sectionsLabel;
    std::shared_ptr<pf::Label> obtitleLabel;
};

class LDClinicHoursTableViewCell : public LDBaseTableViewCell {
  public:
    explicit LDClinicHoursTableViewCell(
        pf::TableViewCellStyle style = pf::TableViewCellStyle::Default,
        std::string reuseIdentifier = "");

    std::shared_ptr<pf::Label> contentLabel;
};
