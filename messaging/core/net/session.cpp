#include "messaging/core/net/session.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "messaging/core/net/navigation.h"
#include "messaging/core/net/net_time.h"

namespace Vessiq {

namespace {
// Each wait of SessionTimes in nanoseconds: set by a test on its thread, read
// by the connection threads.
struct Times {
    std::atomic<int64_t> frameStall, pingAnswer, requestAnswer, connectAnswer, pingEvery,
        slowestBytesPerSecond;
    explicit Times(const SessionTimes& t)
        : frameStall(Ticks(t.frameStall)),
          pingAnswer(Ticks(t.pingAnswer)),
          requestAnswer(Ticks(t.requestAnswer)),
          connectAnswer(Ticks(t.connectAnswer)),
          pingEvery(Ticks(t.pingEvery)),
          slowestBytesPerSecond(t.slowestBytesPerSecond) {}
};
Times g_times{SessionTimes{}};

pf::Duration FromTicks(int64_t ticks) {
    return std::chrono::duration_cast<pf::Duration>(std::chrono::nanoseconds(ticks));
}
}  // namespace

void SetSessionTimes(const SessionTimes& times) {
    g_times.frameStall = Ticks(times.frameStall);
    g_times.pingAnswer = Ticks(times.pingAnswer);
    g_times.requestAnswer = Ticks(times.requestAnswer);
    g_times.connectAnswer = Ticks(times.connectAnswer);
    g_times.pingEvery = Ticks(times.pingEvery);
    g_times.slowestBytesPerSecond = times.slowestBytesPerSecond;
}

SessionTimes CurrentSessionTimes() {
    SessionTimes times;
    times.frameStall = FromTicks(g_times.frameStall);
    times.pingAnswer = FromTicks(g_times.pingAnswer);
    times.requestAnswer = FromTicks(g_times.requestAnswer);
    times.connectAnswer = FromTicks(g_times.connectAnswer);
    times.pingEvery = FromTicks(g_times.pingEvery);
    times.slowestBytesPerSecond = g_times.slowestBytesPerSecond;
    return times;
}

void SetFrameDeadline(pf::Duration stall) {
    g_times.frameStall = Ticks(stall);
}

pf::Duration FrameDeadline() {
    return FromTicks(g_times.frameStall);
}

namespace {
const char* OrEmpty(const std::optional<std::string>& text, const char* fallback) {
    return text ? text->c_str() : fallback;
}

// The seconds in decimal, then the milliseconds in at least three digits, as
// "%ld%03d" would write them: one for every acknowledgement, without printf.
void TimeText(uint32_t seconds, uint16_t millis, char out[32]) {
    char* end = std::to_chars(out, out + 10, seconds).ptr;
    if (millis < 100) *end++ = '0';
    if (millis < 10) *end++ = '0';
    end = std::to_chars(end, end + 5, millis).ptr;
    *end = '\0';
}

// Answers taken-out entries once no lock is held.
void AnswerAll(std::vector<std::unique_ptr<CQvtpSendWaitting>>& entries, int32_t status,
               const char* text) {
    for (auto& entry : entries) entry->OnStatus(status, text);
    entries.clear();
}
}  // namespace

int CQvtpSendWaitting::OnData(const char* data, int32_t length) {
    for (ICallback* other : joined) other->OnData(data, length);
    return callback != nullptr ? callback->OnData(data, length) : 0;
}

void CQvtpSendWaitting::OnStatus(int32_t status, const char* text) {
    for (ICallback* other : joined) other->OnStatus(status, text);
    if (callback != nullptr) callback->OnStatus(status, text);
}

CQvSocket::CQvSocket(ISocketHandler* handler, ChannelLink* channel, ICallback* connectCallback)
    : TcpSocket(handler), connectCallback(connectCallback), channel_(channel) {
    SetSlowestRate(g_times.slowestBytesPerSecond);
}

CQvSocket::~CQvSocket() {
    std::vector<std::unique_ptr<CQvtpSendWaitting>> entries;
    {
        MutexGuard guard(tableLock_);
        for (auto& [id, entry] : waiting_) entries.push_back(std::move(entry));
        waiting_.clear();
    }
    AnswerAll(entries, 30003, "response timeout");
}

size_t CQvSocket::WaitingCount() {
    MutexGuard guard(tableLock_);
    return waiting_.size();
}

uint16_t CQvSocket::lastMessageId() {
    std::lock_guard lock(sendMu_);
    return messageId_;
}

void CQvSocket::AnswerConnect(int32_t status, const char* text, bool elseStatusHandler) {
    ICallback* callback = connectCallback.exchange(nullptr);
    if (callback != nullptr) {
        callback->OnStatus(status, text);
    } else if (elseStatusHandler) {
        ReportStatus(status, text);
    }
}

// ---- events

void CQvSocket::OnRemoved() {
    {
        std::lock_guard lock(sendMu_);
        messageId_ = 0;
    }
    pongReceived_ = true;
    awaitingConnAck_ = false;
    usable_ = false;
}

void CQvSocket::OnConnected() {
    usable_ = true;
    // A fresh connection owes nothing to requests of an older one; they are
    // still answered once rather than forgotten.
    std::vector<std::unique_ptr<CQvtpSendWaitting>> entries;
    {
        MutexGuard guard(tableLock_);
        for (auto& [id, entry] : waiting_) entries.push_back(std::move(entry));
        waiting_.clear();
    }
    AnswerAll(entries, 30003, "response timeout");
    SendConnect(OrEmpty(channel_->deviceToken, "Vvessiq"), OrEmpty(channel_->appKey, nullptr),
                OrEmpty(channel_->token, nullptr));
}

void CQvSocket::OnConnectFailed() {
    MarkForClose();
    // The channel asks navigation where the server is now, and the connect
    // is answered by that attempt.
    const bool again = channel_->serverFromCache.exchange(false) && !channel_->stopped;
    if (again) {
        channel_->navigateAgain = true;
    } else {
        AnswerConnect(30002, "connect failed.", !channel_->stopped);
    }
    DropNaviCache();
    channel_->serverRetry = false;
    channel_->leaveLoop = true;
}

void CQvSocket::OnDisconnected() {
    usable_ = false;
    // A stopped channel expects the peer to close; telling the status handler
    // would mark a newer connection lost.
    AnswerConnect(30011, "socket disconnect.", !channel_->stopped);
    channel_->leaveLoop = true;
}

void CQvSocket::OnRawData(const uint8_t* data, size_t length) {
    // The socket reads no more than the ring's free space, so this fits; or
    // it read the bytes straight into the body of the frame arriving.
    if (!receiveRing.EndsPendingBody(data, length) && !receiveRing.Write(data, length)) return;
    // Stamped on arrival: a listener may act on what the bytes bring (and a
    // clock move on) before their handling ends.
    lastReceivedAt_ = NowTicks();
    // The acknowledgements of everything just handled, and what callers sent
    // meanwhile, leave together.
    BeginGathering();
    DecodeReceived();
    Flush();
    if (lost()) return;
    frameOpen_ = receiveRing.pending != nullptr || receiveRing.Count() > 0;
    frameReceived_ = receiveRing.pending ? receiveRing.pending->received : receiveRing.Count();
}

void CQvSocket::CheckFrame() {
    // A frame still open after a read ends with that read's bytes, so the
    // last bytes taken in are its latest (and, at first, its first).
    if (!frameOpen_ || lost()) return;
    if (NowTicks() - lastReceivedAt_ <= g_times.frameStall || Unread()) return;
    frameOpen_ = false;
    receiveRing.Clear();
    receiveRing.pending.reset();
    HandleLost();
}

void CQvSocket::DecodeReceived() {
    // A run of PUBLISH and PUBACK packets is announced to the receiver before
    // its first and after its last, so that it may store what the run brings
    // in one commit.
    bool inRun = false;
    auto endRun = [&] {
        if (inRun) channel_->SessionPublishRun(false);
        inRun = false;
    };
    for (;;) {
        // The ring is not written while its frames are handled.
        FrameView frame;
        uint16_t ackId = 0;
        DecodeResult result = DecodeFrameInPlace(receiveRing, frame, ackId);
        if (result == DecodeResult::Frame) {
            if (!ignoreIncoming_) {
                if (frame.type != QVTP_PUBLISH && frame.type != QVTP_PUBACK) {
                    endRun();
                } else if (!inRun) {
                    channel_->SessionPublishRun(true);
                    inRun = true;
                }
                HandlePacket(frame);
            }
            if (lost()) break;
            continue;
        }
        if (result == DecodeResult::PartialAck) {
            partialAckId_ = ackId;
            partialAckDoneAt_ = 0;
            partialAckPending_ = true;
            channel_->selectPeriod = 10;
            continue;
        }
        if (result == DecodeResult::TooLarge) {
            receiveRing.Clear();
            receiveRing.pending.reset();
            HandleLost();
        }
        break;
    }
    endRun();
}

// ---- sending

namespace {
constexpr size_t kSpares = 1024;  // about the most requests a caller keeps open
}  // namespace

bool CQvSocket::StoreLocked(uint16_t id, ICallback* callback, const std::string& key) {
    auto at = waiting_.lower_bound(id);
    if (at != waiting_.end() && at->first == id) return false;
    StoreAtLocked(at, id, callback, key);
    return true;
}

void CQvSocket::StoreAtLocked(WaitingTable::iterator at, uint16_t id, ICallback* callback,
                              const std::string& key) {
    std::unique_ptr<CQvtpSendWaitting> entry;
    if (!spareEntries_.empty()) {
        entry = std::move(spareEntries_.back());
        spareEntries_.pop_back();
        entry->createdAt = NowTicks();
        entry->callback = callback;
        entry->key = key;
    } else {
        entry = std::make_unique<CQvtpSendWaitting>(NowTicks(), callback, key);
    }
    if (spareNodes_.empty()) {
        waiting_.emplace_hint(at, id, std::move(entry));
        return;
    }
    WaitingTable::node_type node = std::move(spareNodes_.back());
    spareNodes_.pop_back();
    node.key() = id;
    node.mapped() = std::move(entry);
    waiting_.insert(at, std::move(node));
}

uint16_t CQvSocket::RegisterLocked(ICallback* callback, const std::string& key) {
    // An id still waiting for its answer is never reused: that answer would
    // find the wrong request. 0 only when every id waits.
    for (int tries = 0; tries < 0xFFFF; ++tries) {
        ++messageId_;
        if (messageId_ == 0) continue;
        // Ids grow, so a new one mostly lies past every waiting one: it is
        // then free and goes in at the end without a search.
        if (waiting_.empty() || waiting_.rbegin()->first < messageId_) {
            if (callback != nullptr) StoreAtLocked(waiting_.end(), messageId_, callback, key);
            return messageId_;
        }
        if (callback == nullptr ? waiting_.count(messageId_) == 0
                                : StoreLocked(messageId_, callback, key)) {
            return messageId_;
        }
    }
    return 0;
}

void CQvSocket::Recycle(std::unique_ptr<CQvtpSendWaitting> entry) {
    if (!entry) return;
    entry->callback = nullptr;
    // A query's key holds its whole payload: a large one is not kept.
    if (entry->key.capacity() > 256) {
        std::string().swap(entry->key);
    } else {
        entry->key.clear();
    }
    if (entry->joined.capacity() > 16) {
        std::vector<ICallback*>().swap(entry->joined);
    } else {
        entry->joined.clear();
    }
    MutexGuard guard(tableLock_);
    if (spareEntries_.size() < kSpares) spareEntries_.push_back(std::move(entry));
}

ICallback* CQvSocket::SendPackage(CQvtpPackage& package, const std::string& key,
                                  uint16_t messageId) {
    ICallback* callback = package.Callback();
    if (callback != nullptr) {
        MutexGuard guard(tableLock_);
        if (!StoreLocked(messageId, callback, key)) return callback;  // the id is taken: not sent
    }
    return Unanswered(SendBytes(package.Data(), package.Size()), callback, messageId);
}

ICallback* CQvSocket::Unanswered(int sendResult, ICallback* callback, uint16_t id) {
    if (sendResult < 0 && callback != nullptr) {
        if (TakeWaiting(id)) return callback;
    }
    return nullptr;
}

namespace {
// A request as the output queue takes it: its head as built, then its
// payload scrambled on the way in.
struct RequestSource {
    const ByteBuffer& head;
    const uint8_t* payload;
    RequestParts parts;

    static void Fill(const void* context, uint8_t* out, size_t offset, size_t count) {
        const auto& source = *static_cast<const RequestSource*>(context);
        const size_t headSize = source.head.Size();
        if (offset < headSize) {
            const size_t n = std::min(count, headSize - offset);
            memcpy(out, source.head.Data() + offset, n);
            out += n;
            offset += n;
            count -= n;
        }
        if (count == 0) return;
        const size_t at = offset - headSize;
        ScrambleCopy(out, source.payload + at, count, source.parts.payloadAt + at);
    }
};
}  // namespace

ICallback* CQvSocket::SendRequestPacket(uint8_t type, uint16_t id, const void* payload,
                                        size_t length, const char* topic, const char* targetId,
                                        int qos, ICallback* callback) {
    RequestSource source{
        *requestBuffer_, static_cast<const uint8_t*>(payload),
        WriteRequestHead(*requestBuffer_, type, qos, id, payload, length, topic, targetId)};
    const int result = SendFilled(requestBuffer_->Size() + source.parts.payloadLength,
                                  RequestSource::Fill, &source);
    // Unusually long texts do not keep their room.
    if (requestBuffer_->Capacity() > 64 * 1024) requestBuffer_ = std::make_unique<ByteBuffer>();
    return Unanswered(result, callback, id);
}

void CQvSocket::SendConnect(const char* clientId, const char* userName, const char* password) {
    bool failed = false;
    {
        std::lock_guard lock(sendMu_);
        if (!CanSend()) return;
        CQvtpConnect connect(OrEmpty(channel_->bundleId, "CONNECT"), clientId, userName, password,
                             2, true);
        connect.Prepare();
        // Set before the bytes leave: the answer may come back at once.
        connectSentAt_ = NowTicks();
        awaitingConnAck_ = true;
        ignoreIncoming_ = false;
        if (SendBytes(connect.Data(), connect.Size()) < 0) {
            failed = true;
            awaitingConnAck_ = false;
        }
    }
    if (failed) AnswerConnect(30014, "connect send fail", false);
}

void CQvSocket::SendRequest(bool query, const char* topic, const char* targetId, int qos,
                            const void* payload, size_t length, ICallback* callback) {
    if (RefuseOversize(payload, length, topic, targetId, callback)) return;
    ICallback* failed = nullptr;
    bool unusable = false;
    {
        std::lock_guard lock(sendMu_);
        if (!CanSend()) {
            unusable = true;
        } else if (query) {
            // The request itself is the key: equal texts are equal requests,
            // with no digest to compute for every query.
            std::string key = std::string(topic ? topic : "") + (targetId ? targetId : "");
            key.append(static_cast<const char*>(payload), payload ? length : 0);
            bool joined = false;
            {
                MutexGuard guard(tableLock_);
                for (auto& [id, entry] : waiting_) {
                    if (entry->key == key) {
                        if (callback != nullptr) entry->Join(callback);
                        joined = true;
                        break;
                    }
                }
            }
            if (!joined) {
                uint16_t id;
                {
                    MutexGuard guard(tableLock_);
                    id = RegisterLocked(callback, key);
                }
                if (id == 0) {
                    failed = callback;
                } else {
                    failed = SendRequestPacket(QVTP_QUERY, id, payload, length, topic, targetId,
                                               qos, callback);
                }
            }
        } else {
            // One hold of the table lock per request: the id and its entry.
            uint16_t id;
            {
                MutexGuard guard(tableLock_);
                id = RegisterLocked(callback, std::string());
            }
            if (id == 0) {
                failed = callback;
            } else {
                failed = SendRequestPacket(QVTP_PUBLISH, id, payload, length, topic, targetId, qos,
                                           callback);
            }
        }
    }
    if (unusable) {
        if (callback != nullptr) callback->OnStatus(30002, "net unavailable.");
        ReportStatus(30002, "net unavailable");
    }
    if (failed != nullptr) failed->OnStatus(30014, "publish or query send fail");
}

void CQvSocket::Publish(const char* topic, const char* targetId, int qos, const void* payload,
                        size_t length, ICallback* callback) {
    SendRequest(false, topic, targetId, qos, payload, length, callback);
}

void CQvSocket::Query(const char* topic, const char* targetId, int qos, const void* payload,
                      size_t length, ICallback* callback) {
    SendRequest(true, topic, targetId, qos, payload, length, callback);
}

void CQvSocket::SendAck(const CQvtpPackage& ack) {
    // On the connection thread an acknowledgement waits for the end of the
    // received bytes being handled; anything sent meanwhile queues behind it,
    // so the order on the wire stays.
    if (handler() != nullptr && handler()->OnLoopThread()) {
        QueueBytes(ack.Data(), ack.Size());
    } else {
        SendBytes(ack.Data(), ack.Size());
    }
}

void CQvSocket::SendPublishAck(uint16_t messageId) {
    {
        std::lock_guard lock(sendMu_);
        if (CanSend()) {
            CQvtpPublishAck ack(messageId);
            ack.Prepare();
            SendAck(ack);
            return;
        }
    }
    ReportStatus(30002, "net unavailable");
}

void CQvSocket::SendQueryConfirm(uint16_t messageId) {
    {
        std::lock_guard lock(sendMu_);
        if (CanSend()) {
            CQvtpQueryConfirm confirm(messageId);
            confirm.Prepare();
            SendAck(confirm);
            return;
        }
    }
    ReportStatus(30002, "net unavailable");
}

void CQvSocket::SendDisconnect(int reason) {
    std::lock_guard lock(sendMu_);
    if (!CanSend()) return;
    CQvtpDisconnect disconnect(static_cast<uint16_t>(reason));
    disconnect.Prepare();
    ignoreIncoming_ = true;
    SendBytes(disconnect.Data(), disconnect.Size());
    if (reason == 3) {
        MarkForClose();
        channel_->leaveLoop = true;
    }
}

// ---- keep-alive and time-outs

void CQvSocket::Ping() {
    bool failed = false;
    {
        std::lock_guard lock(sendMu_);
        int64_t now = NowTicks();
        if (pingSentAt_ == 0) {
            pingSentAt_ = now;
        } else if (now - pingSentAt_ < Ticks(std::chrono::seconds(31))) {
            return;
        }
        pongReceived_ = false;
        failed = SendBytes(kPingRequest, sizeof kPingRequest) < 0;
    }
    if (failed) ReportStatus(30012, "failed to send ping.");
}

void CQvSocket::NoteSendProgress() {
    takenArrival_ = std::max(takenArrival_, TakenArrival());
}

void CQvSocket::CheckPing() {
    const int64_t sentAt = pingSentAt_;
    if (pongReceived_ || sentAt == 0) return;
    // The ping may wait behind bytes still on their way to the peer, and
    // its answer behind bytes still arriving.
    if (NowTicks() - std::max(sentAt, LastMovedAt()) < g_times.pingAnswer || Unread()) return;
    usable_ = false;
    ReportStatus(30013, "ping no response.");
    MarkForClose();
    channel_->leaveLoop = true;
}

void CQvSocket::CheckConnectAck() {
    if (!awaitingConnAck_) return;
    // CONNECT reaches the peer at the slowest honest rate, behind whatever
    // left before it; its answer is the first thing the peer sends.
    if (NowTicks() - std::max(connectSentAt_.load(), takenArrival_) < g_times.connectAnswer) return;
    awaitingConnAck_ = false;
    AnswerConnect(31000, "connect ack timeout", false);
    Close();
}

void CQvSocket::CheckWaiting() {
    std::vector<std::unique_ptr<CQvtpSendWaitting>> expired;
    {
        MutexGuard guard(tableLock_);
        if (partialAckPending_) return;
        const int64_t now = NowTicks();
        const int64_t limit = g_times.requestAnswer;
        // An answer is late by at most the walk's period.
        if (waitingCheckedAt_ != 0 && now - waitingCheckedAt_ < limit / 30) return;
        waitingCheckedAt_ = now;
        // Answers come in order behind whatever arrives before them, and a
        // request reaches the peer behind whatever was sent before it: while
        // bytes may move either way, every request may yet be answered.
        const int64_t alive = std::max(partialAckDoneAt_, LastMovedAt());
        bool unread = false, looked = false;
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (now - std::max(it->second->createdAt, alive) > limit) {
                if (!looked) {
                    looked = true;
                    unread = Unread();
                }
                if (unread) break;
                expired.push_back(std::move(it->second));
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& entry : expired) {
        entry->OnStatus(30003, "response timeout");
        entry.reset();
        Ping();
    }
}

std::unique_ptr<CQvtpSendWaitting> CQvSocket::TakeWaiting(uint16_t messageId) {
    MutexGuard guard(tableLock_);
    // Answers mostly come in the order of the requests: the oldest first.
    auto it = !waiting_.empty() && waiting_.begin()->first == messageId ? waiting_.begin()
                                                                        : waiting_.find(messageId);
    if (it == waiting_.end()) return nullptr;
    WaitingTable::node_type node = waiting_.extract(it);
    std::unique_ptr<CQvtpSendWaitting> entry = std::move(node.mapped());
    if (spareNodes_.size() < kSpares) spareNodes_.push_back(std::move(node));
    return entry;
}

// ---- received packets

void CQvSocket::HandleConnAck(ByteReader& reader) {
    uint16_t code = reader.ReadU16();
    if (reader.Failed()) return;
    static const char* const kTexts[] = {
        nullptr,
        "version is incorrect",
        "id reject",
        "server unavaliable",
        "token incorrect.",
        "not authorized",
        nullptr,
        "package name is invalid",
        "APP is blocked or deleted",
        "current user is blocked",
    };
    // An unknown code answers nothing; the connect then times out (31000)
    // instead of waiting forever.
    if (code > 9) return;
    awaitingConnAck_ = false;
    if (code == 0) {
        usable_ = true;
        channel_->serverRetry = false;
        std::optional<std::string> userId = reader.ReadString();
        // Before the answer: a connect that reuses the channel from now on
        // is answered at once, as signed in.
        channel_->SessionSignedIn(userId.value_or(""));
        ICallback* callback = connectCallback.exchange(nullptr);
        if (callback != nullptr) {
            if (userId) callback->OnData(userId->c_str(), static_cast<int32_t>(userId->size()));
            callback->OnStatus(0, "0");
        }
        return;
    }
    if (code == 6) {
        MarkForClose();
        DropNaviCache();
        channel_->serverRetry = true;
        channel_->leaveLoop = true;
        return;
    }
    AnswerConnect(31000 + code, kTexts[code], false);
}

void CQvSocket::HandlePacket(FrameView& frame) {
    if (frame.bodyLength > 0) ScrambleBody(frame.body, frame.bodyLength);
    ByteReader reader(frame.body, frame.bodyLength);
    switch (frame.type) {
        case QVTP_CONNACK:
            HandleConnAck(reader);
            break;
        case QVTP_PUBLISH: {
            reader.Skip(8);
            reader.ReadU32();
            std::optional<std::string> topic = reader.ReadString();
            std::optional<std::string> targetId = reader.ReadString();
            uint16_t id = reader.ReadU16();
            if (reader.Failed()) return;  // malformed: nothing to acknowledge
            if (frame.qos != 0) SendPublishAck(id);
            if (reader.Remaining() > 0) {
                channel_->SessionPublish(topic ? topic->c_str() : "",
                                         targetId ? targetId->c_str() : "", frame.qos,
                                         reinterpret_cast<const char*>(reader.Current()),
                                         static_cast<int32_t>(reader.Remaining()));
            }
            break;
        }
        case QVTP_PUBACK: {
            uint16_t id = reader.ReadU16();
            uint32_t seconds = reader.ReadU32();
            uint16_t status = reader.ReadU16();
            uint16_t millis = reader.ReadU16();
            if (partialAckPending_ && id == partialAckId_) {
                partialAckId_ = 0;
                partialAckDoneAt_ = NowTicks();
                partialAckPending_ = false;
                channel_->selectPeriod = 1000;
            }
            if (reader.Failed()) return;
            std::unique_ptr<CQvtpSendWaitting> entry = TakeWaiting(id);
            if (!entry) return;
            char text[32];
            TimeText(seconds, millis, text);
            entry->OnStatus(status, text);
            Recycle(std::move(entry));
            break;
        }
        case QVTP_QUERYACK: {
            uint16_t id = reader.ReadU16();
            uint32_t seconds = reader.ReadU32();
            uint16_t status = reader.ReadU16();
            if (partialAckPending_ && id == partialAckId_) {
                partialAckId_ = 0;
                partialAckDoneAt_ = NowTicks();
                partialAckPending_ = false;
                channel_->selectPeriod = 1000;
            }
            if (reader.Failed()) return;
            std::unique_ptr<CQvtpSendWaitting> entry = TakeWaiting(id);
            if (!entry) return;
            if (frame.qos != 0) SendQueryConfirm(id);
            if (reader.Remaining() > 0) {
                entry->OnData(reinterpret_cast<const char*>(reader.Current()),
                              static_cast<int32_t>(reader.Remaining()));
                char text[16];
                snprintf(text, sizeof text, "%" PRIu32, seconds);
                entry->OnStatus(status, text);
            } else {
                entry->OnStatus(32001, "no payload");
            }
            Recycle(std::move(entry));
            break;
        }
        case QVTP_PINGRESP:
            pongReceived_ = true;
            pingSentAt_ = 0;
            break;
        case QVTP_DISCONNECT: {
            awaitingConnAck_ = false;
            uint16_t reason = reader.ReadU16();
            if (!reader.Failed()) {
                if (reason == 2) ReportStatus(31011, "server disconnect exception");
                if (reason == 1) ReportStatus(31010, "server disconnect kick");
            }
            connectCallback = nullptr;
            break;
        }
        default:
            break;
    }
}

void CQvSocket::OnEnvironment(int code) {
    if (code == 107) {
        SendDisconnect(2);
    } else if (code == 105) {
        Ping();
    } else if (code == 101) {
        usable_ = false;
    }
}

}  // namespace Vessiq
