#pragma once
// The commands that keep the server and the store agreed on the user's
// groups, the joined chat room and the user's discussions.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messaging/core/base/records.h"
#include "messaging/core/commands/command.h"

// MD5 of the group ids concatenated in the given order, lower-case hex.
std::string GroupDigest(const std::vector<TargetEntry>& groups);

// Tells the server the user's groups: first only their digest ("uGcmpr");
// the whole list ("pGrps") only when the server's differs.
class CSyncGroupCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override;
    void Finish() override;

  private:
    std::vector<TargetEntry> groups_;
    PublishAckListener* listener_ = nullptr;
    bool fullList_ = false;
    bool sameHash_ = false;
};

// Join and quit of groups: one request with every entry, targeted at the
// last one.
class CGroupChangeCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override {}
    void Finish() override;

  protected:
    virtual const char* Topic() const = 0;
    virtual void Store(CMessageStore& store) = 0;

    std::vector<TargetEntry> groups_;
    PublishAckListener* listener_ = nullptr;
};

class CJoinGroupCommand : public CGroupChangeCommand {
  protected:
    const char* Topic() const override { return "joinGrp"; }
    void Store(CMessageStore& store) override;
};

class CQuitGroupCommand : public CGroupChangeCommand {
  protected:
    const char* Topic() const override { return "exitGrp"; }
    void Store(CMessageStore& store) override;
};

class CJoinChatRoomCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    // Empties the room's stored conversation and messages before it asks.
    void Execute() override;
    void Parse() override {}
    void Finish() override;

  private:
    std::string roomId_;
    int conversationType_ = 4;
    int count_ = 0;
    PublishAckListener* listener_ = nullptr;
};

class CQuitChatRoomCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override {}
    void Finish() override;

  private:
    std::string roomId_;
    int conversationType_ = 4;
    PublishAckListener* listener_ = nullptr;
};

class CDiscussionInfoCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override;
    void Finish() override;

  private:
    std::string discussionId_;
    DiscussionInfoListener* listener_ = nullptr;
    CDiscussionInfo info_;
};

// The discussion changes that send one request and, once the server agreed,
// make one store change.
class CDiscussionChangeCommand : public CCommand {
  public:
    void Parse() override {}
    void Finish() override;

  protected:
    virtual void Store(CMessageStore& store) = 0;

    std::string discussionId_;
    PublishAckListener* listener_ = nullptr;
};

class CQuitDiscussionCommand : public CDiscussionChangeCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;

  protected:
    void Store(CMessageStore& store) override;
};

class CRenameDiscussionCommand : public CDiscussionChangeCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;

  protected:
    void Store(CMessageStore& store) override;

  private:
    std::string name_;
};

class CRemoveMemberDiscussionCommand : public CDiscussionChangeCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;

  protected:
    void Store(CMessageStore& store) override;

  private:
    std::string memberId_;
};

class CInviteStatusDiscussionCommand : public CDiscussionChangeCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;

  protected:
    void Store(CMessageStore& store) override;

  private:
    int inviteStatus_ = 0;
};

class CInviteMemberDiscussionCommand : public CDiscussionChangeCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;

  protected:
    void Store(CMessageStore& store) override;

  private:
    std::vector<std::string> memberIds_;
};

// Creates a discussion ("crDiz"), then invites its members ("invtDiz") on the
// same command.
class CCreateInviteDiscussionCommand : public CCommand {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override;
    void Finish() override;

  private:
    std::string name_;
    std::vector<std::string> memberIds_;
    CreateDiscussionListener* listener_ = nullptr;
    std::string discussionId_;
    bool idReceived_ = false;
    bool invitePhase_ = false;
};
