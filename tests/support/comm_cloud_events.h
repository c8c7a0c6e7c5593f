/*
 * Turns each delegate callback and sign-in answer into a line of text in one shared list, so a
 * test can compare a whole sequence at once. The callbacks all go through add, which appends under
 * the mutex and wakes waitFor; waitFor and now hand back copies, which later events can't change.
 */
#pragma once
// What a communications-cloud client told its delegate and its sign-in
// answers, in order, one line each ("state 1 0", "answer 200", ...). They
// arrive on the client's thread.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/remote/comm_cloud.h"

namespace pf::test {

class CommCloudEvents : public pf::CommCloudDelegate {
  public:
    void onConnectionStateChanged(int state, const pf::CommCloudError& e) override {
        add("state " + std::to_string(state) + " " + std::to_string(e.code));
    }
    void onIncomingCall(const std::string& id, const std::string& account, const std::string& phone,
                        const std::string& name, int type) override {
        add("incoming " + id + " " + account + " " + phone + " " + name + " " +
            std::to_string(type));
    }
    void onCallEvent(const pf::CommCloudCall& call) override {
        add("call " + call.callId + " " + std::to_string(call.status));
    }
    void onDtmfReceived(const std::string& id, const std::string& digits) override {
        add("dtmf " + id + " " + digits);
    }
    void onConnected(const pf::CommCloudError& e) override {
        add("connected " + std::to_string(e.code));
    }
    void onPersonalInfoVersion(int64_t v) override { add("version " + std::to_string(v)); }

    // The returned callback holds a plain pointer to this object, which must therefore outlive any
    // login still to be answered.
    pf::CommCloudClient::LoginAnswer answer() {
        return [this](const pf::CommCloudError& e) { add("answer " + std::to_string(e.code)); };
    }
    void add(std::string e) {
        std::lock_guard g(mu_);
        events_.push_back(std::move(e));
        cv_.notify_all();
    }
    // Waits (real time, bounded) until `n` events arrived; answers them.
    std::vector<std::string> waitFor(size_t n) {
        // On timeout the list comes back shorter than `n`, with no error of its own, so the caller
        // must check the contents. It may also be longer if more events came in.
        std::unique_lock lk(mu_);
        cv_.wait_for(lk, std::chrono::seconds(10), [&] { return events_.size() >= n; });
        return events_;
    }
    // Doesn't wait, so an event still on its way is missing.
    std::vector<std::string> now() {
        std::lock_guard g(mu_);
        return events_;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
};

}  // namespace pf::test
