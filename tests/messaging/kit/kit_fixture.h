/*
 * Each KitTest starts by resetting the process-wide platform services and kit caches, then builds
 * a new client over its own FakeCore and installs it, the delegate and the two table sources on
 * the shared QVIM. The sources and the delegate note each question they are asked in Heard lists,
 * and Posted does the same for notifications, so a test acts first and reads the records
 * afterwards. The kit outlives every fixture, so TearDown detaches what SetUp installed before the
 * fixture's members are destroyed.
 */
#pragma once
// The shared kit on a library client over a scripted engine gate, with a
// recording receive delegate, user and group sources and a record of what
// the kit posted, sounded and presented. Time is virtual.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/kit/entry/qv_info_caches.h"
#include "messaging/kit/entry/qv_system_sound_player.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/qv_im_client.h"
#include "platform/device/local_notifications.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/audio_session.h"
#include "platform/media/system_sound.h"
#include "platform/ui/interface_state.h"
#include "platform/ui/window.h"
#include "tests/messaging/lib/client/client_support.h"
#include "tests/messaging/lib/client/fake_core.h"
#include "tests/support/test_support.h"

namespace kittest {

// Answers from a table; an id it lacks answers null. With `offersLookup`
// false it behaves as a source without the lookup.
class TableUserSource : public QVIMUserInfoDataSource {
  public:
    // The result says whether the lookup was taken. On false the id is not recorded and the
    // completion is not called. On true the completion runs before this returns or, with
    // holdAnswers set, later from answer().
    bool getUserInfoWithUserId(const std::string& userId,
                               QVUserInfoCompletion completion) override {
        if (!offersLookup) return false;
        asked.add(userId);
        if (holdAnswers) {
            std::lock_guard hold(mu);
            held.push_back({userId, std::move(completion)});
            return true;
        }
        auto it = users.find(userId);
        completion(it == users.end() ? nullptr : it->second);
        return true;
    }
    // Answers the held lookups in the order given by their ids.
    void answer(const std::string& userId) {
        // Matching lookups are moved out under the lock and completed after its release. A
        // completion may start another lookup, which would lock mu again, and a std::mutex cannot
        // be locked twice by one thread. Several lookups of one id are completed in the order they
        // came in; with none held, nothing happens.
        std::vector<std::pair<std::string, QVUserInfoCompletion>> due;
        {
            std::lock_guard hold(mu);
            for (auto it = held.begin(); it != held.end();) {
                if (it->first == userId) {
                    due.push_back(std::move(*it));
                    // erase returns the element after the removed one, so only the other branch
                    // advances the iterator.
                    it = held.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& [id, completion] : due) {
            // The table is read now, not when the lookup came in, so a user added in between is
            // found.
            auto it = users.find(id);
            completion(it == users.end() ? nullptr : it->second);
        }
    }
    void add(const std::string& id, const std::string& name) {
        users[id] = QVUserInfo::initWithUserId(id, name, "http://portraits/" + id);
    }

    bool offersLookup = true;
    bool holdAnswers = false;
    std::map<std::string, std::shared_ptr<QVUserInfo>> users;
    Heard<std::string> asked;
    // Guards held alone; users and the two flags are read without it.
    std::mutex mu;
    std::vector<std::pair<std::string, QVUserInfoCompletion>> held;
};

class TableGroupSource : public QVIMGroupInfoDataSource {
  public:
    // Answers before returning, with null for an unknown id. Unlike the user source, it can
    // neither refuse a lookup nor hold it back.
    void getGroupInfoWithGroupId(const std::string& groupId,
                                 QVGroupInfoCompletion completion) override {
        asked.add(groupId);
        auto it = groups.find(groupId);
        completion(it == groups.end() ? nullptr : it->second);
    }
    std::map<std::string, std::shared_ptr<QVGroup>> groups;
    Heard<std::string> asked;
};

class RecordingDelegate : public QVIMReceiveMessageDelegate {
  public:
    void onQVIMReceiveMessage(const QVMessagePtr& message, int32_t left) override {
        // Target and remaining count are joined so that one string checks both: "bob 0" is a
        // message for bob with none left to come.
        received.add(message->targetId.value_or("") + " " + std::to_string(left));
    }
    bool onQVIMCustomAlertSound(const QVMessagePtr&) override {
        // The question is recorded whichever answer customSound gives, so a test can tell "asked
        // and declined" from "not asked".
        soundAsked.add(1);
        return customSound;
    }
    bool onQVIMCustomLocalNotification(const QVMessagePtr&,
                                       const std::optional<std::string>& senderName) override {
        // The placeholder keeps a missing sender name apart from an empty one.
        notificationAsked.add(senderName.value_or("(none)"));
        return customNotification;
    }
    bool customSound = false;
    bool customNotification = false;
    Heard<std::string> received;
    Heard<int> soundAsked;
    Heard<std::string> notificationAsked;
};

// What the kit posted under a name: one entry per post.
class Posted {
  public:
    explicit Posted(const std::string& name) {
        // The callback captures this, so the destructor has to remove the observer. A copy would
        // not be observed by it either, so keep a Posted where it was constructed.
        token_ = pf::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this](const pf::Notification& n) { posts.add(n); });
    }
    ~Posted() { pf::NotificationCenter::defaultCenter().removeObserver(token_); }
    Heard<pf::Notification> posts;

  private:
    pf::ObserverToken token_;
};

// A received message of `type` from bob (the target is bob for a private
// conversation, else `target`).
inline QVMessagePtr received(uint32_t type, QVMessageContentPtr content,
                             const std::string& target = "bob") {
    auto message =
        QVMessage::initWithType(type, target, QVMessageDirection_RECEIVE, 7, std::move(content));
    // The sender stays bob whatever the target is, so in a group message sender and target differ.
    message->senderUserId = "bob";
    return message;
}
inline QVMessagePtr text(uint32_t type, const std::string& words,
                         const std::string& target = "bob") {
    return received(type, QVTextMessage::messageWithContent(words), target);
}

class KitTest : public pf::test::VirtualTimeTest {
  protected:
    void SetUp() override {
        // The phone's screen, alerts and motion, whatever the test before left.
        pf::resetInterfaceState();
        pf::LocalNotifications::reset();
        pf::SystemSounds::reset();
        pf::AudioSession::sharedInstance().reset();
        QVSystemSoundPlayer::defaultPlayer().reset();
        // These caches are shared by all tests. An entry left by an earlier one could answer in
        // place of the table sources, and their asked lists would then miss the lookup.
        QVUserInfoCache::sharedCache().clearCache();
        QVGroupCache::shareInstace().clearCache();
        client = std::make_shared<QVIMClient>(core);
        kit().useIMClient(client);
        kit().initWithAppKey("kit-key");
        kit().setReceiveMessageDelegate(delegate);
        kit().setUserInfoDataSource(users);
        kit().setGroupInfoDataSource(groups);
        kit().setConnectionStatusDelegate({});
        // Both switches live in the shared kit, so they are set here explicitly; otherwise a test
        // that turned one on would affect the next.
        kit().disableMessageNotificaiton = false;
        kit().setDisableMessageAlertSound(false);
        // Every conversation notifies unless a test says otherwise (the
        // store keeps "blocked": 0).
        core.storedNotificationStatus = 0;
        // bob is the sender that received() and text() give their messages, so his name can be
        // found without each test adding him.
        users->add("bob", "Bob");
    }

    void TearDown() override {
        kit().setReceiveMessageDelegate({});
        kit().setUserInfoDataSource({});
        kit().setGroupInfoDataSource({});
        kit().setConnectionStatusDelegate({});
        kit().useIMClient(nullptr);
        client.reset();
        // Runs the work still queued while core and the sources exist. Left in the queue, it would
        // run during a later test, when this fixture is gone.
        pf::drainMainQueue();
        pf::Screen::setBounds(pf::Rect(0, 0, 375, 667));
    }

    static QVIM& kit() { return QVIM::sharedQVIM(); }

    void enterBackground() { pf::Application::shared().enterBackground(); }

    // Counts from the reset in SetUp, so a test's first sound makes this 1.
    static size_t sounds() { return pf::SystemSounds::played().size(); }
    static std::vector<pf::LocalNotification> presented() {
        return pf::LocalNotifications::presentedLocalNotifications();
    }

    // Declared before client and so destroyed after it, since the client is built over this
    // object.
    FakeCore core;
    std::shared_ptr<QVIMClient> client;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<TableUserSource> users = std::make_shared<TableUserSource>();
    std::shared_ptr<TableGroupSource> groups = std::make_shared<TableGroupSource>();
};

}  // namespace kittest
