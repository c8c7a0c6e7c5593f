/*
 * Builds, encodes and decodes the five message contents of real-time location sharing. The base
 * class fixes the shape of the body once: encode and decodeWithData handle the shared "extra" and
 * user parts and call encodeOwn and decodeOwn for what a type adds. The status message adds its
 * coordinates; the other four rely on the empty defaults. The factories return a filled message,
 * and start, quit and end also supply a fixed text as their conversation digest.
 */
#include "messaging/lib/content/qv_real_time_location_messages.h"

#include "messaging/lib/qv_json_values.h"

namespace {

constexpr const char* kStartDigest = "开始位置共享";
constexpr const char* kQuitDigest = "退出位置共享";
constexpr const char* kEndDigest = "结束位置共享";

// Shared body of the four messageWithExtra factories. T must be default-constructible and have an
// extra member that takes the string.
template <class T>
std::shared_ptr<T> withExtra(std::optional<std::string> extra) {
    auto message = std::make_shared<T>();
    if (extra) message->extra = std::move(extra);
    return message;
}

}  // namespace

std::optional<pf::Bytes> QVRealTimeLocationContent::encode() const {
    nlohmann::json body = nlohmann::json::object();
    // The type's own members go in first, so if one of them were also named "extra", the shared
    // value would replace it.
    encodeOwn(body);
    if (extra) body["extra"] = *extra;
    encodeUserInfo(body);
    return bodyBytes(body);
}

void QVRealTimeLocationContent::decodeWithData(const std::optional<pf::Bytes>& data) {
    auto body = readBody(data);
    if (!body) return;
    // Runs only once the body has parsed, and before the shared members are read. An "extra" that
    // is missing or not a text leaves the earlier value in place.
    decodeOwn(*body);
    const nlohmann::json* text = body->objectForKey("extra");
    if (text && text->is_string()) extra = text->get<std::string>();
    decodeUserInfo(body->objectForKey("user"));
}

const QVMessageContentClass& QVRealTimeLocationStartMessage::contentClass() {
    return QVMessageContentClass::of<QVRealTimeLocationStartMessage>(
        "QVRealTimeLocationStartMessage");
}

std::shared_ptr<QVRealTimeLocationStartMessage> QVRealTimeLocationStartMessage::messageWithExtra(
    std::optional<std::string> extra) {
    return withExtra<QVRealTimeLocationStartMessage>(std::move(extra));
}

std::optional<std::string> QVRealTimeLocationStartMessage::conversationDigest() const {
    return kStartDigest;
}

const QVMessageContentClass& QVRealTimeLocationJoinMessage::contentClass() {
    return QVMessageContentClass::of<QVRealTimeLocationJoinMessage>(
        "QVRealTimeLocationJoinMessage");
}

std::shared_ptr<QVRealTimeLocationJoinMessage> QVRealTimeLocationJoinMessage::messageWithExtra(
    std::optional<std::string> extra) {
    return withExtra<QVRealTimeLocationJoinMessage>(std::move(extra));
}

const QVMessageContentClass& QVRealTimeLocationQuitMessage::contentClass() {
    return QVMessageContentClass::of<QVRealTimeLocationQuitMessage>(
        "QVRealTimeLocationQuitMessage");
}

std::shared_ptr<QVRealTimeLocationQuitMessage> QVRealTimeLocationQuitMessage::messageWithExtra(
    std::optional<std::string> extra) {
    return withExtra<QVRealTimeLocationQuitMessage>(std::move(extra));
}

std::optional<std::string> QVRealTimeLocationQuitMessage::conversationDigest() const {
    return kQuitDigest;
}

const QVMessageContentClass& QVRealTimeLocationEndMessage::contentClass() {
    return QVMessageContentClass::of<QVRealTimeLocationEndMessage>("QVRealTimeLocationEndMessage");
}

std::shared_ptr<QVRealTimeLocationEndMessage> QVRealTimeLocationEndMessage::messageWithExtra(
    std::optional<std::string> extra) {
    return withExtra<QVRealTimeLocationEndMessage>(std::move(extra));
}

std::optional<std::string> QVRealTimeLocationEndMessage::conversationDigest() const {
    return kEndDigest;
}

const QVMessageContentClass& QVRealTimeLocationStatusMessage::contentClass() {
    return QVMessageContentClass::of<QVRealTimeLocationStatusMessage>(
        "QVRealTimeLocationStatusMessage");
}

std::shared_ptr<QVRealTimeLocationStatusMessage>
QVRealTimeLocationStatusMessage::messageWithLocation(std::optional<QVLocation> location) {
    auto message = std::make_shared<QVRealTimeLocationStatusMessage>();
    message->location = std::move(location);
    return message;
}

void QVRealTimeLocationStatusMessage::encodeOwn(nlohmann::json& body) const {
    body["latitude"] = location ? location->coordinate.latitude : 0.0;
    body["longitude"] = location ? location->coordinate.longitude : 0.0;
}

void QVRealTimeLocationStatusMessage::decodeOwn(const QVDictionary& body) {
    // Sets location after every body that parses, whether or not the sender had one: a message
    // encoded without a location carries 0 and 0 and is decoded as a location at latitude 0,
    // longitude 0.
    location = QVLocation::initWithLatitude(qv::doubleValue(body.objectForKey("latitude")),
                                            qv::doubleValue(body.objectForKey("longitude")));
}
