/*
 * Turns the JSON bodies of public-service messages into article objects and builds the command
 * body that a menu tap sends. Both article messages read their body through readBody and hand the
 * objects they accept to articleFrom, which fills a QVRichContentItem; a body that cannot be read
 * leaves their fields as they were. The command goes the other way: messageFromMenuItem picks the
 * command word, messageWithCommand fills the message and encode writes it as JSON.
 */
#include "messaging/lib/content/qv_public_service_messages.h"

#include "platform/foundation/log.h"

std::shared_ptr<QVRichContentItem> QVRichContentItem::messageWithTitle(
    std::optional<std::string> title, std::optional<std::string> digest,
    std::optional<std::string> imageURL, std::optional<std::string> url,
    std::optional<std::string> extra) {
    auto item = std::make_shared<QVRichContentItem>();
    item->title = std::move(title);
    item->digest = std::move(digest);
    item->imageURL = std::move(imageURL);
    item->url = std::move(url);
    item->extra = std::move(extra);
    return item;
}

namespace {

// The picture address comes from "picurl". The article's own extra stays unset, because "extra" is
// read from the body around the articles and kept on the message.
QVRichContentItemPtr articleFrom(const nlohmann::json& object) {
    auto article = QVDictionary::initWithDictionary(&object);
    return QVRichContentItem::messageWithTitle(
        article->stringObjectForKey("title"), article->stringObjectForKey("digest"),
        article->stringObjectForKey("picurl"), article->stringObjectForKey("url"), std::nullopt);
}

}  // namespace

const QVMessageContentClass& QVPublicServiceRichContentMessage::contentClass() {
    return QVMessageContentClass::of<QVPublicServiceRichContentMessage>(
        "QVPublicServiceRichContentMessage");
}

void QVPublicServiceRichContentMessage::decodeWithData(const std::optional<pf::Bytes>& data) {
    auto body = readBody(data);
    if (!body) return;
    extra = body->stringObjectForKey("extra");
    const nlohmann::json* articles = body->objectForKey("articles");
    if (!articles || !articles->is_array()) return;
    // Elements that are not objects are passed over: [3, {"title":"A"}, {"title":"B"}] yields A,
    // and B is ignored. Without any object richConent keeps its earlier value.
    for (const auto& element : *articles) {
        if (element.is_object()) {
            richConent = articleFrom(element);
            return;
        }
    }
}

const QVMessageContentClass& QVPublicServiceMultiRichContentMessage::contentClass() {
    return QVMessageContentClass::of<QVPublicServiceMultiRichContentMessage>(
        "QVPublicServiceMultiRichContentMessage");
}

void QVPublicServiceMultiRichContentMessage::decodeWithData(const std::optional<pf::Bytes>& data) {
    auto body = readBody(data);
    if (!body) return;
    // Collected in a local list that replaces richConents at the end, so decoding twice does not
    // append, and a readable body without articles clears the list.
    std::vector<QVRichContentItemPtr> list;
    const nlohmann::json* articles = body->objectForKey("articles");
    if (articles && articles->is_array()) {
        for (const auto& element : *articles) {
            if (element.is_object()) list.push_back(articleFrom(element));
        }
    }
    richConents = std::move(list);
    extra = body->stringObjectForKey("extra");
}

const QVMessageContentClass& QVPublicServiceCommandMessage::contentClass() {
    return QVMessageContentClass::of<QVPublicServiceCommandMessage>(
        "QVPublicServiceCommandMessage");
}

std::shared_ptr<QVPublicServiceCommandMessage> QVPublicServiceCommandMessage::messageWithCommand(
    std::optional<std::string> command, std::optional<std::string> data) {
    auto message = std::make_shared<QVPublicServiceCommandMessage>();
    message->command = std::move(command);
    message->data = std::move(data);
    return message;
}

std::shared_ptr<QVPublicServiceCommandMessage> QVPublicServiceCommandMessage::messageFromMenuItem(
    const QVPublicServiceMenuItem& item) {
    if (item.type == 2) return messageWithCommand("CLICK", item.id);
    if (item.type == 1) return messageWithCommand("VIEW", item.url);
    pf::log("fata error, this type messag should not send");
    return nullptr;
}

std::optional<pf::Bytes> QVPublicServiceCommandMessage::encode() const {
    nlohmann::json body = nlohmann::json::object();
    // A missing command is written as an empty string, while an unset data or extra leaves its key
    // out. The test is for presence, so a data of "" is still written.
    body["cmd"] = command.value_or("");
    if (data) body["data"] = *data;
    if (extra) body["extra"] = *extra;
    encodeUserInfo(body);
    return bodyBytes(body);
}
