#pragma once
// Reading and writing the JSON the library meets: bodies of message contents,
// stored dictionaries and server answers. Values that the phone platform read
// loosely (a number where a text was expected, "12" where a number was) are
// read here the same way, so that a peer's sloppy JSON decodes as it did
// there.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/text.h"

namespace qv {

// Reads JSON text the way the platform reader does without options: only an
// object or an array may stand at the top; anything else is no value. So is
// a value nested deeper than the platform's bound (pf::kMaxNestingDepth),
// so that no deep value is ever copied, printed or walked.
std::optional<nlohmann::json> parseJson(std::string_view text);
inline std::optional<nlohmann::json> parseJson(std::span<const uint8_t> bytes) {
    return parseJson(pf::asText(bytes));
}

// True when the text is JSON that nests deeper than that bound.
bool nestsTooDeep(std::string_view text);
inline bool nestsTooDeep(std::span<const uint8_t> bytes) {
    return nestsTooDeep(pf::asText(bytes));
}

// Compact JSON text (no whitespace). Bytes that are not UTF-8 inside texts
// are written as U+FFFD rather than failing.
std::string compactJson(const nlohmann::json& value);
// The same, or nothing when a text inside is not UTF-8.
std::optional<std::string> strictCompactJson(const nlohmann::json& value);

// The member `key` of an object; null for a missing member or a non-object.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);

// Integer value of a number (cut towards zero, kept within range), a boolean
// (1 or 0) or a text (leading blanks, a sign and the digits that follow; 0
// when none); 0 for anything else.
int64_t integerValue(const nlohmann::json& value);
int64_t integerValue(const nlohmann::json* value);
// Floating-point value of a number, boolean or text (its leading number).
double doubleValue(const nlohmann::json& value);
double doubleValue(const nlohmann::json* value);
// Truth value: a number is true when not 0; a text is true when it begins
// (after blanks, a sign and zeros) with "Y", "y", "T", "t" or a digit 1 to 9;
// anything else, a missing value included, is false.
bool boolValue(const nlohmann::json& value);
bool boolValue(const nlohmann::json* value);
// A text as it is; a number or boolean as its JSON text; nothing for null,
// missing, objects and arrays.
std::optional<std::string> textValue(const nlohmann::json* value);

// Sets the member `key` to the text; leaves it out when there is none.
inline void putText(nlohmann::json& body, const char* key,
                    const std::optional<std::string>& value) {
    if (value) body[key] = *value;
}

}  // namespace qv
