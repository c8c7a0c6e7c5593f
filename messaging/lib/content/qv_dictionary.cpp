/*
 * Accepts a JSON value only when it is an object, then reads its members by kind. The text and
 * number readers both go through objectForKey, so a missing member and one of the wrong kind give
 * a caller the same none.
 */
#include "messaging/lib/content/qv_dictionary.h"

#include "messaging/lib/qv_json_values.h"

std::optional<QVDictionary> QVDictionary::initWithDictionary(const nlohmann::json* value) {
    if (!value || !value->is_object()) return std::nullopt;
    return QVDictionary(*value);
}

std::optional<QVDictionary> QVDictionary::initWithDictionary(nlohmann::json&& value) {
    if (!value.is_object()) return std::nullopt;
    return QVDictionary(std::move(value));
}

std::optional<std::string> QVDictionary::stringObjectForKey(std::string_view key) const {
    const nlohmann::json* value = objectForKey(key);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_object()) return qv::strictCompactJson(*value);
    return std::nullopt;
}

std::optional<nlohmann::json> QVDictionary::numberObjectForKey(std::string_view key) const {
    const nlohmann::json* value = objectForKey(key);
    if (!value) return std::nullopt;
    if (value->is_number()) return *value;
    // True becomes the integer 1 and false 0, so a caller that goes on to an integer needs no case
    // for booleans.
    if (value->is_boolean()) return nlohmann::json(value->get<bool>() ? 1 : 0);
    return std::nullopt;
}

const nlohmann::json* QVDictionary::objectForKey(std::string_view key) const {
    return qv::member(dictionary_, key);
}
