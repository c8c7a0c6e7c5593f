#pragma once
// The contents of real-time location sharing between the members of a
// conversation: start, join, quit, end and the position update each active
// member sends at every refresh.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "messaging/lib/content/qv_location.h"
#include "messaging/lib/content/qv_message_content.h"

// Shared by the five: "extra" and "user" in the body; a decoder takes "extra"
// only when it is a text and "user" only when it is an object, and data that
// does not parse as a JSON object changes nothing.
class QVRealTimeLocationContent : public QVMessageContent {
  public:
    std::optional<pf::Bytes> encode() const override;
    void decodeWithData(const std::optional<pf::Bytes>& data) override;

    std::optional<std::string> extra;

  protected:
    // Members of the type's own, besides "extra" and "user".
    virtual void encodeOwn(nlohmann::json&) const {}
    virtual void decodeOwn(const QVDictionary&) {}
};

// "QV:RLStart", stored and counted.
class QVRealTimeLocationStartMessage : public QVRealTimeLocationContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:RLStart"; }
    static uint32_t persistentFlag() { return 3; }
    static std::shared_ptr<QVRealTimeLocationStartMessage> messageWithExtra(
        std::optional<std::string> extra);
    std::optional<std::string> conversationDigest() const override;
};

// "QV:RLJoin", neither stored nor counted; no summary.
class QVRealTimeLocationJoinMessage : public QVRealTimeLocationContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:RLJoin"; }
    static uint32_t persistentFlag() { return 0; }
    static std::shared_ptr<QVRealTimeLocationJoinMessage> messageWithExtra(
        std::optional<std::string> extra);
};

// "QV:RLQuit", neither stored nor counted.
class QVRealTimeLocationQuitMessage : public QVRealTimeLocationContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:RLQuit"; }
    static uint32_t persistentFlag() { return 0; }
    static std::shared_ptr<QVRealTimeLocationQuitMessage> messageWithExtra(
        std::optional<std::string> extra);
    std::optional<std::string> conversationDigest() const override;
};

// "QV:RLEnd", stored and counted.
class QVRealTimeLocationEndMessage : public QVRealTimeLocationContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:RLEnd"; }
    static uint32_t persistentFlag() { return 3; }
    static std::shared_ptr<QVRealTimeLocationEndMessage> messageWithExtra(
        std::optional<std::string> extra);
    std::optional<std::string> conversationDigest() const override;
};

// "QV:RL", neither stored nor counted: "latitude" and "longitude" always
// written (0 without a location).
class QVRealTimeLocationStatusMessage : public QVRealTimeLocationContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:RL"; }
    static uint32_t persistentFlag() { return 0; }
    static std::shared_ptr<QVRealTimeLocationStatusMessage> messageWithLocation(
        std::optional<QVLocation> location);

    std::optional<QVLocation> location;

  protected:
    void encodeOwn(nlohmann::json& body) const override;
    void decodeOwn(const QVDictionary& body) override;
};
