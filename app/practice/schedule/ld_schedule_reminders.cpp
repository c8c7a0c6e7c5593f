/*
 * Keeps the device's pending local notifications in step with the schedule entries without a
 * record of its own. The identifier, "schedule." plus the entry's id, is the only link between the
 * two, so notifications without that prefix are left alone.
 */
#include "app/practice/schedule/ld_schedule_reminders.h"

#include <set>

#include "app/practice/schedule/ld_schedule_list_cell.h"
#include "platform/device/local_notifications.h"

namespace LDScheduleReminders {

namespace {

constexpr std::string_view kPrefix = "schedule.";

bool isScheduleReminder(const pf::LocalNotification& n) {
    return n.identifier.starts_with(kPrefix);
}

}  // namespace

std::string identifierFor(int64_t scheduleId) {
    return std::string(kPrefix) + std::to_string(scheduleId);
}

void setReminder(const LDScheduleListModel& entry) {
    const std::string identifier = identifierFor(entry.scheduleId);
    // With remindme off the && skips the scheduling call, and the false result still leads to the
    // cancel below, which takes back a reminder set earlier.
    const bool scheduled = entry.remindme && LDScheduleListCell::notifyMessageWithDateString(
                                                 entry.date.str() + " " + entry.time.str(),
                                                 entry.title.str(), identifier);
    if (!scheduled) pf::LocalNotifications::cancelLocalNotification(identifier);
}

void syncWithEntries(const LDScheduleList& entries) {
    std::set<std::string> kept;
    for (const auto& entry : entries) {
        if (!entry) continue;
        setReminder(*entry);
        kept.insert(identifierFor(entry->scheduleId));
    }
    // With entries 3 and 5 given, a pending "schedule.7" is cancelled here. An empty list
    // therefore cancels every schedule reminder.
    for (const auto& n : pf::LocalNotifications::scheduledLocalNotifications()) {
        if (isScheduleReminder(n) && !kept.contains(n.identifier)) {
            pf::LocalNotifications::cancelLocalNotification(n.identifier);
        }
    }
}

void withdraw(int64_t scheduleId) {
    pf::LocalNotifications::cancelLocalNotification(identifierFor(scheduleId));
}

void withdrawAll() {
    for (const auto& n : pf::LocalNotifications::scheduledLocalNotifications()) {
        if (isScheduleReminder(n)) pf::LocalNotifications::cancelLocalNotification(n.identifier);
    }
}

}  // namespace LDScheduleReminders
