// The server requests of the core client: each creates its command, attaches
// it, hands it its holder and runs it; the answer reaches the caller's
// listener on a core thread.
#include <memory>

#include "messaging/core/commands/account_commands.h"
#include "messaging/core/commands/file_commands.h"
#include "messaging/core/commands/group_commands.h"
#include "messaging/core/qvnet_client.h"

// Every command that needs no check between its creation and its start goes through here. The
// order is fixed: Attach runs first because SetArgs may already read the command's own state, as
// CUserInfoCommand::SetArgs does with userId_ when the given id is empty, and the holder has to be
// unpacked before Dispatch runs the command.
template <class Command>
void QVnetClient::Start(std::unique_ptr<CCommandArgs> args) {
    // A plain pointer on purpose: the account commands end their own life with "delete this" in
    // Finish, so an owner here would delete them twice.
    auto* command = new Command();
    command->Attach(this);
    // The holder is given away and does not outlive SetArgs, so a command has to copy out whatever
    // it needs later.
    command->SetArgs(std::move(args));
    // The command may be answered and gone before this returns.
    Dispatch(command);
}

// An empty userId asks about the connected user: the command puts its own userId_ in its place.
void QVnetClient::GetUserInfo(const char* userId, UserInfoListener* listener) {
    Start<CUserInfoCommand>(std::make_unique<CUserInfoArgs>(userId, listener));
}

// Does the work of Start by hand, because the sender has to be compared after Attach, when the
// command knows its user, and before anything is dispatched. With senderId "a" on a connection of
// user "b" the listener gets error 30001 and nothing is sent; a null senderId skips the
// comparison.
void QVnetClient::UploadFile(const char* targetId, int conversationType, int mediaType,
                             const void* data, int32_t length, ImageListener* listener,
                             const char* senderId) {
    std::string folder;
    {
        // The folder is copied in a scope of its own, so mu_ is free again before the listener is
        // called or the command is dispatched.
        std::lock_guard hold(mu_);
        folder = imageCacheFolder_;
    }
    auto* command = new CSendFileCommand();
    command->Attach(this);
    // Only on its sender's connection.
    if (senderId != nullptr && command->userId() != senderId) {
        // A command that was never dispatched never reaches its Finish, so it has to be deleted
        // here.
        delete command;
        if (listener != nullptr) listener->OnError(30001, "");
        return;
    }
    command->SetArgs(std::make_unique<CSendFileArgs>(targetId, conversationType, mediaType, data,
                                                     length, folder.c_str(), listener));
    Dispatch(command);
}

// Takes the same locked copy of the cache folder as UploadFile, but has no sender to compare and
// so can use Start.
void QVnetClient::DownloadFile(const char* targetId, int conversationType, int mediaType,
                               const char* url, ImageListener* listener) {
    std::string folder;
    {
        std::lock_guard hold(mu_);
        folder = imageCacheFolder_;
    }
    // The folder text is a local of this call, so the pointer handed to the holder is good only
    // until the call returns.
    Start<CDownFileCommand>(std::make_unique<CDownFileArgs>(targetId, conversationType, mediaType,
                                                            url, folder.c_str(), listener));
}

void QVnetClient::CreateDiscussion(const char* name, const TargetEntry* members, int count,
                                   CreateDiscussionListener* listener) {
    Start<CCreateInviteDiscussionCommand>(
        std::make_unique<CCreateDiscussionArgs>(name, members, count, listener));
}

void QVnetClient::AddDiscussionMembers(const char* discussionId, const TargetEntry* members,
                                       int count, PublishAckListener* listener) {
    Start<CInviteMemberDiscussionCommand>(
        std::make_unique<CInviteMemberArgs>(discussionId, members, count, listener));
}

void QVnetClient::QuitDiscussion(const char* discussionId, PublishAckListener* listener) {
    Start<CQuitDiscussionCommand>(std::make_unique<CQuitDiscussionArgs>(discussionId, listener));
}

void QVnetClient::RemoveDiscussionMember(const char* discussionId, const char* memberId,
                                         PublishAckListener* listener) {
    Start<CRemoveMemberDiscussionCommand>(
        std::make_unique<CRemoveMemberArgs>(discussionId, memberId, listener));
}

void QVnetClient::RenameDiscussion(const char* discussionId, const char* name,
                                   PublishAckListener* listener) {
    Start<CRenameDiscussionCommand>(
        std::make_unique<CRenameDiscussionArgs>(discussionId, name, listener));
}

void QVnetClient::GetDiscussionInfo(const char* discussionId, int conversationType,
                                    DiscussionInfoListener* listener) {
    Start<CDiscussionInfoCommand>(
        std::make_unique<CDiscussionInfoArgs>(discussionId, conversationType, listener));
}

void QVnetClient::SetDiscussionInviteStatus(const char* discussionId, int status,
                                            PublishAckListener* listener) {
    Start<CInviteStatusDiscussionCommand>(
        std::make_unique<CInviteStatusArgs>(discussionId, status, listener));
}

// Adding and removing share one holder type; the command class alone decides which topic is sent.
void QVnetClient::AddToBlacklist(const char* userId, PublishAckListener* listener) {
    Start<CAddBlacklistCommand>(std::make_unique<CBlacklistArgs>(userId, listener));
}

void QVnetClient::RemoveFromBlacklist(const char* userId, PublishAckListener* listener) {
    Start<CRemoveBlacklistCommand>(std::make_unique<CBlacklistArgs>(userId, listener));
}

// The listener gets two numbers: (0, 0) for a user who is not listed, (0, 101) for one who is, and
// (status, 0) when the query failed.
void QVnetClient::GetBlacklistStatus(const char* userId, BizAckListener* listener) {
    Start<CBlacklistStatusCommand>(std::make_unique<CBlacklistStatusArgs>(userId, listener));
}

void QVnetClient::GetBlacklist(BlacklistInfoListener* listener) {
    Start<CBlacklistInfoCommand>(std::make_unique<CBlacklistInfoArgs>(listener));
}

void QVnetClient::SetConversationNotificationStatus(const char* targetId, int conversationType,
                                                    int blocked, BizAckListener* listener) {
    // Set returns a plain pointer, which the unique_ptr takes over at once. The same command class
    // also serves the query below; the operation number in the holder tells them apart.
    Start<CBlockPushCommand>(std::unique_ptr<CCommandArgs>(
        CBlockPushArgs::Set(targetId, conversationType, blocked, listener)));
}

// Not a pure read: a usable answer is also written to the local store by
// CBlockPushCommand::Finish.
void QVnetClient::GetConversationNotificationStatus(const char* targetId, int conversationType,
                                                    BizAckListener* listener) {
    Start<CBlockPushCommand>(
        std::unique_ptr<CCommandArgs>(CBlockPushArgs::Query(targetId, conversationType, listener)));
}

void QVnetClient::SyncGroups(const TargetEntry* groups, int count, PublishAckListener* listener) {
    Start<CSyncGroupCommand>(std::make_unique<CGroupArgs>(groups, count, listener));
}

// Joining and quitting pass the group as a list of one, so they can share the holder that
// SyncGroups fills with a whole list.
void QVnetClient::JoinGroup(const TargetEntry& group, PublishAckListener* listener) {
    Start<CJoinGroupCommand>(std::make_unique<CGroupArgs>(&group, 1, listener));
}

void QVnetClient::QuitGroup(const TargetEntry& group, PublishAckListener* listener) {
    Start<CQuitGroupCommand>(std::make_unique<CGroupArgs>(&group, 1, listener));
}

void QVnetClient::JoinChatRoom(const char* roomId, int conversationType, int count,
                               PublishAckListener* listener) {
    Start<CJoinChatRoomCommand>(
        std::make_unique<CChatRoomArgs>(roomId, conversationType, count, listener));
}

// Shares its holder with JoinChatRoom; the count has no use when leaving and is passed as 0.
void QVnetClient::QuitChatRoom(const char* roomId, int conversationType,
                               PublishAckListener* listener) {
    Start<CQuitChatRoomCommand>(
        std::make_unique<CChatRoomArgs>(roomId, conversationType, 0, listener));
}

void QVnetClient::SetQuietHours(const char* startTime, int spanMinutes,
                                PublishAckListener* listener) {
    Start<CAddPushSettingCommand>(
        std::make_unique<CPushSettingArgs>(startTime, spanMinutes, listener));
}

void QVnetClient::RemoveQuietHours(PublishAckListener* listener) {
    Start<CRemovePushSettingCommand>(std::make_unique<CRemovePushSettingArgs>(listener));
}

// When no quiet hours are set the listener still gets a successful answer, with an empty start
// time and a span of 0.
void QVnetClient::GetQuietHours(PushSettingListener* listener) {
    Start<CQueryPushSettingCommand>(std::make_unique<CQueryPushSettingArgs>(listener));
}

// A zero follow unsubscribes, any other value subscribes. If the holder ends up without a topic,
// the command reports 33003 to the listener and sends no query.
void QVnetClient::SubscribePublicService(const char* accountId, int conversationType, int follow,
                                         PublishAckListener* listener) {
    Start<CSubscribeCommand>(
        std::make_unique<CSubscribeArgs>(accountId, conversationType, follow, listener));
}

void QVnetClient::SearchPublicService(const char* key, int kind, int searchMode,
                                      AccountListener* listener) {
    Start<CSearchAccountCommand>(
        std::make_unique<CSearchAccountArgs>(key, kind, searchMode, listener));
}

void QVnetClient::SetUserData(const char* data, PublishAckListener* listener) {
    Start<CUploadUserDataCommand>(std::make_unique<CUploadUserDataArgs>(data, listener));
}

// Borrows the listener type of CreateDiscussion, since the answer is likewise a single text or an
// error.
void QVnetClient::GetUserData(CreateDiscussionListener* listener) {
    Start<CDownloadUserDataCommand>(std::make_unique<CDownloadUserDataArgs>(listener));
}

// Has neither parameters nor a listener: CAccountCommand ignores its holder, so null is fine, and
// the outcome shows only in the client's list-loaded flag.
void QVnetClient::PullPublicServices() {
    Start<CAccountCommand>(nullptr);
}
