/*
 * Turns each statistics call into one line of text and appends it to a list in memory. The line is
 * built before add takes the mutex, so the lock covers just the append, and the list follows the
 * order in which calls obtained the lock.
 */
#include "messaging/lib/qv_statistics.h"

#include <cstdio>

namespace {

// "%g" gives at most six significant digits without trailing zeros: 2.50 becomes "2.5" and 1234567
// becomes "1.23457e+06".
std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// Keys come out sorted, so equal segmentations give equal text whatever order they were filled in;
// an empty one gives "{}".
std::string segments(const QVSegmentation& segmentation) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, value] : segmentation) object[name] = value;
    return object.dump();
}

}  // namespace

void QVRecordingStatistics::start(const std::string& appKey) {
    add("start " + appKey);
}

void QVRecordingStatistics::recordEvent(const std::string& key, int32_t count) {
    add("event " + key + " " + std::to_string(count));
}

void QVRecordingStatistics::recordEvent(const std::string& key, int32_t count, double sum) {
    add("event " + key + " " + std::to_string(count) + " " + number(sum));
}

void QVRecordingStatistics::recordEvent(const std::string& key, const QVSegmentation& segmentation,
                                        int32_t count) {
    add("event " + key + " " + std::to_string(count) + " " + segments(segmentation));
}

void QVRecordingStatistics::recordEvent(const std::string& key, const QVSegmentation& segmentation,
                                        int32_t count, double sum) {
    add("event " + key + " " + std::to_string(count) + " " + number(sum) + " " +
        segments(segmentation));
}

void QVRecordingStatistics::setLocation(double latitude, double longitude) {
    add("location " + number(latitude) + " " + number(longitude));
}

void QVRecordingStatistics::recordUserDetails(const nlohmann::json& details) {
    add("user " + details.dump());
}

void QVRecordingStatistics::recordPushNotification(const std::string& id) {
    add("push " + id);
}

std::vector<std::string> QVRecordingStatistics::records() const {
    // The copy is made under the lock, so the caller gets a snapshot that later calls do not
    // change.
    std::lock_guard hold(mu_);
    return records_;
}

void QVRecordingStatistics::add(std::string line) {
    std::lock_guard hold(mu_);
    records_.push_back(std::move(line));
}
