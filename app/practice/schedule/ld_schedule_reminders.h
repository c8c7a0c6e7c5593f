#pragma once
// The schedule's local reminders, one per entry: each carries the entry's id
// as its identifier, so showing an entry again replaces its reminder rather
// than adding one, and a deleted or changed entry can take its own back.
#include <cstdint>
#include <string>

#include "app/core/models/ld_record_models.h"

namespace LDScheduleReminders {

// The identifier of the reminder of the entry with that id.
std::string identifierFor(int64_t scheduleId);

// Schedules the entry's reminder, replacing one set before; withdraws it
// instead when the entry no longer asks for one or its moment has passed or
// does not read as "yyyy-MM-dd HH:mm:ss".
void setReminder(const LDScheduleListModel& entry);
// Makes the pending reminders those of `entries`: every entry's as above,
// and none for an entry that is not among them.
void syncWithEntries(const LDScheduleList& entries);
void withdraw(int64_t scheduleId);
// Every schedule reminder (signing out).
void withdrawAll();

}  // namespace LDScheduleReminders
