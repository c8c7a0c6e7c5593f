#pragma once
// The outside usage-analytics and crash-report services, as the application
// uses them. The real services live outside this machine; the clients here
// record what the application asks of them, so that tests and the demo can
// read it. Another client can be installed in their place.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class LDAnalyticsClient {
  public:
    virtual ~LDAnalyticsClient() = default;
    virtual void startWithAppKey(const std::string& appKey, int reportPolicy,
                                 const std::string& channelId) = 0;
    virtual void updateOnlineConfig() = 0;
    virtual void setCrashReportEnabled(bool enabled) = 0;
    virtual void setAppVersion(const std::string& version) = 0;
    virtual void beginLogPageView(const std::string& pageName) = 0;
    virtual void endLogPageView(const std::string& pageName) = 0;
    // `attributes` is a dictionary, or null for an event without attributes.
    virtual void event(const std::string& eventId, const nlohmann::json& attributes) = 0;

    // The client the application reports to (a recording one unless replaced).
    static std::shared_ptr<LDAnalyticsClient> shared();
    static void setShared(std::shared_ptr<LDAnalyticsClient> client);
};

class LDCrashReportClient {
  public:
    virtual ~LDCrashReportClient() = default;
    virtual void installWithAppId(const std::string& appId) = 0;
    virtual void setLogEnabled(bool enabled) = 0;

    static std::shared_ptr<LDCrashReportClient> shared();
    static void setShared(std::shared_ptr<LDCrashReportClient> client);
};

// One call made to a recording client: the operation's name ("start",
// "onlineConfig", "crashReport", "appVersion", "pageBegin", "pageEnd",
// "event", "install", "log") and its arguments.
struct LDServiceCall {
    std::string operation;
    std::string name;
    nlohmann::json value;
    bool operator==(const LDServiceCall&) const = default;
};

// Keeps the most recent calls, in order, at most kCapacity of them (a long
// run reports pages for ever); safe from any thread.
class LDCallRecorder {
  public:
    static constexpr size_t kCapacity = 1000;

    std::vector<LDServiceCall> calls() const;
    void clear();

  protected:
    void record(std::string operation, std::string name, nlohmann::json value = nullptr);

  private:
    mutable std::mutex mu_;
    std::deque<LDServiceCall> calls_;
};

class LDRecordingAnalyticsClient : public LDAnalyticsClient, public LDCallRecorder {
  public:
    void startWithAppKey(const std::string& appKey, int reportPolicy,
                         const std::string& channelId) override;
    void updateOnlineConfig() override;
    void setCrashReportEnabled(bool enabled) override;
    void setAppVersion(const std::string& version) override;
    void beginLogPageView(const std::string& pageName) override;
    void endLogPageView(const std::string& pageName) override;
    void event(const std::string& eventId, const nlohmann::json& attributes) override;
};

class LDRecordingCrashReportClient : public LDCrashReportClient, public LDCallRecorder {
  public:
    void installWithAppId(const std::string& appId) override;
    void setLogEnabled(bool enabled) override;
};
