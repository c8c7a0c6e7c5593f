#pragma once
// The message contents of public-service traffic: articles that arrive and
// the commands that menu taps send.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/lib/content/qv_message_content.h"
#include "messaging/lib/qv_public_service_profile.h"

// One article.
class QVRichContentItem {
  public:
    static std::shared_ptr<QVRichContentItem> messageWithTitle(std::optional<std::string> title,
                                                               std::optional<std::string> digest,
                                                               std::optional<std::string> imageURL,
                                                               std::optional<std::string> url,
                                                               std::optional<std::string> extra);
    static std::shared_ptr<QVRichContentItem> messageWithTitle(std::optional<std::string> title,
                                                               std::optional<std::string> digest,
                                                               std::optional<std::string> imageURL,
                                                               std::optional<std::string> extra) {
        return messageWithTitle(std::move(title), std::move(digest), std::move(imageURL),
                                std::nullopt, std::move(extra));
    }

    std::optional<std::string> title;
    std::optional<std::string> digest;
    std::optional<std::string> imageURL;
    std::optional<std::string> url;
    std::optional<std::string> extra;
};
using QVRichContentItemPtr = std::shared_ptr<QVRichContentItem>;

// "QV:PSImgTxtMsg": one article; received only, encodes to no data.
class QVPublicServiceRichContentMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:PSImgTxtMsg"; }

    std::optional<pf::Bytes> encode() const override { return std::nullopt; }
    // The first object of "articles" ("title", "digest", "picurl", "url").
    void decodeWithData(const std::optional<pf::Bytes>& data) override;

    QVRichContentItemPtr richConent;
    std::optional<std::string> extra;
};

// "QV:PSMultiImgTxtMsg": several articles; received only.
class QVPublicServiceMultiRichContentMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:PSMultiImgTxtMsg"; }
    static uint32_t persistentFlag() { return 3; }

    std::optional<pf::Bytes> encode() const override { return std::nullopt; }
    // Every object of "articles", in order; an empty list without any.
    void decodeWithData(const std::optional<pf::Bytes>& data) override;

    std::vector<QVRichContentItemPtr> richConents;
    std::optional<std::string> extra;
};

// "QV:PSCmd": a menu command; sent only, neither stored nor counted.
class QVPublicServiceCommandMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:PSCmd"; }
    static uint32_t persistentFlag() { return 0; }

    static std::shared_ptr<QVPublicServiceCommandMessage> messageWithCommand(
        std::optional<std::string> command, std::optional<std::string> data);
    // "CLICK" with the id of an action item, "VIEW" with the url of a page
    // item; none (and a logged line) for any other type.
    static std::shared_ptr<QVPublicServiceCommandMessage> messageFromMenuItem(
        const QVPublicServiceMenuItem& item);

    // "cmd" (always), "data" and "extra" when set, "user".
    std::optional<pf::Bytes> encode() const override;
    void decodeWithData(const std::optional<pf::Bytes>&) override {}

    std::optional<std::string> command;
    std::optional<std::string> data;
    std::optional<std::string> extra;
};
