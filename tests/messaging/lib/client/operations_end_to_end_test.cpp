// Every server operation of the client facade, and the local reads that
// follow them, against the real engine and the messaging-cloud stand-in:
// what the caller hears when the cloud answers, when it refuses, and when
// there is no connection, and what the local store holds afterwards.
#include <functional>
#include <map>
#include <sstream>

#include "messaging/core/entry.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/qv_group.h"
#include "messaging/lib/qv_public_service_profile.h"
#include "messaging/lib/qv_user_data.h"
#include "messaging/lib/qv_user_info.h"
#include "platform/media/image.h"
#include "tests/messaging/lib/client/cloud_environment.h"
#include "tests/support/unique_names.h"

namespace {

using cloudtest::Environment;

// The operation table spells this status out as the text "error 403" in its `refused` column, so a
// new value here means new expected strings there.
constexpr uint16_t kRefused = 403;

// The separator goes in front of an item once `out` holds text, so {"a", "b"} gives "a,b" and an
// empty list gives "". An empty first item leaves no trace: {"", "a"} reads as "a".
std::string Join(const std::vector<std::string>& items, const char* separator = ",") {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : separator) + item;
    return out;
}

// What the store holds for a discussion: "<name> <members>" or "none".
std::string StoredDiscussion(const std::string& id) {
    // Both fields come back as engine buffers and become optional strings through
    // convertDataBuffer. A record found with neither name nor members reads the same as no record
    // at all, while a record with members but no name shows "-" in the name's place.
    CDiscussionInfo record;
    if (!msgcore_store_get_discussion(id.c_str(), 2, record)) return "none";
    auto name = QVIMClient::convertDataBuffer(record.discussionName);
    auto members = QVIMClient::convertDataBuffer(record.memberIdList);
    if (!name && !members) return "none";
    std::string list = members.value_or("");
    // The stored list puts a newline between member ids. Commas make it comparable with what
    // `Join` builds: "alice\nbob" becomes "alice,bob".
    std::replace(list.begin(), list.end(), '\n', ',');
    return name.value_or("-") + " " + list;
}

// Reads the engine's store directly, past the client, so a case can compare the raw number with
// what the caller was told. "none" means that the lookup itself failed, which differs from a
// stored 0.
std::string StoredPushBlock(uint32_t type, const std::string& id) {
    uint32_t value = 0;
    if (!msgcore_store_get_conversation_notification_status(id.c_str(), static_cast<int32_t>(type),
                                                            value)) {
        return "none";
    }
    return std::to_string(value);
}

// Goes through the client's own lookup by type and id, the overload without callbacks. A profile
// with no name gives "-", and no profile gives "none".
std::string StoredProfile(uint32_t type, const std::string& id) {
    auto profile = QVIMClient::sharedQVIMClient().getPublicServiceProfile(type, id);
    return profile ? profile->name.value_or("-") : "none";
}

// One operation: `call` starts it with the recording callbacks, `arrange`
// prepares the cloud (and gives the case its discussion id as {d}),
// `refuse` makes the cloud refuse it (status, 0 to lift), `stored` reads
// what the local store holds afterwards.
struct Operation {
    // Used in failure messages and in the printed table; no lookup depends on it.
    const char* name;
    // Runs in all three passes, the signed-out one included, since it talks to the cloud object
    // and not through the client. Whatever it writes to `d` is handed to `call`, and to `stored`
    // where that is read.
    std::function<void(Environment&, std::string& d)> arrange;
    // The callbacks keep a reference to the `Heard` they are given, so that object has to live
    // until they have run.
    std::function<void(QVIMClient&, const std::string& d, Heard<std::string>&)> call;
    // Called twice in the refused pass: with `kRefused` before the operation and with 0 after it.
    std::function<void(Environment&, uint16_t status)> refuse;
    // Besides being the expected text, an empty string here or in the two fields below tells the
    // test not to wait for a word, because silence is what is expected.
    std::string answered;  // what the caller heard; "" nothing
    std::string refused;
    std::string offline;
    // Left null where there is nothing to compare; the two expectations below are then not looked
    // at. The signed-out pass does not read it.
    std::function<std::string(Environment&, const std::string& d)> stored = nullptr;
    std::string storedAfter = "";
    // Often what the answered pass left behind and not an empty state, because nothing is reset
    // between the passes.
    std::string storedIfRefused = "";  // what `stored` reads after the refusal
};

// The topics are captured by value since the returned function outlives this call. An operation
// that may use more than one topic lists them together, so that each is refused and later lifted
// with the same status.
std::function<void(Environment&, uint16_t)> GroupTopic(std::vector<std::string> topics) {
    return [topics](Environment& env, uint16_t status) {
        for (const auto& t : topics) env.groups->RefuseTopic(t, status);
    };
}
std::function<void(Environment&, uint16_t)> AccountTopic(std::vector<std::string> topics) {
    return [topics](Environment& env, uint16_t status) {
        for (const auto& t : topics) env.accounts->RefuseTopic(t, status);
    };
}

// Callbacks that write what they hear as one line each.
struct Ears {
    // Meant to be used as a temporary, as in `Ears(h).done()`. The callbacks bind to the `Heard`
    // object behind the reference and not to this struct, so they stay valid after the temporary
    // is gone, for as long as that `Heard` lives.
    explicit Ears(Heard<std::string>& heard) : heard(heard) {}
    Heard<std::string>& heard;
    QVSuccessBlock done() {
        // The init capture `&h = heard` refers straight to the caller's object. Capturing `this`
        // instead would leave the callback pointing at a destroyed temporary.
        return [&h = heard] { h.add("done"); };
    }
    QVErrorBlock error() {
        return [&h = heard](int32_t code) { h.add("error " + std::to_string(code)); };
    }
    QVValueBlock value() {
        return [&h = heard](int32_t v) { h.add("value " + std::to_string(v)); };
    }
    QVDiscussionBlock discussion() {
        // A null discussion is a legitimate answer, the one a successful quit gives, so it gets
        // its own text. Otherwise the line is name, then members in the order received:
        // "discussion Ward alice,bob".
        return [&h = heard](const std::shared_ptr<QVDiscussion>& d) {
            h.add(d ? "discussion " + d->discussionName.value_or("-") + " " + Join(d->memberIdList)
                    : std::string("discussion null"));
        };
    }
    QVPublicServiceListBlock profiles() {
        // Writes ids in the order received, so the search cases check the order as well as the
        // content. A null entry shows as "null" where it stood.
        return [&h = heard](const std::vector<std::shared_ptr<QVPublicServiceProfile>>& list) {
            std::vector<std::string> ids;
            for (const auto& p : list) ids.push_back(p ? p->publicServiceId.value_or("-") : "null");
            h.add("profiles " + Join(ids));
        };
    }
};

std::shared_ptr<QVGroup> Group(const std::string& id, const std::string& name) {
    return QVGroup::initWithGroupId(id, name, std::nullopt);
}

// The operations of `alice`, the test's own user.
std::vector<Operation> Operations(const std::string& alice) {
    using Env = Environment;
    using H = Heard<std::string>;
    // For operations that need no discussion; `d` stays empty and their `call` ignores it.
    auto noArrange = [](Env&, std::string&) {};
    // A discussion of alice's with bob that the cloud has and the store not.
    auto ward = [alice](Env& env, std::string& d) {
        // Each run adds another discussion and passes on its new id. That is why the refused pass
        // can expect "none" from the local store for the same operation that filled it in the
        // answered pass: the earlier record belongs to a different id.
        d = env.groups->AddDiscussion(alice, "Ward", {"bob"});
    };
    // Order matters, because entries build on earlier ones: quitGroup leaves the group joinGroup
    // entered, getNotificationQuietHours reads the hours set just before it, and
    // unsubscribePublicService undoes the subscription above it. Moving or removing an entry can
    // change the expected state of others, also in the refused pass.
    return {
        {"getUserInfo",
         [](Env& env, std::string&) {
             env.accounts->SetUserInfo("bob", "Bob", "http://p/bob.png");
         },
         [](QVIMClient& c, const std::string&, H& h) {
             // The same user is asked for in each pass, yet the refused and offline texts are
             // errors: an answer heard earlier does not take the place of the cloud's.
             c.getUserInfo(
                 "bob",
                 [&h](const std::shared_ptr<QVUserInfo>& u) {
                     h.add("user " + u->userId.value_or("-") + " " + u->name() + " " +
                           u->portraitUri.value_or("-"));
                 },
                 Ears(h).error());
         },
         AccountTopic({"userInf"}), "user bob Bob http://p/bob.png", "error 403", "error 30001"},
        {"getDiscussion", ward,
         [](QVIMClient& c, const std::string& d, H& h) {
             // The local store has no record of this id, so the answer must come from the cloud,
             // and a successful one is expected to be stored. After a refusal the store still
             // reads "none".
             c.getDiscussion(d, Ears(h).discussion(), Ears(h).error());
         },
         GroupTopic({"dizInf"}), "discussion Ward " + alice + ",bob", "error 403", "error 30001",
         [](Env&, const std::string& d) { return StoredDiscussion(d); }, "Ward " + alice + ",bob",
         "none"},
        {"setDiscussionName", ward,
         [](QVIMClient& c, const std::string& d, H& h) {
             // The state checked here is the cloud's copy of the name, not the local one. The
             // refused pass works on a new discussion, which is why it still reads "Ward" and not
             // "Ward 2".
             c.setDiscussionName(d, std::string("Ward 2"), Ears(h).done(), Ears(h).error());
         },
         GroupTopic({"rename"}), "done", "error 403", "error 30001",
         [](Env& env, const std::string& d) { return env.groups->DiscussionOf(d)->name; }, "Ward 2",
         "Ward"},
        {"createDiscussion", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // Alice is not among the ids passed in, yet the answer is expected to list her first,
             // as the one who created the discussion: "alice,bob,carol".
             c.createDiscussion(std::string("Rounds"), {"bob", "carol"}, Ears(h).discussion(),
                                Ears(h).error());
         },
         GroupTopic({"crDiz"}), "discussion Rounds " + alice + ",bob,carol", "error 403",
         "error 30001"},
        {"addMemberToDiscussion", ward,
         [](QVIMClient& c, const std::string& d, H& h) {
             // The discussion was not stored locally before the call, so the full member list in
             // the answer and in the store shows that more than the one added id was taken over. A
             // refusal leaves the store without a record.
             c.addMemberToDiscussion(d, {"carol"}, Ears(h).discussion(), Ears(h).error());
         },
         GroupTopic({"invtDiz"}), "discussion Ward " + alice + ",bob,carol", "error 403",
         "error 30001", [](Env&, const std::string& d) { return StoredDiscussion(d); },
         "Ward " + alice + ",bob,carol", "none"},
        {"removeMemberFromDiscussion", ward,
         [](QVIMClient& c, const std::string& d, H& h) {
             // With bob gone, alice is the one member left, both in the answer and in the stored
             // list.
             c.removeMemberFromDiscussion(d, "bob", Ears(h).discussion(), Ears(h).error());
         },
         GroupTopic({"evctDiz"}), "discussion Ward " + alice, "error 403", "error 30001",
         [](Env&, const std::string& d) { return StoredDiscussion(d); }, "Ward " + alice, "none"},
        {"quitDiscussion", ward,
         [](QVIMClient& c, const std::string& d, H& h) {
             // Success is reported with a null discussion, which `Ears` writes as "discussion
             // null". The cloud's member list then shows the effect: "bob" after the answer,
             // "alice,bob" after a refusal.
             c.quitDiscussion(d, Ears(h).discussion(), Ears(h).error());
         },
         GroupTopic({"quitDiz"}), "discussion null", "error 403", "error 30001",
         [](Env& env, const std::string& d) { return Join(env.groups->DiscussionOf(d)->members); },
         "bob", alice + ",bob"},
        {"setDiscussionInviteStatus", ward,
         [](QVIMClient& c, const std::string& d, H& h) {
             // The flag and the cloud's number run in opposite directions: false here ends as
             // openStatus 1, while a new discussion, untouched after a refusal, reads 0.
             c.setDiscussionInviteStatus(d, false, Ears(h).done(), Ears(h).error());
         },
         GroupTopic({"pdOpen"}), "done", "error 403", "error 30001",
         [](Env& env, const std::string& d) {
             return std::to_string(env.groups->DiscussionOf(d)->openStatus);
         },
         "1", "0"},
        {"setConversationNotificationStatus", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // Two number ranges meet here: blocking makes the caller hear 0, while the store
             // holds 100. The refused pass also reads 100, left there by the answered pass. The
             // later query for bob depends on this stored value.
             c.setConversationNotificationStatus(1, "bob", true, Ears(h).value(), Ears(h).error());
         },
         AccountTopic({"blkPPush"}), "value 0", "error 403", "error 30001",
         [](Env&, const std::string&) { return StoredPushBlock(1, "bob"); }, "100", "100"},
        // The store knows nothing of this user: the cloud is asked. A failed
        // query is reported as the failure it is, not as "not blocked".
        {"getConversationNotificationStatus",
         [](Env&, std::string& d) {
             // The counter outlives the single call, so successive passes ask about "erin-1",
             // "erin-2" and "erin-3". With a fixed id, a status stored by one pass could answer
             // the next one locally and hide the refusal.
             static int n = 0;
             d = "erin-" + std::to_string(++n);
         },
         [](QVIMClient& c, const std::string& d, H& h) {
             c.getConversationNotificationStatus(1, d, Ears(h).value(), Ears(h).error());
         },
         AccountTopic({"qryPPush"}), "value 1", "error 403", "error 30001"},
        // Bob's block is stored now: the answer comes from the store at once.
        {"getConversationNotificationStatus stored", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // The three expected texts are equal because the cloud is not needed: neither
             // refusing the topic nor signing out changes the stored answer. It holds only while
             // the entry that blocks bob comes earlier in the list.
             c.getConversationNotificationStatus(1, "bob", Ears(h).value(), Ears(h).error());
         },
         AccountTopic({"qryPPush"}), "value 0", "value 0", "value 0"},
        {"syncGroups", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // The groups are passed with g2 first, and the check expects them by id, g1 first.
             // Both topics are refused together so that the refusal holds whichever of them the
             // client uses.
             c.syncGroups({Group("g2", "Two"), Group("g1", "One")}, Ears(h).done(),
                          Ears(h).error());
         },
         GroupTopic({"uGcmpr", "pGrps"}), "done", "error 403", "error 30001",
         [alice](Env& env, const std::string&) {
             std::vector<std::string> ids;
             // Written as "id=name" pairs so that a lost name would show too. In the refused pass
             // the list still has g1 and g2 from the answered pass, and not g3, since quitGroup
             // had already removed it.
             for (const auto& [id, name] : env.groups->GroupsOf(alice))
                 ids.push_back(id + "=" + name);
             return Join(ids);
         },
         "g1=One,g2=Two", "g1=One,g2=Two"},
        {"joinGroup", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             c.joinGroup("g3", std::string("Three"), Ears(h).done(), Ears(h).error());
         },
         GroupTopic({"joinGrp"}), "done", "error 403", "error 30001"},
        {"quitGroup", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // Two groups remain in both passes. When answered, g3 is joined and left again; when
             // refused, joinGroup was refused before it, so g3 was not added.
             c.quitGroup("g3", Ears(h).done(), Ears(h).error());
         },
         GroupTopic({"exitGrp"}), "done", "error 403", "error 30001",
         [alice](Env& env, const std::string&) {
             return std::to_string(env.groups->GroupsOf(alice).size());
         },
         "2", "2"},
        {"joinChatRoom", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // After a refusal the room reads as empty, which depends on quitChatRoom having taken
             // alice out of room-1 at the end of the answered pass.
             c.joinChatRoom("room-1", 10, Ears(h).done(), Ears(h).error());
         },
         GroupTopic({"joinChrm"}), "done", "error 403", "error 30001",
         [alice](Env& env, const std::string&) { return env.groups->RoomOf(alice); }, "room-1", ""},
        {"quitChatRoom", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // The check wraps the room in brackets so that being in no room shows as "[]" in the
             // table and not as a blank.
             c.quitChatRoom("room-1", Ears(h).done(), Ears(h).error());
         },
         GroupTopic({"exitChrm"}), "done", "error 403", "error 30001",
         [alice](Env& env, const std::string&) { return "[" + env.groups->RoomOf(alice) + "]"; },
         "[]", "[]"},
        {"addToBlacklist", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // The refused pass expects "dave,erin" because the getBlacklist entry further down
             // put those two there during the answered pass. Carol's absence from that list is
             // what shows that the refusal had no effect.
             c.addToBlacklist("carol", Ears(h).done(), Ears(h).error());
         },
         AccountTopic({"addBlack"}), "done", "error 403", "error 30001",
         [alice](Env& env, const std::string&) { return Join(env.accounts->BlacklistOf(alice)); },
         "carol", "dave,erin"},
        {"removeFromBlacklist", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // When answered, carol was the one entry, so the list becomes empty. When refused,
             // she was not added, and the list set up by getBlacklist stays whole.
             c.removeFromBlacklist("carol", Ears(h).done(), Ears(h).error());
         },
         AccountTopic({"rmBlack"}), "done", "error 403", "error 30001",
         [alice](Env& env, const std::string&) {
             return "[" + Join(env.accounts->BlacklistOf(alice)) + "]";
         },
         "[]", "[dave,erin]"},
        {"getBlacklistStatus",
         [alice](Env& env, std::string&) { env.accounts->SetBlacklist(alice, {"dave"}); },
         [](QVIMClient& c, const std::string&, H& h) {
             // Dave was put on the list by `arrange`, and the caller hears 101 for a user who is
             // on it. SetBlacklist is expected to replace the list, not add to it.
             c.getBlacklistStatus("dave", Ears(h).value(), Ears(h).error());
         },
         AccountTopic({"blackStat"}), "value 101", "error 403", "error 30001"},
        {"getBlacklist",
         [alice](Env& env, std::string&) {
             env.accounts->SetBlacklist(alice, {"dave", "erin"});
         },
         [](QVIMClient& c, const std::string&, H& h) {
             c.getBlacklist(
                 [&h](const std::optional<std::vector<std::string>>& ids) {
                     h.add("blacklist " + (ids ? Join(*ids) : std::string("none")));
                 },
                 Ears(h).error());
         },
         AccountTopic({"getBlack"}), "blacklist dave,erin", "error 403", "error 30001"},
        {"setConversationNotificationQuietHours", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // The start time and the span are kept together and read back as "22:00:00 480".
             // After a refusal the check expects "none", since the removal entry below cleared the
             // hours in the answered pass.
             c.setConversationNotificationQuietHours(std::string("22:00:00"), 480, Ears(h).done(),
                                                     Ears(h).error());
         },
         AccountTopic({"addUnpush"}), "done", "error 403", "error 30001",
         [alice](Env& env, const std::string&) {
             auto q = env.accounts->QuietHoursOf(alice);
             return q ? q->first + " " + std::to_string(q->second) : std::string("none");
         },
         "22:00:00 480", "none"},
        {"getNotificationQuietHours", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // Has no `arrange` of its own: the 22:00:00 and 480 it hears are those set by the
             // entry above.
             c.getNotificationQuietHours(
                 [&h](const std::optional<std::string>& start, int32_t span) {
                     h.add("quiet " + start.value_or("none") + " " + std::to_string(span));
                 },
                 Ears(h).error());
         },
         AccountTopic({"qryUnpush"}), "quiet 22:00:00 480", "error 403", "error 30001"},
        {"removeConversationNotificationQuietHours", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             c.removeConversationNotificationQuietHours(Ears(h).done(), Ears(h).error());
         },
         AccountTopic({"delUnpush"}), "done", "error 403", "error 30001",
         [alice](Env& env, const std::string&) {
             return env.accounts->QuietHoursOf(alice) ? "set" : "none";
         },
         "none", "none"},
        {"searchPublicService", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // Finds both accounts added in `SetUp`, since no type narrows the search. The next
             // entry runs the same search with type 8 and must drop mc-clinic.
             c.searchPublicService(0, "clinic", Ears(h).profiles(), Ears(h).error());
         },
         AccountTopic({"schMp"}), "profiles mc-clinic,mp-clinic", "error 403", "error 30001"},
        {"searchPublicServiceByType", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             c.searchPublicServiceByType(8, 0, "clinic", Ears(h).profiles(), Ears(h).error());
         },
         AccountTopic({"schMp"}), "profiles mp-clinic", "error 403", "error 30001"},
        {"subscribePublicService", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // The profile, with its name, must be in the local store once the caller hears
             // "done". In the refused pass it reads "none" because the entry below unsubscribed in
             // the answered pass.
             c.subscribePublicService(7, "mc-clinic", Ears(h).done(), Ears(h).error());
         },
         AccountTopic({"mcFollow"}), "done", "error 403", "error 30001",
         [](Env&, const std::string&) { return StoredProfile(7, "mc-clinic"); }, "Clinic Desk",
         "none"},
        {"unsubscribePublicService", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             c.unsubscribePublicService(7, "mc-clinic", Ears(h).done(), Ears(h).error());
         },
         AccountTopic({"mcUnFollow"}), "done", "error 403", "error 30001",
         [](Env&, const std::string&) { return StoredProfile(7, "mc-clinic"); }, "none", "none"},
        {"syncUserData", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // Just one field is set, and the cloud is expected to hold JSON with that field
             // alone. The refused pass reads the same JSON, left over from the answered one.
             auto data = std::make_shared<QVUserData>();
             data->appVersion = "2.1";
             c.syncUserData(data, Ears(h).done(), Ears(h).error());
         },
         AccountTopic({"SuExtend"}), "done", "error 403", "error 30001",
         [alice](Env& env, const std::string&) {
             return env.accounts->UserDataOf(alice).value_or("none");
         },
         R"({"appVersion":"2.1"})", R"({"appVersion":"2.1"})"},
        {"getUserData", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // Reads back what syncUserData sent; encoding the decoded object again must give the
             // same JSON.
             c.getUserData(
                 [&h](const std::shared_ptr<QVUserData>& d) {
                     h.add("userdata " + (d ? d->encode() : std::string("null")));
                 },
                 Ears(h).error());
         },
         AccountTopic({"GuExtend"}), R"(userdata {"appVersion":"2.1"})", "error 403",
         "error 30001"},
        {"getRemoteHistoryMessages", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // This overload gets no error callback, so a refusal or a missing connection is
             // silent and both expected texts are empty. The texts are those `SetUp` injects,
             // newest first: "second|first".
             c.getRemoteHistoryMessages(
                 1, "carol", 0, 10, [&h](const std::vector<QVMessagePtr>& list) {
                     std::vector<std::string> texts;
                     for (const auto& m : list) {
                         // The cast gives null when the content is not a text message, and "?"
                         // then marks the entry without losing its place in the list.
                         auto text = std::dynamic_pointer_cast<QVTextMessage>(m->content);
                         texts.push_back(text ? text->content.value_or("") : "?");
                     }
                     h.add("messages " + Join(texts, "|"));
                 });
         },
         [](Env& env, uint16_t status) { env.topics->RefuseHistory("qryPMsg", status); },
         "messages second|first", "", ""},
        {"getRemoteHistoryMessages with an error callback", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // The limit of 1 against two kept messages shows that the count is respected. With an
             // error callback present, the refusal and the missing connection are now heard,
             // unlike in the entry above.
             c.getRemoteHistoryMessages(
                 1, "carol", 0, 1,
                 [&h](const std::vector<QVMessagePtr>& list) {
                     h.add("messages " + std::to_string(list.size()));
                 },
                 Ears(h).error());
         },
         [](Env& env, uint16_t status) { env.topics->RefuseHistory("qryPMsg", status); },
         "messages 1", "error 403", "error 30001"},
        {"joinCustomerServiceChat", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             // The refusal is set on messages sent to "desk" and not on a topic, so these two
             // operations are refused through the message path.
             c.joinCustomerServiceChat("desk", Ears(h).done(), Ears(h).error());
         },
         [](Env& env, uint16_t status) { env.topics->RefuseMessagesTo("desk", status); }, "done",
         "error 403", "error 30001"},
        {"quitCustomerServiceChat", noArrange,
         [](QVIMClient& c, const std::string&, H& h) {
             c.quitCustomerServiceChat("desk", Ears(h).done(), Ears(h).error());
         },
         [](Env& env, uint16_t status) { env.topics->RefuseMessagesTo("desk", status); }, "done",
         "error 403", "error 30001"},
    };
}

// Prepares what the tests below share: registered message types, two public service accounts and
// two waiting texts for alice. Connecting is left to each test, so that it can choose the user and
// what to wait for.
class OperationsEndToEndTest : public cloudtest::CloudTest {
  protected:
    void SetUp() override {
        CloudTest::SetUp();
        // A fatal failure in the base set-up returns to here and does not stop this function by
        // itself; without the check the code below would go on with an environment that may not be
        // ready.
        if (HasFatalFailure()) return;
        // Registered before a test connects, so that the texts waiting at the cloud can be turned
        // into these classes when they arrive. The tests cast received content to QVTextMessage
        // and would otherwise see "?".
        client.registerMessageType(QVTextMessage::contentClass());
        client.registerMessageType(QVHandShakeMessage::contentClass());
        client.registerMessageType(QVSuspendMessage::contentClass());
        Environment& env = cloudtest::environment();
        using Account = sandbox::msgcloud::AccountTopics::Account;
        // The two accounts share the word "clinic" but differ in kind, "mc" and "mp", which lets
        // one search term serve both the plain search and the search by type.
        env.accounts->AddAccount(Account{"mc-clinic", "Clinic Desk", "mc", 1000, std::nullopt,
                                         std::string(R"({"introduction":"desk"})")});
        env.accounts->AddAccount(
            Account{"mp-clinic", "Clinic News", "mp", 1000, std::nullopt, std::nullopt});
        // Sent before anyone is connected, so they wait at the cloud. Their order matters: the
        // history case expects "second" before "first".
        env.topics->Inject("carol", alice, 1, "QV:TxtMsg", R"({"content":"first"})");
        env.topics->Inject("carol", alice, 1, "QV:TxtMsg", R"({"content":"second"})");
    }

    // Connects alice and waits for the two texts from Carol that SetUp left
    // for her, so that what comes later is heard alone.
    bool connectAlice() {
        // The connection must stand before the texts can arrive, and `&&` skips the wait when
        // connecting failed. Waiting for exactly two lets a test clear `receive` or count from a
        // known state afterwards.
        return connectAs(alice) &&
               pf::test::pumpUntil([&] { return receive->heard.size() == 2; },
                                   std::chrono::seconds(10), "Carol's two texts");
    }

    // Starts the operation and waits for what it says; an operation that is
    // to say nothing is known silent once a later request has been answered
    // (the cloud answers one connection in order).
    std::vector<std::string> Run(const Operation& op, const std::string& d, bool expectWord) {
        // Local to this call while the operation's callbacks refer to it, so the waits below must
        // see the operation finished before the function returns.
        Heard<std::string> heard;
        op.call(client, d, heard);
        if (expectWord) {
            // Waits for at least one word, not exactly one. Extra words are still collected, and
            // the caller's comparison then fails on them.
            EXPECT_TRUE(pf::test::pumpUntil([&] { return heard.size() >= 1; })) << op.name;
        }
        // Either outcome counts as answered. This matters when the operation under test is
        // getBlacklistStatus itself: its topic is still refused then, and this request comes back
        // as an error too.
        Heard<std::string> barrier;
        client.getBlacklistStatus(
            "nobody", [&](int32_t) { barrier.add("answered"); },
            [&](int32_t) { barrier.add("answered"); });
        EXPECT_TRUE(pf::test::pumpUntil([&] { return barrier.size() == 1; })) << op.name;
        // Lets callbacks already queued on the main thread run before the result is copied, so
        // that a second word from the operation is not missed.
        pf::drainMainQueue();
        return heard.all();
    }
};

// An empty expectation becomes an empty list, meaning no callback at all, and not a list holding
// one empty line.
std::vector<std::string> Words(const std::string& word) {
    return word.empty() ? std::vector<std::string>{} : std::vector<std::string>{word};
}

// Goes through one table three times: connected and answered, connected and refused, then signed
// out. The cloud and the store are not reset in between, so the passes cannot be reordered without
// changing the expected texts.
TEST_F(OperationsEndToEndTest, EveryOperationAnsweredRefusedAndOffline) {
    Environment& env = cloudtest::environment();
    const auto operations = Operations(alice);
    // What each caller heard, by mode, for the closing report.
    std::ostringstream table;

    ASSERT_TRUE(connectAs(alice));
    for (const auto& op : operations) {
        std::string d;
        // Fresh for each run, so that an id from the previous operation cannot slip into one whose
        // `arrange` sets none.
        op.arrange(env, d);
        auto heard = Run(op, d, !op.answered.empty());
        // A non-fatal check, as in the other passes: later operations still run and the table is
        // still printed when one of them fails.
        EXPECT_EQ(heard, Words(op.answered)) << op.name << " answered";
        table << op.name << " | " << Join(heard, "; ");
        if (op.stored) {
            EXPECT_EQ(op.stored(env, d), op.storedAfter) << op.name << " stored";
            table << " | stored " << op.stored(env, d);
        }
        table << "\n";
    }

    for (const auto& op : operations) {
        std::string d;
        op.arrange(env, d);
        // Set after `arrange`, so that the preparation is not refused, and before the call it is
        // meant to hit.
        op.refuse(env, kRefused);
        auto heard = Run(op, d, !op.refused.empty());
        // Lifted before anything else runs. Several operations share a topic, as the two searches
        // do, and a refusal left standing would spill over into the next ones and into the next
        // test.
        op.refuse(env, 0);
        EXPECT_EQ(heard, Words(op.refused)) << op.name << " refused";
        table << op.name << " refused | " << Join(heard, "; ");
        if (op.stored) {
            EXPECT_EQ(op.stored(env, d), op.storedIfRefused)
                << op.name << " stored after the refusal";
            table << " | stored " << op.stored(env, d);
        }
        table << "\n";
    }

    client.logout();
    // Makes sure that the sign-out has taken effect at once; otherwise the first operations below
    // might still reach the cloud.
    ASSERT_EQ(client.getConnectionStatus(), 12);
    // `Run` cannot be used here, because its closing request needs an answer from the cloud. An
    // operation expected to stay silent therefore has just the queue drain below to show a stray
    // callback.
    for (const auto& op : operations) {
        std::string d;
        op.arrange(env, d);
        Heard<std::string> heard;
        op.call(client, d, heard);
        if (!op.offline.empty()) {
            EXPECT_TRUE(pf::test::pumpUntil([&] { return heard.size() >= 1; })) << op.name;
        }
        pf::drainMainQueue();
        EXPECT_EQ(heard.all(), Words(op.offline)) << op.name << " offline";
        table << op.name << " offline | " << Join(heard.all(), "; ") << "\n";
    }
    // The whole table, in the test's output.
    std::printf("%s", table.str().c_str());
}

// The local operations on the store the engine keeps, after texts from Carol
// came in; then the same reads once signed out.
TEST_F(OperationsEndToEndTest, LocalOperationsReadAndChangeTheRealStore) {
    // A user other than alice, so the two texts that `SetUp` sends to her do not count in the
    // unread totals and histories below.
    ASSERT_TRUE(connectAs(dave));
    Environment& env = cloudtest::environment();
    // Cleared before the texts are injected, so that the wait for exactly three counts these
    // alone.
    receive->heard.clear();
    for (const char* text : {"one", "two", "three"}) {
        // Builds the body around the text, giving {"content":"one"} for the first. The three go
        // out in order, which fixes which message id is the oldest.
        env.topics->Inject("carol", dave, 1, "QV:TxtMsg",
                           std::string(R"({"content":")") + text + "\"}");
    }
    ASSERT_TRUE(pf::test::pumpUntil([&] { return receive->heard.size() == 3; }));
    // Keeps three results apart: "null" for no list, "[]" for an empty one, and "[two,one]" with
    // the order as returned.
    auto texts = [&](const std::optional<std::vector<QVMessagePtr>>& list) {
        if (!list) return std::string("null");
        std::vector<std::string> out;
        for (const auto& m : *list) {
            auto text = std::dynamic_pointer_cast<QVTextMessage>(m->content);
            out.push_back(text ? text->content.value_or("") : "?");
        }
        return "[" + Join(out) + "]";
    };
    // A "^" after the id marks a conversation set to top, so "[carol]" turns into "[carol^]" once
    // it is pinned.
    auto conversations = [&] {
        auto list = client.getConversationList({1, 2, 3});
        if (!list) return std::string("null");
        std::vector<std::string> out;
        for (const auto& c : *list)
            out.push_back(c->targetId.value_or("-") + (c->isTop ? "^" : ""));
        return "[" + Join(out) + "]";
    };
    // The overload with callbacks takes the id first and the type second, the reverse of the one
    // `StoredProfile` uses. Both callbacks write to a local object, which works because one of
    // them has run by the time the call returns.
    auto profile = [&](const std::string& id) {
        Heard<std::string> heard;
        client.getPublicServiceProfile(
            id, 7,
            [&](const std::shared_ptr<QVPublicServiceProfile>& p) {
                heard.add("profile " + (p ? p->name.value_or("-") : std::string("null")));
            },
            [&](int32_t code) { heard.add("error " + std::to_string(code)); });
        // Answered before it returns.
        return Join(heard.all(), "; ");
    };
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    std::vector<int64_t> ids;
    // In order of arrival: ids[0] belongs to "one" and ids[2] to "three". The history step starts
    // from ids[2] and must return just the two older texts.
    for (const auto& r : receive->heard.all()) ids.push_back(r.message->messageId);
    ASSERT_EQ(ids.size(), 3u);
    const int64_t oldest = ids[0];

    struct Step {
        const char* name;
        std::function<std::string()> run;
        std::string expected;
    };
    // One sequence on one store, so each expectation includes the effect of the steps before it.
    // The unread count shows it: listing messages older than the newest leaves it at 3, while
    // listing the latest two brings it to 0, although "one" was not among them.
    const std::vector<Step> steps = {
        {"getConversationList", conversations, "[carol]"},
        {"getConversation",
         [&] {
             auto c = client.getConversation(1, "carol");
             return c ? c->targetId.value_or("-") : "null";
         },
         "carol"},
        {"getConversation unknown",
         [&] { return client.getConversation(1, "nobody") ? "found" : "null"; }, "null"},
        {"getTotalUnreadCount", [&] { return std::to_string(client.getTotalUnreadCount()); }, "3"},
        {"getUnreadCount", [&] { return std::to_string(client.getUnreadCount(1, "carol")); }, "3"},
        {"getUnreadCount by types",
         [&] {
             // The vector is written out to pick the overload that takes conversation types.
             // Carol's conversation is of type 1, so its three messages make up the whole count.
             return std::to_string(client.getUnreadCount(std::vector<uint32_t>{1, 3}));
         },
         "3"},
        {"getHistoryMessages older than the newest",
         [&] { return texts(client.getHistoryMessages(1, "carol", ids[2], 5)); }, "[two,one]"},
        {"getUnreadCount after reading old ones",
         [&] { return std::to_string(client.getUnreadCount(1, "carol")); }, "3"},
        {"getLatestMessages", [&] { return texts(client.getLatestMessages(1, "carol", 2)); },
         "[three,two]"},
        {"getUnreadCount after reading the newest",
         [&] { return std::to_string(client.getUnreadCount(1, "carol")); }, "0"},
        {"setMessageExtra",
         [&] { return b(client.setMessageExtra(oldest, std::string("starred"))); }, "true"},
        {"setMessageReceivedStatus", [&] { return b(client.setMessageReceivedStatus(oldest, 1)); },
         "true"},
        {"setMessageSentStatus", [&] { return b(client.setMessageSentStatus(oldest, 30)); },
         "true"},
        {"extra and statuses as stored",
         [&] {
             // A start of -1 stands for no particular message, so the list begins at the newest
             // and, with a limit of 10, reaches the oldest. The loop then picks that one by id and
             // shows its three changed fields together.
             auto list = client.getHistoryMessages(1, "carol", -1, 10);
             for (const auto& m : *list) {
                 if (m->messageId == oldest) {
                     return m->extra.value_or("-") + " " + std::to_string(m->receivedStatus) + " " +
                            std::to_string(m->sentStatus);
                 }
             }
             return std::string("missing");
         },
         "starred 1 30"},
        {"deleteMessages", [&] { return b(client.deleteMessages({oldest})); }, "true"},
        {"history after the delete",
         [&] { return texts(client.getLatestMessages(1, "carol", 10)); }, "[three,two]"},
        {"saveTextMessageDraft",
         [&] { return b(client.saveTextMessageDraft(1, "carol", std::string("call back"))); },
         "true"},
        {"getTextMessageDraft",
         [&] { return client.getTextMessageDraft(1, "carol").value_or("null"); }, "call back"},
        {"clearTextMessageDraft", [&] { return b(client.clearTextMessageDraft(1, "carol")); },
         "true"},
        // The cleared draft is the empty text the store keeps.
        {"getTextMessageDraft cleared",
         [&] { return client.getTextMessageDraft(1, "carol").value_or("null"); }, ""},
        {"setConversationToTop", [&] { return b(client.setConversationToTop(1, "carol", true)); },
         "true"},
        {"getConversationList pinned", conversations, "[carol^]"},
        {"clearMessagesUnreadStatus",
         [&] { return b(client.clearMessagesUnreadStatus(1, "carol")); }, "true"},
        {"clearMessages", [&] { return b(client.clearMessages(1, "carol")); }, "true"},
        {"history after the clear", [&] { return texts(client.getLatestMessages(1, "carol", 10)); },
         "[]"},
        {"removeConversation", [&] { return b(client.removeConversation(1, "carol")); }, "true"},
        {"getConversationList emptied", conversations, "[]"},
        {"clearConversations",
         [&] {
             return b(client.clearConversations({1, 2, 3}));
         },
         "true"},
        {"getPublicServiceProfile unknown", [&] { return profile("mc-nobody"); }, "error 0"},
        {"getPublicServiceProfile by type unknown",
         [&] { return client.getPublicServiceProfile(7, "mc-nobody") ? "profile" : "null"; },
         "null"},
        {"getPublicServiceList",
         [&] {
             // Dave follows no account yet, so an existing but empty list is expected, giving "0"
             // and not "null".
             auto l = client.getPublicServiceList();
             return l ? std::to_string(l->size()) : "null";
         },
         "0"},
    };
    // Runs the steps strictly in list order. A failed check does not stop the loop, so one wrong
    // step can make later ones fail as well; the first failure is the one to look at.
    for (const auto& step : steps) EXPECT_EQ(step.run(), step.expected) << step.name;

    // A followed account is stored and read back.
    Heard<std::string> heard;
    // Until now the same profile lookups ended in "error 0" or null for an unknown account.
    // Subscribing is what puts a profile into the store for the reads below.
    client.subscribePublicService(7, "mc-clinic", Ears(heard).done(), Ears(heard).error());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return heard.size() == 1; }));
    EXPECT_EQ(profile("mc-clinic"), "profile Clinic Desk");
    auto list = client.getPublicServiceList();
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0]->publicServiceId, "mc-clinic");

    // Signed out, the last user's store stays readable.
    client.logout();
    // The conversation reads are empty because the steps above removed Carol's conversation, not
    // because of the sign-out. The clinic profile, stored after those steps, is what shows that
    // the store is still being read.
    const std::vector<Step> closed = {
        {"getConversationList", conversations, "[]"},
        {"getTotalUnreadCount", [&] { return std::to_string(client.getTotalUnreadCount()); }, "0"},
        {"getLatestMessages", [&] { return texts(client.getLatestMessages(1, "carol", 2)); }, "[]"},
        {"getPublicServiceProfile", [&] { return profile("mc-clinic"); }, "profile Clinic Desk"},
        {"getPublicServiceProfile unknown", [&] { return profile("mc-nobody"); }, "error 0"},
    };
    for (const auto& step : closed)
        EXPECT_EQ(step.run(), step.expected) << step.name << " signed out";
}

// The operations that have a peer, with Bob in a process of his own.
TEST_F(OperationsEndToEndTest, ChatRoomMembersHearEachOtherThroughTheRoomsNotices) {
    // Bob joins the room before Alice does, so he is already a member when she speaks.
    startPeer(bob);
    // Carol's two texts have to be in before the test clears `receive` and waits for one message;
    // a late one would be counted as Bob's.
    ASSERT_TRUE(connectAlice());
    // A new room name for each run keeps messages and members of an earlier room out of the exact
    // lists checked below.
    const std::string lobby = pf::test::uniqueName("lobby");
    std::string line;
    peer.Send("room " + lobby);
    ASSERT_TRUE(peer.Take("room_", line));
    ASSERT_EQ(line, "room_joined");
    Heard<std::string> heard;
    client.joinChatRoom(lobby, 10, Ears(heard).done(), Ears(heard).error());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return heard.size() == 1; }));
    ASSERT_EQ(heard.all(), std::vector<std::string>{"done"});

    // Alice speaks: Bob's engine hears the room's notice and pulls the room.
    Heard<int64_t> sent;
    // No error callback is given, so a failed send shows up as the wait for `sent` running out.
    client.sendMessage(
        4, lobby, QVTextMessage::messageWithContent("morning, lobby"), std::nullopt,
        [&](int64_t id) { sent.add(id); }, nullptr);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return sent.size() == 1; }));
    ASSERT_TRUE(peer.Take("recv", line));
    EXPECT_EQ(line, "recv 0 " + alice + " QV:TxtMsg morning, lobby");

    // Bob speaks: Alice hears it, and it is kept as the room's.
    receive->heard.clear();
    peer.Send("roomsay " + lobby + " hello from bob");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return receive->heard.size() == 1; }));
    auto message = receive->heard.all()[0].message;
    // A room message is filed under the room: its target is the lobby, and Bob appears only as the
    // sender. In a one-to-one chat the target would be the other person.
    EXPECT_EQ(message->conversationType, 4u);
    EXPECT_EQ(message->targetId, lobby);
    EXPECT_EQ(message->senderUserId, bob);
    // Alice's own message is expected here beside Bob's, newest first, so both directions end in
    // the same stored conversation.
    auto history = client.getLatestMessages(4, lobby, 10);
    ASSERT_TRUE(history.has_value());
    std::vector<std::string> texts;
    for (const auto& m : *history) {
        auto text = std::dynamic_pointer_cast<QVTextMessage>(m->content);
        texts.push_back(text ? text->content.value_or("") : "?");
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"hello from bob", "morning, lobby"}));

    // Out of the room: Alice's stored room is gone and she hears no more.
    heard.clear();
    client.quitChatRoom(lobby, Ears(heard).done(), Ears(heard).error());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return heard.size() == 1; }));
    EXPECT_EQ(client.getLatestMessages(4, lobby, 10)->size(), 0u);
    // Asks the cloud and not Alice's store, showing that her leaving was carried out there while
    // Bob stayed a member.
    EXPECT_EQ(cloudtest::environment().groups->MembersOfRoom(lobby), std::vector<std::string>{bob});
}

TEST_F(OperationsEndToEndTest, ADiscussionAliceMadeIsReadByBob) {
    startPeer(bob);
    ASSERT_TRUE(connectAs(alice));
    Heard<std::string> heard;
    std::shared_ptr<QVDiscussion> made;
    // The success callback keeps the object and adds a fixed word; the error callback adds "error"
    // and a code. The wait below ends for either, and the comparison after it tells them apart.
    client.createDiscussion(
        std::string("Night shift"), {bob},
        [&](const std::shared_ptr<QVDiscussion>& d) {
            made = d;
            heard.add("made");
        },
        Ears(heard).error());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return heard.size() == 1; }));
    ASSERT_EQ(heard.all(), std::vector<std::string>{"made"});
    // Guards both dereferences that follow: the pointer, and the optional id inside it.
    ASSERT_TRUE(made && made->discussionId);
    EXPECT_EQ(StoredDiscussion(*made->discussionId), "Night shift " + alice + "," + bob);

    std::string line;
    // Bob's process is given nothing but the id, so the name and the members it reports cannot
    // come from Alice's side of the test. Its line has the same layout as `StoredDiscussion`.
    peer.Send("discussion " + *made->discussionId);
    ASSERT_TRUE(peer.Take("discussion", line));
    EXPECT_EQ(line, "discussion Night shift " + alice + "," + bob);
}

// A picture Bob sent, downloaded by Alice: from the object store, a key the
// store does not have, and signed out.
TEST_F(OperationsEndToEndTest, AReceivedPictureIsDownloaded) {
    startPeer(bob);
    ASSERT_TRUE(connectAlice());
    // `SetUp` does not register this type. It has to be known before Bob sends, or the cast to
    // QVImageMessage below has nothing to find.
    client.registerMessageType(QVImageMessage::contentClass());
    receive->heard.clear();
    const std::string picture =
        (pf::test::sourceDir() / "resources/images/tab_patient_b.png").string();
    peer.Send("image " + alice + " " + picture);
    std::string line;
    // Taken before looking at Alice's side, so a failure in Bob's upload or send is told apart
    // from one in her receiving.
    ASSERT_TRUE(peer.Take("sent", line));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return receive->heard.size() == 1; }));
    auto image =
        std::dynamic_pointer_cast<QVImageMessage>(receive->heard.all()[0].message->content);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->imageUrl().has_value());
    const std::string url = *image->imageUrl();

    // Starts one download and returns what was heard as text, such as "file 50x50" for a picture
    // of that size or "error 404", so that the three cases can be compared in the same way.
    auto download = [&](const std::string& from) {
        Heard<std::string> heard;
        client.downloadMediaFile(
            1, bob, 1, from, nullptr,
            [&](const std::string& path) {
                // Opening the file as an image shows that the path leads to a whole picture; a
                // missing or damaged file gives "file unreadable" and not a size.
                auto got = pf::Image::fromFile(path);
                heard.add(got ? "file " + std::to_string(static_cast<int>(got->size().width)) +
                                    "x" + std::to_string(static_cast<int>(got->size().height))
                              : std::string("file unreadable"));
            },
            [&](int32_t code) { heard.add("error " + std::to_string(code)); });
        // The result is not checked here: if nothing comes in time, the joined text is empty and
        // the caller's comparison fails.
        pf::test::pumpUntil([&] { return heard.size() >= 1; });
        pf::drainMainQueue();
        return Join(heard.all(), "; ");
    };
    auto original = pf::Image::fromFile(picture);
    ASSERT_NE(original, nullptr);
    // The comparison rests on the pixel size of the picture Bob sent, not on the bytes of the
    // file.
    const std::string size = std::to_string(static_cast<int>(original->size().width)) + "x" +
                             std::to_string(static_cast<int>(original->size().height));
    EXPECT_EQ(download(url), "file " + size);
    std::string missing = url;
    // Replaces everything after the last slash, so ".../a/b.png" becomes ".../a/no-such-key": same
    // server and path, but a key that does not exist.
    missing.replace(missing.rfind('/') + 1, std::string::npos, "no-such-key");
    EXPECT_EQ(download(missing), "error 404");
    // Media does not travel on the messaging connection: signed out, the
    // picture comes from the media cache the first download filled.
    client.logout();
    // Must use the same URL as the first download, since that is the one whose file is already
    // kept.
    EXPECT_EQ(download(url), "file " + size);
}

}  // namespace
