#pragma once
// The application's information list: "Info.json" at the top of the
// resources (see platform/media/resources.h), a JSON object of keys such as
// "CFBundleShortVersionString".
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pf {

// The whole list; an empty object when the file is missing or unreadable
// (one logged line).
nlohmann::json mainBundleInfo();
// The text under `key`, when there is one.
std::optional<std::string> mainBundleString(const std::string& key);

}  // namespace pf
