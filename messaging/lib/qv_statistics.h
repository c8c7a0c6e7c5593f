#pragma once
// The usage-statistics client of the messaging cloud, as the client facade
// starts it and passes events through. No statistics service exists on this
// machine: the default client records what it is told, in order, so that
// tests and the sandbox can read it.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Event segmentation: names to values.
using QVSegmentation = std::map<std::string, std::string>;

class QVStatisticsClient {
  public:
    virtual ~QVStatisticsClient() = default;
    virtual void start(const std::string& appKey) = 0;
    virtual void recordEvent(const std::string& key, int32_t count) = 0;
    virtual void recordEvent(const std::string& key, int32_t count, double sum) = 0;
    virtual void recordEvent(const std::string& key, const QVSegmentation& segmentation,
                             int32_t count) = 0;
    virtual void recordEvent(const std::string& key, const QVSegmentation& segmentation,
                             int32_t count, double sum) = 0;
    virtual void setLocation(double latitude, double longitude) = 0;
    virtual void recordUserDetails(const nlohmann::json& details) = 0;
    // A system push that opened the application, by its id.
    virtual void recordPushNotification(const std::string& id) = 0;
};

// Keeps one line per call: "start <key>", "event <key> <count>[ <sum>]
// [<segmentation JSON>]", "location <lat> <lon>", "user <JSON>", "push <id>".
class QVRecordingStatistics : public QVStatisticsClient {
  public:
    void start(const std::string& appKey) override;
    void recordEvent(const std::string& key, int32_t count) override;
    void recordEvent(const std::string& key, int32_t count, double sum) override;
    void recordEvent(const std::string& key, const QVSegmentation& segmentation,
                     int32_t count) override;
    void recordEvent(const std::string& key, const QVSegmentation& segmentation, int32_t count,
                     double sum) override;
    void setLocation(double latitude, double longitude) override;
    void recordUserDetails(const nlohmann::json& details) override;
    void recordPushNotification(const std::string& id) override;

    std::vector<std::string> records() const;

  private:
    void add(std::string line);
    mutable std::mutex mu_;
    std::vector<std::string> records_;
};
