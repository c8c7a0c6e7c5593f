/*
 * Holds one replaceable analytics client and one crash-report client for the process, with
 * recorders as the defaults. The recording clients turn each request into an LDServiceCall and
 * pass it to record(), which keeps a bounded list. gMu guards the two slots and each recorder's
 * mu_ guards its own list, so reporting does not hold the global lock.
 */
#include "app/core/common/ld_analytics.h"

namespace {

std::mutex gMu;

// Returns the slot itself, so callers must hold gMu. The slot is never freed, which keeps
// reporting possible during program exit.
std::shared_ptr<LDAnalyticsClient>& analytics() {
    static auto* client =
        new std::shared_ptr<LDAnalyticsClient>(std::make_shared<LDRecordingAnalyticsClient>());
    return *client;
}

std::shared_ptr<LDCrashReportClient>& crashReports() {
    static auto* client =
        new std::shared_ptr<LDCrashReportClient>(std::make_shared<LDRecordingCrashReportClient>());
    return *client;
}

}  // namespace

std::shared_ptr<LDAnalyticsClient> LDAnalyticsClient::shared() {
    std::lock_guard lk(gMu);
    // The copy is made under the lock; a caller can go on using its client after another one is
    // installed.
    return analytics();
}

void LDAnalyticsClient::setShared(std::shared_ptr<LDAnalyticsClient> client) {
    std::lock_guard lk(gMu);
    // Null installs a fresh recorder with an empty list, not the earlier one.
    analytics() = client ? std::move(client) : std::make_shared<LDRecordingAnalyticsClient>();
}

std::shared_ptr<LDCrashReportClient> LDCrashReportClient::shared() {
    std::lock_guard lk(gMu);
    return crashReports();
}

void LDCrashReportClient::setShared(std::shared_ptr<LDCrashReportClient> client) {
    std::lock_guard lk(gMu);
    crashReports() = client ? std::move(client) : std::make_shared<LDRecordingCrashReportClient>();
}

std::vector<LDServiceCall> LDCallRecorder::calls() const {
    std::lock_guard lk(mu_);
    // A snapshot, so the caller can read it while other threads record.
    return {calls_.begin(), calls_.end()};
}

void LDCallRecorder::clear() {
    std::lock_guard lk(mu_);
    calls_.clear();
}

void LDCallRecorder::record(std::string operation, std::string name, nlohmann::json value) {
    std::lock_guard lk(mu_);
    // At 1000 entries the oldest leaves before the new one joins, so the size stays at 1000.
    if (calls_.size() == kCapacity) calls_.pop_front();
    calls_.push_back({std::move(operation), std::move(name), std::move(value)});
}

void LDRecordingAnalyticsClient::startWithAppKey(const std::string& appKey, int reportPolicy,
                                                 const std::string& channelId) {
    // The nested braces form a JSON object with two keys, since each pair starts with a string.
    record("start", appKey, {{"reportPolicy", reportPolicy}, {"channelId", channelId}});
}
void LDRecordingAnalyticsClient::updateOnlineConfig() {
    record("onlineConfig", "");
}
void LDRecordingAnalyticsClient::setCrashReportEnabled(bool enabled) {
    record("crashReport", "", enabled);
}
void LDRecordingAnalyticsClient::setAppVersion(const std::string& version) {
    record("appVersion", version);
}
void LDRecordingAnalyticsClient::beginLogPageView(const std::string& pageName) {
    record("pageBegin", pageName);
}
void LDRecordingAnalyticsClient::endLogPageView(const std::string& pageName) {
    record("pageEnd", pageName);
}
void LDRecordingAnalyticsClient::event(const std::string& eventId,
                                       const nlohmann::json& attributes) {
    record("event", eventId, attributes);
}

void LDRecordingCrashReportClient::installWithAppId(const std::string& appId) {
    record("install", appId);
}
void LDRecordingCrashReportClient::setLogEnabled(bool enabled) {
    record("log", "", enabled);
}
