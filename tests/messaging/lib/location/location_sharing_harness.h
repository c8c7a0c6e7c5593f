/*
 * Replaces everything around a location-sharing service so that tests can run several people in
 * one process. FakeClient records each send and posts its outcome to the Net queue; a successful
 * outcome has Net rebuild the message for the other members and hand it to their FakeListener. The
 * listener offers it to the installed hook and keeps what the hook refuses, along with whatever is
 * delivered locally. The fakes can be used from several threads: each guards its state with its
 * own mutex, returns copies, and calls out to other code only after letting go of the lock.
 */
#pragma once
// Two or more people sharing their positions, each with a location-sharing
// service of their own, a fake client, a fake receive listener and a
// scripted device; a fake cloud carries what one sends to the others on its
// own queue, as received messages made from the sent bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "messaging/lib/content/qv_real_time_location_messages.h"
#include "messaging/lib/location/qv_location_manager.h"
#include "messaging/lib/location/qv_real_time_location.h"
#include "messaging/lib/location/qv_real_time_location_client.h"
#include "messaging/lib/location/qv_real_time_location_receive.h"
#include "messaging/lib/location/qv_real_time_location_service.h"
#include "messaging/lib/qv_navi_data.h"
#include "platform/foundation/dispatch.h"
#include "tests/support/test_support.h"

namespace loctest {

// What observers heard, as short lines: "status:2", "join:u", "quit:u",
// "location:u", "startFailed:code", "locationFailed:text".
class RecordingObserver : public QVRealTimeLocationObserver {
  public:
    // The status is written as its number, so tests compare "status:2" and not a name.
    void onRealTimeLocationStatusChange(QVRealTimeLocationStatus status) override {
        add("status:" + std::to_string(status));
    }
    void onReceiveLocation(const QVLocation& location, const std::string& userId) override {
        // Line and position are stored under one lock, so a test that has seen the line also finds
        // the position. add() is not used here because it takes the same mutex, which cannot be
        // locked twice by one thread.
        std::lock_guard g(mu_);
        lines_.push_back("location:" + userId);
        locations_[userId] = location;
    }
    void onParticipantsJoin(const std::string& userId) override { add("join:" + userId); }
    void onParticipantsQuit(const std::string& userId) override { add("quit:" + userId); }
    void onStartRealTimeLocationFailed(int64_t code) override {
        add("startFailed:" + std::to_string(code));
    }
    void onUpdateLocationFailed(const std::string& text) override { add("locationFailed:" + text); }

    std::vector<std::string> lines() const {
        std::lock_guard g(mu_);
        return lines_;
    }
    // Compares whole lines: "join:al" does not count "join:alice".
    int count(const std::string& line) const {
        std::lock_guard g(mu_);
        return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
    }
    bool has(const std::string& line) const { return count(line) > 0; }
    // Gives the newest position heard for the user, even after clear(), which empties the lines
    // but keeps the positions.
    std::optional<QVLocation> lastLocation(const std::string& userId) const {
        std::lock_guard g(mu_);
        auto it = locations_.find(userId);
        if (it == locations_.end()) return std::nullopt;
        return it->second;
    }
    void clear() {
        std::lock_guard g(mu_);
        lines_.clear();
    }

  private:
    void add(std::string line) {
        std::lock_guard g(mu_);
        lines_.push_back(std::move(line));
    }
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
    std::map<std::string, QVLocation> locations_;
};

// The application's side of the receive listener: what reached the receive
// delegate through the receive path and through local delivery.
class FakeListener : public QVRealTimeLocationReceiveListener {
  public:
    // For a delivery with save the message is the stored copy with its new id; without save it is
    // the pointer the caller passed.
    struct Local {
        QVMessagePtr message;
        bool save;
    };

    // The listener shares ownership of the hook, so a hooked object lives at least until unhook()
    // or until another hook takes its place.
    void setRealTimeLocationReceiveMessageDelegate(
        std::shared_ptr<QVRealTimeLocationReceiveMessageDelegate> hook) override {
        std::lock_guard g(mu_);
        hook_ = std::move(hook);
    }
    // Called for messages the application should see without their coming from the cloud. They go
    // to local_, never to app_, so tests can tell the two ways apart.
    void DeliverLocalMessage(const QVMessagePtr& message, bool save) override {
        QVMessagePtr delivered = message;
        std::lock_guard g(mu_);
        if (save) {
            // As the insert operation stores it: a copy with a new id.
            delivered = message->copyWithZone();
            delivered->messageId = ++lastStoredId_;
        }
        local_.push_back({delivered, save});
    }
    // The receive bridge's order: the hook first, the delegate only when the
    // hook did not take the message.
    void receive(const QVMessagePtr& message) {
        std::shared_ptr<QVRealTimeLocationReceiveMessageDelegate> hook;
        {
            // The hook is copied under the lock and called without it. It may deliver locally
            // while it handles the message, and DeliverLocalMessage takes the same mutex.
            std::lock_guard g(mu_);
            hook = hook_;
        }
        if (hook && hook->onReceived(message)) return;
        std::lock_guard g(mu_);
        app_.push_back(message);
    }
    // Draws on the same counter as local storing, so a received message and a locally stored one
    // never share an id within one listener.
    int64_t storeId() {
        std::lock_guard g(mu_);
        return ++lastStoredId_;
    }
    // Gives up the listener's share of the hook. A receive() already under way holds its own copy
    // and finishes with it.
    void unhook() {
        std::lock_guard g(mu_);
        hook_.reset();
    }
    std::vector<QVMessagePtr> app() const {
        std::lock_guard g(mu_);
        return app_;
    }
    std::vector<Local> local() const {
        std::lock_guard g(mu_);
        return local_;
    }
    // Local deliveries whose content is exactly of class T.
    template <class T>
    std::vector<Local> localOf() const {
        std::vector<Local> found;
        for (const auto& l : local()) {
            // Compares the addresses of the class objects, so a class derived from T with a class
            // object of its own does not count. Messages without content are passed over.
            if (l.message->content && &l.message->content->getClass() == &T::contentClass()) {
                found.push_back(l);
            }
        }
        return found;
    }

  private:
    mutable std::mutex mu_;
    std::shared_ptr<QVRealTimeLocationReceiveMessageDelegate> hook_;
    std::vector<QVMessagePtr> app_;
    std::vector<Local> local_;
    int64_t lastStoredId_ = 1000;
};

// The cloud: carries sent messages to the other members.
class Net {
  public:
    // Only a weak pointer is kept, so the cloud does not prolong a participant's life. Joining
    // again under the same name replaces the earlier listener.
    void join(const std::string& userId, std::weak_ptr<FakeListener> listener) {
        std::lock_guard g(mu_);
        members_[userId] = std::move(listener);
    }
    // A private conversation reaches its target, whose conversation is with
    // the sender; any other reaches every other member.
    void carry(const QVMessagePtr& sent, const std::string& fromUser) {
        std::map<std::string, std::weak_ptr<FakeListener>> members;
        {
            // Works on a copy of the members, so the lock is free while listeners run code that
            // may come back to the cloud.
            std::lock_guard g(mu_);
            members = members_;
        }
        for (const auto& [userId, weak] : members) {
            if (userId == fromUser) continue;
            if (sent->conversationType == 1 && sent->targetId != userId) continue;
            auto listener = weak.lock();
            // The person has gone away in the meantime; the others still get the message.
            if (!listener) continue;
            auto received = std::make_shared<QVMessage>();
            received->conversationType = sent->conversationType;
            // When Alice writes to Bob privately, her message has the target "bob", but Bob's
            // conversation is "alice". A group message keeps its target, so g7 stays g7 for
            // everyone.
            received->targetId = sent->conversationType == 1 ? fromUser : sent->targetId.value();
            received->messageDirection = QVMessageDirection_RECEIVE;
            received->senderUserId = fromUser;
            received->objectName = sent->objectName;
            const QVMessageContentClass& cls = sent->content->getClass();
            received->content = cls.create();
            // The content goes through its encoded bytes into a fresh object. Receivers therefore
            // share nothing with the sender, and a field lost in encoding or decoding shows up in
            // the tests.
            received->content->decodeWithData(sent->content->encode());
            // Only kinds of content flagged as stored get an id from the receiver's listener; for
            // the others the id stays as a new message has it.
            if (cls.persistentFlag() & kQVPersistentStored)
                received->messageId = listener->storeId();
            // Runs the receive path right here on the calling queue. For sent messages that is the
            // cloud queue, so they are delivered one after another.
            listener->receive(received);
        }
    }
    // Shared with FakeClient, which posts outcomes here, and with tests, which sync it to wait for
    // them.
    const std::shared_ptr<pf::DispatchQueue>& queue() const { return queue_; }

  private:
    std::mutex mu_;
    std::map<std::string, std::weak_ptr<FakeListener>> members_;
    std::shared_ptr<pf::DispatchQueue> queue_ = pf::DispatchQueue::serial("test-cloud");
};

class FakeClient : public QVRealTimeLocationClient {
  public:
    // Every accepted send is kept, also one that fails or is held. The message is the object the
    // sender got back, so later changes to it, such as its sent status, can be seen here.
    struct Sent {
        std::string objectName;
        uint32_t conversationType;
        std::string targetId;
        std::optional<std::string> pushContent;
        int transferKind;
        QVMessagePtr message;
    };

    FakeClient(std::string userId, std::shared_ptr<Net> net)
        : userId_(std::move(userId)), net_(std::move(net)) {}

    std::optional<std::string> currentUserId() override {
        std::lock_guard g(mu_);
        return userId_;
    }
    // Ordinary sends are recorded with transferKind 3 and their push text. The unnamed last
    // optional is dropped, so tests cannot check it.
    QVMessagePtr sendMessage(uint32_t conversationType, const std::string& targetId,
                             QVMessageContentPtr content, std::optional<std::string> pushContent,
                             std::optional<std::string>, SendSuccess success,
                             SendError error) override {
        return send(3, conversationType, targetId, std::move(content), std::move(pushContent),
                    std::move(success), std::move(error));
    }
    // Status sends are recorded with transferKind 1 and never have push text, as this call takes
    // none.
    QVMessagePtr sendStatusMessage(uint32_t conversationType, const std::string& targetId,
                                   QVMessageContentPtr content, SendSuccess success,
                                   SendError error) override {
        return send(1, conversationType, targetId, std::move(content), std::nullopt,
                    std::move(success), std::move(error));
    }
    // Only notes the ids, in the order asked for, and reports success without checking that such
    // messages exist.
    bool deleteMessages(const std::vector<int64_t>& ids) override {
        std::lock_guard g(mu_);
        deleted_.insert(deleted_.end(), ids.begin(), ids.end());
        return true;
    }
    void registerMessageType(const QVMessageContentClass& cls) override {
        std::lock_guard g(mu_);
        registered_.push_back(cls.getObjectName().value_or(""));
    }
    void getDiscussion(const std::string& discussionId,
                       std::function<void(std::shared_ptr<QVDiscussion>)> success,
                       std::function<void(int)> error) override {
        std::optional<std::vector<std::string>> members;
        {
            std::lock_guard g(mu_);
            // The members are read when the question is asked but the answer comes later on the
            // cloud queue, so a change made in between does not affect it. Until members have been
            // set the answer is error 30003.
            members = discussionMembers_;
        }
        net_->queue()->async([discussionId, members, success, error] {
            if (!members) return error(30003);
            success(
                QVDiscussion::initWithDiscussionId(discussionId, "talk", "u0", 2, *members, 0, 0));
        });
    }

    // Sends of this object name fail with `code` from now on.
    void failSends(const std::string& objectName, int code) {
        std::lock_guard g(mu_);
        // Stays in force for the life of the client; a second call for the same name replaces the
        // code. Sends already made keep the outcome they were given.
        failures_[objectName] = code;
    }
    // Send outcomes wait for releaseHeld().
    void holdOutcomes(bool hold) {
        std::lock_guard g(mu_);
        hold_ = hold;
    }
    void releaseHeld() {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard g(mu_);
            // Takes the whole list in one step and posts it in the order of sending. Holding stays
            // switched on, so later sends wait for another release.
            held.swap(held_);
        }
        for (auto& task : held) net_->queue()->async(std::move(task));
    }
    void setDiscussionMembers(std::optional<std::vector<std::string>> members) {
        std::lock_guard g(mu_);
        discussionMembers_ = std::move(members);
    }
    void setUserId(std::optional<std::string> userId) {
        std::lock_guard g(mu_);
        userId_ = std::move(userId);
    }

    std::vector<Sent> sent() const {
        std::lock_guard g(mu_);
        return sent_;
    }
    int sentCount(const std::string& objectName) const {
        std::lock_guard g(mu_);
        return static_cast<int>(std::count_if(
            sent_.begin(), sent_.end(), [&](const Sent& s) { return s.objectName == objectName; }));
    }
    std::vector<int64_t> deleted() const {
        std::lock_guard g(mu_);
        return deleted_;
    }
    std::vector<std::string> registered() const {
        std::lock_guard g(mu_);
        return registered_;
    }

  private:
    // Both kinds of send end here. The message is built and recorded at once, while its outcome,
    // success or failure, is fixed now but runs later on the cloud queue, after the caller has the
    // message back.
    QVMessagePtr send(int transferKind, uint32_t conversationType, const std::string& targetId,
                      QVMessageContentPtr content, std::optional<std::string> pushContent,
                      SendSuccess success, SendError error) {
        // A refused send returns null, leaves no record and calls neither callback.
        if (targetId.empty() || !content) return nullptr;
        auto message = QVMessage::initWithType(conversationType, targetId, QVMessageDirection_SEND,
                                               0, content);
        const QVMessageContentClass& cls = content->getClass();
        message->objectName = cls.getObjectName();
        message->sentStatus = 10;
        std::function<void()> outcome;
        {
            std::lock_guard g(mu_);
            message->senderUserId = userId_;
            // Numbers from 1 upwards, only for stored kinds of content. The listener's ids begin
            // at 1001, so the two ranges stay apart in tests of this size.
            if (cls.persistentFlag() & kQVPersistentStored) message->messageId = ++lastId_;
            // Recorded before the failure is looked up, so sentCount() counts attempts, not
            // deliveries.
            sent_.push_back({cls.getObjectName().value_or(""), conversationType, targetId,
                             pushContent, transferKind, message});
            auto failure = failures_.find(cls.getObjectName().value_or(""));
            std::optional<int> code;
            if (failure != failures_.end()) code = failure->second;
            // Takes everything by value, including the sender's id as it is now, because it runs
            // later and without the lock. The sender hears of success before the others receive
            // the message; a failed send is never carried.
            outcome = [net = net_, message, code, success, error, from = userId_.value_or("")] {
                if (code) return error(*code, message->messageId);
                success(message->messageId);
                net->carry(message, from);
            };
            // Returns with the message but without posting, so the session sees a send whose
            // outcome is still open until releaseHeld().
            if (hold_) {
                held_.push_back(std::move(outcome));
                return message;
            }
        }
        // Posted after the lock is released, and never run directly, so callbacks do not arrive
        // inside the send call.
        net_->queue()->async(std::move(outcome));
        return message;
    }

    mutable std::mutex mu_;
    std::optional<std::string> userId_;
    std::shared_ptr<Net> net_;
    std::vector<Sent> sent_;
    std::vector<int64_t> deleted_;
    std::vector<std::string> registered_;
    std::map<std::string, int> failures_;
    bool hold_ = false;
    std::vector<std::function<void()>> held_;
    std::optional<std::vector<std::string>> discussionMembers_;
    int64_t lastId_ = 0;
};

// One person with their own service, client, listener and device.
struct Participant {
    // Device, listener, navi and observer come from their member initialisers and exist before
    // this body runs. Client and location factory are set before the listener is connected, and
    // joining the cloud comes last, so nothing arrives at a half-built participant.
    Participant(std::string id, std::shared_ptr<Net> cloud)
        : userId(std::move(id)), net(std::move(cloud)) {
        client = std::make_shared<FakeClient>(userId, net);
        service = QVRealTimeLocationService::serviceWithNaviManager(*navi);
        service->setClient(client);
        service->setLocationManagerFactory(device->factory());
        // The service gets a plain pointer and does not own the listener, so the listener must
        // outlive it. The destructor sees to that.
        service->initWithReceiveMessageListener(listener.get());
        net->join(userId, listener);
    }
    // Lets every piece of work that still holds the service finish before
    // the listener it calls goes away.
    ~Participant() {
        // Watches the service without holding it. Queued work may still own it after the two
        // releases below, so the destructor waits up to ten seconds for the last owner to let go.
        std::weak_ptr<QVRealTimeLocationService> weak = service;
        listener->unhook();
        navi.reset();
        service.reset();
        pf::test::pumpUntil([&] { return weak.expired(); }, std::chrono::seconds(10),
                            "the service to go away");
    }

    // The defaults name the group that Alice and Bob share. Tests call this again and again for g7
    // and rely on reaching the same session each time.
    std::shared_ptr<QVRealTimeLocation> session(uint64_t type = 3,
                                                const std::string& target = "g7") {
        return service->getRealTimeLocation(type, target);
    }
    // A message as the receive path hands it over.
    QVMessagePtr receive(QVMessageContentPtr content, const std::string& sender,
                         int64_t messageId = 0, uint32_t type = 3,
                         const std::string& target = "g7") {
        // Runs in the calling thread and goes straight to this person's listener, past the cloud,
        // so nobody else hears it. The content is handed over as it is, without being encoded and
        // decoded.
        auto message = std::make_shared<QVMessage>();
        message->conversationType = type;
        message->targetId = target;
        message->messageDirection = QVMessageDirection_RECEIVE;
        message->senderUserId = sender;
        message->messageId = messageId;
        message->content = std::move(content);
        listener->receive(message);
        return message;
    }

    std::string userId;
    std::shared_ptr<Net> net;
    std::shared_ptr<QVScriptedLocationDevice> device = QVScriptedLocationDevice::create();
    std::shared_ptr<FakeClient> client;
    // Shared so that the cloud can hold it weakly; this member is what keeps it alive.
    std::shared_ptr<FakeListener> listener = std::make_shared<FakeListener>();
    std::unique_ptr<QVNaviDataManager> navi = std::make_unique<QVNaviDataManager>();
    std::shared_ptr<QVRealTimeLocationService> service;
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
};

// Latitude comes first, so positionAt(10, 20) is read back as QVLocationCoordinate{10, 20}.
inline QVMessageContentPtr positionAt(double latitude, double longitude) {
    return QVRealTimeLocationStatusMessage::messageWithLocation(
        QVLocation::initWithLatitude(latitude, longitude));
}
// Contents for people who have no participant of their own, such as Carol. Passed to
// Participant::receive under their name, they make that person exist for one side only, and nobody
// answers on their behalf.
inline QVMessageContentPtr startContent() {
    return QVRealTimeLocationStartMessage::messageWithExtra(std::nullopt);
}
inline QVMessageContentPtr joinContent() {
    return QVRealTimeLocationJoinMessage::messageWithExtra(std::nullopt);
}
inline QVMessageContentPtr quitContent() {
    return QVRealTimeLocationQuitMessage::messageWithExtra(std::nullopt);
}

}  // namespace loctest
