/*
 * Draws one schedule entry as a gray date line over a white band with the title, and turns date
 * texts into local notifications. Filling a row with setScheduleDataModel also hands the entry to
 * LDScheduleReminders, so showing a row has an effect beyond the screen. layoutSubviews places the
 * parts from the content view's current size.
 */
#include "app/practice/schedule/ld_schedule_list_cell.h"

#include "app/practice/schedule/ld_schedule_reminders.h"
#include "platform/device/local_notifications.h"
#include "platform/foundation/date_format.h"

namespace {

const pf::Color kTextColor = pf::Color::rgb255(144, 144, 144);

std::shared_ptr<pf::Label> grayLabel() {
    auto label = std::make_shared<pf::Label>();
    label->setTextColor(kTextColor);
    return label;
}

}  // namespace

LDScheduleListCell::LDScheduleListCell(pf::TableViewCellStyle style, std::string reuseIdentifier)
    : pf::TableViewCell(style, std::move(reuseIdentifier)) {
    setFrame(pf::Rect(0, 0, 320, kHeight));
    // The upper half lets the table's background through.
    setBackgroundColor(pf::Color::clear());
    contentView().setBackgroundColor(pf::Color::clear());
    dateLabel = grayLabel();
    contentView().addSubview(dateLabel);
    lowerHalf_ = std::make_shared<pf::View>();
    lowerHalf_->setBackgroundColor(pf::Color::white());
    contentView().addSubview(lowerHalf_);
    titleLabel = grayLabel();
    lowerHalf_->addSubview(titleLabel);
}

void LDScheduleListCell::layoutSubviews() {
    pf::TableViewCell::layoutSubviews();
    const double w = contentView().bounds().width();
    const double half = contentView().bounds().height() / 2;
    // In a content view of 320 by 70, half is 35: the date line spans y 10 to 35, right above the
    // white band, and is 290 wide. The max keeps the width from going negative in a very narrow
    // cell.
    dateLabel->setFrame(pf::Rect(15, half - 25, std::max(0.0, w - 30), 25));
    lowerHalf_->setFrame(pf::Rect(0, half, w, half));
    // The coordinates are relative to the white band, so y = 0 is the middle of the cell.
    titleLabel->setFrame(pf::Rect(15, 0, std::max(0.0, w - 25), 25));
}

void LDScheduleListCell::setScheduleDataModel(const LDScheduleListModel& model) {
    // A null placeholder shows as empty text.
    std::string when = model.date.str() + " " + model.time.str();
    dateLabel->setText(when);
    titleLabel->setText(model.title.str());
    // Runs again whenever a row is filled, for instance after scrolling, so setReminder has to
    // bear repeated calls for one entry.
    LDScheduleReminders::setReminder(model);
}

std::optional<double> LDScheduleListCell::dateFromString(const std::string& text) {
    return pf::DateFormatter("yyyy-MM-dd HH:mm:ss").parse(text);
}

bool LDScheduleListCell::notifyMessageWithDateString(const std::string& dateString,
                                                     const std::string& notifiMessage,
                                                     const std::string& identifier) {
    std::optional<double> fireDate = dateFromString(dateString);
    // The parse is tested first because the comparison reads its value. A moment equal to now
    // still passes and is scheduled.
    if (!fireDate || *fireDate < pf::nowSecondsSince1970()) return false;
    pf::LocalNotification reminder;
    reminder.identifier = identifier;
    reminder.fireDate = *fireDate;
    reminder.timeZone = pf::defaultTimeZoneId();
    reminder.alertBody = notifiMessage;
    reminder.alertAction = "查看";
    reminder.soundName = pf::kLocalNotificationDefaultSound;
    pf::LocalNotifications::scheduleLocalNotification(std::move(reminder));
    return true;
}
