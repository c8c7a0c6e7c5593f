/*
 * Keeps scheduled notifications in memory and in a JSON file under the library directory, and
 * hands those that fall due to one handler. The entry points that use the store share one mutex,
 * and those that need the scheduled list load the file on first use. Scheduling and cancelling
 * write the file and then arm a single timer on the main queue. When it goes off, one-time
 * notifications leave the list, repeating ones move to a later date, and the handler runs with the
 * lock released. Those already due at loading go to a list of missed ones instead of the handler.
 */
#include "platform/device/local_notifications.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json_reading.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"

namespace pf {

namespace {

// Moments a stored list may name: the years 1 to 9999.
constexpr double kEarliestFireDate = -62135596800.0;
constexpr double kLatestFireDate = 253402300799.0;

// A stored list larger than this is not ours.
constexpr std::uintmax_t kMaxStoreBytes = std::uintmax_t{4} << 20;

struct RepeatName {
    LocalNotificationRepeat repeat;
    const char* name;
};
// These names are what the stored file holds: an entry with a name not listed here is dropped on
// reading. None has no row, so it is stored by leaving the key out.
constexpr RepeatName kRepeatNames[] = {
    {LocalNotificationRepeat::Minute, "minute"}, {LocalNotificationRepeat::Hour, "hour"},
    {LocalNotificationRepeat::Day, "day"},       {LocalNotificationRepeat::Week, "week"},
    {LocalNotificationRepeat::Month, "month"},   {LocalNotificationRepeat::Year, "year"},
};

// The next moment after `fireDate` of a repeating notification (calendar
// months and years in UTC).
double nextFireDate(double fireDate, LocalNotificationRepeat repeat) {
    using namespace std::chrono;
    switch (repeat) {
        case LocalNotificationRepeat::None:
            return fireDate;
        case LocalNotificationRepeat::Minute:
            return fireDate + 60;
        case LocalNotificationRepeat::Hour:
            return fireDate + 3600;
        case LocalNotificationRepeat::Day:
            return fireDate + 86400;
        case LocalNotificationRepeat::Week:
            return fireDate + 7 * 86400;
        case LocalNotificationRepeat::Month:
        case LocalNotificationRepeat::Year: {
            // Far outside the calendar's years: a plain step.
            if (!(std::fabs(fireDate) < kLatestFireDate))
                return fireDate + (repeat == LocalNotificationRepeat::Month ? 31 : 366) * 86400.0;
            // Rounds down rather than towards zero, so that moments before 1970 land on the right
            // day: -1 second gives day -1, which is 31 December 1969.
            double whole = std::floor(fireDate / 86400);
            sys_days day{days{static_cast<int64_t>(whole)}};
            year_month_day ymd{day};
            ymd = repeat == LocalNotificationRepeat::Month ? ymd + months{1} : ymd + years{1};
            // 31 January 2023 plus a month names 31 February, which does not exist, so the month's
            // last day is taken: 28 February, a shift of 28 days.
            if (!ymd.ok()) ymd = ymd.year() / ymd.month() / last;
            double shift = static_cast<double>((sys_days{ymd} - day).count()) * 86400;
            // Only whole days are added, so the time of day stays as it was.
            return fireDate + shift;
        }
    }
    return fireDate;
}

bool isDue(const LocalNotification& n, double now) {
    // A notification without a date counts as due at once.
    return !n.fireDate || *n.fireDate <= now;
}

// The mutex guards all the other members. The helpers ending in Locked, and ensureLoaded, expect
// the caller to hold it and do not take it themselves.
struct Store {
    std::mutex mu;
    bool loaded = false;
    std::filesystem::path file;
    std::vector<LocalNotification> scheduled;
    std::vector<LocalNotification> presented;
    // Like `presented` and `missed`, this is a record kept in memory only; it grows until the
    // store is forgotten.
    std::vector<LocalNotification> fired;
    std::vector<LocalNotification> missed;
    LocalNotifications::FiringHandler handler;
    // Only the latest arming of the timer fires.
    uint64_t armed = 0;
};

Store& store() {
    static auto* s = new Store;
    return *s;
}

// Nothing in memory; the next use reads the home's file. Timers already set
// find themselves outdated.
void forgetLocked(Store& s) {
    // Neither the file nor the handler is touched here.
    s.loaded = false;
    for (auto* list : {&s.scheduled, &s.presented, &s.fired, &s.missed}) list->clear();
    ++s.armed;
}

double nowSeconds() {
    return static_cast<double>(Clock::nowMillisSince1970()) / 1000.0;
}

// Takes what fell due off `list`; a repeating one stays with its next moment
// after `now`.
std::vector<LocalNotification> takeDue(std::vector<LocalNotification>& list, double now) {
    std::vector<LocalNotification> due, kept;
    for (auto& n : list) {
        if (!isDue(n, now)) {
            kept.push_back(std::move(n));
            continue;
        }
        // Copied before the date moves on, so the one delivered carries the date it was due at.
        due.push_back(n);
        if (n.repeatInterval != LocalNotificationRepeat::None && n.fireDate) {
            // A minute repeat due at 60 and looked at when it is 200 goes through 120 and 180 to
            // 240, the first moment after now. It is delivered once, not once for each minute
            // passed.
            double next = *n.fireDate;
            // Bounded: a fire date far in the past moves in whole steps.
            for (int i = 0; i < 100000 && next <= now; ++i)
                next = nextFireDate(next, n.repeatInterval);
            if (next > now) {
                n.fireDate = next;
                kept.push_back(std::move(n));
            }
        }
    }
    list = std::move(kept);
    // Oldest first; those with equal dates keep the order of the list. A missing date sorts as 0.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return a.fireDate.value_or(0) < b.fireDate.value_or(0);
    });
    return due;
}

void writeLocked(Store& s) {
    // A failed write is only logged: the list in memory stays in force, and the next change writes
    // the whole list again.
    if (!writeFileAtomically(s.file, encodeLocalNotifications(s.scheduled)))
        logLine("local notifications: could not write " + s.file.string());
}

// Reads the home's list, as a launch does: what fell due meanwhile was
// delivered while no program ran.
void ensureLoaded(Store& s) {
    if (s.loaded) return;
    // Set before the file is looked at, so a missing or refused file is not tried again on each
    // call.
    s.loaded = true;
    // The path is asked for once per load, and later writes go to the same place.
    s.file = LocalNotifications::storeFile();
    std::error_code ec;
    auto size = std::filesystem::file_size(s.file, ec);
    if (ec) return;
    if (size > kMaxStoreBytes) {
        logLine("local notifications: " + s.file.string() + " is too large; ignored");
        return;
    }
    std::ifstream in(s.file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Text that cannot be read as a list gives no entries, and loading goes on.
    std::vector<LocalNotification> found = decodeLocalNotifications(text.str());
    // What was scheduled in this process before the file was read stays too.
    found.insert(found.end(), s.scheduled.begin(), s.scheduled.end());
    s.scheduled = std::move(found);
    auto missed = takeDue(s.scheduled, nowSeconds());
    if (!missed.empty()) {
        s.missed.insert(s.missed.end(), missed.begin(), missed.end());
        // Writing the shortened list back keeps the next launch from counting the same ones as
        // missed again.
        writeLocked(s);
    }
}

// Declared ahead because armLocked and fireDue lead to each other.
void fireDue(uint64_t arming, double moment);

// Sets the timer for the earliest pending notification.
void armLocked(Store& s) {
    // The number moves on even when no timer is set below, so any earlier timer finds itself
    // outdated after a cancellation or the loss of the handler.
    uint64_t arming = ++s.armed;
    if (!s.handler) return;
    std::optional<double> next;
    for (const auto& n : s.scheduled) {
        // Without a date it counts as the earliest, and the clamp below turns its long-past moment
        // into a delay of 0.
        double at = n.fireDate.value_or(0);
        if (!next || at < *next) next = at;
    }
    if (!next) return;
    // Rounded up so that the timer does not go off early: 0.4 ms ahead becomes 1 ms.
    double ms = std::ceil((*next - nowSeconds()) * 1000);
    // A moment further away than a day is looked at again then.
    ms = std::clamp(ms, 0.0, 86400000.0);
    DispatchQueue::main().after(milliseconds(static_cast<int64_t>(ms)),
                                [arming, moment = *next] { fireDue(arming, moment); });
}

// The timer set for `moment` went off: the clock's milliseconds may still
// read a hair before it, and what was due then fires all the same.
void fireDue(uint64_t arming, double moment) {
    Store& s = store();
    std::vector<LocalNotification> due;
    LocalNotifications::FiringHandler handler;
    {
        std::lock_guard lk(s.mu);
        // A newer arming has taken over, or nobody listens; the list is left as it is.
        if (arming != s.armed || !s.handler) return;
        ensureLoaded(s);
        due = takeDue(s.scheduled, std::max(nowSeconds(), moment));
        if (!due.empty()) {
            s.fired.insert(s.fired.end(), due.begin(), due.end());
            // Written before the handler runs, so a program that ends inside the handler does not
            // find the same notifications due at its next load.
            writeLocked(s);
        }
        // Copied so that it can be called after the lock is released. A handler may schedule or
        // cancel, which takes the same mutex, and std::mutex cannot be taken twice by one thread.
        handler = s.handler;
        armLocked(s);
    }
    for (const auto& n : due) handler(n);
}

}  // namespace

std::string encodeLocalNotifications(const std::vector<LocalNotification>& list) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& n : list) {
        nlohmann::json j = {{"identifier", n.identifier}, {"timeZone", n.timeZone}};
        // Optional fields are written only when set, and reading takes an absent key as not set,
        // so the two functions agree on what is missing.
        if (n.fireDate) j["fireDate"] = *n.fireDate;
        if (n.alertBody) j["alertBody"] = *n.alertBody;
        if (n.alertAction) j["alertAction"] = *n.alertAction;
        if (n.soundName) j["soundName"] = *n.soundName;
        if (!n.userInfo.is_null()) j["userInfo"] = n.userInfo;
        if (n.applicationIconBadgeNumber != 0) j["badge"] = n.applicationIconBadgeNumber;
        for (const auto& r : kRepeatNames) {
            if (r.repeat == n.repeatInterval) j["repeat"] = r.name;
        }
        out.push_back(std::move(j));
    }
    return out.dump(1);
}

std::vector<LocalNotification> decodeLocalNotifications(std::string_view stored) {
    std::vector<LocalNotification> out;
    nlohmann::json list = parseJSONBounded(stored);
    // Anything but an array reads as an empty list, while within an array one bad entry costs only
    // itself.
    if (!list.is_array()) return out;
    for (const auto& j : list) {
        if (!j.is_object()) continue;
        LocalNotification n;
        bool sound = true;
        // An absent key leaves the field alone; a present one that is not a string marks the whole
        // entry as unsound.
        auto text = [&j, &sound](const char* key, auto& field) {
            auto it = j.find(key);
            if (it == j.end()) return;
            if (it->is_string()) {
                field = it->template get<std::string>();
            } else {
                sound = false;
            }
        };
        std::optional<std::string> identifier, timeZone;
        text("identifier", identifier);
        text("timeZone", timeZone);
        text("alertBody", n.alertBody);
        text("alertAction", n.alertAction);
        text("soundName", n.soundName);
        n.identifier = identifier.value_or("");
        n.timeZone = timeZone.value_or("");
        if (auto it = j.find("fireDate"); it != j.end()) {
            if (it->is_number() && it->get<double>() >= kEarliestFireDate &&
                it->get<double>() <= kLatestFireDate) {
                n.fireDate = it->get<double>();
            } else {
                sound = false;
            }
        }
        // Taken as it is, whatever kind of JSON it holds.
        if (auto it = j.find("userInfo"); it != j.end()) n.userInfo = *it;
        if (auto it = j.find("badge"); it != j.end()) {
            // Compared in 64 bits before it is narrowed: 3000000000 makes the entry unsound
            // instead of becoming some other int.
            if (it->is_number_integer() && it->get<int64_t>() >= INT32_MIN &&
                it->get<int64_t>() <= INT32_MAX) {
                n.applicationIconBadgeNumber = static_cast<int>(it->get<int64_t>());
            } else {
                sound = false;
            }
        }
        if (auto it = j.find("repeat"); it != j.end()) {
            bool known = false;
            for (const auto& r : kRepeatNames) {
                if (it->is_string() && it->get<std::string>() == r.name) {
                    n.repeatInterval = r.repeat;
                    known = true;
                }
            }
            // A repeat that is not known drops the entry, rather than keeping it as one that fires
            // a single time.
            sound = sound && known;
        }
        if (sound) out.push_back(std::move(n));
    }
    return out;
}

void LocalNotifications::scheduleLocalNotification(LocalNotification notification) {
    Store& s = store();
    std::lock_guard lk(s.mu);
    ensureLoaded(s);
    // An empty identifier names nothing, so such notifications are neither compared nor replaced
    // and may stand in the list several times.
    if (!notification.identifier.empty()) {
        // Rows schedule their reminder each time they show: the same one
        // again changes nothing and writes nothing.
        auto same = std::find(s.scheduled.begin(), s.scheduled.end(), notification);
        if (same != s.scheduled.end()) return;
        // The same identifier with other contents is a replacement, which keeps at most one entry
        // per name among those scheduled here.
        std::erase_if(s.scheduled, [&](const LocalNotification& n) {
            return n.identifier == notification.identifier;
        });
    }
    s.scheduled.push_back(std::move(notification));
    writeLocked(s);
    // Nothing fires inside this call: one already due gets a delay of 0 and goes off from the main
    // queue.
    armLocked(s);
}

bool LocalNotifications::cancelLocalNotification(const std::string& identifier) {
    // Without this an empty identifier would match every unnamed notification and remove them all.
    if (identifier.empty()) return false;
    Store& s = store();
    std::lock_guard lk(s.mu);
    ensureLoaded(s);
    bool gone = std::erase_if(s.scheduled, [&](const LocalNotification& n) {
                    return n.identifier == identifier;
                }) > 0;
    // When nothing matched, the file and the running timer are still right and stay untouched.
    if (gone) {
        writeLocked(s);
        armLocked(s);
    }
    return gone;
}

std::vector<LocalNotification> LocalNotifications::scheduledLocalNotifications() {
    Store& s = store();
    std::lock_guard lk(s.mu);
    ensureLoaded(s);
    return s.scheduled;
}

void LocalNotifications::cancelAllLocalNotifications() {
    Store& s = store();
    std::lock_guard lk(s.mu);
    ensureLoaded(s);
    s.scheduled.clear();
    // Stores an empty array. The records of what was presented, fired or missed are kept.
    writeLocked(s);
    armLocked(s);
}

void LocalNotifications::presentLocalNotificationNow(LocalNotification notification) {
    Store& s = store();
    std::lock_guard lk(s.mu);
    s.presented.push_back(notification);
    if (!s.handler) return;
    // Queued rather than called, because the mutex is held here. The block has its own copy of the
    // handler, so setting another one afterwards does not change who hears of this notification.
    DispatchQueue::main().async([handler = s.handler, n = std::move(notification)] { handler(n); });
}

std::vector<LocalNotification> LocalNotifications::presentedLocalNotifications() {
    Store& s = store();
    std::lock_guard lk(s.mu);
    return s.presented;
}

std::vector<LocalNotification> LocalNotifications::firedLocalNotifications() {
    Store& s = store();
    std::lock_guard lk(s.mu);
    return s.fired;
}

std::vector<LocalNotification> LocalNotifications::deliveredWhileClosed() {
    Store& s = store();
    std::lock_guard lk(s.mu);
    // Loading is what fills the missed list, so the answer is there even if nothing has used the
    // store before.
    ensureLoaded(s);
    return s.missed;
}

void LocalNotifications::setFiringHandler(FiringHandler handler) {
    Store& s = store();
    std::lock_guard lk(s.mu);
    s.handler = std::move(handler);
    // Loading comes before arming so that what fell due before the load is recorded as missed, not
    // handed to the new handler.
    ensureLoaded(s);
    armLocked(s);
}

std::filesystem::path LocalNotifications::storeFile() {
    return libraryDirectory() / "LocalNotifications.json";
}

void LocalNotifications::relaunch() {
    Store& s = store();
    std::lock_guard lk(s.mu);
    // The handler stays, but no timer counts until something arms one again, as setFiringHandler
    // does.
    forgetLocked(s);
}

void LocalNotifications::reset() {
    Store& s = store();
    std::lock_guard lk(s.mu);
    forgetLocked(s);
    // Unlike relaunch, this lets the handler go too; the stored file remains and is read at the
    // next use.
    s.handler = nullptr;
}

}  // namespace pf
