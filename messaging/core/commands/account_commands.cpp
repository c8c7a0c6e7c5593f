/*
 * Turns each account request into one server query, and its answer into a listener call and, for
 * some commands, a change in the user's local store. SetArgs copies the request out of its holder
 * into fields, Execute packs them into a payload and sends it under a topic, Parse reads the
 * answer, and Finish reports and deletes the command. The fields are the only link between these
 * steps. Several requests borrow a payload type made for another purpose, so a field name may not
 * fit its content: a blocked user's id travels as "startTime". The topic, not the payload type,
 * tells the server what is wanted.
 */
#include "messaging/core/commands/account_commands.h"

#include <utility>
#include <vector>

#include "messaging/core/commands/command_support.h"

using command_support::As;

namespace {

// Parameter error, for requests that cannot be made as given.
constexpr int32_t kParameterError = 33003;

// Optional texts read as empty when absent.
std::string Optional(const CPayload& message, const char* field) {
    return message.Count(field) > 0 ? message.GetString(field) : std::string();
}

// Only "mc" gives 7; every other text, the empty one included, gives 8.
int AccountType(const std::string& serverType) {
    return serverType == "mc" ? 7 : 8;
}

// Shared by the follow answer and the full pull, so both write the same set of columns. The type
// comes from the caller because the two learn it differently: one from the request, the other from
// the server's text.
void SaveAccount(CMessageStore& store, const CPayload& info, int type) {
    store.SavePublicService(info.GetString("mpid"), type, info.GetInt("time"),
                            Optional(info, "portraitUrl"), info.GetString("name"),
                            Optional(info, "extra"));
}

}  // namespace

// CBlockPushCommand::Finish groups the same numbers: 0 and 2 block, 1 and 3 unblock, 4 and 5
// query. A number added here needs a branch there too. The empty text for other numbers is what
// makes Execute refuse the request.
const char* BlockPushTopicFor(int operation) {
    switch (operation) {
        case 0:
            return "blkPPush";
        case 1:
            return "unblkPPush";
        case 2:
            return "blkDPush";
        case 3:
            return "unblkDPush";
        case 4:
            return "qryPPush";
        case 5:
            return "qryDPush";
        default:
            return "";
    }
}

// The masks for kind 0 are the other two joined: 9 | 6 = 15 in mode 0 and 33 | 18 = 51 in the
// other modes. Kind 1 in mode 0 gives 9; kind 2 in mode 1 falls to the default and gives 18.
int32_t SearchMaskFor(int kind, int searchMode) {
    const bool first = searchMode == 0;
    switch (kind) {
        case 0:
            return first ? 15 : 51;
        case 1:
            return first ? 9 : 33;
        default:
            return first ? 6 : 18;
    }
}

// ---- CUserInfoCommand

void CUserInfoCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CUserInfoArgs>(args);
    if (a == nullptr) return;
    // Needs userId_ to be set already, which is why Attach has to come before SetArgs.
    requestedId_ = a->userId.empty() ? userId_ : a->userId;
    number_ = a->number;
    listener_ = a->listener;
}

void CUserInfoCommand::Execute() {
    CPayload request = NewPayload("ChannelInfosInput");
    request.SetInt("page", number_);
    Query("userInf", requestedId_, 0, request);
}

// Only the portrait may be missing from the answer. The record is saved under the id that was
// asked for, not under the one in the answer, so a later lookup with the same id finds it.
void CUserInfoCommand::Parse() {
    CPayload answer = ParseAnswer("GetUserInfoOutput");
    id_ = answer.GetString("userId");
    name_ = answer.GetString("userName");
    portrait_ = Optional(answer, "userPortrait");
    // Without a store the answer still reaches the listener through the fields.
    if (CMessageStore* store = UserStore()) {
        store->SaveUserInfo(requestedId_, 1, name_, portrait_);
    }
}

void CUserInfoCommand::Finish() {
    if (listener_ != nullptr) {
        if (status_ != 0) {
            listener_->OnError(status_);
        } else {
            // The texts belong to this command and vanish with the delete below, so the listener
            // must copy what it wants to keep.
            listener_->OnAnswer(id_.c_str(), name_.c_str(), portrait_.c_str());
        }
    }
    // Has to stay the last statement: no member may be touched after it.
    delete this;
}

// ---- blacklist

void CBlacklistChangeCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CBlacklistArgs>(args);
    if (a == nullptr) return;
    blockedUserId_ = a->userId;
    listener_ = a->listener;
}

// Everything but the topic is the same for adding and removing; the subclass supplies it through
// Topic().
void CBlacklistChangeCommand::Execute() {
    CPayload request = NewPayload("AddUnpushPeriodInput");
    request.SetString("startTime", blockedUserId_);
    Query(Topic(), userId_, 1, request);
}

void CBlacklistChangeCommand::Finish() {
    if (listener_ != nullptr) listener_->OnAnswer(status_);
    delete this;
}

void CBlacklistStatusCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CBlacklistStatusArgs>(args);
    if (a == nullptr) return;
    blockedUserId_ = a->userId;
    listener_ = a->listener;
}

void CBlacklistStatusCommand::Execute() {
    CPayload request = NewPayload("AddUnpushPeriodInput");
    request.SetString("startTime", blockedUserId_);
    Query("blackStat", userId_, 1, request);
}

void CBlacklistStatusCommand::Finish() {
    // The server answers in the status: 0 not listed, 1 listed.
    if (listener_ != nullptr) {
        // The status doubles as the answer, so 1 must not reach the listener as an error. Status 1
        // becomes (0, 101), while a status of 5 is passed on as (5, 0).
        if (status_ == 0) {
            listener_->OnAnswer(0, 0);
        } else if (status_ == 1) {
            listener_->OnAnswer(0, 101);
        } else {
            listener_->OnAnswer(status_, 0);
        }
    }
    delete this;
}

void CBlacklistInfoCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CBlacklistInfoArgs>(args);
    if (a == nullptr) return;
    listener_ = a->listener;
}

void CBlacklistInfoCommand::Execute() {
    CPayload request = NewPayload("ChannelInfosInput");
    request.SetInt("page", 0);
    Query("getBlack", userId_, 1, request);
}

// Joins the ids with line feeds into one text: "a" and "b" become "a", a line feed, "b".
void CBlacklistInfoCommand::Parse() {
    userIds_.clear();
    CPayload answer = ParseAnswer("ChannelInvitationInput");
    int n = answer.Count("users");
    for (int i = 0; i < n; ++i) {
        std::string id = answer.StringElement("users", i);
        // An empty id ends the list. It is tested before the separator is added, so the text never
        // ends in a line feed.
        if (id.empty()) break;
        if (i > 0) userIds_ += "\n";
        userIds_ += id;
    }
}

void CBlacklistInfoCommand::Finish() {
    if (listener_ != nullptr) {
        if (status_ != 0) {
            listener_->OnError(status_);
        } else {
            // An empty blacklist is a success with a null pointer, not an empty text, so listeners
            // have to expect null here.
            listener_->OnAnswer(userIds_.empty() ? nullptr : userIds_.c_str());
        }
    }
    delete this;
}

// ---- CBlockPushCommand

void CBlockPushCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CBlockPushArgs>(args);
    if (a == nullptr) return;
    operation_ = a->operation;
    targetId_ = a->targetId;
    conversationType_ = a->conversationType;
    // With a holder of the wrong kind this line is not reached: operation_ stays -1 and topic_
    // empty, and Execute then reports the parameter error.
    topic_ = BlockPushTopicFor(operation_);
    listener_ = a->listener;
}

void CBlockPushCommand::Execute() {
    // OnStatus ends the request and the command may be deleted inside it, so the return has to
    // follow at once.
    if (topic_.empty()) {
        // No operation for this conversation type: nothing to ask.
        OnStatus(kParameterError, nullptr);
        return;
    }
    CPayload request = NewPayload("AddUnpushPeriodInput");
    request.SetString("startTime", targetId_);
    Query(topic_, userId_, 0, request);
}

void CBlockPushCommand::Finish() {
    // Three results are worked out apart: the status and the value for the listener, and the
    // number for the store, where 100 means blocked and 1 not blocked. The store needs its own
    // "not blocked" number because 0 already means no change.
    int32_t reportedStatus = status_;
    int32_t value = 0;
    int32_t stored = 0;  // 0: leave the store alone
    switch (operation_) {
        case 0:
        case 2:
            if (status_ == 0) stored = value = 100;
            break;
        case 1:
        case 3:
            // After an unblock the listener's value stays 0, though the store gets 1.
            if (status_ == 0) stored = 1;
            break;
        case 4:
        case 5:
            // The status is the answer: 1 blocked, 0 not. Anything else is a
            // failed query, which says nothing about the block.
            if (status_ == 0 || status_ == 1) {
                // A query answered with status 1 reports (0, 100) and stores 100; status 0 reports
                // (0, 0) and stores 1. Any other status goes to the listener unchanged with value
                // 0, and the store keeps what it had.
                reportedStatus = 0;
                value = status_ == 1 ? 100 : 0;
                stored = status_ == 1 ? 100 : 1;
            }
            break;
        default:
            break;
    }
    // The store is written before the listener is called, so a listener that reads the status back
    // finds the new one.
    if (stored != 0) {
        if (CMessageStore* store = UserStore()) {
            store->SetConversationNotificationStatus(targetId_, conversationType_, stored);
        }
    }
    if (listener_ != nullptr) listener_->OnAnswer(reportedStatus, value);
    delete this;
}

// ---- quiet hours

void CAddPushSettingCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CPushSettingArgs>(args);
    if (a == nullptr) return;
    startTime_ = a->startTime;
    spanMinutes_ = a->spanMinutes;
    listener_ = a->listener;
}

// The one request that uses this payload type with both its start time and its period; others
// borrow it to carry a single text.
void CAddPushSettingCommand::Execute() {
    CPayload request = NewPayload("AddUnpushPeriodInput");
    request.SetString("startTime", startTime_);
    request.SetInt("period", spanMinutes_);
    Query("addUnpush", "", 1, request);
}

void CAddPushSettingCommand::Finish() {
    if (listener_ != nullptr) listener_->OnAnswer(status_);
    delete this;
}

void CRemovePushSettingCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CRemovePushSettingArgs>(args);
    if (a == nullptr) return;
    listener_ = a->listener;
}

// The payload equals that of the quiet-hours query; only the topic makes it a removal.
void CRemovePushSettingCommand::Execute() {
    CPayload request = NewPayload("QueryUnpushPeriodOutput");
    request.SetInt("isUnpush", 0);
    Query("delUnpush", "", 1, request);
}

void CRemovePushSettingCommand::Finish() {
    if (listener_ != nullptr) listener_->OnAnswer(status_);
    delete this;
}

void CQueryPushSettingCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CQueryPushSettingArgs>(args);
    if (a == nullptr) return;
    listener_ = a->listener;
}

void CQueryPushSettingCommand::Execute() {
    CPayload request = NewPayload("QueryUnpushPeriodOutput");
    request.SetInt("isUnpush", 0);
    Query("qryUnpush", "", 1, request);
}

void CQueryPushSettingCommand::Parse() {
    CPayload answer = ParseAnswer("QueryUnpushPeriodOutput");
    // Any value but 1 means no quiet hours: the fields keep their empty text and 0, and Finish
    // reports those as a success.
    if (answer.GetInt("isUnpush") != 1) return;
    startTime_ = answer.GetString("startTime");
    spanMinutes_ = static_cast<int32_t>(answer.GetInt("period"));
}

void CQueryPushSettingCommand::Finish() {
    if (listener_ != nullptr) {
        if (status_ != 0) {
            listener_->OnError(status_);
        } else {
            listener_->OnAnswer(startTime_.c_str(), spanMinutes_);
        }
    }
    delete this;
}

// ---- public services

void CSubscribeCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CSubscribeArgs>(args);
    if (a == nullptr) return;
    accountId_ = a->accountId;
    conversationType_ = a->conversationType;
    follow_ = a->follow;
    topic_ = a->topic;
    listener_ = a->listener;
}

void CSubscribeCommand::Execute() {
    if (topic_.empty()) {
        // Only the two public-service types can be followed.
        OnStatus(kParameterError, nullptr);
        return;
    }
    CPayload request = NewPayload("AddUnpushPeriodInput");
    request.SetString("startTime", accountId_);
    Query(topic_, "", 1, request);
}

// Unfollowing needs nothing from the answer, so it only removes the local record. Following saves
// the first "info" element under the conversation type of the request rather than a type read from
// the server.
void CSubscribeCommand::Parse() {
    CMessageStore* store = UserStore();
    if (store == nullptr) return;
    if (!follow_) {
        store->RemovePublicService(accountId_, conversationType_);
        return;
    }
    CPayload answer = ParseAnswer("MPFollowOutput");
    // Without the account's description there is nothing to keep yet; the
    // next pull brings it.
    if (answer.Count("info") == 0) return;
    SaveAccount(*store, answer.Element("info", 0), conversationType_);
}

void CSubscribeCommand::Finish() {
    if (listener_ != nullptr) listener_->OnAnswer(status_);
    delete this;
}

// Sends the digest and update time of the stored list in borrowed fields, the time as "deadline"
// and the digest as "token". Without a store, or when it has no digest to give, they go out as 0
// and empty.
void CAccountCommand::Execute() {
    std::string digest;
    int64_t updateTime = 0;
    if (CMessageStore* store = UserStore()) {
        if (!store->GetPublicServiceDigest(digest, updateTime)) {
            digest.clear();
            updateTime = 0;
        }
    }
    CPayload request = NewPayload("GetUploadTokenOutput");
    request.SetInt("deadline", updateTime);
    request.SetString("token", digest);
    Query("pullMp", "", 1, request);
}

// The order matters: clearing after the loop would remove the accounts just saved, and the purge
// comes last so that it works on the finished list. The "status" read here is a field of the
// payload, not the request's status_.
void CAccountCommand::Parse() {
    CMessageStore* store = UserStore();
    if (store == nullptr) return;
    CPayload answer = ParseAnswer("PullMpOutput");
    // An unreadable answer leaves the store as it was and read_ false.
    if (!answer) return;
    if (answer.GetInt("status") == 1) store->ClearPublicServices();
    int n = answer.Count("info");
    for (int i = 0; i < n; ++i) {
        CPayload info = answer.Element("info", i);
        SaveAccount(*store, info, AccountType(info.GetString("type")));
    }
    store->PurgePublicServiceMessages();
    read_ = true;
}

// A failed pull also sets the flag, to false, so an earlier success does not linger.
void CAccountCommand::Finish() {
    // Only an answer that was read and stored makes the list known.
    if (client_ != nullptr) client_->SetPublicServiceListLoaded(status_ == 0 && read_);
    delete this;
}

void CSearchAccountCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CSearchAccountArgs>(args);
    if (a == nullptr) return;
    key_ = a->key;
    kind_ = a->kind;
    searchMode_ = a->searchMode;
    listener_ = a->listener;
}

// The search mask travels in the field called "nothing", the search text in "info".
void CSearchAccountCommand::Execute() {
    CPayload request = NewPayload("DownUserExtendOutput");
    request.SetInt("nothing", SearchMaskFor(kind_, searchMode_));
    request.SetString("info", key_);
    Query("schMp", "", 1, request);
}

// Calls the listener from here, not from Finish, because the result array is a local. Finish
// therefore speaks up only for a failed status.
void CSearchAccountCommand::Parse() {
    if (listener_ == nullptr) return;
    CPayload answer = ParseAnswer("PullMpOutput");
    int n = answer.Count("info");
    std::vector<CAccountInfo> accounts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        CPayload info = answer.Element("info", i);
        CAccountInfo& account = accounts[static_cast<size_t>(i)];
        account.publicServiceId.Assign(info.GetString("mpid"));
        account.name.Assign(info.GetString("name"));
        account.conversationType = AccountType(info.GetString("type"));
        account.portraitUrl.Assign(Optional(info, "portraitUrl"));
        account.extra.Assign(Optional(info, "extra"));
    }
    // The array is gone once this returns, so the listener must copy. With no hits the count is 0
    // and the pointer may be null.
    listener_->OnAnswer(accounts.data(), n);
}

void CSearchAccountCommand::Finish() {
    if (status_ != 0 && listener_ != nullptr) listener_->OnError(status_);
    delete this;
}

// ---- user data

void CUploadUserDataCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CUploadUserDataArgs>(args);
    if (a == nullptr) return;
    data_ = a->data;
    listener_ = a->listener;
}

void CUploadUserDataCommand::Execute() {
    CPayload request = NewPayload("AddUnpushPeriodInput");
    request.SetString("startTime", data_);
    Query("SuExtend", "", 1, request);
}

void CUploadUserDataCommand::Finish() {
    if (listener_ != nullptr) listener_->OnAnswer(status_);
    delete this;
}

void CDownloadUserDataCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CDownloadUserDataArgs>(args);
    if (a == nullptr) return;
    listener_ = a->listener;
}

// Request and answer use the same payload type: the request fills "nothing", the answer is read
// from "info".
void CDownloadUserDataCommand::Execute() {
    CPayload request = NewPayload("DownUserExtendOutput");
    request.SetInt("nothing", 0);
    Query("GuExtend", "", 1, request);
}

// A missing text becomes an empty one, so the listener gets a valid pointer even when nothing was
// stored.
void CDownloadUserDataCommand::Parse() {
    data_ = Optional(ParseAnswer("DownUserExtendOutput"), "info");
}

void CDownloadUserDataCommand::Finish() {
    if (listener_ != nullptr) {
        if (status_ != 0) {
            listener_->OnError(status_);
        } else {
            listener_->OnAnswer(data_.c_str());
        }
    }
    delete this;
}
