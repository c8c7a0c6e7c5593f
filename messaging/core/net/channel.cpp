/*
 * Runs a messaging connection on a thread of its own and keeps one channel as the current one.
 * OpenChannel builds a channel with its session, makes it current and starts ChannelThread, which
 * navigates, opens the socket, loops over Select and finally tears the session down. Requests go
 * in through ChannelPublish and ChannelQuery; what arrives goes out through the Deliver functions
 * to handlers in a process-wide record. That record's lock guards the current channel and the
 * handlers, while each channel's own lock guards its session pointer, stop time and signed-in
 * user. Stop asks for the end, and the thread carries it out.
 */
#include "messaging/core/net/channel.h"

#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <exception>
#include <thread>

#include "messaging/core/net/navigation.h"
#include "messaging/core/net/net_time.h"
#include "messaging/core/net/session.h"
#include "messaging/core/net/socket.h"

namespace {

// `mu` guards every field. Handlers are shared and const so that a delivery can copy the pointer
// under the lock and call it after unlocking, even while a setter puts another in its place.
struct ChannelGlobals {
    std::mutex mu;
    std::shared_ptr<CChannel> current;
    std::shared_ptr<const PublishHandler> publish;
    std::shared_ptr<const StatusHandler> status;
    std::shared_ptr<const NaviHandler> navi;
    std::shared_ptr<const PublishRunHandler> publishRun;
    std::shared_ptr<const LoopPassHandler> loopPass;
};

ChannelGlobals& globals() {
    static auto* g = new ChannelGlobals;  // threads may still report at exit
    return *g;
}

// Answers the connect callback of a channel whose navigation failed.
void FailNavi(CChannel& channel, int code) {
    // Taking the pointer out by exchange lets one caller at most get it from this field. The
    // session holds its own copy, which is cleared below so that it does not answer as well.
    Vessiq::ICallback* callback = channel.connectCallback.exchange(nullptr);
    if (callback != nullptr) callback->OnStatus(code, "navi:get server info error.");
    if (auto session = channel.Session()) session->connectCallback = nullptr;
}

// Sets the channel's server from navigation, or answers its connect
// callback with why there is none.
bool Navigate(CChannel& channel) {
    // Works on a copy, so a failed fetch leaves the channel's server as it was. Each round of
    // ChannelThread comes through here, and a reconnect therefore starts from the host and port
    // found last time.
    NaviTarget target{channel.appKey.value_or(""), channel.token.value_or(""), channel.serverHost,
                      channel.serverPort};
    if (int failure = FetchNavi(target, DeliverNavi); failure != 0) {
        FailNavi(channel, failure);
        return false;
    }
    channel.serverHost = target.serverHost;
    channel.serverPort = target.serverPort;
    channel.serverFromCache = target.fromCache;
    return true;
}

// Null and empty text both become no value, so OpenChannel treats a missing token and an empty one
// as the same identity.
std::optional<std::string> TextOrNone(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    return std::string(text);
}

void Sleep(std::chrono::milliseconds duration) {
    pf::Clock::sleepFor(duration);
}

}  // namespace

// ---- CChannel

CChannel::~CChannel() {
    DestroySession();
}

// The caller gets a reference of its own: the session stays alive while it is used, even if
// DestroySession takes it off the channel meanwhile. Null between DestroySession and
// CreateSession.
std::shared_ptr<Vessiq::CQvSocket> CChannel::Session() const {
    std::lock_guard lock(mu_);
    return session_;
}

// Both objects are built before the lock is taken and appear together. The session takes the
// connect callback as it stands now, so one already cleared is not passed on to a later session.
// The new session is not open yet; ChannelThread opens it.
void CChannel::CreateSession() {
    auto fresh = std::make_unique<Vessiq::SocketHandler>();
    auto session = std::make_shared<Vessiq::CQvSocket>(fresh.get(), this, connectCallback.load());
    std::lock_guard lock(mu_);
    handler = std::move(fresh);
    session_ = std::move(session);
}

// The order matters: the session is first taken off the channel so that Session() hands it out no
// more, then closed, removed and detached from the socket handler, and the handler goes last.
// Another thread may still hold the session, which by then no longer refers to the handler. A
// second call finds both pointers empty and does nothing.
void CChannel::DestroySession() {
    std::shared_ptr<Vessiq::CQvSocket> session;
    {
        std::lock_guard lock(mu_);
        session = std::move(session_);
    }
    if (session) {
        session->Close();
        if (handler) handler->Remove(session.get());
        session->DetachHandler();
    }
    // Requests still waiting are answered when the last holder lets go.
    session.reset();
    std::unique_ptr<Vessiq::SocketHandler> old;
    {
        // Moved out under the lock because Wake uses the handler under it. `old` outlives this
        // block, so the handler is destroyed after the lock is released.
        std::lock_guard lock(mu_);
        old = std::move(handler);
    }
}

// The first call wins; a later one returns at once and its reason is dropped. Returns without
// waiting for the thread, for which there is WaitFinished.
void CChannel::Stop(int reason) {
    bool expected = false;
    if (!stopped.compare_exchange_strong(expected, true)) return;
    {
        std::lock_guard lock(mu_);
        stoppedAt_ = pf::Clock::now();
    }
    if (running) {
        if (auto session = Session()) session->SendDisconnect(reason);
    }
    // Set after the DISCONNECT is handed to the session. Set earlier, the loop could find no
    // output pending and leave before the DISCONNECT was queued. The wake then spares waiting out
    // the select period.
    stopSettled_ = true;
    Wake();
}

// Leaves a fresh, unopened session. The loop must clear leaveLoop and go round again to navigate
// and open it.
void CChannel::ResetSession() {
    if (auto session = Session()) session->Close();
    Pause(std::chrono::milliseconds(500));
    DestroySession();
    CreateSession();
}

// True once the thread has finished, also when that was before the call; false when the bound
// passes first.
bool CChannel::WaitFinished(std::chrono::milliseconds bound) const {
    std::unique_lock lock(mu_);
    return finishedCv_.wait_for(lock, bound, [this] { return finished_.load(); });
}

void CChannel::Keep(std::shared_ptr<void> object) {
    std::lock_guard lock(mu_);
    kept_.push_back(std::move(object));
}

// Holding the lock during the call keeps DestroySession from taking the handler away under it.
void CChannel::Wake() {
    std::lock_guard lock(mu_);
    if (handler) handler->Wake();
}

// No value until a sign-in. An empty id still counts as signed in, and OpenChannel tells the two
// apart.
std::optional<std::string> CChannel::SignedInUser() const {
    std::lock_guard lock(mu_);
    return signedInUser_;
}

void CChannel::SessionSignedIn(const std::string& userId) {
    std::lock_guard lock(mu_);
    signedInUser_ = userId;
}

void CChannel::Pause(std::chrono::milliseconds duration) {
    const pf::TimePoint until = pf::Clock::now() + duration;
    pausing_ = true;
    pf::Clock::sleepUntil(until);
    pausing_ = false;
}

// The flag changes under the lock, so a waiter that has just tested it cannot miss the
// notification before it sleeps.
void CChannel::MarkFinished() {
    std::lock_guard lock(mu_);
    finished_ = true;
    finishedCv_.notify_all();
}

// ---- the connection thread

void ChannelThread(std::shared_ptr<CChannel> channel) {
    // The thread's own shared pointer keeps the channel alive to the end, whoever else lets go of
    // it.
    if (!channel || channel->running) return;
    {
        // Woken for requests that other threads queue, the loop must not take
        // the CPU from them: what they queue meanwhile leaves in the same send.
        sched_param param{};
        // The batch policy requires priority 0, which the zeroed parameter gives. The result is
        // ignored: if refused, the thread runs on under its former policy.
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
    }
    channel->retryCount = 0;
    try {
        for (;;) {
            // A channel stopped before its socket is open never connects.
            if (channel->stopped || !Navigate(*channel)) break;
            Vessiq::ICallback* noted = channel->connectCallback.load();
            std::shared_ptr<Vessiq::CQvSocket> session = channel->Session();
            // Navigation may have taken a while, and a Stop during it found `running` false and
            // sent nothing, so it is noticed here before a socket is opened.
            if (channel->stopped) break;
            if (!session->Open(channel->serverHost, channel->serverPort)) {
                if (noted != nullptr) noted->OnStatus(30010, "failed to create socket");
                channel->connectCallback = nullptr;
                session->connectCallback = nullptr;
                break;
            }
            channel->handler->Add(session.get());
            int64_t t0 = Vessiq::NowTicks();
            channel->running = true;
            channel->handler->Select(0, 0);
            channel->inLoop_ = true;
            while (!channel->leaveLoop) {
                int period = channel->selectPeriod;
                // The period is in milliseconds and is split into seconds and microseconds: 1500
                // gives 1 and 500000.
                channel->handler->Select(period / 1000, (period % 1000) * 1000);
                const int64_t passAt = Vessiq::NowTicks();
                // What the pass sends (a batch of requests) leaves in one write.
                session->BeginGathering();
                DeliverLoopPass(channel.get());
                session->Flush();
                // The session times are read anew on each pass, so a change applies without a
                // reconnect. The interval restarts from the ping actually made, so a late pass
                // delays the following pings too instead of bunching them.
                if (Vessiq::NowTicks() - t0 >=
                    Vessiq::Ticks(Vessiq::CurrentSessionTimes().pingEvery)) {
                    session->Ping();
                    t0 = Vessiq::NowTicks();
                }
                session->CheckFrame();
                session->NoteSendProgress();
                session->CheckPing();
                session->CheckConnectAck();
                session->CheckWaiting();
                // Once stopped, the loop ends as soon as its DISCONNECT is out.
                if (channel->stopSettled_) {
                    pf::TimePoint stoppedAt;
                    {
                        std::lock_guard lock(channel->mu_);
                        stoppedAt = channel->stoppedAt_;
                    }
                    // Any of three ends the loop: nothing left to send, a socket already gone, or
                    // two seconds since Stop, so that a peer which takes no data cannot hold the
                    // thread.
                    if (session->outputPending() == 0 || session->descriptor() < 0 ||
                        pf::Clock::now() - stoppedAt >= std::chrono::seconds(2)) {
                        channel->leaveLoop = true;
                    }
                }
                // Stored when the pass is complete but with the time at which its Select returned,
                // so a pass that hangs leaves the previous value standing.
                channel->lastPassAt_ = passAt;
            }
            channel->inLoop_ = false;
            // A stop outranks both reasons to reconnect below, so a stopped channel does not come
            // back.
            if (channel->stopped) break;
            // The exchange uses up the request, so one request gives one reconnect. It does not
            // count as a retry.
            if (channel->navigateAgain.exchange(false)) {
                channel->ResetSession();
                channel->leaveLoop = false;
                continue;
            }
            if (channel->serverRetry) {
                // `n` runs from 0, so five retries are made (0 to 4) and the sixth arrival here
                // gives up with 31003. Each waits 5 seconds plus the half second in ResetSession.
                // This thread zeroes the count at its start, not after a successful reconnect.
                int n = channel->retryCount++;
                if (n <= 4) {
                    channel->Pause(std::chrono::milliseconds(5000));
                    channel->ResetSession();
                    channel->leaveLoop = false;
                    continue;
                }
                if (noted != nullptr) noted->OnStatus(31003, "server unavaliable");
                channel->connectCallback = nullptr;
                if (auto s = channel->Session()) s->connectCallback = nullptr;
                break;
            }
            if (noted != nullptr) {
                // The environment is read after the wait, so a code that ChannelNotifyEnvironment
                // stores within this second still decides whether 30002 is reported.
                channel->Pause(std::chrono::milliseconds(1000));
                if (channel->environment == 102) noted->OnStatus(30002, "network unavaliable");
                channel->connectCallback = nullptr;
                if (auto s = channel->Session()) s->connectCallback = nullptr;
            }
            break;
        }
    } catch (const std::exception& e) {
        // An exception leaving the thread function would end the program. Caught here, it ends the
        // connection alone, and the clean-up below still runs.
        fprintf(stderr, "%s\n", e.what());
    }

    channel->running = false;
    // Whatever was handed over for the loop to send while it ran is answered.
    DeliverLoopPass(channel.get());
    if (auto session = channel->Session()) session->Close();
    channel->Pause(std::chrono::milliseconds(1000));
    channel->DestroySession();
    {
        auto& g = globals();
        std::lock_guard lock(g.mu);
        // OpenChannel may already have made a newer channel current, and that one must stay. The
        // reset does not destroy this channel, which the local pointer still holds.
        if (g.current == channel) g.current.reset();
    }
    // Comes last, so whoever WaitFinished releases finds the session destroyed and this channel no
    // longer current.
    channel->MarkFinished();
}

// ---- the plain interface

std::shared_ptr<CChannel> CurrentChannel() {
    auto& g = globals();
    std::lock_guard lock(g.mu);
    return g.current;
}

std::shared_ptr<CChannel> OpenChannel(const char* bundleId, const char* cacheFolder,
                                      const char* deviceToken, const char* appKey,
                                      const char* token, Vessiq::ICallback* connectCallback) {
    pf::TimePoint now = pf::Clock::now();
    if (std::shared_ptr<CChannel> current = CurrentChannel()) {
        // Age counts from creation, not from sign-in. A matching second call after 1.5 seconds
        // gets the same channel back, while one after 3 seconds stops it, sleeps a second and
        // connects anew. Bundle id, device token and cache folder are not compared, and on reuse
        // they are ignored.
        bool young = now - current->createdAt <= std::chrono::seconds(2);
        // Reused only for the same identity, and only once it is signed in:
        // one still connecting may yet fail, and one whose connect failed
        // is ending. Anything else connects afresh.
        bool same = current->appKey == TextOrNone(appKey) && current->token == TextOrNone(token);
        std::optional<std::string> user = current->SignedInUser();
        if (young && same && user && !current->stopped && !current->leaveLoop) {
            if (connectCallback != nullptr) {
                // On reuse the callback is answered on the caller's thread before this function
                // returns: the user id first, if there is one, then status 0.
                if (!user->empty()) {
                    connectCallback->OnData(user->c_str(), static_cast<int32_t>(user->size()));
                }
                connectCallback->OnStatus(0, "0");
            }
            return current;
        }
        if (!current->stopped) {
            current->Stop(3);
            Sleep(std::chrono::milliseconds(1000));
        }
    }
    if (cacheFolder != nullptr && *cacheFolder != '\0') SetCacheFolder(cacheFolder);

    auto channel = std::make_shared<CChannel>();
    channel->bundleId = TextOrNone(bundleId);
    channel->deviceToken = TextOrNone(deviceToken);
    channel->appKey = TextOrNone(appKey);
    channel->token = TextOrNone(token);
    // Must precede CreateSession, which passes the callback to the session.
    channel->connectCallback = connectCallback;
    channel->CreateSession();
    channel->createdAt = pf::Clock::now();
    {
        auto& g = globals();
        std::lock_guard lock(g.mu);
        // Made current before the thread starts. A thread that failed quickly would otherwise find
        // nothing to clear, and its finished channel would then be left as the current one.
        g.current = channel;
    }
    std::thread(ChannelThread, channel).detach();
    return channel;
}

void StopChannel(int reason) {
    if (std::shared_ptr<CChannel> current = CurrentChannel()) current->Stop(reason);
}

namespace {
void SendThrough(bool query, const std::shared_ptr<CChannel>& channel, const char* topic,
                 const char* targetId, int qos, const void* payload, size_t length,
                 Vessiq::ICallback* callback) {
    // Too large for any receiver, it is refused whatever the connection's state.
    if (Vessiq::RefuseOversize(payload, length, topic, targetId, callback)) return;
    // Asks whether there is any current channel, not whether it is the one passed in. With none,
    // the status handler hears 30001 as well as the callback; for a stopped or sessionless channel
    // below, the callback alone does.
    if (!CurrentChannel()) {
        if (callback != nullptr) callback->OnStatus(30001, "");
        ReportStatus(30001, "");
        return;
    }
    std::shared_ptr<Vessiq::CQvSocket> session =
        channel && !channel->stopped ? channel->Session() : nullptr;
    if (!session) {
        // A stopped or spent channel still finishes the request.
        if (callback != nullptr) callback->OnStatus(30001, "");
        return;
    }
    if (topic == nullptr) topic = "";
    if (targetId == nullptr) targetId = "";
    if (query) {
        session->Query(topic, targetId, qos, payload, length, callback);
    } else {
        session->Publish(topic, targetId, qos, payload, length, callback);
    }
}
}  // namespace

void ChannelPublish(const std::shared_ptr<CChannel>& channel, const char* topic,
                    const char* targetId, int qos, bool, const void* payload, size_t length,
                    Vessiq::ICallback* callback) {
    SendThrough(false, channel, topic, targetId, qos, payload, length, callback);
}

void ChannelQuery(const std::shared_ptr<CChannel>& channel, const char* topic, const char* targetId,
                  int qos, bool, const void* payload, size_t length, Vessiq::ICallback* callback) {
    SendThrough(true, channel, topic, targetId, qos, payload, length, callback);
}

void ChannelNotifyEnvironment(const std::shared_ptr<CChannel>& channel, int32_t code, const void*,
                              Vessiq::ICallback* callback) {
    if (!CurrentChannel()) {
        if (callback != nullptr) callback->OnStatus(30001, "channel was freed!");
        ReportStatus(30001, "");
        return;
    }
    if (!channel) return;
    // Stored even for a stopped channel; the session hears of it only while the channel is not
    // stopped.
    channel->environment = code;
    if (channel->stopped) return;
    if (auto session = channel->Session()) session->OnEnvironment(code);
}

void SetDeviceInfo(const char* maker, const char* model, const char* systemVersion,
                   const char* network, const char* carrier) {
    const char* parts[] = {maker, model, systemVersion, network, carrier};
    std::string text;
    // A null part leaves its field empty, so the positions hold: "a-b", "m", null, "wifi", "c"
    // becomes "a_b|m||wifi|c".
    for (size_t i = 0; i < 5; ++i) {
        if (i > 0) text += "|";
        if (parts[i] != nullptr) text += parts[i];
    }
    ReplaceAll(text, "-", "_");
    Vessiq::SetWillDeviceText(text);
}

// An empty handler turns delivery off. A delivery under way keeps the old handler alive and
// finishes with it, so the old one may still be running after this returns. The other setters work
// the same way.
int SetPublishHandler(PublishHandler handler) {
    auto& g = globals();
    std::lock_guard lock(g.mu);
    g.publish = handler ? std::make_shared<const PublishHandler>(std::move(handler)) : nullptr;
    return 1;
}

int SetStatusHandler(StatusHandler handler) {
    auto& g = globals();
    std::lock_guard lock(g.mu);
    g.status = handler ? std::make_shared<const StatusHandler>(std::move(handler)) : nullptr;
    return 1;
}

void SetPublishRunHandler(PublishRunHandler handler) {
    auto& g = globals();
    std::lock_guard lock(g.mu);
    g.publishRun =
        handler ? std::make_shared<const PublishRunHandler>(std::move(handler)) : nullptr;
}

void SetNaviHandler(NaviHandler handler) {
    auto& g = globals();
    std::lock_guard lock(g.mu);
    g.navi = handler ? std::make_shared<const NaviHandler>(std::move(handler)) : nullptr;
}

// The handler runs on the connection thread in every pass, so time spent in it holds up pings and
// checks. It is called once more after the loop, with `running` already false.
void SetLoopPassHandler(LoopPassHandler handler) {
    auto& g = globals();
    std::lock_guard lock(g.mu);
    g.loopPass = handler ? std::make_shared<const LoopPassHandler>(std::move(handler)) : nullptr;
}

// The handler is called with the lock released, so it may itself set handlers or open and stop
// channels without deadlocking on it.
void ReportStatus(int32_t code, const char* text) {
    std::shared_ptr<const StatusHandler> handler;
    {
        auto& g = globals();
        std::lock_guard lock(g.mu);
        handler = g.status;
    }
    if (handler) (*handler)(code, text);
}

void CChannel::SessionPublish(const char* topic, const char* targetId, int qos, const char* payload,
                              int32_t length) {
    DeliverPublish(this, topic, targetId, qos, payload, length);
}

void CChannel::SessionPublishRun(bool begins) {
    DeliverPublishRun(this, begins);
}

void DeliverPublish(CChannel* channel, const char* topic, const char* targetId, int qos,
                    const char* payload, int32_t length) {
    std::shared_ptr<const PublishHandler> handler;
    {
        auto& g = globals();
        std::lock_guard lock(g.mu);
        handler = g.publish;
    }
    if (handler) (*handler)(channel, topic, targetId, qos, payload, length);
}

void DeliverNavi(const char* body) {
    std::shared_ptr<const NaviHandler> handler;
    {
        auto& g = globals();
        std::lock_guard lock(g.mu);
        handler = g.navi;
    }
    if (handler) (*handler)(body);
}

void DeliverPublishRun(CChannel* channel, bool begins) {
    // A run ends at the handler it began at, even when another was set
    // meanwhile: the receiver may hold something from the beginning to the end.
    thread_local std::shared_ptr<const PublishRunHandler> running;
    // `running` belongs to the thread, so a run's beginning and end must come on the same one. If
    // no handler was set at the beginning, the end is delivered to nobody, even if one has been
    // set since.
    std::shared_ptr<const PublishRunHandler> handler;
    if (begins) {
        auto& g = globals();
        std::lock_guard lock(g.mu);
        handler = g.publishRun;
        running = handler;
    } else {
        handler = std::move(running);
        running.reset();
    }
    if (handler) (*handler)(channel, begins);
}

void DeliverLoopPass(CChannel* channel) {
    std::shared_ptr<const LoopPassHandler> handler;
    {
        auto& g = globals();
        std::lock_guard lock(g.mu);
        handler = g.loopPass;
    }
    if (handler) (*handler)(channel);
}
