/*
 * Runs each group, chat room or discussion operation as a heap object that deletes itself. SetArgs
 * copies the arguments out of the holder, Execute sends the request, Parse reads the answer where
 * its content matters, and Finish tells the listener and ends the object's life. The group sync
 * and the creation of a discussion take two rounds on one object: Finish sets a phase flag, clears
 * answer_ and calls Execute again, so all three methods must branch on the same flag. Group and
 * discussion changes reach the store only after status 0, through the Store hook of their
 * subclass. The chat room commands also move the client's current room and cancel its running
 * pulls.
 */
#include "messaging/core/commands/group_commands.h"

#include <cstring>
#include <utility>

#include "messaging/core/commands/command_support.h"
#include "messaging/core/commands/message_commands.h"

using command_support::As;

namespace {

// The length is bounded by the array, since an id that fills it completely has no terminating null
// to stop at.
std::string IdOf(const TargetEntry& entry) {
    return std::string(entry.id, strnlen(entry.id, sizeof entry.id));
}

std::string NameOf(const TargetEntry& entry) {
    return std::string(entry.name, strnlen(entry.name, sizeof entry.name));
}

// "page" carries a flag or a status, never a page number.
CPayload WithPage(CPayload payload, int page) {
    payload.SetInt("page", page);
    return payload;
}

// Puts a line feed between ids and none at the end: "a", "b", "c" become "a\nb\nc", and an empty
// list gives an empty string.
std::string JoinIds(const std::vector<std::string>& ids) {
    std::string joined;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) joined += "\n";
        joined += ids[i];
    }
    return joined;
}

}  // namespace

// Depends on the order: the same groups listed in another order give another digest, and
// CSyncGroupCommand then has to send the whole list.
std::string GroupDigest(const std::vector<TargetEntry>& groups) {
    std::string ids;
    for (const auto& group : groups) ids += IdOf(group);
    return Md5HexDigest(ids);
}

// ---- CSyncGroupCommand

void CSyncGroupCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CGroupArgs>(args);
    // Arguments of another type leave the members at their defaults, here no groups and a null
    // listener. The other SetArgs methods below follow the same rule.
    if (a == nullptr) return;
    groups_ = a->groups;
    listener_ = a->listener;
}

// Runs once or twice per command: first with the digest, and again from Finish with fullList_ set
// when the digest did not settle the matter.
void CSyncGroupCommand::Execute() {
    if (!fullList_) {
        CPayload request = NewPayload("GetUserInfoOutput");
        request.SetString("userId", userId_);
        // The digest travels in the "userName" field, next to the user's own id.
        request.SetString("userName", GroupDigest(groups_));
        Query("uGcmpr", "", 0, request);
        return;
    }
    CPayload request = NewPayload("GroupInput");
    for (const auto& group : groups_) {
        CPayload info = request.AddMessage("groupInfo");
        // In a "groupInfo" entry the fields "userId" and "userName" hold the group's id and name,
        // not those of a user.
        info.SetString("userId", IdOf(group));
        info.SetString("userName", NameOf(group));
    }
    Query("pGrps", "", 0, request);
}

void CSyncGroupCommand::Parse() {
    // The answer to the full list carries no hash to read. An empty or unreadable answer to the
    // digest leaves sameHash_ false, so Finish falls back to sending the whole list.
    if (fullList_ || answer_.empty()) return;
    CPayload hash = ParseAnswer("GroupHashOutput");
    sameHash_ = hash && hash.GetInt("result") == 0;
}

// Three ways out of the digest round: status 0 with the same hash reports success, status 0
// without it starts the second round, and a failure is reported without trying the full list.
void CSyncGroupCommand::Finish() {
    if (!fullList_) {
        if (status_ == 0 && !sameHash_) {
            // The server's list differs: send the whole one on this command.
            fullList_ = true;
            // The first round's answer must not be taken for the answer to the request that
            // Execute sends next.
            answer_.clear();
            Execute();
            return;
        }
        if (listener_ != nullptr) listener_->OnAnswer(status_);
        delete this;
        return;
    }
    if (status_ == 0) {
        // The store takes over the list only once the server has accepted it in full. When the
        // digests matched, the store is not touched.
        if (CMessageStore* store = UserStore()) store->SyncGroups(groups_);
    }
    if (listener_ != nullptr) listener_->OnAnswer(status_);
    delete this;
}

// ---- join and quit of groups

void CGroupChangeCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CGroupArgs>(args);
    if (a == nullptr) return;
    groups_ = a->groups;
    listener_ = a->listener;
}

void CGroupChangeCommand::Execute() {
    CPayload request = NewPayload("GroupInput");
    for (const auto& group : groups_) {
        CPayload info = request.AddMessage("groupInfo");
        info.SetString("userId", IdOf(group));
        info.SetString("userName", NameOf(group));
    }
    // With no groups the target is an empty string, because back() on an empty vector is
    // undefined.
    Query(Topic(), groups_.empty() ? std::string() : IdOf(groups_.back()), 0, request);
}

void CGroupChangeCommand::Finish() {
    if (status_ == 0) {
        // The store changes before the listener is called, so a listener that reads the store
        // finds the change made. Without a store the change is skipped and the listener still gets
        // the server's status.
        if (CMessageStore* store = UserStore()) Store(*store);
    }
    if (listener_ != nullptr) listener_->OnAnswer(status_);
    delete this;
}

void CJoinGroupCommand::Store(CMessageStore& store) {
    store.JoinGroups(groups_);
}

void CQuitGroupCommand::Store(CMessageStore& store) {
    store.QuitGroups(groups_);
}

// ---- chat rooms

void CJoinChatRoomCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CChatRoomArgs>(args);
    if (a == nullptr) return;
    roomId_ = a->roomId;
    conversationType_ = a->conversationType;
    count_ = a->count;
    listener_ = a->listener;
}

void CJoinChatRoomCommand::Execute() {
    // This happens before the server has agreed, so a refused join leaves the room's local history
    // empty as well. Type 4 stands for chat rooms throughout these commands.
    if (CMessageStore* store = UserStore()) {
        store->RemoveConversation(roomId_, 4);
        store->ClearMessages(roomId_, 4);
    }
    Query("joinChrm", roomId_, 0, WithPage(NewPayload("ChannelInfosInput"), 0));
}

void CJoinChatRoomCommand::Finish() {
    if (status_ == 0 && client_ != nullptr) {
        // The room must be set before the pull below runs: CChatMessageCommand::Execute takes its
        // target from the client's current room, and its Parse drops the answer while that room is
        // empty.
        client_->SetCurrentChatRoomId(roomId_);
        // Has to come before the new pull executes, because the pull adds itself to the client's
        // chat room commands and would otherwise be cancelled with the old ones.
        client_->CancelChatRoomCommands();
        // Not owned here: the pull deletes itself in its own Finish and may outlive this command.
        auto* pull = new CChatMessageCommand();
        pull->Attach(client_);
        pull->SetArgs(std::make_unique<CChatPullArgs>(0, roomId_.c_str(), count_));
        pull->Execute();
    }
    if (listener_ != nullptr) listener_->OnAnswer(status_);
    delete this;
}

void CQuitChatRoomCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CChatRoomArgs>(args);
    if (a == nullptr) return;
    roomId_ = a->roomId;
    conversationType_ = a->conversationType;
    listener_ = a->listener;
}

void CQuitChatRoomCommand::Execute() {
    Query("exitChrm", roomId_, 0, WithPage(NewPayload("ChannelInfosInput"), 0));
}

void CQuitChatRoomCommand::Finish() {
    if (status_ == 0 && client_ != nullptr) {
        // The room the user is in, whatever room the quit named.
        std::string current = client_->currentChatRoomId();
        // Without a current room there is nothing to remove from the store, but the commands below
        // are cancelled all the same.
        if (!current.empty()) {
            if (CMessageStore* store = UserStore()) {
                store->RemoveConversation(current, 4);
                store->ClearMessages(current, 4);
            }
        }
        // The old room id has to be read before this line wipes it. From here on a late pull
        // answer finds no current room and is dropped in CChatMessageCommand::Parse.
        client_->SetCurrentChatRoomId("");
        client_->CancelChatRoomCommands();
    }
    if (listener_ != nullptr) listener_->OnAnswer(status_);
    delete this;
}

// ---- CDiscussionInfoCommand

void CDiscussionInfoCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CDiscussionInfoArgs>(args);
    if (a == nullptr) return;
    // An empty id asks with the user's own id instead, so userId_ must be set before SetArgs is
    // called.
    discussionId_ = a->discussionId.empty() ? userId_ : a->discussionId;
    listener_ = a->listener;
}

void CDiscussionInfoCommand::Execute() {
    Query("dizInf", discussionId_, 0, WithPage(NewPayload("ChannelInfosInput"), 0));
}

void CDiscussionInfoCommand::Parse() {
    CPayload answer = ParseAnswer("ChannelInfoOutput");
    if (!answer || answer.GetString("channelId").empty()) {
        // Nothing to keep: an answer without a discussion is a failure.
        status_ = 32001;
        return;
    }
    std::vector<std::string> members;
    int n = answer.Count("firstTenUserIds");
    for (int i = 0; i < n; ++i) members.push_back(answer.StringElement("firstTenUserIds", i));
    std::string channelId = answer.GetString("channelId");
    // The record is built and saved under the id the server returned, not the one that was asked
    // for.
    info_.discussionId.Assign(channelId);
    info_.discussionName.Assign(answer.GetString("channelName"));
    info_.conversationType = static_cast<int32_t>(answer.GetInt("type"));
    info_.creatorId.Assign(answer.GetString("adminUserId"));
    info_.memberIdList.Assign(JoinIds(members));
    info_.inviteStatus = static_cast<int32_t>(answer.GetInt("openStatus"));
    if (CMessageStore* store = UserStore()) {
        // The count saved is the number of ids listed in this answer: with "u1" and "u2" it is 2,
        // and the member list reads "u1\nu2".
        store->SaveDiscussion(channelId, info_, static_cast<int32_t>(members.size()));
    }
}

void CDiscussionInfoCommand::Finish() {
    if (listener_ != nullptr) {
        if (status_ != 0) {
            listener_->OnError(status_);
            if (status_ == 20406 || status_ == 20407) {
                if (CMessageStore* store = UserStore()) {
                    store->SetConversationRejectCode(discussionId_, 2, status_);
                }
            }
        } else {
            // info_ is a member of this command and is gone after the delete below.
            listener_->OnAnswer(info_, 1);
        }
    }
    delete this;
}

// ---- discussion changes

void CDiscussionChangeCommand::Finish() {
    // Shared by the five discussion changes: each subclass supplies its request in Execute and its
    // one store change in Store, which is not called when the server refused.
    if (status_ == 0) {
        if (CMessageStore* store = UserStore()) Store(*store);
    }
    if (listener_ != nullptr) listener_->OnAnswer(status_);
    delete this;
}

void CQuitDiscussionCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CQuitDiscussionArgs>(args);
    if (a == nullptr) return;
    discussionId_ = a->discussionId;
    listener_ = a->listener;
}

void CQuitDiscussionCommand::Execute() {
    Query("quitDiz", discussionId_, 0, WithPage(NewPayload("ChannelInfosInput"), 0));
}

void CQuitDiscussionCommand::Store(CMessageStore& store) {
    // Type 2 stands for discussions in the store calls here.
    store.RemoveConversation(discussionId_, 2);
}

void CRenameDiscussionCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CRenameDiscussionArgs>(args);
    if (a == nullptr) return;
    discussionId_ = a->discussionId;
    name_ = a->name;
    listener_ = a->listener;
}

void CRenameDiscussionCommand::Execute() {
    CPayload request = NewPayload("AddUnpushPeriodInput");
    // The new name is sent in the "startTime" field. Removing a member and creating a discussion
    // use the same payload type and field for their own text.
    request.SetString("startTime", name_);
    Query("rename", discussionId_, 1, request);
}

void CRenameDiscussionCommand::Store(CMessageStore& store) {
    store.RenameDiscussion(discussionId_, name_);
}

void CRemoveMemberDiscussionCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CRemoveMemberArgs>(args);
    if (a == nullptr) return;
    discussionId_ = a->discussionId;
    memberId_ = a->memberId;
    listener_ = a->listener;
}

void CRemoveMemberDiscussionCommand::Execute() {
    CPayload request = NewPayload("AddUnpushPeriodInput");
    request.SetString("startTime", memberId_);
    Query("evctDiz", discussionId_, 1, request);
}

void CRemoveMemberDiscussionCommand::Store(CMessageStore& store) {
    store.RemoveDiscussionMembers(discussionId_, {memberId_});
}

void CInviteStatusDiscussionCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CInviteStatusArgs>(args);
    if (a == nullptr) return;
    discussionId_ = a->discussionId;
    inviteStatus_ = a->status;
    listener_ = a->listener;
}

void CInviteStatusDiscussionCommand::Execute() {
    // The invite status is what "page" carries here; the other requests built with WithPage send
    // 0.
    Query("pdOpen", discussionId_, 1, WithPage(NewPayload("ChannelInfosInput"), inviteStatus_));
}

void CInviteStatusDiscussionCommand::Store(CMessageStore& store) {
    store.SetDiscussionInviteStatus(discussionId_, inviteStatus_);
}

void CInviteMemberDiscussionCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CInviteMemberArgs>(args);
    if (a == nullptr) return;
    discussionId_ = a->discussionId;
    memberIds_ = a->memberIds;
    listener_ = a->listener;
}

void CInviteMemberDiscussionCommand::Execute() {
    CPayload request = NewPayload("ChannelInvitationInput");
    for (const auto& id : memberIds_) request.AddString("users", id);
    Query("invtDiz", discussionId_, 0, request);
}

void CInviteMemberDiscussionCommand::Store(CMessageStore& store) {
    store.AddDiscussionMembers(discussionId_, memberIds_);
}

// ---- CCreateInviteDiscussionCommand

void CCreateInviteDiscussionCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CCreateDiscussionArgs>(args);
    if (a == nullptr) return;
    name_ = a->name;
    memberIds_ = a->memberIds;
    listener_ = a->listener;
}

void CCreateInviteDiscussionCommand::Execute() {
    // The first round creates the discussion by name. The second can run only after Parse has
    // stored the new id, which is the target of the invitation.
    if (!invitePhase_) {
        CPayload request = NewPayload("AddUnpushPeriodInput");
        request.SetString("startTime", name_);
        Query("crDiz", "", 0, request);
        return;
    }
    CPayload request = NewPayload("ChannelInvitationInput");
    for (const auto& id : memberIds_) request.AddString("users", id);
    Query("invtDiz", discussionId_, 0, request);
}

void CCreateInviteDiscussionCommand::Parse() {
    // The invitation's answer must not overwrite discussionId_, which Finish still needs for the
    // store and the listener.
    if (invitePhase_) return;
    CPayload answer = ParseAnswer("AddUnpushPeriodInput");
    discussionId_ = answer.GetString("startTime");
    // An answer without an id names no discussion to invite into.
    idReceived_ = !discussionId_.empty();
}

void CCreateInviteDiscussionCommand::Finish() {
    if (!invitePhase_) {
        if (idReceived_) {
            invitePhase_ = true;
            answer_.clear();
            Execute();
            return;
        }
        // A failed status is passed on as it is. Status 0 without an id becomes 32001, so the
        // listener never gets 0 as an error.
        if (listener_ != nullptr) listener_->OnError(status_ != 0 ? status_ : 32001);
        delete this;
        return;
    }
    if (status_ == 0) {
        // The record is put together from what was sent, without asking the server for it. The
        // creator comes first in the member list: user "u0" inviting "u1" and "u2" gives
        // "u0\nu1\nu2".
        CDiscussionInfo info;
        info.discussionId.Assign(discussionId_);
        info.discussionName.Assign(name_);
        info.creatorId.Assign(userId_);
        std::vector<std::string> members{userId_};
        members.insert(members.end(), memberIds_.begin(), memberIds_.end());
        info.memberIdList.Assign(JoinIds(members));
        info.conversationType = 2;
        info.inviteStatus = 0;
        if (CMessageStore* store = UserStore()) {
            store->SaveDiscussion(discussionId_, info, static_cast<int32_t>(memberIds_.size()));
        }
        if (listener_ != nullptr) listener_->OnAnswer(discussionId_.c_str());
    } else if (listener_ != nullptr) {
        // The discussion was already created in the first round and no request here takes it back.
        // The listener gets the code without the id, and nothing is stored.
        listener_->OnError(status_);
    }
    delete this;
}
