#pragma once
// A row of the schedule list: the entry's date and time above, its title on
// white below. Showing an entry sets its reminder (one per entry).
#include <memory>
#include <optional>
#include <string>

#include "app/core/models/ld_record_models.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

class LDScheduleListCell : public pf::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "indentifier";
    static constexpr double kHeight = 70;

    explicit LDScheduleListCell(pf::TableViewCellStyle style = pf::TableViewCellStyle::Default,
                                std::string reuseIdentifier = kReuseIdentifier);

    // Shows the entry (the cell keeps nothing of it) and sets its reminder.
    void setScheduleDataModel(const LDScheduleListModel& model);
    // "yyyy-MM-dd HH:mm:ss" in the device's zone; none when the text does not match.
    static std::optional<double> dateFromString(const std::string& text);
    // Schedules the reminder `identifier` at the moment the text names (in
    // place of a pending one of that identifier); false, scheduling nothing,
    // when the text names no moment or one that has passed.
    static bool notifyMessageWithDateString(const std::string& dateString,
                                            const std::string& notifiMessage,
                                            const std::string& identifier);

    std::shared_ptr<pf::Label> dateLabel;
    std::shared_ptr<pf::Label> titleLabel;

    void layoutSubviews() override;

  private:
    std::shared_ptr<pf::View> lowerHalf_;
};
