/*
 * Builds chat contents and carries them through two separate forms. The encode and decodeWithData
 * pair uses the JSON body that travels with a message, while encodeWithCoder and initWithCoder use
 * a keyed archive, which rich content does not have. In both forms the writing and reading methods
 * must agree on key names. Pictures become base64 JPEG in JSON but PNG in an archive, and the
 * anonymous helpers keep both conversions in one place. If readBody yields nothing, decodeWithData
 * returns before it touches a field. An image's address is the one field behind a lock, so code
 * here reaches it through imageUrl and setImageUrl.
 */
#include "messaging/lib/content/qv_chat_messages.h"

#include <cstdio>
#include <filesystem>

#include "messaging/lib/content/qv_amr_data_converter.h"
#include "messaging/lib/qv_json_values.h"
#include "messaging/lib/qv_utilities.h"
#include "platform/foundation/paths.h"

namespace {

// Applies to the JSON body alone; archives store the thumbnail as PNG, so saving and loading one
// adds no further JPEG loss.
constexpr double kThumbnailQuality = 0.3;

// A thumbnail is shown in its message's cell, which draws the largest one a
// sender makes (a location's, 360 x 360) at half its size, a pixel a point:
// this holds all a cell shows, whatever size the bytes claim.
constexpr pf::DecodeBound kThumbnailBound{360, 360, false, 360 * 360 * 4};

// A missing picture gives "", so "content" is still present as a string in the body.
std::string thumbnailText(const pf::ImagePtr& image) {
    if (!image) return {};
    return QVUtilities::base64EncodedStringFrom(image->encodeJPEG(kThumbnailQuality));
}

// Text that is not base64 and text that holds no bytes both end as null, so the "" that
// thumbnailText writes for a missing picture comes back as no picture.
pf::ImagePtr imageFromBase64(const std::optional<std::string>& text) {
    auto bytes = QVUtilities::dataWithBase64EncodedString(text);
    if (!bytes || bytes->empty()) return nullptr;
    return pf::Image::decode(*bytes, kThumbnailBound);
}

// Leaves the key out when there is no image or PNG encoding fails; decodeImage reads the missing
// key back as null.
void encodeImage(pf::Coder& coder, const std::string& key, const pf::ImagePtr& image) {
    if (!image) return;
    if (auto png = image->encodePNG()) coder.encodeData(key, *png);
}

pf::ImagePtr decodeImage(const pf::Decoder& decoder, const std::string& key,
                         const pf::DecodeBound& bound = {}) {
    auto data = decoder.decodeData(key);
    return data ? pf::Image::decode(*data, bound) : nullptr;
}

}  // namespace

using qv::putText;

// ---- QVTextMessage

const QVMessageContentClass& QVTextMessage::contentClass() {
    // This name reaches archives through archiveClassName, so renaming it would cut off archives
    // already written under the old one.
    return QVMessageContentClass::of<QVTextMessage>("QVTextMessage");
}

std::shared_ptr<QVTextMessage> QVTextMessage::messageWithContent(
    std::optional<std::string> content) {
    auto message = std::make_shared<QVTextMessage>();
    message->content = std::move(content);
    return message;
}

std::optional<pf::Bytes> QVTextMessage::encode() const {
    nlohmann::json body = nlohmann::json::object();
    // A message without text comes back from JSON with "" instead of no value; the archive form
    // passes the optional through as it is.
    body["content"] = content.value_or("");
    putText(body, "extra", extra);
    encodeUserInfo(body);
    return bodyBytes(body);
}

void QVTextMessage::decodeWithData(const std::optional<pf::Bytes>& data) {
    auto body = readBody(data);
    if (!body) return;
    // Once the body is readable both fields are overwritten, so a key missing from it clears the
    // earlier value.
    content = body->stringObjectForKey("content");
    extra = body->stringObjectForKey("extra");
    decodeUserInfo(body->objectForKey("user"));
}

// The user info that encode adds to the JSON body is not written here.
void QVTextMessage::encodeWithCoder(pf::Coder& coder) const {
    coder.encodeString("content", content);
    coder.encodeString("extra", extra);
}

bool QVTextMessage::initWithCoder(const pf::Decoder& decoder) {
    content = decoder.decodeString("content");
    extra = decoder.decodeString("extra");
    return true;
}

// ---- QVImageMessage

const QVMessageContentClass& QVImageMessage::contentClass() {
    return QVMessageContentClass::of<QVImageMessage>("QVImageMessage");
}

std::shared_ptr<QVImageMessage> QVImageMessage::messageWithImage(const pf::ImagePtr& image) {
    auto message = std::make_shared<QVImageMessage>();
    // The thumbnail is made once, here; replacing originalImage later does not refresh it. No
    // address is set yet, so the body has no "imageUri" until setImageUrl is called.
    message->thumbnailImage = QVUtilities::imageByScalingAndCropSize(image, {240, 240});
    message->originalImage = image;
    return message;
}

std::shared_ptr<QVImageMessage> QVImageMessage::messageWithImageURI(
    const std::optional<std::string>& path) {
    auto message = std::make_shared<QVImageMessage>();
    message->setImageUrl(path.value_or(""));
    // The file is decoded just for the thumbnail, so the 360 x 360 bound is enough for a 240 x 240
    // result. originalImage stays null; the path stands for the full picture.
    pf::ImagePtr image = path ? pf::Image::fromFile(*path, kThumbnailBound) : nullptr;
    message->thumbnailImage = QVUtilities::imageByScalingAndCropSize(image, {240, 240});
    return message;
}

bool QVImageMessage::isLocalPath(const std::optional<std::string>& text) {
    // The empty check must come before front(), which is undefined on an empty string.
    return text && !text->empty() && (text->front() == '/' || text->front() == '~');
}

// Though const, this may rewrite imageUrl_, so the lock covers the reading and the rewriting
// together. It returns a copy, which stays valid after another thread sets a new address.
std::optional<std::string> QVImageMessage::imageUrl() const {
    std::lock_guard lock(urlMu_);
    // Web addresses and a missing value leave here, which also makes the dereference below valid.
    if (!isLocalPath(imageUrl_)) return imageUrl_;
    const std::string& stored = *imageUrl_;
    std::filesystem::path home = pf::homeDirectory();
    // A path already under the current home is returned untouched; without this test, a home whose
    // own path contains an anchor word would be cut at the wrong place.
    if (stored.find((home / "Documents").string()) != std::string::npos ||
        stored.find((home / "Library/Caches/Vessiq").string()) != std::string::npos) {
        return imageUrl_;
    }
    // The application's home moves between installs; the part below it stays.
    for (const char* anchor : {"Documents", "Library/Caches/Vessiq"}) {
        // With home "/new", "/old/Documents/a.jpg" is found at 5 and becomes
        // "/new/Documents/a.jpg"; "~/Documents/a.jpg" is found at 2 and gives the same. The
        // anchors have no leading slash because joining an absolute path with "/" would discard
        // home. "Documents" is tried first, so it decides when both anchors occur.
        size_t at = stored.find(anchor);
        if (at != std::string::npos) {
            imageUrl_ = (home / stored.substr(at)).string();
            return imageUrl_;
        }
    }
    return imageUrl_;
}

void QVImageMessage::setImageUrl(std::optional<std::string> url) {
    // The mutex is not recursive, so nothing that holds it may call imageUrl() or this method.
    std::lock_guard lock(urlMu_);
    imageUrl_ = std::move(url);
}

std::optional<pf::Bytes> QVImageMessage::encode() const {
    nlohmann::json body = nlohmann::json::object();
    body["content"] = thumbnailText(thumbnailImage);
    putText(body, "imageUri", imageUrl());
    putText(body, "extra", extra);
    encodeUserInfo(body);
    return bodyBytes(body);
}

void QVImageMessage::decodeWithData(const std::optional<pf::Bytes>& data) {
    auto body = readBody(data);
    if (!body) return;
    setImageUrl(body->stringObjectForKey("imageUri"));
    extra = body->stringObjectForKey("extra");
    decodeUserInfo(body->objectForKey("user"));
    // A body without "content" keeps the present thumbnail, while one whose picture cannot be
    // decoded sets it to null.
    if (auto thumbnail = body->stringObjectForKey("content")) {
        thumbnailImage = imageFromBase64(thumbnail);
    }
}

void QVImageMessage::encodeWithCoder(pf::Coder& coder) const {
    coder.encodeString("extra", extra);
    encodeImage(coder, "thumbnailImage", thumbnailImage);
    coder.encodeString("imageUrl", imageUrl());
    encodeImage(coder, "originalImage", originalImage);
}

bool QVImageMessage::initWithCoder(const pf::Decoder& decoder) {
    extra = decoder.decodeString("extra");
    thumbnailImage = decodeImage(decoder, "thumbnailImage", kThumbnailBound);
    setImageUrl(decoder.decodeString("imageUrl"));
    // The full picture is not held to the thumbnail bound; it takes the default one.
    originalImage = decodeImage(decoder, "originalImage");
    return true;
}

// ---- QVVoiceMessage

const QVMessageContentClass& QVVoiceMessage::contentClass() {
    return QVMessageContentClass::of<QVVoiceMessage>("QVVoiceMessage");
}

// The duration is the caller's figure and is not measured from the audio.
std::shared_ptr<QVVoiceMessage> QVVoiceMessage::messageWithAudio(std::optional<pf::Bytes> audio,
                                                                 int64_t duration) {
    auto message = std::make_shared<QVVoiceMessage>();
    message->wavAudioData = std::move(audio);
    message->duration = duration;
    return message;
}

std::optional<pf::Bytes> QVVoiceMessage::encode() const {
    std::optional<pf::Bytes> amr;
    if (wavAudioData) {
        // The audio is taken as one channel of 16 bits, so a frame of 160 samples uses 320 bytes,
        // and 8000 samples make 50 frames.
        amr = QVAMRDataConverter::sharedAMRDataConverter().ecodeWAVEToAMR(*wavAudioData, 1, 16);
    }
    nlohmann::json body = nlohmann::json::object();
    body["content"] = QVUtilities::base64EncodedStringFrom(amr);
    body["duration"] = duration;
    putText(body, "extra", extra);
    encodeUserInfo(body);
    return bodyBytes(body);
}

void QVVoiceMessage::decodeWithData(const std::optional<pf::Bytes>& data) {
    auto body = readBody(data);
    if (!body) return;
    extra = body->stringObjectForKey("extra");
    if (auto audio = body->stringObjectForKey("content")) {
        auto amr = QVUtilities::dataWithBase64EncodedString(audio);
        // Audio that cannot be converted clears wavAudioData, while a body without "content"
        // leaves it alone. The converter stops at kMaxWAVESeconds, but the duration below comes
        // from the body, so the two can differ.
        wavAudioData =
            amr ? QVAMRDataConverter::sharedAMRDataConverter().dcodeAMRToWAVE(*amr) : std::nullopt;
    }
    auto seconds = body->numberObjectForKey("duration");
    duration = seconds ? qv::integerValue(*seconds) : 0;
    decodeUserInfo(body->objectForKey("user"));
}

void QVVoiceMessage::encodeWithCoder(pf::Coder& coder) const {
    coder.encodeString("extra", extra);
    coder.encodeInt64("duration", duration);
    if (wavAudioData) coder.encodeData("wavAudioData", *wavAudioData);
}

bool QVVoiceMessage::initWithCoder(const pf::Decoder& decoder) {
    extra = decoder.decodeString("extra");
    duration = decoder.decodeInt64("duration");
    wavAudioData = decoder.decodeData("wavAudioData");
    return true;
}

// ---- QVLocationMessage

const QVMessageContentClass& QVLocationMessage::contentClass() {
    return QVMessageContentClass::of<QVLocationMessage>("QVLocationMessage");
}

std::shared_ptr<QVLocationMessage> QVLocationMessage::messageWithLocationImage(
    const pf::ImagePtr& image, QVLocationCoordinate location,
    std::optional<std::string> locationName) {
    auto message = std::make_shared<QVLocationMessage>();
    message->thumbnailImage = QVUtilities::imageByScalingAndCropSize(image, {360, 360});
    message->location = location;
    // Just a missing name is replaced; an empty one is kept. Longitude 116.4 and latitude 39.9
    // give "116.400000 39.900000", and snprintf cuts off whatever would exceed the buffer.
    if (!locationName) {
        char text[128];
        std::snprintf(text, sizeof text, "%lf %lf", location.longitude, location.latitude);
        locationName = text;
    }
    message->locationName = std::move(locationName);
    return message;
}

std::string QVLocationMessage::description() const {
    char text[160];
    std::snprintf(text, sizeof text, "location info (%f, %f)", location.longitude,
                  location.latitude);
    return text;
}

std::optional<pf::Bytes> QVLocationMessage::encode() const {
    nlohmann::json body = nlohmann::json::object();
    body["content"] = thumbnailText(thumbnailImage);
    body["longitude"] = location.longitude;
    body["latitude"] = location.latitude;
    putText(body, "poi", locationName);
    putText(body, "extra", extra);
    encodeUserInfo(body);
    return bodyBytes(body);
}

void QVLocationMessage::decodeWithData(const std::optional<pf::Bytes>& data) {
    auto body = readBody(data);
    if (!body) return;
    extra = body->stringObjectForKey("extra");
    decodeUserInfo(body->objectForKey("user"));
    if (auto thumbnail = body->stringObjectForKey("content")) {
        thumbnailImage = imageFromBase64(thumbnail);
    }
    auto latitude = body->numberObjectForKey("latitude");
    auto longitude = body->numberObjectForKey("longitude");
    // Both numbers are required, so half a position never mixes with an older one. Latitude comes
    // first in the braces, the reverse of the order in the texts above.
    if (latitude && longitude) location = {latitude->get<double>(), longitude->get<double>()};
    locationName = body->stringObjectForKey("poi");
}

void QVLocationMessage::encodeWithCoder(pf::Coder& coder) const {
    coder.encodeString("extra", extra);
    encodeImage(coder, "thumbnailImage", thumbnailImage);
    coder.encodeString("locationName", locationName);
    coder.encodeDouble("latitude", location.latitude);
    coder.encodeDouble("longitude", location.longitude);
}

bool QVLocationMessage::initWithCoder(const pf::Decoder& decoder) {
    extra = decoder.decodeString("extra");
    thumbnailImage = decodeImage(decoder, "thumbnailImage", kThumbnailBound);
    locationName = decoder.decodeString("locationName");
    location = {decoder.decodeDouble("latitude"), decoder.decodeDouble("longitude")};
    return true;
}

// ---- QVRichContentMessage

const QVMessageContentClass& QVRichContentMessage::contentClass() {
    return QVMessageContentClass::of<QVRichContentMessage>("QVRichContentMessage");
}

// After this all five fields hold a value, whereas decodeWithData leaves a field without one when
// its key is missing; readers must accept both.
std::shared_ptr<QVRichContentMessage> QVRichContentMessage::messageWithTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& digest,
    const std::optional<std::string>& imageURL, const std::optional<std::string>& url,
    const std::optional<std::string>& extra) {
    auto message = std::make_shared<QVRichContentMessage>();
    message->title = title.value_or("");
    message->digest = digest.value_or("");
    message->imageURL = imageURL.value_or("");
    message->url = url.value_or("");
    message->extra = extra.value_or("");
    return message;
}

std::optional<pf::Bytes> QVRichContentMessage::encode() const {
    nlohmann::json body = nlohmann::json::object();
    putText(body, "imageUri", imageURL);
    putText(body, "extra", extra);
    // The digest travels under "content", not under its own name, and decodeWithData reads it back
    // from there.
    putText(body, "content", digest);
    putText(body, "title", title);
    putText(body, "url", url);
    encodeUserInfo(body);
    return bodyBytes(body);
}

void QVRichContentMessage::decodeWithData(const std::optional<pf::Bytes>& data) {
    auto body = readBody(data);
    if (!body) return;
    imageURL = body->stringObjectForKey("imageUri");
    title = body->stringObjectForKey("title");
    extra = body->stringObjectForKey("extra");
    digest = body->stringObjectForKey("content");
    url = body->stringObjectForKey("url");
    decodeUserInfo(body->objectForKey("user"));
}

// ---- contents without a body

const QVMessageContentClass& QVHandShakeMessage::contentClass() {
    return QVMessageContentClass::of<QVHandShakeMessage>("QVHandShakeMessage");
}

const QVMessageContentClass& QVSuspendMessage::contentClass() {
    return QVMessageContentClass::of<QVSuspendMessage>("QVSuspendMessage");
}

// Unlike the two types above, this one does not override encode or decodeWithData, so it uses
// those of QVMessageContent.
const QVMessageContentClass& QVUnknownMessage::contentClass() {
    return QVMessageContentClass::of<QVUnknownMessage>("QVUnknownMessage");
}
