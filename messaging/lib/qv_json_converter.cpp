/*
 * Thin static wrappers that pass optional JSON to the strict reader and writer in qv_json_values.
 * An absent input comes back as absent without being parsed or encoded, and a failure comes back
 * as nothing rather than an exception.
 */
#include "messaging/lib/qv_json_converter.h"

#include "messaging/lib/qv_json_values.h"

std::optional<nlohmann::json> JSONCategories::jsonObject(std::string_view text) {
    return qv::parseJson(text);
}

std::optional<pf::Bytes> JSONCategories::jsonString(const nlohmann::json& object) {
    auto text = qv::strictCompactJson(object);
    if (!text) return std::nullopt;
    return pf::toBytes(*text);
}

std::optional<std::string> QVJSONConverter::createJSONStringFromData(
    const std::optional<nlohmann::json>& object) {
    if (!object) return std::nullopt;
    return qv::strictCompactJson(*object);
}

std::optional<nlohmann::json> QVJSONConverter::dictionaryWithJSONString(
    const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return JSONCategories::jsonObject(*text);
}
