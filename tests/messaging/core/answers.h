/*
 * Turns callbacks from other threads into text that a test can wait for and compare. In Answers
 * each callback formats its line and passes it to Note, which stores it under the lock and wakes
 * the waiters; Wait, Take and Next read the same list from the test's thread. Files works alike
 * but keeps progress and outcome in separate lists, and only the outcome wakes a waiter.
 */
#pragma once
// Listeners of single requests that write down every answer as one line of
// text ("ack 0", "biz 0 100", "error 33001", "user u2|Ana|", ...), for the
// entry and end-to-end tests. Answers arrive on core threads.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "messaging/core/base/listeners.h"

namespace client_test {

// One object can be handed to a request of any of these kinds; the parameter list of OnAnswer
// decides which line is written.
class Answers : public PublishAckListener,
                public BizAckListener,
                public ConnectAckListener,
                public UserInfoListener,
                public DiscussionInfoListener,
                public CreateDiscussionListener,
                public BlacklistInfoListener,
                public PushSettingListener,
                public AccountListener {
  public:
    void OnAnswer(int32_t status) override { Note("ack " + std::to_string(status)); }
    void OnAnswer(int32_t status, int32_t value) override {
        Note("biz " + std::to_string(status) + " " + std::to_string(value));
    }
    void OnAnswer(int32_t status, const char* text) override {
        Note("connect " + std::to_string(status) + " " + (text ? text : "(null)"));
    }
    void OnAnswer(const char* id, const char* name, const char* portrait) override {
        Note(std::string("user ") + id + "|" + name + "|" + portrait);
    }
    void OnAnswer(const CDiscussionInfo& d, int32_t count) override {
        std::string members(d.memberIdList.View());
        // Members are separated by line breaks, so "u1\nu2" is written as "u1,u2" to keep one
        // answer on one line.
        for (char& c : members) c = c == '\n' ? ',' : c;
        Note("discussion " + std::string(d.discussionId.View()) + "|" +
             std::string(d.discussionName.View()) + "|" + std::string(d.creatorId.View()) + "|" +
             members + "|" + std::to_string(d.inviteStatus) + "|" + std::to_string(count));
    }
    void OnAnswer(const char* text) override {
        std::string line = text ? text : "(null)";
        for (char& c : line) c = c == '\n' ? ',' : c;
        Note("text " + line);
    }
    void OnAnswer(const char* start, int32_t span) override {
        Note(std::string("quiet ") + (start ? start : "(null)") + "|" + std::to_string(span));
    }
    void OnAnswer(const CAccountInfo* accounts, int32_t count) override {
        // With no accounts the line is just "accounts"; each one adds a blank, its id, a colon and
        // its type.
        std::string line = "accounts";
        for (int i = 0; i < count; ++i) {
            line += " " + std::string(accounts[i].publicServiceId.View()) + ":" +
                    std::to_string(accounts[i].conversationType);
        }
        Note(line);
    }
    void OnError(int32_t code) override { Note("error " + std::to_string(code)); }

    // Waits (real time, bounded) until `n` answers arrived since the last Take.
    bool Wait(size_t n = 1) {
        std::unique_lock hold(mu_);
        // The wait releases the lock so that Note can add lines. Answers that came before the call
        // count as well, and false means 20 seconds passed without enough of them.
        return cv_.wait_for(hold, std::chrono::seconds(20), [&] { return calls_.size() >= n; });
    }
    std::vector<std::string> Take() {
        std::lock_guard hold(mu_);
        return std::exchange(calls_, {});
    }
    // The next answer, waited for.
    std::string Next() {
        if (!Wait(1)) return "(none)";
        // Wait has let go of the lock by now, so only one thread at a time may take answers, or
        // the list could be empty here.
        std::lock_guard hold(mu_);
        std::string first = calls_.front();
        calls_.erase(calls_.begin());
        return first;
    }

  private:
    void Note(std::string line) {
        std::lock_guard hold(mu_);
        calls_.push_back(std::move(line));
        cv_.notify_all();
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> calls_;
};

// A file transfer's listener: progress apart, the result as "<code> <text>".
class Files : public ImageListener {
  public:
    void OnAnswer(int32_t percent) override {
        std::lock_guard hold(mu_);
        // Wakes nobody, since Result() waits for an outcome and not for progress.
        progress.push_back(percent);
    }
    void OnError(int32_t code, const char* text) override {
        std::lock_guard hold(mu_);
        results.push_back(std::to_string(code) + " " + (text ? text : "(null)"));
        cv_.notify_all();
    }
    // The result, waited for.
    std::string Result() {
        std::unique_lock hold(mu_);
        if (!cv_.wait_for(hold, std::chrono::seconds(20), [&] { return !results.empty(); })) {
            return "(none)";
        }
        // The outcome stays in the list, so asking again returns the same first one without
        // waiting.
        return results.front();
    }

    // Callbacks fill both lists under the lock but a test reads them without it, so read them only
    // when no more callbacks can come.
    std::vector<int32_t> progress;
    std::vector<std::string> results;

  private:
    std::mutex mu_;
    std::condition_variable cv_;
};

}  // namespace client_test
