/*
 * Keeps the application's life-cycle state, its open background tasks and the addresses handed to
 * the system. One mutex guards all of this, and it is not recursive, so notifications and program
 * callbacks are run only after it is released and may call back into the application. State
 * changes pass through moveTo(), except for reset(), which posts nothing. openURL() sends web
 * pages to the caller's loader and the rest through systemURL().
 */
#include "platform/foundation/application.h"

#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url_fetch.h"

namespace pf {

Application& Application::shared() {
    // Never destroyed, so code running at exit can still use it.
    static auto* app = new Application;
    return *app;
}

Application::State Application::applicationState() const {
    std::lock_guard g(mu_);
    return state_;
}

void Application::moveTo(State s, const char* name) {
    {
        std::lock_guard g(mu_);
        state_ = s;
    }
    // Posted outside the lock: an observer that asks for applicationState() would otherwise block
    // forever.
    NotificationCenter::defaultCenter().post(name, this);
}

void Application::becomeActive() {
    if (applicationState() == State::Active) return;
    moveTo(State::Active, kApplicationDidBecomeActiveNotification);
}

void Application::resignActive() {
    if (applicationState() != State::Active) return;
    moveTo(State::Inactive, kApplicationWillResignActiveNotification);
}

void Application::enterBackground() {
    if (applicationState() == State::Background) return;
    resignActive();
    moveTo(State::Background, kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (applicationState() != State::Background) return;
    // Observers of this first notice see Inactive; Active is set only for the second.
    moveTo(State::Inactive, kApplicationWillEnterForegroundNotification);
    moveTo(State::Active, kApplicationDidBecomeActiveNotification);
}

void Application::terminate() {
    NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification, this);
}

BackgroundTaskId Application::beginBackgroundTask(std::function<void()> expirationHandler) {
    std::lock_guard g(mu_);
    // Ids count up from 1, so the invalid id 0 is not given out. reset() does not rewind the
    // counter, so an id from before it cannot end a later task.
    BackgroundTaskId id = nextTask_++;
    tasks_.emplace(id, std::move(expirationHandler));
    return id;
}

void Application::endBackgroundTask(BackgroundTaskId id) {
    // Declared before the lock so that it is destroyed after the unlock; whatever the handler
    // captured may call back here as it goes.
    std::function<void()> dropped;
    std::lock_guard g(mu_);
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return;
    dropped = std::move(it->second);
    tasks_.erase(it);
}

size_t Application::backgroundTaskCount() const {
    std::lock_guard g(mu_);
    return tasks_.size();
}

void Application::expireBackgroundTasks() {
    std::map<BackgroundTaskId, std::function<void()>> expiring;
    {
        std::lock_guard g(mu_);
        // Takes the whole table at once, so the handlers run unlocked, lowest id first. A task
        // begun by a handler lands in the emptied table and is not expired in this round.
        expiring.swap(tasks_);
    }
    // A handler usually ends its own task; that id is gone already, which is fine.
    for (auto& [id, handler] : expiring) {
        if (handler) handler();
    }
}

std::optional<SystemURL> systemURL(const std::string& url) {
    auto scheme = schemeOfURL(url);
    if (!scheme) return std::nullopt;
    std::string rest = url.substr(scheme->size() + 1);
    // The text a person reads: escapes undone where they make text.
    auto readable = [](const std::string& part) {
        // Text that cannot be decoded is kept as written.
        return trimmed(percentDecode(part).value_or(part));
    };
    if (*scheme == "tel" || *scheme == "telprompt") {
        std::string number = readable(rest.rfind("//", 0) == 0 ? rest.substr(2) : rest);
        if (number.empty()) return std::nullopt;
        return SystemURL{SystemURL::Kind::Telephone, number};
    }
    if (*scheme == "mailto") {
        // Cut at the "?" before decoding, so an escaped one stays in the address. Unlike a number,
        // an empty address is accepted.
        return SystemURL{SystemURL::Kind::Mail, readable(rest.substr(0, rest.find('?')))};
    }
    return std::nullopt;
}

bool Application::openURL(const std::string& url,
                          const std::function<void(const std::string&)>& loadPage) {
    std::string address = urlWithDefaultScheme(url);
    if (isWebPageURL(address)) {
        if (!loadPage) return false;
        loadPage(address);
        return true;
    }
    if (!systemURL(address)) return false;
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard g(mu_);
        openedURLs_.push_back(address);
        // Copied under the lock and called after it, so the handler may open another address or
        // replace itself. With none set, the address is still recorded and counts as opened.
        handler = urlHandler_;
    }
    if (handler) handler(address);
    return true;
}

void Application::setURLHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard g(mu_);
    urlHandler_ = std::move(handler);
}

std::vector<std::string> Application::openedURLs() const {
    std::lock_guard g(mu_);
    return openedURLs_;
}

void Application::reset() {
    // As in endBackgroundTask(), these outlive the lock. The expiration handlers are discarded
    // without being run.
    std::map<BackgroundTaskId, std::function<void()>> dropped;
    std::function<void(const std::string&)> handler;
    std::lock_guard g(mu_);
    state_ = State::Active;
    dropped.swap(tasks_);
    openedURLs_.clear();
    handler.swap(urlHandler_);
}

}  // namespace pf
