#pragma once
// The application's life cycle as notifications through the default centre.
// Nothing outside drives it here: the program and tests call the moves below.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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

// What the system makes of an address it is handed.
struct SystemURL {
    enum class Kind { Telephone, Mail };
    Kind kind;
    // The number or the mail address, escapes undone.
    std::string party;
};
// Nothing for an address the system does not answer (a web page included).
std::optional<SystemURL> systemURL(const std::string& url);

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

    // Opens an address as a phone does; every screen that follows a link
    // comes here. One naming no scheme gets "http://" in front. A web page
    // (http or https, in any case) goes to `loadPage`, where the link was
    // followed (the web view, the chat's page screen); a telephone address
    // with a number ("tel:", "telprompt:") and a mail address ("mailto:") go
    // to the system: recorded, and given to the handler the program set (the
    // call prompt, the mail sheet). Anything else, or a web page with nowhere
    // to load, is not opened. Answers whether the address was opened.
    bool openURL(const std::string& url,
                 const std::function<void(const std::string&)>& loadPage = nullptr);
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
