/*
 * Turns property list XML into JSON by walking the parsed element tree. parsePropertyList finds
 * the single root value under plist and hands it to readValue, which calls itself for the contents
 * of dictionaries and arrays and leaves numbers to readNumber. A value that can't be read yields
 * none, and its callers pass that on, so a list is read whole or not at all.
 * mainBundlePropertyList feeds a resource file's bytes into the same path.
 */
#include "platform/device/property_list.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <pugixml.hpp>

#include "platform/foundation/json_reading.h"
#include "platform/media/resources.h"

namespace pf {

namespace {

std::optional<nlohmann::json> readValue(const pugi::xml_node& node, int depth);

// The whole text must be the number: parsing has to move off the start and stop at the terminator.
// "42" gives 42; "42a" stops at the a and an empty text never moves, so both give none.
std::optional<nlohmann::json> readNumber(const std::string& text, bool integer) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but leaves it alone on success, so an old ERANGE would reject
    // a good number.
    errno = 0;
    if (integer) {
        long long v = std::strtoll(begin, &end, 10);
        if (end == begin || *end != '\0' || errno == ERANGE) return std::nullopt;
        return nlohmann::json(static_cast<int64_t>(v));
    }
    double v = std::strtod(begin, &end);
    if (end == begin || *end != '\0') return std::nullopt;
    return nlohmann::json(v);
}

// Dictionaries and arrays nest at most kMaxNestingDepth deep, as JSON read
// from outside does: a deeper list is no property list.
std::optional<nlohmann::json> readValue(const pugi::xml_node& node, int depth) {
    std::string name = node.name();
    // The root has depth 0; a container at depth kMaxNestingDepth fails, while a plain value there
    // is still read.
    if ((name == "dict" || name == "array") && depth >= kMaxNestingDepth) return std::nullopt;
    if (name == "dict") {
        nlohmann::json object = nlohmann::json::object();
        for (pugi::xml_node key = node.first_child(); key; key = key.next_sibling()) {
            if (key.type() != pugi::node_element) continue;
            if (std::string(key.name()) != "key") return std::nullopt;
            // The value is the next element after the key, past any text or comment between them;
            // a key with none fails the list.
            pugi::xml_node value = key.next_sibling();
            while (value && value.type() != pugi::node_element) value = value.next_sibling();
            if (!value) return std::nullopt;
            auto v = readValue(value, depth + 1);
            if (!v) return std::nullopt;
            // A repeated key keeps its last value.
            object[key.text().get()] = std::move(*v);
            // Moves the loop onto the value, so its next step starts at the following key.
            key = value;
        }
        return object;
    }
    if (name == "array") {
        nlohmann::json array = nlohmann::json::array();
        for (pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_element) continue;
            auto v = readValue(child, depth + 1);
            if (!v) return std::nullopt;
            array.push_back(std::move(*v));
        }
        return array;
    }
    if (name == "string" || name == "date") return nlohmann::json(node.text().get());
    if (name == "data") {
        // Base64 may be wrapped over lines; the text is kept without blanks.
        std::string compact;
        for (char c : std::string(node.text().get())) {
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') compact += c;
        }
        return nlohmann::json(compact);
    }
    if (name == "integer") return readNumber(node.text().get(), true);
    if (name == "real") return readNumber(node.text().get(), false);
    if (name == "true") return nlohmann::json(true);
    if (name == "false") return nlohmann::json(false);
    return std::nullopt;
}

}  // namespace

std::optional<nlohmann::json> parsePropertyList(std::string_view xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(),
                         pugi::parse_default | pugi::parse_ws_pcdata_single))
        return std::nullopt;
    pugi::xml_node plist = doc.child("plist");
    if (!plist) return std::nullopt;
    std::optional<pugi::xml_node> root;
    for (pugi::xml_node child : plist.children()) {
        if (child.type() != pugi::node_element) continue;
        if (root) return std::nullopt;
        root = child;
    }
    if (!root) return std::nullopt;
    return readValue(*root, 0);
}

std::optional<nlohmann::json> mainBundlePropertyList(const std::string& name,
                                                     const std::string& type) {
    auto path = resourcePath(type.empty() ? name : name + "." + type);
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return parsePropertyList(content.str());
}

}  // namespace pf
