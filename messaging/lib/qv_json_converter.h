#pragma once
// JSON conversion between texts and values: two category operations and the
// converter the models and the facade call.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/text.h"

// The category operations on texts (jsonObject) and on any value (jsonString).
struct JSONCategories {
    // The value read from the text's UTF-8 bytes (an object or an array), or
    // nothing when reading fails.
    static std::optional<nlohmann::json> jsonObject(std::string_view text);
    // The compact JSON encoding as bytes, not text; nothing when encoding
    // fails (a text inside that is not UTF-8).
    static std::optional<pf::Bytes> jsonString(const nlohmann::json& object);
};

class QVJSONConverter {
  public:
    static std::optional<std::string> jsonStringWithDictionary(
        const std::optional<nlohmann::json>& dictionary) {
        return createJSONStringFromData(dictionary);
    }
    static std::optional<std::string> jsonStringWithArray(
        const std::optional<nlohmann::json>& array) {
        return createJSONStringFromData(array);
    }
    // Compact JSON text; nothing for nothing or when encoding fails.
    static std::optional<std::string> createJSONStringFromData(
        const std::optional<nlohmann::json>& object);
    // jsonObject of the text; nothing for nothing.
    static std::optional<nlohmann::json> dictionaryWithJSONString(
        const std::optional<std::string>& text);
};
