/*
 * Turns an XML text into nested JSON objects keyed by element and attribute names. pugixml builds
 * the tree first, then elementDictionary walks it depth-first and addMember files each attribute
 * and child under its name. A failure at any stage gives up the whole text: the caller gets
 * nothing, plus a reason if it passed an error string.
 */
#include "restclient/mxp_xml_dictionary.h"

#include <pugixml.hpp>

#include "platform/foundation/json_reading.h"
#include "platform/foundation/text.h"

namespace {

// Repeated names collect in an array, in order of arrival. An attribute id of 1 and a child id
// holding 2 become ["1", {"text": "2"}] under "id", while a name seen once keeps its bare value,
// so readers must accept both shapes.
void addMember(nlohmann::json& dict, const std::string& name, nlohmann::json value) {
    auto it = dict.find(name);
    if (it == dict.end()) {
        dict[name] = std::move(value);
        return;
    }
    if (!it->is_array()) *it = nlohmann::json::array({std::move(*it)});
    it->push_back(std::move(value));
}

// Nothing when an element below `element` stands deeper than the bound.
std::optional<nlohmann::json> elementDictionary(const pugi::xml_node& element, int depth) {
    if (depth > pf::kMaxNestingDepth) return std::nullopt;
    nlohmann::json dict = nlohmann::json::object();
    for (const pugi::xml_attribute& a : element.attributes()) {
        addMember(dict, a.name(), a.value());
    }
    std::string text;
    for (const pugi::xml_node& child : element.children()) {
        switch (child.type()) {
            case pugi::node_element: {
                auto member = elementDictionary(child, depth + 1);
                if (!member) return std::nullopt;
                addMember(dict, child.name(), std::move(*member));
                break;
            }
            case pugi::node_pcdata:
            case pugi::node_cdata:
                // Text split by child elements is joined before trimming: "x", a child, then "y"
                // gives "xy".
                text += child.value();
                break;
            default:
                break;
        }
    }
    text = pf::trimmed(text);
    if (!text.empty()) dict["text"] = text;
    return dict;
}

}  // namespace

std::optional<nlohmann::json> MXPXmlDictionary(std::string_view xml, std::string* error) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        if (error) {
            *error =
                std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset);
        }
        return std::nullopt;
    }
    pugi::xml_node root = doc.document_element();
    if (!root) {
        if (error) *error = "No document element found";
        return std::nullopt;
    }
    nlohmann::json out = nlohmann::json::object();
    // pugixml accepts several top-level elements, so each one is filed, and equal names become an
    // array here too.
    for (const pugi::xml_node& top : doc.children()) {
        if (top.type() != pugi::node_element) continue;
        auto element = elementDictionary(top, 1);
        if (!element) {
            if (error) {
                *error = "Elements nested deeper than " + std::to_string(pf::kMaxNestingDepth);
            }
            return std::nullopt;
        }
        addMember(out, top.name(), std::move(*element));
    }
    return out;
}
