#pragma once
// The one connection of the engine to its server: a channel with its own
// connection thread (navigation, TCP connect, the poll loop over the QVTP
// session), and the plain functions through which the engine reaches it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "messaging/core/base/utils.h"
#include "messaging/core/net/channel_link.h"
#include "platform/foundation/clock.h"

namespace Vessiq {
class CQvSocket;
class SocketHandler;
}  // namespace Vessiq

class CChannel final : public ChannelLink {
  public:
    CChannel() = default;
    ~CChannel();
    CChannel(const CChannel&) = delete;
    CChannel& operator=(const CChannel&) = delete;

    // Marks the channel stopped and, while its loop runs, sends DISCONNECT.
    void Stop(int reason);
    // Closes the session and starts over with a fresh handler and session.
    void ResetSession();

    std::shared_ptr<Vessiq::CQvSocket> Session() const;
    // True once the connection thread has ended (the channel is then spent).
    bool finished() const { return finished_.load(); }
    // Waits in real time for the thread's end; tests use it with a bound.
    bool WaitFinished(std::chrono::milliseconds bound) const;
    // Keeps an object the connection thread may call (a connect callback)
    // for as long as the channel exists, which may be longer than its owner.
    void Keep(std::shared_ptr<void> object);
    // Cuts the connection thread's current pass short.
    void Wake();
    // The user of the CONNACK 0 that signed this channel in; none before.
    std::optional<std::string> SignedInUser() const;
    // Whether the connection thread is in its poll loop, when its last
    // whole pass looked at the clock (NowTicks), and whether it is pausing
    // (before a retry, say): a test that moves a virtual clock waits for the
    // thread to see each move.
    bool inLoop() const { return inLoop_.load(); }
    int64_t lastPassAt() const { return lastPassAt_.load(); }
    bool pausing() const { return pausing_.load(); }

    pf::TimePoint createdAt{};
    std::atomic<int32_t> retryCount{0};
    std::string serverHost;  // dotted IPv4, at most 31 characters
    int32_t serverPort = 0;
    std::atomic<Vessiq::ICallback*> connectCallback{nullptr};
    std::unique_ptr<Vessiq::SocketHandler> handler;
    std::atomic<bool> running{false};
    std::atomic<int32_t> environment{0};

    void SessionPublish(const char* topic, const char* targetId, int qos, const char* payload,
                        int32_t length) override;
    void SessionPublishRun(bool begins) override;
    void SessionSignedIn(const std::string& userId) override;

  private:
    friend void ChannelThread(std::shared_ptr<CChannel> channel);
    friend std::shared_ptr<CChannel> OpenChannel(const char*, const char*, const char*, const char*,
                                                 const char*, Vessiq::ICallback*);
    void CreateSession();
    void DestroySession();
    // Sleeps on the connection thread.
    void Pause(std::chrono::milliseconds duration);
    void MarkFinished();

    mutable std::mutex mu_;
    std::vector<std::shared_ptr<void>> kept_;
    std::shared_ptr<Vessiq::CQvSocket> session_;
    pf::TimePoint stoppedAt_{};
    std::optional<std::string> signedInUser_;
    std::atomic<bool> inLoop_{false};
    std::atomic<int64_t> lastPassAt_{0};
    std::atomic<bool> pausing_{false};
    // Set once Stop has sent its DISCONNECT (or found nothing to send).
    std::atomic<bool> stopSettled_{false};
    mutable std::condition_variable finishedCv_;
    std::atomic<bool> finished_{false};
};

using PublishHandler =
    std::function<void(CChannel* channel, const char* topic, const char* targetId, int qos,
                       const char* payload, int32_t length)>;
// Told on the connection thread before the first and after the last packet
// of a run of received PUBLISH and PUBACK packets that nothing else
// interrupts, before their acknowledgements leave: the receiver may keep what
// the run brings in one store commit.
using PublishRunHandler = std::function<void(CChannel* channel, bool begins)>;
// Told on the connection thread after each pass of its loop, and once more
// when the loop has ended: what waits to be sent may go.
using LoopPassHandler = std::function<void(CChannel* channel)>;
using StatusHandler = std::function<void(int32_t code, const char* text)>;
using NaviHandler = std::function<void(const char* body)>;

// Returns the channel that will connect: a fresh one, or the current one
// when it was opened within the last 2 seconds for the same app key and token
// and is signed in (the connect callback then gets the user id and 0 "0" at
// once). Empty texts count as none.
std::shared_ptr<CChannel> OpenChannel(const char* bundleId, const char* cacheFolder,
                                      const char* deviceToken, const char* appKey,
                                      const char* token, Vessiq::ICallback* connectCallback);
void StopChannel(int reason);
std::shared_ptr<CChannel> CurrentChannel();

// The flag argument is not read. Every request is answered exactly once.
void ChannelPublish(const std::shared_ptr<CChannel>& channel, const char* topic,
                    const char* targetId, int qos, bool flag, const void* payload, size_t length,
                    Vessiq::ICallback* callback);
void ChannelQuery(const std::shared_ptr<CChannel>& channel, const char* topic, const char* targetId,
                  int qos, bool flag, const void* payload, size_t length,
                  Vessiq::ICallback* callback);
void ChannelNotifyEnvironment(const std::shared_ptr<CChannel>& channel, int32_t code,
                              const void* attachment, Vessiq::ICallback* callback);
void SetDeviceInfo(const char* maker, const char* model, const char* systemVersion,
                   const char* network, const char* carrier);

int SetPublishHandler(PublishHandler handler);
int SetStatusHandler(StatusHandler handler);
void SetPublishRunHandler(PublishRunHandler handler);
void SetNaviHandler(NaviHandler handler);
void SetLoopPassHandler(LoopPassHandler handler);

// The registered handlers, as the channel reaches them (ReportStatus is in
// channel_link.h).
void DeliverPublish(CChannel* channel, const char* topic, const char* targetId, int qos,
                    const char* payload, int32_t length);
void DeliverNavi(const char* body);
void DeliverPublishRun(CChannel* channel, bool begins);
void DeliverLoopPass(CChannel* channel);
