#pragma once
// The QVTP session on the one TCP connection of a channel: CONNECT, requests
// waiting for their answers, acknowledgements, pings and time-outs.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/core/net/channel_link.h"
#include "messaging/core/net/socket.h"
#include "platform/foundation/clock.h"

namespace Vessiq {

// One request waiting for its answer, with the identical queries that joined it.
class CQvtpSendWaitting : public ICallback {
  public:
    // `createdAt` in NowTicks.
    CQvtpSendWaitting(int64_t createdAt, ICallback* callback, std::string key)
        : createdAt(createdAt), callback(callback), key(std::move(key)) {}

    // Joined callbacks first, in the order they joined, then the request's own.
    int OnData(const char* data, int32_t length) override;
    void OnStatus(int32_t status, const char* text) override;
    void Join(ICallback* other) { joined.push_back(other); }

    int64_t createdAt;
    ICallback* callback;
    std::string key;
    std::vector<ICallback*> joined;
};

// The session's waits. Each that ends a connection or a request counts from
// the last byte received as well as from its own start: a link that keeps
// delivering, however slowly, is alive, and an answer may be queued behind
// whatever is still arriving. An answer also waits for what was sent before
// it to reach the peer: each byte the peer, or a hop on the way, took is
// given the time it needs at the slowest honest rate. Settable for tests,
// which run a slow link faster and shorten these with it.
struct SessionTimes {
    // No byte of a frame that is arriving: a stalled frame (or a length the
    // peer never fills, which would take in every packet after it) costs the
    // connection.
    pf::Duration frameStall = std::chrono::seconds(15);
    // No PINGRESP after a PINGREQ.
    pf::Duration pingAnswer = std::chrono::seconds(20);
    // No answer to a waiting request (more than this).
    pf::Duration requestAnswer = std::chrono::seconds(30);
    // No CONNACK after CONNECT.
    pf::Duration connectAnswer = std::chrono::seconds(10);
    // How often the loop pings.
    pf::Duration pingEvery = std::chrono::seconds(180);
    // The slowest rate at which an honest uplink (2G) carries what was sent.
    int64_t slowestBytesPerSecond = 2048;
};
void SetSessionTimes(const SessionTimes& times);
SessionTimes CurrentSessionTimes();
// The frame stall alone.
void SetFrameDeadline(pf::Duration stall);
pf::Duration FrameDeadline();

class CQvSocket : public TcpSocket {
  public:
    CQvSocket(ISocketHandler* handler, ChannelLink* channel, ICallback* connectCallback);
    ~CQvSocket() override;

    void OnRemoved() override;
    void OnConnected() override;
    void OnConnectFailed() override;
    void OnDisconnected() override;
    void OnRawData(const uint8_t* data, size_t length) override;
    // Registers the packet's callback under `messageId` and sends it. Called
    // with the send lock held; returns the callback to answer with 30014 when
    // sending failed (the caller answers it once the lock is released).
    virtual ICallback* SendPackage(CQvtpPackage& package, const std::string& key,
                                   uint16_t messageId);

    void SendConnect(const char* clientId, const char* userName, const char* password);
    void Publish(const char* topic, const char* targetId, int qos, const void* payload,
                 size_t length, ICallback* callback);
    void Query(const char* topic, const char* targetId, int qos, const void* payload, size_t length,
               ICallback* callback);
    void SendPublishAck(uint16_t messageId);
    void SendAck(const CQvtpPackage& ack);
    void SendQueryConfirm(uint16_t messageId);
    void SendDisconnect(int reason);

    void Ping();
    // Notes whether the peer took more of what was sent, and so when that
    // reaches it; the loop calls it before the checks below.
    void NoteSendProgress();
    void CheckPing();
    void CheckConnectAck();
    void CheckWaiting();
    // Drops the connection (30011, as any loss) when a frame outlives its deadline.
    void CheckFrame();

    std::unique_ptr<CQvtpSendWaitting> TakeWaiting(uint16_t messageId);
    void HandlePacket(FrameView& frame);
    void OnEnvironment(int code);

    bool usable() const { return usable_.load(); }
    bool awaitingConnAck() const { return awaitingConnAck_.load(); }
    bool ignoreIncoming() const { return ignoreIncoming_.load(); }
    size_t WaitingCount();
    // Body bytes of the frame being received; 0 between frames.
    size_t frameReceived() const { return frameOpen_ ? frameReceived_.load() : 0; }
    uint16_t lastMessageId();

    std::atomic<ICallback*> connectCallback;

  protected:
    // Serialises sends made on callers' threads with the connection thread.
    // A line of its own: callers take it for every request.
    alignas(64) std::mutex sendMu_;
    uint16_t messageId_ = 0;
    // With sendMu_: requests are built here, one after the other.
    std::unique_ptr<ByteBuffer> requestBuffer_ = std::make_unique<ByteBuffer>();

  private:
    bool CanSend() const { return usable_.load() && connected(); }
    void SendRequest(bool query, const char* topic, const char* targetId, int qos,
                     const void* payload, size_t length, ICallback* callback);
    void AnswerConnect(int32_t status, const char* text, bool elseStatusHandler);
    void HandleConnAck(ByteReader& reader);
    void DecodeReceived();

    ChannelLink* channel_;
    std::atomic<int64_t> pingSentAt_{0};  // NowTicks; 0 when no ping is pending
    std::atomic<int64_t> connectSentAt_{0};
    std::atomic<bool> pongReceived_{true};
    std::atomic<bool> awaitingConnAck_{false};
    std::atomic<bool> usable_{false};
    std::atomic<bool> ignoreIncoming_{false};

    using WaitingTable = std::map<uint16_t, std::unique_ptr<CQvtpSendWaitting>>;
    // With tableLock_ held: the next free id, and (with a callback) its
    // entry stored under it; 0 when every id waits.
    uint16_t RegisterLocked(ICallback* callback, const std::string& key);
    // With tableLock_ held: stores an entry under `id`, made of spare parts
    // where there are any. False when the id is taken.
    bool StoreLocked(uint16_t id, ICallback* callback, const std::string& key);
    // The same for an id known to be free, inserted at `at` (the first
    // entry past it).
    void StoreAtLocked(WaitingTable::iterator at, uint16_t id, ICallback* callback,
                       const std::string& key);
    // An answered entry's memory serves a later request.
    void Recycle(std::unique_ptr<CQvtpSendWaitting> entry);
    // After the send of a request registered under `id`: the callback to
    // answer with 30014 when the send failed (its entry is then taken out).
    ICallback* Unanswered(int sendResult, ICallback* callback, uint16_t id);
    // Builds a PUBLISH or QUERY (as CQvtpPublish and CQvtpQuery would) and
    // sends it, its head built in requestBuffer_ and its payload scrambled
    // straight into the output queue; as SendPackage. With sendMu_ held.
    ICallback* SendRequestPacket(uint8_t type, uint16_t id, const void* payload, size_t length,
                                 const char* topic, const char* targetId, int qos,
                                 ICallback* callback);

    alignas(64) Mutex tableLock_;
    WaitingTable waiting_;
    // Table nodes and entries of answered requests, kept for the next ones
    // so that a request allocates nothing and frees nothing on another thread.
    std::vector<WaitingTable::node_type> spareNodes_;
    std::vector<std::unique_ptr<CQvtpSendWaitting>> spareEntries_;
    // When the waiting table was last walked for time-outs (NowTicks); the
    // next walk waits a thirtieth of a request's time.
    int64_t waitingCheckedAt_ = 0;

    // Whether a frame is being received, and how far it got.
    std::atomic<bool> frameOpen_{false};
    std::atomic<size_t> frameReceived_{0};
    // When received bytes were last taken in (NowTicks); 0 before any.
    std::atomic<int64_t> lastReceivedAt_{0};
    // When what the peer took of the sent bytes reaches it at the slowest
    // honest rate (NowTicks): counted from when each was handed over, not
    // from when a pass noticed it was taken, so a slow pass (or a clock
    // moved meanwhile) gives the same time.
    int64_t takenArrival_ = 0;
    // The later of the two: the link may be moving bytes until then.
    int64_t LastMovedAt() const { return std::max(lastReceivedAt_.load(), takenArrival_); }

    uint16_t partialAckId_ = 0;
    int64_t partialAckDoneAt_ = 0;  // NowTicks
    bool partialAckPending_ = false;
};

}  // namespace Vessiq
