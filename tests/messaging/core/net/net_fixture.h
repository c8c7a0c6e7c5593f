#pragma once
// A channel against the sandbox messaging cloud on loopback, with the
// virtual clock installed: time-outs are reached by advancing it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "messaging/core/net/channel.h"
#include "messaging/core/net/navigation.h"
#include "messaging/core/net/net_time.h"
#include "messaging/core/net/session.h"
#include "platform/foundation/clock.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "tests/support/test_support.h"

namespace nettest {

using Status = std::pair<int, std::string>;

// Wakes every waiter of the fixture when a callback or handler records.
inline std::mutex& signalMutex() {
    static std::mutex mu;
    return mu;
}
inline std::condition_variable& signal() {
    static std::condition_variable cv;
    return cv;
}
inline void notifyAll() {
    std::lock_guard lock(signalMutex());
    signal().notify_all();
}

// Real time given to what a test waits for: far more than a loaded machine
// with two cores needs, and spent only when the wait fails.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(60);

// Waits in real time, bounded, until pred holds.
inline bool waitReal(const std::function<bool()>& pred,
                     std::chrono::milliseconds bound = kPatience) {
    std::unique_lock lock(signalMutex());
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        signal().wait_for(lock, std::chrono::milliseconds(2));
    }
    return true;
}

// An answer object that keeps what it was told, in order.
class Recorder : public Vessiq::ICallback {
  public:
    explicit Recorder(std::string name = "", std::vector<std::string>* order = nullptr,
                      std::mutex* orderMu = nullptr)
        : name_(std::move(name)), order_(order), orderMu_(orderMu) {}

    // A waiting test may destroy the recorder as soon as it sees the status,
    // so nothing of `this` is touched after it is recorded.
    int OnData(const char* data, int32_t length) override {
        Log("data");
        {
            std::lock_guard lock(mu_);
            data_.emplace_back(data == nullptr ? "" : std::string(data, length));
        }
        notifyAll();
        return data != nullptr && length > 0 ? 1 : 0;
    }
    void OnStatus(int32_t status, const char* text) override {
        Log("status");
        {
            std::lock_guard lock(mu_);
            statuses_.emplace_back(status, text == nullptr ? "" : text);
        }
        notifyAll();
    }
    std::vector<Status> statuses() const {
        std::lock_guard lock(mu_);
        return statuses_;
    }
    std::vector<std::string> data() const {
        std::lock_guard lock(mu_);
        return data_;
    }
    size_t count() const {
        std::lock_guard lock(mu_);
        return statuses_.size();
    }
    bool WaitStatuses(size_t n, std::chrono::milliseconds bound = kPatience) const {
        return waitReal([&] { return count() >= n; }, bound);
    }

  private:
    void Log(const char* what) {
        if (order_ == nullptr) return;
        std::lock_guard lock(*orderMu_);
        order_->push_back(name_ + ":" + what);
    }

    mutable std::mutex mu_;
    std::vector<Status> statuses_;
    std::vector<std::string> data_;
    std::string name_;
    std::vector<std::string>* order_;
    std::mutex* orderMu_;
};

struct PublishSeen {
    std::string topic, targetId, payload;
    int qos;
};

class ChannelTest : public ::testing::Test {
  protected:
    static constexpr const char* kBundle = "com.vessiq.test";
    static constexpr const char* kDevice = "device-1";
    static constexpr const char* kAppKey = "appkey";

    void SetUp() override {
        ASSERT_TRUE(cloud.Start());
        previousNavi_ = NaviAddress();
        SetNaviAddress(cloud.naviUrl());
        cacheDir = (pf::test::testHome() / "cache").string();
        std::filesystem::create_directories(cacheDir);
        SetCacheFolder(cacheDir);
        SetStatusHandler([this](int32_t code, const char* text) {
            {
                std::lock_guard lock(mu_);
                statusLog_.emplace_back(code, text == nullptr ? "" : text);
            }
            notifyAll();
        });
        SetPublishHandler([this](CChannel*, const char* topic, const char* targetId, int qos,
                                 const char* payload, int32_t length) {
            {
                std::lock_guard lock(mu_);
                publishes_.push_back({topic, targetId, std::string(payload, length), qos});
            }
            notifyAll();
        });
        SetNaviHandler([this](const char* body) {
            std::lock_guard lock(mu_);
            naviBodies_.emplace_back(body);
        });
    }

    void TearDown() override {
        CloseChannels();
        cloud.Stop();
        SetStatusHandler(nullptr);
        SetPublishHandler(nullptr);
        SetPublishRunHandler(nullptr);
        SetNaviHandler(nullptr);
        SetCacheFolder("");
        SetNaviAddress(previousNavi_);
        Vessiq::SetWillDeviceText("");
    }

    // Steps the clock until pred holds, each step seen by the loops, giving
    // the other threads `realWait` to react between steps. Once the steps
    // are used up, the work they started still has a generous real-time
    // bound: a loaded machine may be far slower than the steps.
    bool AdvanceUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds step = std::chrono::milliseconds(250),
                      int maxSteps = 2000,
                      std::chrono::milliseconds realWait = std::chrono::milliseconds(5)) {
        for (int i = 0; i < maxSteps; ++i) {
            if (waitReal(pred, realWait)) return true;
            Advance(step);
        }
        return waitReal(pred);
    }

    // As AdvanceUntil, but the clock stays while a connection is being made
    // (from the navigation that writes the cache to a CONNACK that drops it
    // and sends the client back to navigation): a busy machine's slow
    // connect is not timed out by the steps.
    bool AdvanceBetweenConnects(const std::function<bool()>& pred) {
        const std::string cache = cacheDir + "/navcache";
        for (int i = 0; i < 2000; ++i) {
            if (waitReal(pred, std::chrono::milliseconds(5))) return true;
            waitReal([&] { return pred() || !std::filesystem::exists(cache); });
            Advance(std::chrono::milliseconds(250));
        }
        return waitReal(pred);
    }

    // Moves the clock on, then waits until the connection thread of every
    // channel of the test has seen the new time: its loop made a whole pass,
    // or it pauses on the clock, or it ended. A thread starved of the
    // processor (or busy navigating and connecting) meets the same deadlines
    // as a quick one, rather than seeing several steps go by at once.
    void Advance(pf::Duration d) {
        clock.advance(d);
        const int64_t now = Vessiq::NowTicks();
        for (const auto& channel : channels_) {
            EXPECT_TRUE(waitReal(
                [&] {
                    return channel->finished() || channel->pausing() ||
                           (channel->inLoop() && channel->lastPassAt() >= now);
                },
                std::chrono::seconds(60)))
                << "the connection thread did not come round";
        }
    }

    // Opens on a helper thread: replacing a running channel sleeps a second
    // on the clock, which only then is advanced.
    std::shared_ptr<CChannel> Open(Vessiq::ICallback* callback, const char* token = "tok",
                                   bool replaces = false) {
        auto future = std::async(std::launch::async, [=] {
            return OpenChannel(kBundle, nullptr, kDevice, kAppKey, token, callback);
        });
        auto ready = [&] {
            return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        if (replaces) {
            EXPECT_TRUE(AdvanceUntil(ready));
        } else {
            EXPECT_TRUE(waitReal(ready));
        }
        std::shared_ptr<CChannel> channel = future.get();
        channels_.push_back(channel);
        return channel;
    }

    // Opens and waits for the connect answer.
    std::shared_ptr<CChannel> Connect(Recorder& callback, const char* token = "tok") {
        auto channel = Open(&callback, token);
        EXPECT_TRUE(callback.WaitStatuses(1)) << "no connect answer";
        return channel;
    }

    // An answer object for a connect or a request. The fixture keeps it
    // until every channel is closed: a test that ends midway (a failed
    // assertion) leaves nothing gone that a connection could still answer.
    // Named ones note what they heard in `callOrder`.
    Recorder& NewRecorder(const std::string& name = "") {
        std::lock_guard lock(mu_);
        recorders_.push_back(name.empty()
                                 ? std::make_unique<Recorder>()
                                 : std::make_unique<Recorder>(name, &callOrder, &callOrderMu));
        return *recorders_.back();
    }

    // Closes every channel of the test, and waits for their threads.
    void CloseChannels() {
        StopChannel(3);
        for (auto& channel : channels_) Finish(channel);
        channels_.clear();
    }
    // Declared after a test's own objects that a connection may call (a
    // handler's state, an answer object of its own), it closes the channels
    // before they go, however the test ends.
    struct ChannelsClosedFirst {
        ChannelTest* test;
        ~ChannelsClosedFirst() { test->CloseChannels(); }
    };
    [[nodiscard]] ChannelsClosedFirst CloseChannelsFirst() { return {this}; }

    // A channel whose requests to "held" are never answered, nor its pings
    // unless `answerPings`; null when it did not connect.
    std::shared_ptr<CChannel> ConnectWithHeldAnswers(bool answerPings) {
        cloud.SetTopicHandler("held", [](const sandbox::msgcloud::ClientPacket&) {
            return sandbox::msgcloud::Answer{0, "", true};
        });
        cloud.SetAnswerPings(answerPings);
        Recorder& connect = NewRecorder();
        auto channel = Connect(connect);
        if (connect.statuses() != std::vector<Status>{{0, "0"}}) return nullptr;
        return channel;
    }

    // Nothing times out in `quiet` seconds more; one second later the
    // pending ping (30013 to the status handler) or the `held` request
    // (30003) has.
    void ExpectTimeOutAfter(int quiet, bool ping, const Recorder& held, size_t statusesBefore) {
        Advance(std::chrono::seconds(quiet));
        EXPECT_FALSE(WaitStatusLog(statusesBefore + 1, std::chrono::milliseconds(30)));
        EXPECT_EQ(held.count(), 0u);
        Advance(std::chrono::seconds(1));
        if (ping) {
            ASSERT_TRUE(WaitStatusLog(statusesBefore + 1));
            EXPECT_EQ(statusLog().back(), (Status{30013, "ping no response."}));
        } else {
            ASSERT_TRUE(held.WaitStatuses(1));
            EXPECT_EQ(held.statuses(), (std::vector<Status>{{30003, "response timeout"}}));
        }
    }

    void Finish(const std::shared_ptr<CChannel>& channel) {
        if (!channel) return;
        channel->Stop(3);
        EXPECT_TRUE(AdvanceUntil([&] { return channel->finished(); }))
            << "the connection thread did not end";
    }

    std::vector<Status> statusLog() const {
        std::lock_guard lock(mu_);
        return statusLog_;
    }
    bool WaitStatusLog(size_t n, std::chrono::milliseconds bound = kPatience) {
        return waitReal([&] { return statusLog().size() >= n; }, bound);
    }
    std::vector<PublishSeen> publishes() const {
        std::lock_guard lock(mu_);
        return publishes_;
    }
    std::vector<std::string> naviBodies() const {
        std::lock_guard lock(mu_);
        return naviBodies_;
    }
    // The packets of `type` the client sent, in order.
    std::vector<sandbox::msgcloud::ClientPacket> Received(uint8_t type) const {
        std::vector<sandbox::msgcloud::ClientPacket> out;
        for (auto& packet : cloud.received()) {
            if (packet.type == type) out.push_back(packet);
        }
        return out;
    }
    bool WaitReceived(uint8_t type, size_t n, std::chrono::milliseconds bound = kPatience) {
        return waitReal([&] { return cloud.CountReceived(type) >= n; }, bound);
    }

    pf::VirtualClock clock;
    sandbox::msgcloud::MsgCloud cloud;
    std::string cacheDir;
    std::vector<std::string> callOrder;
    std::mutex callOrderMu;

  private:
    mutable std::mutex mu_;
    std::vector<Status> statusLog_;
    std::vector<PublishSeen> publishes_;
    std::vector<std::string> naviBodies_;
    std::vector<std::shared_ptr<CChannel>> channels_;
    std::vector<std::unique_ptr<Recorder>> recorders_;
    std::string previousNavi_;
};

}  // namespace nettest
