#pragma once
// The application's life cycle as notifications through the default centre.
// Nothing outside drives it here: the program and tests call the moves below.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pf {

inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "ApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification =
    "ApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification =
    "ApplicationWillTerminateNotification";

using BackgroundTaskId = uint64_t;
inline constexpr BackgroundTaskId kInvalidBackgroundTask = 0;

class Application {
  public:
    enum class State { Active, Inactive, Background };

    static Application& shared();

    State applicationState() const;

    // Each posts on the calling thread with the application as sender and
    // changes the state first. Moves that do not change the state post
    // nothing.
    void becomeActive();     // DidBecomeActive
    void resignActive();     // WillResignActive
    void enterBackground();  // WillResignActive when active, then DidEnterBackground
    void enterForeground();  // WillEnterForeground, then DidBecomeActive
    void terminate();        // WillTerminate

    // Background work the program asks time for. The expiration handler runs
    // (once) when expireBackgroundTasks() is called and the task was not
    // ended; ending twice or an unknown id does nothing.
    BackgroundTaskId beginBackgroundTask(std::function<void()> expirationHandler);
    void endBackgroundTask(BackgroundTaskId id);
    size_t backgroundTaskCount() const;
    void expireBackgroundTasks();

    // Hands an address to the system (a telephone number to the phone, a page
    // to the browser): recorded, and given to the handler a test or the
    // program set; false when it is empty.
    bool openURL(const std::string& url);
    void setURLHandler(std::function<void(const std::string&)> handler);
    std::vector<std::string> openedURLs() const;

    // Back to Active with no background tasks and no opened addresses (tests).
    void reset();

  private:
    Application() = default;
    void moveTo(State s, const char* name);

    mutable std::mutex mu_;
    State state_ = State::Active;
    BackgroundTaskId nextTask_ = 1;
    std::map<BackgroundTaskId, std::function<void()>> tasks_;
    std::vector<std::string> openedURLs_;
    std::function<void(const std::string&)> urlHandler_;
};

}  // namespace pf
