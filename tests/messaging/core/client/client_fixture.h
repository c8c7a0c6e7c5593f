/*
 * Collects what the engine reports through two listener interfaces and lets a test thread wait for
 * it. Both OnAnswer overloads append a copy under one mutex and wake the waiters; the Wait methods
 * sleep on the shared condition variable until their condition holds or the bound runs out.
 * Nothing here is cleared again, so counts run over the listener's whole life and a test compares
 * against an earlier size.
 */
#pragma once
// Listeners that record what the engine tells them, for the client tests.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/core/base/listeners.h"

// Owns its text, so a record stays valid after the CMessageInfo of the callback is gone.
struct Delivered {
    std::string target, sender, objectName, content;
    int type = 0;
    int64_t id = 0;
    int direction = 0;
    int readStatus = 0;
    int sendStatus = 0;
    int64_t sentTime = 0;
    int left = 0;
};

class RecordingListener : public MessageListener, public ExceptionListener {
  public:
    void OnAnswer(const CMessageInfo& m, int32_t left) override {
        std::lock_guard hold(mu_);
        // The values are matched to Delivered by position; a member moved there must move here
        // too.
        messages_.push_back({std::string(m.targetId.View()), std::string(m.senderUserId.View()),
                             std::string(m.objectName.View()), std::string(m.content.View()),
                             m.conversationType, m.messageId, m.messageDirection, m.receivedStatus,
                             m.sentStatus, m.sentTime, left});
        cv_.notify_all();
    }
    void OnAnswer(int32_t status, const char* text) override {
        std::lock_guard hold(mu_);
        // A std::string must not be built from a null pointer, so a missing text is kept as an
        // empty one.
        statuses_.emplace_back(status, text ? text : "");
        cv_.notify_all();
    }

    bool WaitMessages(size_t n, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock hold(mu_);
        // The predicate is checked before sleeping, so messages that came earlier count as well;
        // false means the bound ran out.
        return cv_.wait_for(hold, bound, [&] { return messages_.size() >= n; });
    }
    bool WaitContent(const std::string& content,
                     std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock hold(mu_);
        return cv_.wait_for(hold, bound, [&] {
            for (const auto& m : messages_) {
                if (m.content == content) return true;
            }
            return false;
        });
    }
    bool WaitStatuses(size_t n, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock hold(mu_);
        return cv_.wait_for(hold, bound, [&] { return statuses_.size() >= n; });
    }
    std::vector<Delivered> messages() {
        std::lock_guard hold(mu_);
        return messages_;
    }
    std::vector<std::pair<int, std::string>> statuses() {
        std::lock_guard hold(mu_);
        return statuses_;
    }
    size_t CountStatus(int code) {
        std::lock_guard hold(mu_);
        size_t n = 0;
        for (auto& s : statuses_) n += s.first == code;
        return n;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Delivered> messages_;
    std::vector<std::pair<int, std::string>> statuses_;
};
