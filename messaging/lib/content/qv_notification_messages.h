#pragma once
// Contents that report an event in a conversation rather than carry a user's
// words. All are stored on receipt and never counted as unread. A body that
// is not a JSON object is kept whole in rawJSONData.
#include <cstdint>
#include <optional>
#include <string>

#include "messaging/lib/content/qv_message_content.h"
#include "platform/foundation/keyed_archive.h"

// "QV:InfoNtf": a grey information line.
class QVInformationNotificationMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:InfoNtf"; }
    static uint32_t persistentFlag() { return 1; }

    static std::shared_ptr<QVInformationNotificationMessage> notificationWithMessage(
        std::optional<std::string> message, std::optional<std::string> extra);

    std::optional<pf::Bytes> encode() const override;
    void decodeWithData(const std::optional<pf::Bytes>& data) override;

    std::optional<std::string> message;
    std::optional<std::string> extra;
};

// "QV:ContactNtf": a contact (friend) request and its answers.
class QVContactNotificationMessage : public QVMessageContent, public pf::Codable {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:ContactNtf"; }
    static uint32_t persistentFlag() { return 1; }

    static std::shared_ptr<QVContactNotificationMessage> notificationWithOperation(
        std::optional<std::string> operation, std::optional<std::string> sourceUserId,
        std::optional<std::string> targetUserId, std::optional<std::string> message,
        std::optional<std::string> extra);

    std::optional<pf::Bytes> encode() const override;
    void decodeWithData(const std::optional<pf::Bytes>& data) override;

    // Keys "operation", "sourceUserId", "targetUserId", "message", "extra".
    std::string archiveClassName() const override { return getClass().name(); }
    void encodeWithCoder(pf::Coder& coder) const override;
    bool initWithCoder(const pf::Decoder& decoder) override;

    std::optional<std::string> operation;
    std::optional<std::string> sourceUserId;
    std::optional<std::string> targetUserId;
    std::optional<std::string> message;
    std::optional<std::string> extra;
};

// "QV:ProfileNtf": a profile change.
class QVProfileNotificationMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:ProfileNtf"; }
    static uint32_t persistentFlag() { return 1; }

    static std::shared_ptr<QVProfileNotificationMessage> notificationWithOperation(
        std::optional<std::string> operation, std::optional<std::string> data,
        std::optional<std::string> extra);

    std::optional<pf::Bytes> encode() const override;
    void decodeWithData(const std::optional<pf::Bytes>& data) override;

    std::optional<std::string> operation;
    std::optional<std::string> data;
    std::optional<std::string> extra;
};

// "QV:CmdNtf": an application command.
class QVCommandNotificationMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:CmdNtf"; }
    static uint32_t persistentFlag() { return 1; }

    static std::shared_ptr<QVCommandNotificationMessage> notificationWithName(
        std::optional<std::string> name, std::optional<std::string> data);

    std::optional<pf::Bytes> encode() const override;
    void decodeWithData(const std::optional<pf::Bytes>& data) override;

    std::optional<std::string> name;
    std::optional<std::string> data;
};

// "QV:DizNtf": a change of a discussion. Types: 1 members invited (extension:
// their ids joined by ","), 2 a member left, 3 renamed (extension: the new
// name), 4 members removed (extension: their ids), 5 the right to invite
// changed (extension "1": closed).
class QVDiscussionNotificationMessage : public QVMessageContent, public pf::Codable {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:DizNtf"; }
    static uint32_t persistentFlag() { return 1; }

    // A missing operator or extension becomes "".
    static std::shared_ptr<QVDiscussionNotificationMessage> notificationWithType(
        int64_t type, std::optional<std::string> operatorId, std::optional<std::string> extension);

    // "type" (always, an integer), "operator" and "extension" when set.
    std::optional<pf::Bytes> encode() const override;
    void decodeWithData(const std::optional<pf::Bytes>& data) override;

    // Keys "operatorId", "extension", "type".
    std::string archiveClassName() const override { return getClass().name(); }
    void encodeWithCoder(pf::Coder& coder) const override;
    bool initWithCoder(const pf::Decoder& decoder) override;

    int64_t type = 0;
    std::optional<std::string> operatorId;
    std::optional<std::string> extension;
};

// "QV:GrpNtf": a change of a group.
class QVGroupNotificationMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:GrpNtf"; }
    static uint32_t persistentFlag() { return 1; }

    static std::shared_ptr<QVGroupNotificationMessage> notificationWithOperation(
        std::optional<std::string> operation, std::optional<std::string> operatorUserId,
        std::optional<std::string> data, std::optional<std::string> message,
        std::optional<std::string> extra);

    std::optional<pf::Bytes> encode() const override;
    void decodeWithData(const std::optional<pf::Bytes>& data) override;

    std::optional<std::string> operation;
    std::optional<std::string> operatorUserId;
    std::optional<std::string> data;
    std::optional<std::string> message;
    std::optional<std::string> extra;
};
