/*
 * Reads the application's JSON information list from the resources afresh on each call and looks
 * up single text values in it.
 */
#include "platform/media/bundle_info.h"

#include <fstream>
#include <sstream>

#include "platform/foundation/log.h"
#include "platform/media/resources.h"

namespace pf {

nlohmann::json mainBundleInfo() {
    auto path = resourcePath("Info.json");
    if (!path) {
        log("The application has no information list (Info.json) in %s", resourcesRoot().c_str());
        return nlohmann::json::object();
    }
    std::ifstream in(*path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so takes the logged path below.
    auto info = nlohmann::json::parse(text.str(), nullptr, false);
    if (!info.is_object()) {
        log("The information list %s is not a JSON object", path->c_str());
        return nlohmann::json::object();
    }
    return info;
}

std::optional<std::string> mainBundleString(const std::string& key) {
    auto info = mainBundleInfo();
    auto it = info.find(key);
    if (it == info.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace pf
