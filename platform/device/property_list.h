#pragma once
// Property lists in their XML form, read into JSON: a dictionary becomes an
// object, an array an array, a string or date a text, an integer or real a
// number, true and false booleans, data its base64 text as written.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pf {

// None when the text is not a well-formed property list with one root value,
// or when its dictionaries and arrays nest deeper than kMaxNestingDepth
// (json_reading.h).
std::optional<nlohmann::json> parsePropertyList(std::string_view xml);

// The main bundle's resource `name`.`type` (below the resources folder, see
// platform/media/resources.h) read as a property list; none when it is
// missing or not a property list.
std::optional<nlohmann::json> mainBundlePropertyList(const std::string& name,
                                                     const std::string& type = "plist");

}  // namespace pf
