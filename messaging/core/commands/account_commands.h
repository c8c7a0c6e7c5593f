/*
 * Each class holds one request from its start to its answer: SetArgs fills the request fields,
 * Execute sends them, Parse fills the answer fields, and Finish reports and deletes the object.
 * Commands are therefore created with new and not touched by their creator after dispatch. The
 * listener pointers are borrowed and never deleted here; a null one means that nobody is told,
 * while changes to the local store are still made. An empty Parse marks a command whose answer
 * lies wholly in the status.
 */
#pragma once
// The commands of the user's account on the messaging server: another user's
// name and portrait, the blacklist, per-conversation push blocks, quiet hours,
// public-service accounts and a free text of user data.
#include <cstdint>
#include <memory>
#include <string>

#include "messaging/core/commands/command.h"

// Topic of a push-block operation (0 to 5); empty for any other.
const char* BlockPushTopicFor(int operation);
// The "nothing" mask of a public-service search.
int32_t SearchMaskFor(int kind, int searchMode);

class CUserInfoCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override;
    void Finish() override;

  private:
    // The id after an empty one was replaced by the user's own; also the key of the saved record.
    std::string requestedId_;
    // Sent as "page" in the request.
    int32_t number_ = 1;
    UserInfoListener* listener_ = nullptr;
    // Filled by Parse and handed out by Finish as pointers into these strings.
    std::string id_, name_, portrait_;
};

// Blacklist changes: one user id, answered by the status.
class CBlacklistChangeCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override {}
    void Finish() override;

  protected:
    // Asked for by Execute; the only thing in which the two subclasses differ.
    virtual const char* Topic() const = 0;

  private:
    std::string blockedUserId_;
    PublishAckListener* listener_ = nullptr;
};

class CAddBlacklistCommand : public CBlacklistChangeCommand {
  protected:
    const char* Topic() const override { return "addBlack"; }
};

class CRemoveBlacklistCommand : public CBlacklistChangeCommand {
  protected:
    const char* Topic() const override { return "rmBlack"; }
};

// Reads no payload: status 0 and 1 are both valid answers, and Finish turns them into a value for
// the listener.
class CBlacklistStatusCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override {}
    void Finish() override;

  private:
    std::string blockedUserId_;
    BizAckListener* listener_ = nullptr;
};

class CBlacklistInfoCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override;
    void Finish() override;

  private:
    BlacklistInfoListener* listener_ = nullptr;
    // The ids joined by line feeds; empty is reported as null.
    std::string userIds_;
};

// Blocks, unblocks and queries with one class; operation_ picks the topic in SetArgs and the
// meaning of the status in Finish.
class CBlockPushCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override {}
    void Finish() override;

  private:
    // -1 until a holder is read; Finish then passes the status on and leaves the store alone.
    int operation_ = -1;
    std::string targetId_;
    int conversationType_ = 0;
    // Derived from operation_; while empty, Execute sends nothing and reports a parameter error.
    std::string topic_;
    BizAckListener* listener_ = nullptr;
};

class CAddPushSettingCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override {}
    void Finish() override;

  private:
    std::string startTime_;
    int spanMinutes_ = 0;
    PublishAckListener* listener_ = nullptr;
};

class CRemovePushSettingCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override {}
    void Finish() override;

  private:
    PublishAckListener* listener_ = nullptr;
};

class CQueryPushSettingCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override;
    void Finish() override;

  private:
    PushSettingListener* listener_ = nullptr;
    // Stays empty, with the span at 0, unless the server says that quiet hours are set.
    std::string startTime_;
    int32_t spanMinutes_ = 0;
};

class CSubscribeCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override;
    void Finish() override;

  private:
    std::string accountId_;
    int conversationType_ = 0;
    // 0 unfollows and removes the local record; any other value follows.
    int follow_ = 0;
    // Chosen by the holder, not here; empty means the request is refused.
    std::string topic_;
    PublishAckListener* listener_ = nullptr;
};

// Pulls the followed public-service accounts after every connect; reports to
// nobody but the client's "list loaded" flag.
class CAccountCommand : public CCommand {
  public:
    // Takes no parameters; the client passes a null holder.
    void SetArgs(std::unique_ptr<CCommandArgs>) override {}
    void Execute() override;
    void Parse() override;
    void Finish() override;

  private:
    // Set only at the end of a complete Parse, so status 0 alone does not mark the list as loaded.
    bool read_ = false;
};

// Successful results go to the listener in Parse, errors in Finish.
class CSearchAccountCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override;
    void Finish() override;

  private:
    std::string key_;
    // 0, 1 or anything else; together with searchMode_, where only 0 is special, it selects the
    // mask sent.
    int kind_ = 0;
    int searchMode_ = 0;
    AccountListener* listener_ = nullptr;
};

class CUploadUserDataCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override {}
    void Finish() override;

  private:
    std::string data_;
    PublishAckListener* listener_ = nullptr;
};

class CDownloadUserDataCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override;
    void Finish() override;

  private:
    CreateDiscussionListener* listener_ = nullptr;
    // Stays empty when the answer carries no text.
    std::string data_;
};
