#pragma once
// The navigation answer as the library keeps it: the servers to use and the
// settings of real-time location sharing. The latest answer is kept in
// memory and its text in user defaults ("QV_NAVIDATAINFO_KEY"), so the
// settings are known at the next start before any navigation runs.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "messaging/core/base/listeners.h"

inline constexpr const char* kQVNaviDataInfoKey = "QV_NAVIDATAINFO_KEY";

class QVNaviDataInfo {
  public:
    // Always an info, filled as far as the text allows: the texts of the
    // "server", "uploadServer" and "voipServer" elements of "navi", and the
    // JSON object in its "location" element, whose values count only when
    // its "configure" is greater than 0.
    static std::shared_ptr<QVNaviDataInfo> decodeWithXmlString(const std::string& xml);

    std::optional<std::string> server;
    std::optional<std::string> uploadServer;
    std::optional<std::string> voipServer;
    bool isOpenLocation = false;
    std::optional<nlohmann::json> locationSupportConversationTypes;  // as the answer gives it
    int64_t locationMaxParticipant = 0;
    int64_t locationRefreshInterval = 0;  // seconds
    int64_t locationDistanceFilter = 0;   // metres
};
using QVNaviDataInfoPtr = std::shared_ptr<QVNaviDataInfo>;

// Told of every new answer, on the thread that received it.
class QVNaviObserver {
  public:
    virtual ~QVNaviObserver() = default;
    virtual void OnNaviDataRefresh(const QVNaviDataInfoPtr& info) = 0;
};

// Receives the raw navigation answer from the listener below.
class QVIMClientReceiveNaviDataDelegate {
  public:
    virtual ~QVIMClientReceiveNaviDataDelegate() = default;
    virtual void OnNaviData(const std::string& text) = 0;
};

// The engine's navigation-data listener: hands every answer text to its
// target. The target (the shared manager, which lives for the process) must
// outlive the listener's registration with the engine.
class QVNaviDataListener : public NaviDataListener {
  public:
    void OnAnswer(const char* text) override;

    QVIMClientReceiveNaviDataDelegate* target() const { return target_; }
    void setTarget(QVIMClientReceiveNaviDataDelegate* target) { target_ = target; }

  private:
    QVIMClientReceiveNaviDataDelegate* target_ = nullptr;
};

class QVNaviDataManager : public QVIMClientReceiveNaviDataDelegate {
  public:
    static QVNaviDataManager& sharedInstance();

    // A manager with nothing read yet, as at the start of a process; the
    // program uses the shared one.
    QVNaviDataManager() = default;
    QVNaviDataManager(const QVNaviDataManager&) = delete;
    QVNaviDataManager& operator=(const QVNaviDataManager&) = delete;

    // Keeps the listener and makes this manager its target.
    void setNaviDataDelegateListener(QVNaviDataListener* listener);
    // A new answer: decoded, its text stored and written out at once, then
    // every observer told in the order they were added.
    void OnNaviData(const std::string& text) override;
    // The latest answer; before any, the stored text decoded (observers are
    // not told); null with nothing stored.
    QVNaviDataInfoPtr getNaviData();

    // The same observer may be added more than once and is then told as often.
    void addNaviObserver(std::shared_ptr<QVNaviObserver> observer);
    // Removes every entry of the observer.
    void removeNaviObserver(const std::shared_ptr<QVNaviObserver>& observer);

    QVNaviDataListener* receiveNaviListener() const;
    QVNaviDataInfoPtr naviData() const;
    std::vector<std::shared_ptr<QVNaviObserver>> observerArray() const;

  private:
    // Answers arrive on the engine's thread while observers come and go on
    // others.
    mutable std::mutex mu_;
    QVNaviDataListener* receiveNaviListener_ = nullptr;
    QVNaviDataInfoPtr naviData_;
    std::vector<std::shared_ptr<QVNaviObserver>> observers_;
};
