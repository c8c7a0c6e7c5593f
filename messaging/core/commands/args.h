/*
 * Holds the parameters of server requests as self-contained values between the client call and the
 * command that sends them. Constructors copy text, buffers and entry lists, so the caller's memory
 * may go once the constructor returns, while listeners are kept as plain pointers that no holder
 * deletes. All holders share one base, which lets a command receive any of them through a single
 * owning pointer and supplies the null-tolerant conversions. Topics and operation codes are worked
 * out on construction, so changing a field afterwards does not update them.
 */
#pragma once
// Argument holders: one per command. A client operation fills one, the
// command's SetArgs copies what it needs, and the holder goes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "messaging/core/base/listeners.h"
#include "messaging/core/base/records.h"

// Base of every holder, so that one SetArgs serves all commands.
class CCommandArgs {
  public:
    // Commands take a holder as std::unique_ptr<CCommandArgs>, so it is deleted through the base;
    // without a virtual destructor the derived strings and vectors would not be destroyed
    // properly.
    virtual ~CCommandArgs() = default;

  protected:
    // Null texts become empty texts.
    static std::string Text(const char* text) { return text ? std::string(text) : std::string(); }
    // Ids of the entries, in the given order; nothing for a null array.
    static std::vector<std::string> EntryIds(const TargetEntry* entries, int count);
};

// Topic and QoS of a sent message, from its conversation type and transfer
// kind (1 a status message, 2 and 3 the other kinds).
struct MessageRoute {
    std::string topic;
    // MessageTopicFor lowers this to 0 only for transfer kind 1, and not for types 4, 7 and 8.
    int qos = 1;
};
MessageRoute MessageTopicFor(int conversationType, int transferKind);

// The transfer kind is not kept: the constructor folds it into topic and qos, so those two are all
// that remains of it.
class CMessageArgs : public CCommandArgs {
  public:
    CMessageArgs(const char* targetId, int conversationType, int transferKind,
                 const char* objectName, const char* content, const char* pushText,
                 const char* pushData, int64_t messageId, int32_t persistentFlag,
                 PublishAckListener* listener);

    std::string targetId;
    int conversationType;
    std::string topic;
    // Set together with topic from one MessageRoute; changing one by hand can break the pairing,
    // such as a topic ending in "S" with QoS 0.
    int qos;
    std::string objectName;
    std::string content;
    std::string pushText;
    std::string pushData;
    int64_t messageId;
    int32_t persistentFlag;  // 0 when the object name is not registered
    PublishAckListener* listener;
};

class CUserInfoArgs : public CCommandArgs {
  public:
    CUserInfoArgs(const char* userId, UserInfoListener* listener)
        : userId(Text(userId)), listener(listener) {}
    std::string userId;
    int32_t number = 1;  // sent with the request, always 1
    UserInfoListener* listener;
};

class CDiscussionInfoArgs : public CCommandArgs {
  public:
    CDiscussionInfoArgs(const char* discussionId, int conversationType,
                        DiscussionInfoListener* listener)
        : discussionId(Text(discussionId)),
          conversationType(conversationType),
          listener(listener) {}
    std::string discussionId;
    int conversationType;
    DiscussionInfoListener* listener;
};

// The constructor is private, so new holders are built through Set and Query, which match the
// operation code to the conversation type. Both return a new object that the caller has to take
// over.
class CBlockPushArgs : public CCommandArgs {
  public:
    // No operation code: the conversation type is outside 1 to 8.
    static constexpr int kNoOperation = -1;

    // Set form: block (non-zero) or unblock the conversation's pushes.
    static CBlockPushArgs* Set(const char* targetId, int conversationType, int blocked,
                               BizAckListener* listener);
    // Query form.
    static CBlockPushArgs* Query(const char* targetId, int conversationType,
                                 BizAckListener* listener);

    // 0 blocks and 1 unblocks for types 1 and 5 to 8; 2 blocks and 3 unblocks for types 2 to 4; 4
    // and 5 query the two families in that order; kNoOperation stands for any other type.
    int operation;
    std::string targetId;
    int conversationType;
    BizAckListener* listener;

  private:
    CBlockPushArgs(int operation, const char* targetId, int conversationType,
                   BizAckListener* listener)
        : operation(operation),
          targetId(Text(targetId)),
          conversationType(conversationType),
          listener(listener) {}
};

class CSendFileArgs : public CCommandArgs {
  public:
    CSendFileArgs(const char* targetId, int conversationType, int mediaType, const void* data,
                  int32_t dataLength, const char* imageCacheFolder, ImageListener* listener);
    std::string targetId;
    int conversationType;
    int mediaType;
    std::string data;  // a copy; std::string keeps it zero-terminated
    // Equals data.size() after construction: a null buffer or a length of 0 or less gives 0 with
    // empty data, so a reader does not meet a length without bytes.
    int32_t dataLength;
    std::string imageCacheFolder;
    ImageListener* listener;
};

class CDownFileArgs : public CCommandArgs {
  public:
    CDownFileArgs(const char* targetId, int conversationType, int mediaType, const char* url,
                  const char* imageCacheFolder, ImageListener* listener)
        : targetId(Text(targetId)),
          conversationType(conversationType),
          mediaType(mediaType),
          url(Text(url)),
          imageCacheFolder(Text(imageCacheFolder)),
          listener(listener) {}
    std::string targetId;
    int conversationType;
    int mediaType;
    std::string url;
    std::string imageCacheFolder;
    ImageListener* listener;
};

class CQuitDiscussionArgs : public CCommandArgs {
  public:
    CQuitDiscussionArgs(const char* discussionId, PublishAckListener* listener)
        : discussionId(Text(discussionId)), listener(listener) {}
    std::string discussionId;
    PublishAckListener* listener;
};

class CRenameDiscussionArgs : public CCommandArgs {
  public:
    CRenameDiscussionArgs(const char* discussionId, const char* name, PublishAckListener* listener)
        : discussionId(Text(discussionId)), name(Text(name)), listener(listener) {}
    std::string discussionId;
    std::string name;
    PublishAckListener* listener;
};

class CRemoveMemberArgs : public CCommandArgs {
  public:
    CRemoveMemberArgs(const char* discussionId, const char* memberId, PublishAckListener* listener)
        : discussionId(Text(discussionId)), memberId(Text(memberId)), listener(listener) {}
    std::string discussionId;
    std::string memberId;
    PublishAckListener* listener;
};

class CInviteStatusArgs : public CCommandArgs {
  public:
    CInviteStatusArgs(const char* discussionId, int status, PublishAckListener* listener)
        : discussionId(Text(discussionId)), status(status), listener(listener) {}
    std::string discussionId;
    int status;
    PublishAckListener* listener;
};

// Only the ids of the members survive; whatever else a TargetEntry holds is dropped by EntryIds. A
// null array or a count of 0 or less gives an empty list, and duplicate ids are kept.
class CInviteMemberArgs : public CCommandArgs {
  public:
    CInviteMemberArgs(const char* discussionId, const TargetEntry* members, int count,
                      PublishAckListener* listener)
        : discussionId(Text(discussionId)),
          memberIds(EntryIds(members, count)),
          listener(listener) {}
    std::string discussionId;
    std::vector<std::string> memberIds;
    PublishAckListener* listener;
};

class CCreateDiscussionArgs : public CCommandArgs {
  public:
    CCreateDiscussionArgs(const char* name, const TargetEntry* members, int count,
                          CreateDiscussionListener* listener)
        : name(Text(name)), memberIds(EntryIds(members, count)), listener(listener) {}
    std::string name;
    // Same order and duplicates as the caller's array, since EntryIds neither sorts nor filters.
    std::vector<std::string> memberIds;
    CreateDiscussionListener* listener;
};

class CBlacklistArgs : public CCommandArgs {
  public:
    CBlacklistArgs(const char* userId, PublishAckListener* listener)
        : userId(Text(userId)), listener(listener) {}
    std::string userId;
    PublishAckListener* listener;
};

class CBlacklistStatusArgs : public CCommandArgs {
  public:
    CBlacklistStatusArgs(const char* userId, BizAckListener* listener)
        : userId(Text(userId)), listener(listener) {}
    std::string userId;
    BizAckListener* listener;
};

class CBlacklistInfoArgs : public CCommandArgs {
  public:
    explicit CBlacklistInfoArgs(BlacklistInfoListener* listener) : listener(listener) {}
    BlacklistInfoListener* listener;
};

class CGroupArgs : public CCommandArgs {
  public:
    // Copies the entries sorted ascending by id (equal ids side by side).
    CGroupArgs(const TargetEntry* entries, int count, PublishAckListener* listener);
    // Whole entries rather than ids, unlike the member lists. Duplicates stay in; since they are
    // neighbours, a reader can spot one by comparing with the previous entry.
    std::vector<TargetEntry> groups;
    PublishAckListener* listener;
};

class CChatRoomArgs : public CCommandArgs {
  public:
    CChatRoomArgs(const char* roomId, int conversationType, int count, PublishAckListener* listener)
        : roomId(Text(roomId)),
          conversationType(conversationType),
          count(count),
          listener(listener) {}
    std::string roomId;
    int conversationType;
    // Stored as given, negative values included; range checks are up to whoever reads it.
    int count;
    PublishAckListener* listener;
};

// Has no listener field, so a command filled from this holder has to get its results out another
// way, such as through its client.
class CChatPullArgs : public CCommandArgs {
  public:
    CChatPullArgs(int64_t syncTime, const char* roomId, int count)
        : syncTime(syncTime), roomId(Text(roomId)), count(count) {}
    int64_t syncTime;
    std::string roomId;
    int count;
};

class CPushSettingArgs : public CCommandArgs {
  public:
    CPushSettingArgs(const char* startTime, int spanMinutes, PublishAckListener* listener)
        : startTime(Text(startTime)), spanMinutes(spanMinutes), listener(listener) {}
    // Kept as text exactly as passed; it is not parsed or checked here, and null becomes empty.
    std::string startTime;
    int spanMinutes;
    PublishAckListener* listener;
};

class CRemovePushSettingArgs : public CCommandArgs {
  public:
    explicit CRemovePushSettingArgs(PublishAckListener* listener) : listener(listener) {}
    PublishAckListener* listener;
};

class CQueryPushSettingArgs : public CCommandArgs {
  public:
    explicit CQueryPushSettingArgs(PushSettingListener* listener) : listener(listener) {}
    PushSettingListener* listener;
};

class CHistoryArgs : public CCommandArgs {
  public:
    // currentUserId comes as a std::string and not through Text, so a null pointer is not allowed
    // for it; the copy fixes the user at the time of the call even if the client's user changes
    // later.
    CHistoryArgs(const char* targetId, int conversationType, int64_t time, int count,
                 const std::string& currentUserId, HistoryMessageListener* listener)
        : targetId(Text(targetId)),
          conversationType(conversationType),
          time(time),
          count(count),
          currentUserId(currentUserId),
          listener(listener) {}
    std::string targetId;
    int conversationType;
    int64_t time;
    int count;
    std::string currentUserId;
    HistoryMessageListener* listener;
};

class CSubscribeArgs : public CCommandArgs {
  public:
    CSubscribeArgs(const char* accountId, int conversationType, int follow,
                   PublishAckListener* listener);
    std::string accountId;
    int conversationType;
    // Any non-zero value means follow when the topic is chosen: type 8 with 1 gives "mpFollow",
    // type 7 with 0 gives "mcUnFollow".
    int follow;
    std::string topic;  // empty for types other than 7 and 8
    PublishAckListener* listener;
};

class CSearchAccountArgs : public CCommandArgs {
  public:
    CSearchAccountArgs(const char* key, int kind, int searchMode, AccountListener* listener)
        : key(Text(key)), kind(kind), searchMode(searchMode), listener(listener) {}
    std::string key;
    int kind;
    int searchMode;
    AccountListener* listener;
};

class CRelationArgs : public CCommandArgs {
  public:
    CRelationArgs(const char* targetId, int conversationType)
        : targetId(Text(targetId)), conversationType(conversationType) {}
    std::string targetId;
    int conversationType;
};

class CUploadUserDataArgs : public CCommandArgs {
  public:
    CUploadUserDataArgs(const char* data, PublishAckListener* listener)
        : data(Text(data)), listener(listener) {}
    // Read up to the first zero byte, because it goes through Text; unlike the buffer in
    // CSendFileArgs, it cannot carry binary data containing zeros.
    std::string data;
    PublishAckListener* listener;
};

class CDownloadUserDataArgs : public CCommandArgs {
  public:
    explicit CDownloadUserDataArgs(CreateDiscussionListener* listener) : listener(listener) {}
    // The same listener type as for creating a discussion, so the two commands share one callback
    // interface.
    CreateDiscussionListener* listener;
};
