#pragma once
// The contents a user exchanges in a chat: text, image, voice, location and
// image-and-text, and three without a body (hand-shake, suspend, unknown).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "messaging/lib/content/qv_location.h"
#include "messaging/lib/content/qv_message_content.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/media/image.h"

// "QV:TxtMsg", stored and counted.
class QVTextMessage : public QVMessageContent, public pf::Codable {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:TxtMsg"; }
    static uint32_t persistentFlag() { return 3; }

    static std::shared_ptr<QVTextMessage> messageWithContent(std::optional<std::string> content);

    // "content" (always; "" when there is no text), "extra", "user".
    std::optional<pf::Bytes> encode() const override;
    void decodeWithData(const std::optional<pf::Bytes>& data) override;

    // Keys "content", "extra".
    std::string archiveClassName() const override { return getClass().name(); }
    void encodeWithCoder(pf::Coder& coder) const override;
    bool initWithCoder(const pf::Decoder& decoder) override;

    std::optional<std::string> content;
    std::optional<std::string> extra;
};

// "QV:ImgMsg", stored and counted. The body carries a small JPEG thumbnail;
// the full image travels through imageUrl.
class QVImageMessage : public QVMessageContent, public pf::Codable {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:ImgMsg"; }
    static uint32_t persistentFlag() { return 3; }

    // Thumbnail fitted into 240 x 240, the image kept as originalImage.
    static std::shared_ptr<QVImageMessage> messageWithImage(const pf::ImagePtr& image);
    // imageUrl the path ("" for none), thumbnail from the file, fitted into 240 x 240.
    static std::shared_ptr<QVImageMessage> messageWithImageURI(
        const std::optional<std::string>& path);
    // True for a text that begins with "/" or "~".
    static bool isLocalPath(const std::optional<std::string>& text);

    // The stored address; a local path under an earlier home's "Documents"
    // or "Library/Caches/Vessiq" is moved under the current home first (and
    // kept so).
    std::optional<std::string> imageUrl() const;
    void setImageUrl(std::optional<std::string> url);

    // "content" (base64 JPEG of the thumbnail at quality 0.3, "" without one),
    // "imageUri" when set, "extra", "user". The original is never encoded.
    std::optional<pf::Bytes> encode() const override;
    void decodeWithData(const std::optional<pf::Bytes>& data) override;

    // Keys "extra", "thumbnailImage", "imageUrl", "originalImage".
    std::string archiveClassName() const override { return getClass().name(); }
    void encodeWithCoder(pf::Coder& coder) const override;
    bool initWithCoder(const pf::Decoder& decoder) override;

    pf::ImagePtr thumbnailImage;
    pf::ImagePtr originalImage;
    std::optional<std::string> extra;

  private:
    mutable std::mutex urlMu_;  // the send path rewrites the address from another thread
    mutable std::optional<std::string> imageUrl_;
};

// "QV:VcMsg", stored and counted. Held as WAV (or the recording), sent as AMR-NB.
class QVVoiceMessage : public QVMessageContent, public pf::Codable {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:VcMsg"; }
    static uint32_t persistentFlag() { return 3; }

    static std::shared_ptr<QVVoiceMessage> messageWithAudio(std::optional<pf::Bytes> audio,
                                                            int64_t duration);

    // "content" (base64 of the AMR of wavAudioData, "" when there is none),
    // "duration", "extra", "user".
    std::optional<pf::Bytes> encode() const override;
    void decodeWithData(const std::optional<pf::Bytes>& data) override;

    // Keys "extra", "duration", "wavAudioData".
    std::string archiveClassName() const override { return getClass().name(); }
    void encodeWithCoder(pf::Coder& coder) const override;
    bool initWithCoder(const pf::Decoder& decoder) override;

    std::optional<pf::Bytes> wavAudioData;
    int64_t duration = 0;  // seconds
    std::optional<std::string> extra;
};

// "QV:LBSMsg", stored and counted: a place with a small map picture.
class QVLocationMessage : public QVMessageContent, public pf::Codable {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:LBSMsg"; }
    static uint32_t persistentFlag() { return 3; }

    // Thumbnail fitted into 360 x 360; without a name, "<longitude> <latitude>"
    // with six decimals each.
    static std::shared_ptr<QVLocationMessage> messageWithLocationImage(
        const pf::ImagePtr& image, QVLocationCoordinate location,
        std::optional<std::string> locationName);
    // "location info (<longitude>, <latitude>)"
    std::string description() const;

    // "content" (base64 JPEG of the thumbnail at 0.3, "" without one),
    // "latitude", "longitude", "poi" when named, "extra", "user".
    std::optional<pf::Bytes> encode() const override;
    void decodeWithData(const std::optional<pf::Bytes>& data) override;

    // Keys "extra", "thumbnailImage", "locationName", "latitude", "longitude".
    std::string archiveClassName() const override { return getClass().name(); }
    void encodeWithCoder(pf::Coder& coder) const override;
    bool initWithCoder(const pf::Decoder& decoder) override;

    QVLocationCoordinate location;
    std::optional<std::string> locationName;
    pf::ImagePtr thumbnailImage;
    std::optional<std::string> extra;
};

// "QV:ImgTextMsg", stored and counted: an article link.
class QVRichContentMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:ImgTextMsg"; }
    static uint32_t persistentFlag() { return 3; }

    // Each missing argument becomes "".
    static std::shared_ptr<QVRichContentMessage> messageWithTitle(
        const std::optional<std::string>& title, const std::optional<std::string>& digest,
        const std::optional<std::string>& imageURL, const std::optional<std::string>& url,
        const std::optional<std::string>& extra);
    static std::shared_ptr<QVRichContentMessage> messageWithTitle(
        const std::optional<std::string>& title, const std::optional<std::string>& digest,
        const std::optional<std::string>& imageURL, const std::optional<std::string>& extra) {
        return messageWithTitle(title, digest, imageURL, std::nullopt, extra);
    }

    // "title", "content" (the digest), "imageUri", "url", "extra", each when set; "user".
    std::optional<pf::Bytes> encode() const override;
    void decodeWithData(const std::optional<pf::Bytes>& data) override;

    std::optional<std::string> title;
    std::optional<std::string> digest;
    std::optional<std::string> imageURL;
    std::optional<std::string> url;
    std::optional<std::string> extra;
};

// "QV:HsMsg", neither stored nor counted: opens a customer-service conversation.
class QVHandShakeMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:HsMsg"; }
    static uint32_t persistentFlag() { return 0; }
    std::optional<pf::Bytes> encode() const override { return std::nullopt; }
    void decodeWithData(const std::optional<pf::Bytes>&) override {}
};

// "QV:SpMsg", neither stored nor counted: leaves a customer-service conversation.
class QVSuspendMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:SpMsg"; }
    static uint32_t persistentFlag() { return 0; }
    std::optional<pf::Bytes> encode() const override { return std::nullopt; }
    void decodeWithData(const std::optional<pf::Bytes>&) override {}
};

// "QV:UnknownMsg": only its name of its own.
class QVUnknownMessage : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass();
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:UnknownMsg"; }
};
