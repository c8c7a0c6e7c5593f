/*
 * Carries a server request from its start to its result. Attach ties a command to a client, its
 * channel and its current user; Publish or Query hands the bytes to the client with the command as
 * callback; OnData keeps the answer, and OnStatus parses, stores and finishes. Because an answer
 * can come on another thread, OnStatus holds the client through CClientLink, whose Detach blocks
 * until other threads have let go.
 */
#include "messaging/core/commands/command.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "messaging/core/net/channel.h"
#include "messaging/core/store/message_store.h"

void ICommandClient::SendRequest(bool query, const std::shared_ptr<CChannel>& channel,
                                 const std::string& topic, const std::string& targetId, int qos,
                                 const std::string& payload, Vessiq::ICallback* callback) {
    if (query) {
        ChannelQuery(channel, topic.c_str(), targetId.c_str(), qos, false, payload.data(),
                     payload.size(), callback);
    } else {
        ChannelPublish(channel, topic.c_str(), targetId.c_str(), qos, false, payload.data(),
                       payload.size(), callback);
    }
}

int64_t ICommandClient::SyncTime() const {
    int64_t syncTime = 0;
    CMessageStore* s = store();
    if (s == nullptr || !s->IsOpen() || !s->GetSyncTime(syncTime)) return 0;
    return syncTime;
}

// An incomplete batch leaves the saved time where it was, so a later pull from that time can fetch
// the unwritten message again.
void ICommandClient::OnSyncAnswer(int64_t syncTime, bool complete) {
    CMessageStore* s = store();
    if (complete && s != nullptr && s->IsOpen()) s->SetSyncTime(syncTime);
}

// The length of the whole text decides the unit: "1700000000" has 10 characters and becomes
// 1700000000000, while "1700000000000" has 13 and is returned as it is.
int64_t ParseServerTime(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    // strtoll does not clear errno on success, so an old ERANGE would make a good number look
    // overflowed.
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE) return 0;
    if (std::strlen(text) < 11) {
        // Seconds; a value that cannot be milliseconds is no time.
        if (value > INT64_MAX / 1000 || value < INT64_MIN / 1000) return 0;
        return value * 1000;
    }
    return value;
}

CCommand::~CCommand() {
    client_ = nullptr;
    link_.reset();
    channel_.reset();
}

int CCommand::OnData(const char* data, int32_t length) {
    if (data == nullptr || length <= 0) return 0;
    answer_.assign(data, static_cast<size_t>(length));
    return 1;
}

ICommandClient* CClientLink::Acquire() {
    std::lock_guard hold(mu_);
    const std::thread::id me = std::this_thread::get_id();
    // A thread that already holds the client may take it again after Detach has begun; refusing
    // would leave nested work without the client its outer scope still has.
    if (detached_ && std::find(holders_.begin(), holders_.end(), me) == holders_.end()) {
        return nullptr;
    }
    holders_.push_back(me);
    return client_;
}

// Removes one hold of the calling thread, so it has to run on the thread that called Acquire.
void CClientLink::Release() {
    {
        std::lock_guard hold(mu_);
        auto it = std::find(holders_.begin(), holders_.end(), std::this_thread::get_id());
        if (it != holders_.end()) holders_.erase(it);
    }
    released_.notify_all();
}

bool CClientLink::HeldHere() const {
    std::lock_guard hold(mu_);
    return std::find(holders_.begin(), holders_.end(), std::this_thread::get_id()) !=
           holders_.end();
}

// Setting the flag first keeps new threads out while the wait lets holders leave. With holds A, A,
// B and a call from A, it returns once B's entry is gone; counting A's own would wait forever.
void CClientLink::Detach() {
    std::unique_lock hold(mu_);
    detached_ = true;
    const std::thread::id me = std::this_thread::get_id();
    released_.wait(hold, [&] {
        return std::all_of(holders_.begin(), holders_.end(),
                           [&](std::thread::id holder) { return holder == me; });
    });
}

void CCommand::OnStatus(int32_t status, const char* text) {
    // The answer may come on a thread the client does not own, after the
    // client has gone; the command then finishes without it.
    CClientUse use(link_);
    if (!use) client_ = nullptr;
    status_ = status;
    if (status == 0) {
        if (text != nullptr) {
            serverTime_ = ParseServerTime(text);
            if (serverTime_ != 0 && client_ != nullptr) {
                // Local minus server time: 10500 against 10000 gives 500, so a positive offset
                // means the local clock is ahead.
                client_->SetClockOffset(NowMillis() - serverTime_);
            }
        }
        Parse();
    }
    StoreResult();
    if (client_ != nullptr && client_->DeferFinish(this)) return;
    // Deletes the command, so no member may be used after it; the hold is released by the local
    // CClientUse, which has its own reference to the link.
    Finish();
}

void CCommand::Attach(ICommandClient* client) {
    if (client == nullptr) return;
    client_ = client;
    link_ = client->link();
    if (auto channel = client->channel()) channel_ = std::move(channel);
    userId_ = client->currentUserId();
}

bool CCommand::SameUser() const {
    return client_ != nullptr && client_->currentUserId() == userId_;
}

CMessageStore* CCommand::UserStore() const {
    if (client_ == nullptr || userId_.empty()) return nullptr;
    CMessageStore* store = client_->store();
    // The store's id is compared with the path-safe form of the user id; the raw id would fail to
    // match wherever SafePathSegment changes it.
    if (store == nullptr || !store->IsOpen() || store->UserId() != SafePathSegment(userId_)) {
        return nullptr;
    }
    return store;
}

CPayload CCommand::NewPayload(const char* messageName) const {
    if (client_ == nullptr) return {};
    return CPayload::Create(client_->payloadEnvironment(),
                            std::string(kPayloadPackage) + "." + messageName);
}

CPayload CCommand::ParseAnswer(const char* messageName) const {
    if (client_ == nullptr) return {};
    return CPayload::Parse(client_->payloadEnvironment(),
                           std::string(kPayloadPackage) + "." + messageName, answer_.data(),
                           answer_.size());
}

void CCommand::Publish(const std::string& topic, const std::string& targetId, int qos,
                       const CPayload& payload) {
    Publish(topic, targetId, qos, payload.Serialize());
}

void CCommand::Publish(const std::string& topic, const std::string& targetId, int qos,
                       const std::string& bytes) {
    // Ends the command at once through the normal path with status 30001; OnStatus may delete the
    // command, so the return must follow directly.
    if (client_ == nullptr) {
        OnStatus(30001, "");
        return;
    }
    client_->SendRequest(false, channel_, topic, targetId, qos, bytes, this);
}

void CCommand::Query(const std::string& topic, const std::string& targetId, int qos,
                     const CPayload& payload) {
    std::string bytes = payload.Serialize();
    if (client_ == nullptr) {
        OnStatus(30001, "");
        return;
    }
    client_->SendRequest(true, channel_, topic, targetId, qos, bytes, this);
}
