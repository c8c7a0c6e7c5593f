/*
 * Turns the navigation answer, XML with a JSON text inside its location element, into an info
 * object, and shares the latest one with the library. An answer comes in through the listener, is
 * decoded, replaces the info in memory, goes to user defaults as raw text and is then announced to
 * the observers. Before an answer arrives, getNaviData() decodes the stored text with the same
 * decoder. One mutex guards the manager's info, listener pointer and observer list; decoding,
 * storing and observer calls happen outside it.
 */
#include "messaging/lib/qv_navi_data.h"

#include <algorithm>

#include <pugixml.hpp>

#include "messaging/lib/qv_json_values.h"
#include "platform/foundation/json_reading.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"

namespace {

// Navigation data is a few levels deep; a reply nested deeper than the
// platform's reading bound is refused whole rather than walked (each level
// costs a stack frame).
constexpr int kMaxDepth = pf::kMaxNestingDepth;

// The walker gives the root's children depth 0, so with a limit of 2 children and grandchildren
// pass and the next level exceeds it. Returning false from for_each ends the walk at the first
// such node. pugixml walks without recursion, so the check itself does not use up the stack on a
// deep document.
bool nestedDeeperThan(pugi::xml_node root, int limit) {
    struct Depth : pugi::xml_tree_walker {
        int limit = 0;
        bool exceeded = false;
        bool for_each(pugi::xml_node&) override {
            if (depth() < limit) return true;
            exceeded = true;
            return false;
        }
    } walker;
    walker.limit = limit;
    root.traverse(walker);
    return walker.exceeded;
}

// One element as a dictionary: its attributes, its child elements by name
// (an array when a name repeats) and its text under "text".
nlohmann::json elementDictionary(const pugi::xml_node& element) {
    nlohmann::json dict = nlohmann::json::object();
    // Attributes go in first and share the key space with child elements. A child named like an
    // attribute therefore joins it in an array, with the attribute's string first.
    for (const auto& attribute : element.attributes()) {
        dict[attribute.name()] = attribute.value();
    }
    std::string text;
    for (const auto& child : element.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        } else if (child.type() == pugi::node_element) {
            nlohmann::json value = elementDictionary(child);
            auto it = dict.find(child.name());
            if (it == dict.end()) {
                dict[child.name()] = std::move(value);
            } else {
                // The first repeat wraps the existing value, later ones append: a, then [a, b],
                // then [a, b, c]. Testing for an array is enough, because attributes are strings
                // and elements are objects, so an array here can only come from an earlier repeat.
                if (!it->is_array()) *it = nlohmann::json::array({std::move(*it)});
                it->push_back(std::move(value));
            }
        }
    }
    // Text pieces around child elements are joined before trimming, so " x " and " y " give "x  y"
    // with the inner spaces kept. An element with only blanks gets no "text" key, which
    // elementText reports as none.
    text = pf::trimmed(text);
    if (!text.empty()) dict["text"] = text;
    return dict;
}

// The XML text as nested dictionaries, the root under its own name; none
// when the text is not well-formed XML.
std::optional<nlohmann::json> xmlDictionary(const std::string& xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_cdata)) {
        return std::nullopt;
    }
    pugi::xml_node root = doc.document_element();
    // The depth check has to come before elementDictionary, which recurses once per level.
    if (!root || nestedDeeperThan(root, kMaxDepth)) return std::nullopt;
    nlohmann::json top = nlohmann::json::object();
    top[root.name()] = elementDictionary(root);
    return top;
}

// The element's text; of the first one when the element repeats.
std::optional<std::string> elementText(const nlohmann::json& element) {
    const nlohmann::json& first = element.is_array() && !element.empty() ? element[0] : element;
    const nlohmann::json* text = qv::member(first, "text");
    if (!text || !text->is_string()) return std::nullopt;
    return text->get<std::string>();
}

}  // namespace

// Each early return hands back the info as filled so far. The servers are read before the location
// settings, so a missing or unreadable location does not lose them.
std::shared_ptr<QVNaviDataInfo> QVNaviDataInfo::decodeWithXmlString(const std::string& xml) {
    auto info = std::make_shared<QVNaviDataInfo>();
    auto top = xmlDictionary(xml);
    if (!top) return info;
    const nlohmann::json* navi = qv::member(*top, "navi");
    if (!navi) return info;
    if (const nlohmann::json* e = qv::member(*navi, "uploadServer"))
        info->uploadServer = elementText(*e);
    if (const nlohmann::json* e = qv::member(*navi, "voipServer"))
        info->voipServer = elementText(*e);
    if (const nlohmann::json* e = qv::member(*navi, "server")) info->server = elementText(*e);

    const nlohmann::json* location = qv::member(*navi, "location");
    if (!location) return info;
    auto text = elementText(*location);
    if (!text) return info;
    auto settings = qv::parseJson(*text);
    if (!settings || !settings->is_object()) return info;
    const nlohmann::json* configure = qv::member(*settings, "configure");
    if (!configure) return info;
    // With {"configure": 0, "maxParticipant": 5} the function returns here and the participant
    // limit stays 0; with "configure": 1 it becomes 5.
    info->isOpenLocation = qv::integerValue(*configure) > 0;
    if (!info->isOpenLocation) return info;
    if (const nlohmann::json* types = qv::member(*settings, "conversationTypes")) {
        info->locationSupportConversationTypes = *types;
    }
    if (const nlohmann::json* v = qv::member(*settings, "distanceFilter")) {
        info->locationDistanceFilter = qv::integerValue(*v);
    }
    if (const nlohmann::json* v = qv::member(*settings, "maxParticipant")) {
        info->locationMaxParticipant = qv::integerValue(*v);
    }
    if (const nlohmann::json* v = qv::member(*settings, "refreshInterval")) {
        info->locationRefreshInterval = qv::integerValue(*v);
    }
    return info;
}

// An answer without text, or one that arrives before a target is set, is dropped.
void QVNaviDataListener::OnAnswer(const char* text) {
    if (text && target_) target_->OnNaviData(text);
}

// The manager is created on first use and never deleted, so the pointer held by the listener stays
// valid even while static objects are destroyed at exit.
QVNaviDataManager& QVNaviDataManager::sharedInstance() {
    static QVNaviDataManager* manager = new QVNaviDataManager;
    return *manager;
}

// The listener is kept as a plain pointer and never deleted here, so its owner has to keep it
// alive. Passing null clears the kept pointer without touching the target of an earlier listener.
void QVNaviDataManager::setNaviDataDelegateListener(QVNaviDataListener* listener) {
    {
        std::lock_guard lock(mu_);
        receiveNaviListener_ = listener;
    }
    if (listener) listener->setTarget(this);
}

void QVNaviDataManager::OnNaviData(const std::string& text) {
    auto info = QVNaviDataInfo::decodeWithXmlString(text);
    std::vector<std::shared_ptr<QVNaviObserver>> observers;
    {
        std::lock_guard lock(mu_);
        naviData_ = info;
        // The loop below runs on this copy without the lock. Observers may then add or remove
        // observers, or read the data, without deadlocking on the non-recursive mutex. An observer
        // removed meanwhile stays alive through the copy and is still told of this answer.
        observers = observers_;
    }
    auto& defaults = pf::UserDefaults::standard();
    defaults.setString(kQVNaviDataInfoKey, text);
    defaults.synchronize();
    // naviData() is read again for each observer, so if another answer comes in during the loop,
    // later observers get the newer info.
    for (const auto& observer : observers) observer->OnNaviDataRefresh(naviData());
}

QVNaviDataInfoPtr QVNaviDataManager::getNaviData() {
    // naviData() releases the lock before the stored text is read and decoded, hence the second
    // check below. When two threads get this far together, the first to take the lock sets the
    // info and both return that same object.
    if (auto info = naviData()) return info;
    auto stored = pf::UserDefaults::standard().stringForKey(kQVNaviDataInfoKey);
    if (!stored || stored->empty()) return nullptr;
    auto info = QVNaviDataInfo::decodeWithXmlString(*stored);
    std::lock_guard lock(mu_);
    // An answer that arrived meanwhile is newer than the stored text.
    if (!naviData_) naviData_ = info;
    return naviData_;
}

void QVNaviDataManager::addNaviObserver(std::shared_ptr<QVNaviObserver> observer) {
    // Keeping null out of the list lets OnNaviData call its entries without a check.
    if (!observer) return;
    std::lock_guard lock(mu_);
    observers_.push_back(std::move(observer));
}

void QVNaviDataManager::removeNaviObserver(const std::shared_ptr<QVNaviObserver>& observer) {
    std::lock_guard lock(mu_);
    // Entries are compared by pointer: removing A from A, B, A leaves B.
    std::erase(observers_, observer);
}

QVNaviDataListener* QVNaviDataManager::receiveNaviListener() const {
    std::lock_guard lock(mu_);
    return receiveNaviListener_;
}

// The caller shares ownership of the info. A later answer replaces the manager's pointer, not the
// object, so an info already handed out does not change.
QVNaviDataInfoPtr QVNaviDataManager::naviData() const {
    std::lock_guard lock(mu_);
    return naviData_;
}

// Returns a copy, so the caller can go through it without the lock; later additions and removals
// do not show in it.
std::vector<std::shared_ptr<QVNaviObserver>> QVNaviDataManager::observerArray() const {
    std::lock_guard lock(mu_);
    return observers_;
}
