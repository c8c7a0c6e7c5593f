#include "messaging/core/qvnet_client.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "messaging/core/commands/message_commands.h"
#include "messaging/core/net/channel.h"
#include "messaging/core/store/database.h"
#include "messaging/core/store/message_store.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"

namespace {

std::atomic<QVnetClient*> g_instance{nullptr};

// How the library sends a message that is not a status message ("P").
constexpr int kTransferMessage = 3;

// Text of the connect answers that no listener takes.
constexpr const char kConnectNotice[] = "连接通知";

// Pause after each listener call of a pulled batch.
constexpr std::chrono::milliseconds kBatchSpacing(10);

// Longest pause before pulling again what the store could not write: the
// period of the forced sync, so a store that keeps failing costs no more
// pulls than an idle connection.
constexpr int64_t kMaxRetryPullSeconds = 180;

int64_t NowSecondsSince1970() {
    return NowMillis() / 1000;
}

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

// Conversation type of an echoed own message, from the text before "Msg".
int TypeOfSendTopic(const std::string& prefix) {
    if (prefix == "pd") return 2;
    if (prefix == "pg") return 3;
    if (prefix == "chat") return 4;
    if (prefix == "pc") return 5;
    if (prefix == "pmc") return 7;
    if (prefix == "pmp") return 8;
    return 1;
}

}  // namespace

// ---- ConnectCallback

ConnectCallback::ConnectCallback(QVnetClient* client, ConnectAckListener* listener,
                                 uint64_t generation)
    : listener_(listener), client_(client), link_(client->link()), generation_(generation) {}

int ConnectCallback::OnData(const char* data, int32_t length) {
    if (data == nullptr || length <= 0) return 0;
    std::lock_guard hold(mu_);
    userId_.assign(data, static_cast<size_t>(length));
    return 1;
}

void ConnectCallback::Abandon() {
    if (ConnectAckListener* listener = listener_.exchange(nullptr)) {
        listener->OnAnswer(30001, "channel stopped");
    }
}

void ConnectCallback::OnStatus(int32_t status, const char* text) {
    CClientUse use(link_);
    if (!use) return;
    std::lock_guard live(client_->connectMu_);
    // A stopped or replaced connect: its channel speaks for nobody now.
    if (generation_.load() != client_->connectGeneration_) return;
    // Only the first answer of a connect reaches its listener; later answers
    // of the same channel go to the exception listener.
    ConnectAckListener* listener = listener_.exchange(nullptr);
    if (status == 0) {
        std::string userId;
        {
            std::lock_guard hold(mu_);
            userId = userId_;
        }
        const int32_t openResult = client_->OpenUserStore(userId) ? 0 : 33002;
        if (listener != nullptr) {
            listener->OnAnswer(openResult, userId.c_str());
        } else {
            client_->OnStatus(openResult, kConnectNotice);
        }
        client_->SetConnected(true);
        client_->PullPublicServices();
    } else {
        if (listener != nullptr) {
            listener->OnAnswer(status, text);
        } else {
            client_->OnStatus(status, kConnectNotice);
        }
        client_->SetConnected(false);
    }
}

// ---- CEnviormentChangeNotifyCallback

int CEnviormentChangeNotifyCallback::OnData(const char*, int32_t) {
    if (listener_ != nullptr) listener_->OnAnswer(0, nullptr);
    return 1;
}

void CEnviormentChangeNotifyCallback::OnStatus(int32_t, const char*) {
    if (listener_ != nullptr) listener_->OnAnswer(0, nullptr);
}

// ---- QVnetClient

QVnetClient::QVnetClient() : QVnetClient(CMessageStore::GetInstance()) {}

QVnetClient::QVnetClient(CMessageStore* store)
    : store_(store), payloadEnvironment_(CPayloadEnvironment::Shared()) {
    deliveryThread_ = std::thread([this] { DeliveryLoop(); });
}

QVnetClient::~QVnetClient() {
    {
        // What the channel's end answers now fails as it comes.
        std::lock_guard hold(sendsMu_);
        keepInDoubt_ = false;
    }
    StopLoop();
    std::shared_ptr<CChannel> channel;
    {
        std::lock_guard hold(mu_);
        channel = std::move(channel_);
    }
    if (channel) {
        channel->Stop(2);
        // Requests still waiting are answered (and their commands finished)
        // when the channel ends; that must happen while this client exists.
        if (!channel->WaitFinished(std::chrono::seconds(30))) {
            pf::log("QVnetClient: channel still running at destruction");
        }
    }
    QVnetClient* self = this;
    if (g_instance.compare_exchange_strong(self, nullptr)) {
        SetPublishHandler(nullptr);
        SetPublishRunHandler(nullptr);
        SetStatusHandler(nullptr);
        SetNaviHandler(nullptr);
        SetLoopPassHandler(nullptr);
    }
    // Requests still queued are answered while this client exists, and so
    // are the sends kept in doubt: no connection comes for them any more.
    SendPending();
    std::deque<CMessageCommand*> inDoubt;
    {
        std::lock_guard hold(sendsMu_);
        inDoubt.swap(inDoubt_);
    }
    // The program ends: their rows stay sending, and the next start sends
    // them again with their ids.
    for (CMessageCommand* command : inDoubt) command->FailInDoubt(false);
    // A channel stopped earlier may still answer requests of this client, or
    // be in the middle of one: it waits for that, and what comes later finds
    // the client gone.
    link()->Detach();
    {
        std::lock_guard hold(deliveryMu_);
        stopDelivery_ = true;
    }
    deliveryCv_.notify_all();
    if (deliveryThread_.joinable()) deliveryThread_.join();
}

QVnetClient* QVnetClient::Instance() {
    return g_instance.load();
}

std::string QVnetClient::AppDataPath() const {
    std::lock_guard hold(mu_);
    std::string path = documentsFolder_;
    if (path.empty() || path.back() != '/') path += "/";
    return path + appKey_;
}

void QVnetClient::Init(const char* appKey, const char* bundleId, const char* deviceToken,
                       const char* imageCacheFolder, const char* documentsFolder) {
    {
        std::lock_guard hold(mu_);
        appKey_ = Text(appKey);
        bundleId_ = Text(bundleId);
        deviceToken_ = Text(deviceToken);
        imageCacheFolder_ = Text(imageCacheFolder);
        documentsFolder_ = Text(documentsFolder);
    }
    CDatabase().UpgradeAll(AppDataPath(), "1.2000");
    g_instance.store(this);
    // Channels call these on their own threads, also channels stopped earlier
    // that may end after this client: each call holds it through its link.
    std::shared_ptr<CClientLink> link = this->link();
    SetPublishHandler([this, link](CChannel* from, const char* topic, const char* targetId, int qos,
                                   const char* payload, int32_t length) {
        CClientUse use(link);
        if (!use) return;
        // A stopped channel may still hand over what was on its way: that
        // belongs to the user before and never into the current store.
        if (from != nullptr && from != channel().get()) return;
        OnPublish(topic, targetId, qos, payload, length);
    });
    SetPublishRunHandler([this, link](CChannel*, bool begins) {
        // A run holds the client from its beginning to its end: the commands
        // it answered are finished at the end.
        if (begins) {
            if (link->Acquire() != nullptr) BeginPublishRun();
        } else if (link->HeldHere()) {
            EndPublishRun();
            link->Release();
        }
    });
    SetStatusHandler([this, link](int32_t code, const char* text) {
        CClientUse use(link);
        if (use) OnStatus(code, text);
    });
    // The connection thread never waits for a batch another thread is
    // sending: that thread sends what was queued meanwhile too.
    SetLoopPassHandler([this, link](CChannel*) {
        CClientUse use(link);
        if (use) SendPending(false);
    });
    SetNaviHandler([this, link](const char* body) {
        CClientUse use(link);
        if (!use) return;
        if (NaviDataListener* listener = naviDataListener_.load()) listener->OnAnswer(body);
    });
    if (!loopThread_.joinable()) {
        stopLoop_ = false;
        loopThread_ = std::thread(&QVnetClient::ThreadFunc, this);
    }
}

void QVnetClient::SetDeviceToken(const std::string& token) {
    std::lock_guard hold(mu_);
    deviceToken_ = token;
}

void QVnetClient::Connect(const char* token, ConnectAckListener* listener) {
    std::string tokenText = Text(token);
    bool sameToken;
    {
        std::lock_guard hold(mu_);
        currentUserId_.clear();
        sameToken = token_ == tokenText;
        token_ = tokenText;
    }
    if (!sameToken) memorySyncTime_ = 0;
    std::string known = CDatabase().FindUserBySession(AppDataPath(), Md5HexDigest(tokenText));
    if (!known.empty()) OpenUserStore(known);

    std::string bundleId, imageCacheFolder, deviceToken, appKey;
    {
        std::lock_guard hold(mu_);
        bundleId = bundleId_;
        imageCacheFolder = imageCacheFolder_;
        deviceToken = deviceToken_;
        appKey = appKey_;
    }
    std::lock_guard live(connectMu_);
    const uint64_t generation = ++connectGeneration_;
    auto owned = std::make_shared<ConnectCallback>(this, listener, generation);
    ConnectCallback* callback = owned.get();
    // Answers of channels that have ended can come no more.
    std::erase_if(connectCallbacks_, [](const std::shared_ptr<ConnectCallback>& c) {
        std::shared_ptr<CChannel> channel = c->channel_.lock();
        return c->listener_.load() == nullptr && (!channel || channel->finished());
    });
    connectCallbacks_.push_back(owned);
    std::shared_ptr<CChannel> channel =
        OpenChannel(bundleId.c_str(), imageCacheFolder.c_str(), deviceToken.c_str(), appKey.c_str(),
                    tokenText.c_str(), callback);
    callback->channel_ = channel;
    if (channel) channel->Keep(owned);
    for (auto& older : connectCallbacks_) {
        if (older.get() == callback) continue;
        // A reused channel still answers through its own callback, which
        // serves this connect now; any other is finished with.
        if (channel && channel->connectCallback.load() == older.get()) {
            older->generation_ = generation;
        } else {
            older->Abandon();
        }
    }
    std::lock_guard hold(mu_);
    channel_ = std::move(channel);
}

bool QVnetClient::OpenUserStore(const std::string& userId) {
    std::string imageCacheFolder, documentsFolder, appKey, token;
    bool current;
    {
        std::lock_guard hold(mu_);
        current = !userId.empty() && userId == currentUserId_ && !signedOutSince_;
        imageCacheFolder = imageCacheFolder_;
        documentsFolder = documentsFolder_;
        appKey = appKey_;
        token = token_;
    }
    // The store is asked without holding mu_: a run of answers holds the
    // store's lock and then takes mu_, so taking them the other way round
    // here could deadlock two connections' threads.
    if (current && store_ != nullptr && store_->IsOpen() &&
        store_->UserId() == SafePathSegment(userId)) {
        return true;
    }
    // A connection without a user id has no store to open.
    if (userId.empty() || store_ == nullptr) return false;
    // The id names folders and the database: it must not climb out of them.
    const std::string folder = SafePathSegment(userId);
    // Another user signs in: what the one before left in doubt is failed
    // while that user's rows can still be marked.
    FailInDoubtOfOthers(folder);
    std::string cache = imageCacheFolder + "/" + folder + "/Cache/";
    std::string userFolder = documentsFolder + "/" + appKey + "/" + folder + "/";
    MakeFolders(cache.c_str(), 0777);
    MakeFolders(userFolder.c_str(), 0777);
    if (store_->Open(documentsFolder + "/" + appKey, folder) != 1) return false;
    // The user becomes current only with an open store, so a later call for
    // the same user cannot report success without one.
    bool reopened;
    {
        std::lock_guard hold(mu_);
        currentUserId_ = userId;
        reopened = storeUser_ != folder || signedOutSince_;
        storeUser_ = folder;
        signedOutSince_ = false;
    }
    // On a reconnect of the same user its rows are left alone: their own
    // commands answer for them. After a sign-out, those still sending are
    // no command's (a sign-out fails the rest) but rows to upload whose
    // upload ended meanwhile.
    if (reopened) KeepLeftSending(userId);
    // The store's own sync time governs from now on.
    memorySyncTime_ = 0;
    unstoredTime_ = 0;
    storeFailures_ = 0;
    retryPullAt_ = 0;
    store_->SaveSession(Md5HexDigest(token));
    return true;
}

std::vector<int64_t> QVnetClient::UnsettledOf(const std::string& storeUser) const {
    std::vector<int64_t> unsettled;
    std::lock_guard hold(sendsMu_);
    for (const auto& [owner, id] : unsettled_) {
        if (SafePathSegment(owner) == storeUser) unsettled.push_back(id);
    }
    return unsettled;
}

void QVnetClient::FailInDoubtOf(const std::function<bool(const CMessageCommand&)>& whose) {
    std::vector<CMessageCommand*> failed;
    {
        std::lock_guard hold(sendsMu_);
        for (auto it = inDoubt_.begin(); it != inDoubt_.end();) {
            if (whose(**it)) {
                failed.push_back(*it);
                it = inDoubt_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (CMessageCommand* command : failed) command->FailInDoubt();
}

void QVnetClient::FailInDoubtOfOthers(const std::string& storeUser) {
    FailInDoubtOf([&storeUser](const CMessageCommand& command) {
        return SafePathSegment(command.userId()) != storeUser;
    });
    FailLeftToUpload(
        [&storeUser](const std::string& user) { return SafePathSegment(user) != storeUser; });
}

void QVnetClient::FailLeftToUpload(const std::function<bool(const std::string& user)>& whose) {
    std::vector<std::pair<std::string, int64_t>> failed;
    {
        std::lock_guard hold(sendsMu_);
        for (auto it = leftToUpload_.begin(); it != leftToUpload_.end();) {
            if (whose(it->first)) {
                failed.emplace_back(it->first, it->second.messageId);
                it = leftToUpload_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& [user, id] : failed) {
        // Only into its user's store, which may be closed by now.
        if (store_ != nullptr && store_->UserId() == SafePathSegment(user)) {
            store_->SetSendResult(id, 0);
        }
        SendSettled(user, id);
    }
}

void QVnetClient::UploadLeftAgain(const std::string& user) {
    std::vector<CMessageInfo> mine;
    bool others = false;
    {
        std::lock_guard hold(sendsMu_);
        for (auto it = leftToUpload_.begin(); it != leftToUpload_.end();) {
            if (it->first == user) {
                mine.push_back(std::move(it->second));
                it = leftToUpload_.erase(it);
            } else {
                others = true;
                ++it;
            }
        }
    }
    // Another user signed in meanwhile: theirs is not to send.
    if (others) FailLeftToUpload([&user](const std::string& owner) { return owner != user; });
    UploadAgainListener* listener = uploadAgainListener_.load();
    for (const CMessageInfo& record : mine) {
        // From here on it is the library's upload, as on its first send.
        SendSettled(user, record.messageId);
        if (listener != nullptr) {
            listener->OnAnswer(record);
        } else if (CMessageStore* store = OwnStore()) {
            // Nothing here can upload it: failed, a tap sends it anew.
            store->SetSendResult(record.messageId, 0);
        }
    }
}

void QVnetClient::KeepLeftSending(const std::string& userId) {
    const std::string folder = SafePathSegment(userId);
    std::vector<CMessageStore::SendingMessage> rows = store_->SendingMessages();
    for (CMessageStore::SendingMessage& row : rows) {
        {
            // A send of this process still under way: it has its own command.
            std::lock_guard hold(sendsMu_);
            bool ours = false;
            for (const auto& [owner, id] : unsettled_) {
                ours = ours || (id == row.messageId && SafePathSegment(owner) == folder);
            }
            if (ours) continue;
        }
        if (row.sendMark == CMessageStore::kUploadFirst) {
            CMessageInfo record;
            record.targetId.Assign(row.targetId);
            record.senderUserId.Assign(userId);
            record.objectName.Assign(row.objectName);
            record.content.Assign(row.content);
            record.pushContent.Assign(row.pushText);
            record.pushData.Assign(row.pushData);
            record.conversationType = row.type;
            record.messageId = row.messageId;
            record.messageDirection = 0;
            record.receivedStatus = 1;
            record.sentStatus = 10;
            std::lock_guard hold(sendsMu_);
            unsettled_.emplace(userId, row.messageId);
            leftToUpload_.emplace_back(userId, std::move(record));
            continue;
        }
        int32_t flag = 0;
        if (!PersistentFlag(row.objectName, flag)) flag = 0;
        auto* command = new CMessageCommand();
        command->Attach(this);
        command->SetArgs(std::make_unique<CMessageArgs>(
            row.targetId.c_str(), row.type, kTransferMessage, row.objectName.c_str(),
            row.content.c_str(), row.pushText.c_str(), row.pushData.c_str(), row.messageId, flag,
            nullptr));
        command->SetClientMsgId(row.clientMsgId);
        command->SetGoesAtOnce();
        std::lock_guard hold(sendsMu_);
        unsettled_.emplace(userId, row.messageId);
        inDoubt_.push_back(command);
    }
}

void QVnetClient::ResetSending() {
    if (store_ == nullptr || !store_->IsOpen()) return;
    const std::string user = SafePathSegment(currentUserId());
    const std::vector<int64_t> unsettled = UnsettledOf(user);
    // In one step, so that no reader sees them failed in between.
    CStoreBatch batch(store_->UserId() == user ? store_ : nullptr);
    store_->ResetSendingMessages();
    if (store_->UserId() == user) {
        for (int64_t id : unsettled) store_->SetSentStatus(id, 10);
    }
    batch.Commit();
}

void QVnetClient::ConnectionLost() {
    ++connectionsLost_;
}

bool QVnetClient::KeepInDoubt(CMessageCommand* command) {
    {
        std::lock_guard hold(sendsMu_);
        if (keepInDoubt_) {
            inDoubt_.push_back(command);
            return true;
        }
    }
    // The client goes with the program: the row stays sending, and the next
    // start sends it again.
    command->FailInDoubt(false);
    return true;
}

void QVnetClient::SendSettled(const std::string& user, int64_t messageId) {
    if (messageId <= 0) return;
    std::lock_guard hold(sendsMu_);
    if (auto it = unsettled_.find({user, messageId}); it != unsettled_.end()) unsettled_.erase(it);
}

size_t QVnetClient::sendsInDoubt() const {
    std::lock_guard hold(sendsMu_);
    return inDoubt_.size();
}

void QVnetClient::SendInDoubtAgain() {
    if (!connected_) return;
    const uint64_t lost = connectionsLost_.load();
    const std::string user = currentUserId();
    // A connect under way has cleared the user: no one signed in yet, and
    // nobody else either.
    if (user.empty()) return;
    std::vector<CMessageCommand*> again, failed;
    {
        std::lock_guard hold(sendsMu_);
        for (auto it = inDoubt_.begin(); it != inDoubt_.end();) {
            // One whose connection still lives waits: it may yet be answered
            // there. One left from the program's last run goes on the first.
            if (!(*it)->goesAtOnce() && (*it)->sentAfterLosses() >= lost) {
                ++it;
                continue;
            }
            ((*it)->userId() == user ? again : failed).push_back(*it);
            it = inDoubt_.erase(it);
        }
    }
    // Another user signed in meanwhile: theirs is not to send.
    for (CMessageCommand* command : failed) command->FailInDoubt();
    for (CMessageCommand* command : again) {
        // A row left from the last run goes with the flags registered now.
        if (int32_t flag = 0;
            command->goesAtOnce() && PersistentFlag(command->objectName(), flag)) {
            command->SetPersistentFlag(flag);
        }
        command->PrepareAgain();
        Dispatch(command);
    }
    UploadLeftAgain(user);
}

void QVnetClient::SetConnected(bool connected) {
    lastSyncTime_ = 0;
    caughtUp_ = false;
    // A sync still marked as running went down with the old connection. Left
    // marked, the first notice on the new one would only postpone the
    // loop's sync, and what it announced would wait minutes to be pulled.
    if (connected) {
        std::lock_guard hold(syncMu_);
        runningPull_ = 0;
    }
    connected_ = connected;
    if (!connected) {
        ConnectionLost();
        ResetSending();
    }
}

void QVnetClient::Disconnect(int reason) {
    {
        // From here on the channel's answers belong to no connect.
        std::lock_guard live(connectMu_);
        ++connectGeneration_;
        for (auto& callback : connectCallbacks_) callback->Abandon();
    }
    std::shared_ptr<CChannel> channel;
    {
        std::lock_guard hold(mu_);
        channel = std::move(channel_);
        signedOutSince_ = true;
    }
    {
        std::lock_guard hold(syncMu_);
        pendingSyncTimes_.clear();
    }
    if (channel) channel->Stop(reason);
    ConnectionLost();
    connected_ = false;
    lastSyncTime_ = 0;
    caughtUp_ = false;
    ResetSending();
    publicServiceListLoaded_ = false;
}

void QVnetClient::OnStatus(int32_t code, const char* text) {
    if (code == 0) return;
    if (ExceptionListener* listener = exceptionListener_.load()) listener->OnAnswer(code, text);
    if (code == 30002 || code == 30011 || code == 30013 || code == 31010) {
        ConnectionLost();
        connected_ = false;
        lastSyncTime_ = 0;
        caughtUp_ = false;
        ResetSending();
    }
}

std::shared_ptr<CChannel> QVnetClient::channel() const {
    std::lock_guard hold(mu_);
    return channel_;
}

std::string QVnetClient::currentUserId() const {
    std::lock_guard hold(mu_);
    return currentUserId_;
}

std::string QVnetClient::currentChatRoomId() const {
    std::lock_guard hold(mu_);
    return currentChatRoomId_;
}

void QVnetClient::SetCurrentChatRoomId(const std::string& roomId) {
    std::lock_guard hold(mu_);
    currentChatRoomId_ = roomId;
}

std::vector<int64_t> QVnetClient::pendingSyncTimes() const {
    std::lock_guard hold(syncMu_);
    return {pendingSyncTimes_.begin(), pendingSyncTimes_.end()};
}

bool QVnetClient::syncInProgress() const {
    std::lock_guard hold(syncMu_);
    return runningPull_ != 0;
}

int QVnetClient::RegisterMessageType(const std::string& objectName, int32_t flag) {
    std::lock_guard hold(mu_);
    messageTypes_[objectName] = flag;
    return 1;
}

bool QVnetClient::PersistentFlag(const std::string& objectName, int32_t& flag) const {
    std::lock_guard hold(mu_);
    auto it = messageTypes_.find(objectName);
    if (it == messageTypes_.end()) return false;
    flag = it->second;
    return true;
}

CMessageStore* QVnetClient::OwnStore() const {
    std::string user = currentUserId();
    if (store_ == nullptr || user.empty() || !store_->IsOpen() ||
        store_->UserId() != SafePathSegment(user)) {
        return nullptr;
    }
    return store_;
}

int64_t QVnetClient::SyncTime() const {
    CMessageStore* store = OwnStore();
    if (store == nullptr) return memorySyncTime_.load();
    int64_t syncTime = 0;
    if (!store->GetSyncTime(syncTime)) syncTime = 0;
    return syncTime;
}

void QVnetClient::MoveSyncTime(int64_t time) {
    int64_t unstored = unstoredTime_.load();
    if (unstored != 0 && time >= unstored) time = unstored - 1;
    ForgetHandedOnUpTo(time);
    if (CMessageStore* store = OwnStore()) {
        store->SetSyncTime(time);
        return;
    }
    int64_t known = memorySyncTime_.load();
    while (time > known && !memorySyncTime_.compare_exchange_weak(known, time)) {
    }
}

size_t QVnetClient::HandedOnKey(const std::string& user, std::string_view sender,
                                std::string_view target, int type, int64_t sentTime,
                                size_t contentHash) {
    std::hash<std::string_view> text;
    return CombineHashes({contentHash, text(user), text(sender), text(target),
                          std::hash<int>{}(type), std::hash<int64_t>{}(sentTime)});
}

void QVnetClient::RememberHandedOn(const std::vector<Delivery>& items) {
    // Enough for the pushes of the moments between connecting and the first
    // sync; a flood beyond it only loses the oldest.
    constexpr size_t kMaxRemembered = 1000;
    const std::string user = currentUserId();
    std::lock_guard hold(handedOnMu_);
    for (const Delivery& item : items) {
        const CMessageInfo& r = item.record;
        if (r.conversationType == 4 || r.messageDirection != 1) continue;
        const size_t contentHash = std::hash<std::string_view>{}(r.content.View());
        handedOn_.push_back({user, std::string(r.senderUserId.View()),
                             std::string(r.targetId.View()), r.conversationType, r.sentTime,
                             contentHash});
        handedOnKeys_.insert(HandedOnKey(user, r.senderUserId.View(), r.targetId.View(),
                                         r.conversationType, r.sentTime, contentHash));
        if (handedOn_.size() > kMaxRemembered) {
            const HandedOn& h = handedOn_.front();
            handedOnKeys_.erase(handedOnKeys_.find(
                HandedOnKey(h.user, h.sender, h.target, h.type, h.sentTime, h.contentHash)));
            handedOn_.pop_front();
        }
    }
}

bool QVnetClient::HandedOnBefore(const std::string& user, const std::string& sender,
                                 const std::string& target, int type, int64_t sentTime,
                                 std::string_view content) const {
    const size_t contentHash = std::hash<std::string_view>{}(content);
    std::lock_guard hold(handedOnMu_);
    if (handedOnKeys_.count(HandedOnKey(user, sender, target, type, sentTime, contentHash)) == 0) {
        return false;
    }
    return std::any_of(handedOn_.begin(), handedOn_.end(), [&](const HandedOn& h) {
        return h.sentTime == sentTime && h.contentHash == contentHash && h.type == type &&
               h.sender == sender && h.target == target && h.user == user;
    });
}

void QVnetClient::ForgetHandedOnUpTo(int64_t syncTime) {
    // No sync brings back what is not later than the sync time.
    const std::string user = currentUserId();
    std::lock_guard hold(handedOnMu_);
    std::erase_if(handedOn_, [&](const HandedOn& h) {
        if (h.user != user || h.sentTime > syncTime) return false;
        handedOnKeys_.erase(handedOnKeys_.find(
            HandedOnKey(h.user, h.sender, h.target, h.type, h.sentTime, h.contentHash)));
        return true;
    });
}

void QVnetClient::OnStoreFailed(int64_t dataTime) {
    int64_t unstored = unstoredTime_.load();
    while ((unstored == 0 || dataTime < unstored) &&
           !unstoredTime_.compare_exchange_weak(unstored, dataTime)) {
    }
    int32_t failures = ++storeFailures_;
    int64_t pause =
        std::min<int64_t>(kMaxRetryPullSeconds, int64_t{1} << std::min(failures - 1, 8));
    retryPullAt_ = NowSecondsSince1970() + pause;
    pf::log("QVnetClient: the store could not keep a received message; pulling again in %llds",
            static_cast<long long>(pause));
}

void QVnetClient::OnSyncAnswer(int64_t syncTime, bool complete) {
    int64_t unstored = unstoredTime_.load();
    // A whole batch that reaches past the unstored message brought it in.
    if (complete && unstored != 0 && syncTime >= unstored &&
        unstoredTime_.compare_exchange_strong(unstored, 0)) {
        storeFailures_ = 0;
        retryPullAt_ = 0;
    }
    MoveSyncTime(syncTime);
}

// ---- incoming packets

void QVnetClient::OnPublish(const char* topic, const char* targetId, int qos, const char* payload,
                            int32_t length) {
    std::string topicText = Text(topic);
    size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    if (topicText == "s_msg") {
        DownStreamFields message;
        if (!ParseDownStreamMessage(*payloadEnvironment_, payload, size, message)) return;
        CMessageInfo record;
        if (InPublishRun()) {
            HandleDownStreamMessage(message, qos, record);
            if (record.messageId >= 0) runDeliveries_.emplace_back().record = std::move(record);
            // A failed write may have ended the transaction: the run ends
            // with it, and what follows is stored message by message.
            if (record.messageId == CMessageStore::kInsertFailed) EndPublishRun();
            return;
        }
        {
            // The sync time and the message go in one commit; the message is
            // handed on only once that commit is made.
            CStoreBatch stored(OwnStore());
            HandleDownStreamMessage(message, qos, record);
            if (!stored.Commit() && record.messageId > 0) {
                OnNotStored(record);
                record.messageId = CMessageStore::kInsertFailed;
            }
        }
        if (record.messageId >= 0 && connected_) {
            std::vector<Delivery> one(1);
            one[0].record = std::move(record);
            RememberHandedOn(one);
            Enqueue(std::move(one));
        }
        return;
    }
    // Anything else sees the run's messages stored and handed on.
    EndPublishRun();
    if (topicText == "s_ntf") {
        CPayload notify =
            CPayload::Parse(*payloadEnvironment_, "com.qvnet.sdk.NotifyMsg", payload, size);
        if (notify) HandleNotify(notify);
        return;
    }
    HandleOwnMessage(topicText, targetId, payload, length);
}

// A message whose commit failed is lost from the store like one whose insert
// failed: it is pulled again. Chat-room messages are never pulled again.
void QVnetClient::OnNotStored(const CMessageInfo& record) {
    if (record.messageId > 0 && record.conversationType != 4) OnStoreFailed(record.sentTime);
}

void QVnetClient::BeginPublishRun() {
    EndPublishRun();
    publishRun_ = std::make_unique<CStoreBatch>(OwnStore());
    runThread_ = std::this_thread::get_id();
}

bool QVnetClient::InPublishRun() const {
    return runThread_.load() == std::this_thread::get_id() && publishRun_ != nullptr;
}

void QVnetClient::EndPublishRun() {
    if (!InPublishRun()) return;
    if (runSyncTime_ != 0) MoveSyncTime(runSyncTime_);
    runSyncTime_ = 0;
    const bool stored = publishRun_->Commit();
    publishRun_.reset();
    runThread_ = std::thread::id();
    std::vector<Delivery> items = std::move(runDeliveries_);
    runDeliveries_.clear();
    std::vector<CCommand*> finishes = std::move(runFinishes_);
    runFinishes_.clear();
    // A run whose commit failed is not stored: none of its messages is handed
    // on, and they are pulled again. Answered requests are still finished, in
    // the order of their answers.
    if (!stored) {
        // Pulled again from the earliest of them; those never meant to be
        // stored still go on.
        const CMessageInfo* earliest = nullptr;
        std::vector<Delivery> unstored;
        for (Delivery& item : items) {
            const CMessageInfo& r = item.record;
            if (r.messageId == 0) unstored.push_back(std::move(item));
            if (r.messageId > 0 && r.conversationType != 4 &&
                (earliest == nullptr || r.sentTime < earliest->sentTime)) {
                earliest = &r;
            }
        }
        if (earliest != nullptr) OnNotStored(*earliest);
        items = std::move(unstored);
    }
    if (connected_) {
        RememberHandedOn(items);
        Enqueue(std::move(items));
    }
    for (CCommand* command : finishes) command->Finish();
}

bool QVnetClient::DeferFinish(CCommand* command) {
    // Only inside a run, and only on its thread: a request that fails at
    // once on its caller's thread finishes there.
    if (!InPublishRun()) return false;
    runFinishes_.push_back(command);
    return true;
}

void QVnetClient::HandleNotify(const CPayload& notify) {
    int64_t type = notify.GetInt("type");
    int64_t time = notify.GetInt("time");
    if (type == 1) {
        if (time <= SyncTime()) return;
        uint64_t pull = 0;
        {
            // Seen by the running pull's finish, or pulled now.
            std::lock_guard hold(syncMu_);
            if (runningPull_ != 0) {
                pendingSyncTimes_.push_back(time);
            } else {
                pull = ClaimPullLocked();
            }
        }
        if (pull != 0) StartPull(pull);
        return;
    }
    if (notify.Count("chrmId") == 0) return;
    auto* command = new CChatMessageCommand();
    command->Attach(this);
    command->SetArgs(std::make_unique<CChatPullArgs>(time, notify.GetString("chrmId").c_str(), 0));
    Dispatch(command);
}

void QVnetClient::HandleOwnMessage(const std::string& topic, const char* targetId,
                                   const char* payload, int32_t length) {
    size_t at = topic.find("Msg");
    if (at == 0 || at == 1) return;
    int type = TypeOfSendTopic(at == std::string::npos ? topic : topic.substr(0, at));
    CPayload up = CPayload::Parse(*payloadEnvironment_, "com.qvnet.sdk.UpStreamMessage", payload,
                                  length > 0 ? static_cast<size_t>(length) : 0);
    if (!up) return;
    std::string content = up.GetString("content");
    std::string pushText = up.GetString("pushText");
    std::string pushData = up.GetString("appData");
    std::string objectName = up.GetString("classname");
    std::string target = Text(targetId);
    std::string me = currentUserId();
    int64_t now = NowMillis();

    int64_t id = 0;
    int32_t flag = 0;
    CMessageStore* store = OwnStore();
    if (PersistentFlag(objectName, flag) && (flag & 1) && store != nullptr) {
        bool created = false;
        id = store->InsertMessage(target, type, objectName, me, content, pushText, pushData, 0, 1,
                                  30, now, now, clockOffset_.load(), &created,
                                  up.GetInt("clientMsgId"));
        if (created) AddRelation(target, type);
    }
    if (id < 0 || !connected_) return;
    std::vector<Delivery> one(1);
    CMessageInfo& r = one[0].record;
    r.targetId.Assign(target);
    r.senderUserId.Assign(me);
    r.objectName.Assign(objectName);
    r.content.Assign(content);
    r.extra.Assign("", 0);
    r.pushContent.Assign(pushText);
    r.pushData.Assign(pushData);
    r.conversationType = type;
    r.messageId = id;
    r.messageDirection = 0;
    r.receivedStatus = 1;
    r.sentStatus = 30;
    r.sentTime = now;
    r.receivedTime = now;
    Enqueue(std::move(one));
}

void QVnetClient::HandleDownStreamMessage(const DownStreamFields& message, int qos,
                                          CMessageInfo& out) {
    const std::string& from = message.fromUserId;
    int type = static_cast<int>(message.type);
    const std::string& objectName = message.classname;
    const std::string& content = message.content;
    int64_t dataTime = message.dataTime;
    uint32_t status = static_cast<uint32_t>(message.status);
    const std::string& target = type == 2 || type == 3 || type == 4 ? message.groupId : from;

    CMessageStore* store = OwnStore();
    bool storeOpen = store != nullptr;
    // Until a sync has stored what came while this client was away, a push
    // may not move the sync time: what came before it would be skipped.
    const bool movesSyncTime = qos == 1 && (status & 1) && caughtUp_;
    if (movesSyncTime) lastSyncTime_ = NowSecondsSince1970();

    int32_t flag = 0;
    bool storeBit, countBit;
    if (PersistentFlag(objectName, flag)) {
        storeBit = flag & 1;
        countBit = flag & 2;
    } else {
        storeBit = status & 0x10;
        countBit = status & 0x20;
    }

    std::string me = currentUserId();
    int direction = 1;
    if (type == 4 && from == me) direction = 0;
    if (type == 4) countBit = false;

    bool doStore;
    if (type == 7 || type == 8) {
        if (publicServiceListLoaded_) {
            doStore = storeBit && storeOpen && store->UserExists(target, type);
        } else {
            doStore = true;
            countBit = false;
        }
    } else {
        doStore = storeBit;
    }

    int64_t id = 0;
    if (type != 4 && HandedOnBefore(me, from, target, type, dataTime, content)) {
        // Handed on already, though its row may have been deleted since.
        id = -1;
    } else if (doStore) {
        if (storeOpen) {
            bool created = false;
            id = store->InsertMessage(target, type, objectName, from, content, nullptr, nullptr,
                                      direction, countBit ? 0 : 1, 30, 0, dataTime,
                                      clockOffset_.load(), &created);
            if (created) AddRelation(target, type);
            // Chat-room messages come by their room's pulls, not by syncs.
            if (id == CMessageStore::kInsertFailed && type != 4) OnStoreFailed(dataTime);
        } else {
            // Without a store nothing can be kept or told apart from a
            // duplicate; the message still reaches the listener.
            id = 0;
        }
    }

    // The sync time moves only past what the store kept (or already had).
    if (movesSyncTime && id != CMessageStore::kInsertFailed) {
        if (InPublishRun()) {
            runSyncTime_ = std::max(runSyncTime_, dataTime);
        } else {
            MoveSyncTime(dataTime);
        }
    }

    out.objectName.Assign(objectName);
    out.messageId = id;
    out.conversationType = type;
    out.targetId.Assign(target);
    out.content.Assign(content);
    out.receivedStatus = 0;
    out.receivedTime = NowMillis();
    out.sentTime = dataTime;
    out.senderUserId.Assign(from);
    out.sentStatus = 30;
    out.messageDirection = static_cast<uint8_t>(direction);
}

// ---- delivery

void QVnetClient::DeliverMessage(const CMessageInfo& message, int32_t left) {
    // Whether to deliver was decided when the message was queued: it is
    // stored and the sync time has moved past it, so a connection lost
    // meanwhile must not make it vanish.
    MessageListener* listener = messageListener_.load();
    if (listener != nullptr) listener->OnAnswer(message, left);
}

void QVnetClient::DeliverBatch(std::vector<CMessageInfo> records,
                               std::shared_ptr<std::atomic<bool>> cancelled) {
    std::vector<Delivery> items(records.size());
    int32_t n = static_cast<int32_t>(records.size());
    for (int32_t i = 0; i < n; ++i) {
        items[static_cast<size_t>(i)].record = std::move(records[static_cast<size_t>(i)]);
        items[static_cast<size_t>(i)].left = n - 1 - i;
        items[static_cast<size_t>(i)].spaced = true;
        items[static_cast<size_t>(i)].cancelled = cancelled;
    }
    Enqueue(std::move(items));
}

void QVnetClient::Enqueue(std::vector<Delivery> items) {
    if (items.empty()) return;
    {
        std::lock_guard hold(deliveryMu_);
        for (auto& item : items) deliveries_.push_back(std::move(item));
    }
    deliveryCv_.notify_one();
}

void QVnetClient::DeliveryLoop() {
    std::unique_lock hold(deliveryMu_);
    for (;;) {
        deliveryCv_.wait(hold, [this] { return stopDelivery_ || !deliveries_.empty(); });
        if (deliveries_.empty()) return;  // stopping, and everything went out
        Delivery item = std::move(deliveries_.front());
        deliveries_.pop_front();
        hold.unlock();
        if (!item.cancelled || !item.cancelled->load()) {
            DeliverMessage(item.record, item.left);
            // Spacing is for whoever listens, so it is real time.
            if (item.spaced) std::this_thread::sleep_for(kBatchSpacing);
        }
        hold.lock();
    }
}

// ---- sync and the loop thread

void QVnetClient::Sync(bool forced) {
    uint64_t pull;
    {
        std::lock_guard hold(syncMu_);
        if (!forced && runningPull_ != 0) {
            lastSyncTime_ = NowSecondsSince1970();
            return;
        }
        // A forced pull takes over from one still running, whose finish then
        // decides nothing.
        pull = ClaimPullLocked();
    }
    StartPull(pull);
}

uint64_t QVnetClient::ClaimPullLocked() {
    runningPull_ = ++lastPull_;
    return runningPull_;
}

void QVnetClient::StartPull(uint64_t pull) {
    auto* command = new CSyncMessageCommand(pull);
    command->Attach(this);
    command->SetArgs(nullptr);
    lastSyncTime_ = NowSecondsSince1970();
    // May finish before it returns (no connection): nothing of the state may
    // be touched after it.
    Dispatch(command);
}

void QVnetClient::OnSyncFinished(uint64_t pull, int32_t failure) {
    const bool answered = failure == 0;
    const int64_t storeTime = SyncTime();
    uint64_t next = 0;
    {
        std::lock_guard hold(syncMu_);
        if (pull != runningPull_) return;
        runningPull_ = 0;
        if (!answered) {
            // The notices stay queued: the pull that comes in place of this
            // one answers them.
        } else if (unstoredTime_ != 0) {
            // A message waits to be pulled again: the paced retry does it,
            // and the notices wait for its finish.
        } else {
            while (!pendingSyncTimes_.empty()) {
                int64_t time = pendingSyncTimes_.front();
                pendingSyncTimes_.pop_front();
                if (time > storeTime) {
                    next = ClaimPullLocked();
                    break;
                }
            }
        }
    }
    if (answered) {
        pullFailures_ = 0;
    } else if (failure != 30001 && failure != 30002) {
        // Without a connection nothing is pulled; the next one's first sync
        // does it.
        RetryPullLater();
    }
    if (next != 0) StartPull(next);
}

void QVnetClient::RetryPullLater() {
    const int32_t failures = ++pullFailures_;
    const int64_t pause =
        std::min<int64_t>(kMaxRetryPullSeconds, int64_t{1} << std::min(failures - 1, 8));
    // A retry already set (for a message the store could not write) keeps
    // its own pace.
    int64_t none = 0;
    retryPullAt_.compare_exchange_strong(none, NowSecondsSince1970() + pause);
}

void QVnetClient::ThreadFunc(QVnetClient* client) {
    while (!client->stopLoop_) {
        // Should the connection thread not come round, what waits still goes.
        client->SendPending(false);
        client->SendInDoubtAgain();
        int64_t now = NowSecondsSince1970();
        if (client->connected_ && now - client->lastSyncTime_ > 180) {
            client->Sync(true);
        } else if (client->connected_ && client->retryPullAt_ != 0 && now >= client->retryPullAt_ &&
                   !client->syncInProgress()) {
            client->retryPullAt_ = 0;
            client->Sync(false);
        }
        std::unique_lock hold(client->loopMu_);
        pf::Clock::waitFor(client->loopCv_, hold, std::chrono::seconds(1),
                           [client] { return client->stopLoop_.load(); });
    }
}

void QVnetClient::StopLoop() {
    {
        std::lock_guard hold(loopMu_);
        stopLoop_ = true;
    }
    loopCv_.notify_all();
    if (loopThread_.joinable()) loopThread_.join();
}

// ---- commands

void QVnetClient::AddRelation(const std::string& targetId, int conversationType) {
    auto* command = new CAddRelationCommand();
    command->Attach(this);
    command->SetArgs(std::make_unique<CRelationArgs>(targetId.c_str(), conversationType));
    Dispatch(command);
}

void QVnetClient::Dispatch(CCommand* command, int64_t messageId, std::string content) {
    bool now;
    {
        std::lock_guard hold(dispatchMu_);
        now = dispatchQueue_.empty() && dispatching_ == 0 &&
              (store_ == nullptr || !store_->HasPending());
        if (!now) dispatchQueue_.push_back({command, messageId, std::move(content)});
    }
    if (now) {
        Send(command, messageId, content);
        return;
    }
    // The batch being sent on this thread takes it along once it is done.
    if (drainThread_.load() == std::this_thread::get_id()) return;
    // Queued before looking at the loop: a loop that ends after this saw it
    // running still sends it with its last pass.
    std::shared_ptr<CChannel> current = channel();
    if (g_instance.load() == this && current && current->running && !current->stopped) {
        if (!passWoken_.exchange(true)) current->Wake();
        return;
    }
    // This thread may hold the store: it never waits for another sending.
    SendPending(false);
}

void QVnetClient::SendPending(bool wait) {
    if (drainThread_.load() == std::this_thread::get_id()) return;
    for (;;) {
        std::unique_lock drain(sendPendingMu_, std::defer_lock);
        // A batch being sent elsewhere is followed by what was queued meanwhile.
        if (wait) {
            drain.lock();
        } else if (!drain.try_lock()) {
            return;
        }
        std::deque<Queued> batch;
        {
            std::lock_guard hold(dispatchMu_);
            passWoken_ = false;
            if (dispatchQueue_.empty() && (store_ == nullptr || !store_->HasPending())) return;
            batch.swap(dispatchQueue_);
            ++dispatching_;
        }
        drainThread_ = std::this_thread::get_id();
        // Every queued message was stored before it was queued: this one
        // commit keeps them all, and only then do they leave.
        if (store_ != nullptr) store_->CommitPending();
        for (Queued& item : batch) Send(item.command, item.messageId, item.content);
        drainThread_ = std::thread::id();
        {
            std::lock_guard hold(dispatchMu_);
            --dispatching_;
        }
        drain.unlock();
        std::lock_guard hold(dispatchMu_);
        if (dispatchQueue_.empty()) return;
        wait = false;
    }
}

void QVnetClient::Send(CCommand* command, int64_t messageId, const std::string& content) {
    // A message whose commit failed is not in the store: it is not sent.
    if (messageId > 0 && store_ != nullptr && store_->LostPending(messageId, content)) {
        command->OnStatus(30014, "message could not be stored");
    } else {
        command->Execute();
    }
}

void QVnetClient::SendMessage(const char* targetId, int conversationType, int transferKind,
                              const char* objectName, const char* content, const char* pushText,
                              const char* pushData, int64_t messageId, PublishAckListener* listener,
                              const char* senderId) {
    int32_t flag = 0;
    if (!PersistentFlag(Text(objectName), flag)) flag = 0;
    auto* command = new CMessageCommand();
    command->Attach(this);
    // Bound to the user it was attached for: not its sender's, it is not
    // sent, and no row of whoever is signed in is touched.
    if (senderId != nullptr && command->userId() != senderId) {
        delete command;
        if (listener != nullptr) listener->OnAnswer(30001);
        return;
    }
    // What an upload made of an image (its remote address) is kept with its
    // row in the commit that sends the pending messages, before it leaves,
    // rather than in one of its own.
    if (messageId > 0 && content != nullptr && store_ != nullptr &&
        store_->UserId() == SafePathSegment(command->userId())) {
        store_->KeepSentBodyPending(messageId, content);
    }
    command->SetArgs(std::make_unique<CMessageArgs>(targetId, conversationType, transferKind,
                                                    objectName, content, pushText, pushData,
                                                    messageId, flag, listener));
    if (messageId > 0) {
        std::lock_guard hold(sendsMu_);
        unsettled_.emplace(command->userId(), messageId);
    }
    Dispatch(command, messageId, Text(content));
}

void QVnetClient::GetRemoteHistoryMessages(const char* targetId, int conversationType, int64_t time,
                                           int count, HistoryMessageListener* listener) {
    auto* command = new CHistoryCommand();
    command->Attach(this);
    command->SetArgs(std::make_unique<CHistoryArgs>(targetId, conversationType, time, count,
                                                    currentUserId(), listener));
    Dispatch(command);
}

// ---- chat rooms and environment notices

void QVnetClient::AddChatRoomCommand(CChatMessageCommand* command) {
    std::lock_guard hold(mu_);
    chatRoomCommands_.push_back(command);
}

void QVnetClient::RemoveChatRoomCommand(CChatMessageCommand* command) {
    std::lock_guard hold(mu_);
    chatRoomCommands_.remove(command);
}

void QVnetClient::CancelChatRoomCommands() {
    std::lock_guard hold(mu_);
    for (CChatMessageCommand* command : chatRoomCommands_) command->Cancel();
    chatRoomCommands_.clear();
}

void QVnetClient::NotifyEnvironmentChange(int32_t code, const void* data, int32_t,
                                          EnvironmentChangeNotifyListener* listener) {
    CEnviormentChangeNotifyCallback* callback;
    std::shared_ptr<CChannel> channel;
    {
        std::lock_guard hold(mu_);
        if (!environmentCallback_) {
            environmentCallback_ =
                std::make_unique<CEnviormentChangeNotifyCallback>(this, listener);
        }
        callback = environmentCallback_.get();
        channel = channel_;
    }
    if (!CurrentChannel()) {
        callback->OnStatus(30001, "channel was freed!");
        OnStatus(30001, "");
        return;
    }
    if (channel && !channel->stopped) ChannelNotifyEnvironment(channel, code, data, callback);
}
