/*
 * Converts the extended profile to and from JSON text by way of tables that pair a JSON key with a
 * member of a part. encodePart and decodePart walk the same tables in opposite directions, so a
 * row added to a table is both written and read. Unset parts and fields are left out when writing
 * and stay unset when reading, which keeps "unset" distinct from an empty text across a round
 * trip.
 */
#include "messaging/lib/qv_user_data.h"

#include <utility>

#include "messaging/lib/qv_json_values.h"

namespace {

// A JSON key and a pointer to the member it fills; the type admits only optional text members.
template <class Part>
using Field = std::pair<const char*, std::optional<std::string> Part::*>;

// The texts are the stored keys, so changing one makes profiles written earlier lose that field on
// reading. Row order has no effect on the output, because the JSON object sorts its keys.
constexpr Field<QVPersonalInfo> kPersonalFields[] = {
    {"realName", &QVPersonalInfo::realName}, {"sex", &QVPersonalInfo::sex},
    {"birthday", &QVPersonalInfo::birthday}, {"age", &QVPersonalInfo::age},
    {"job", &QVPersonalInfo::job},           {"portraitUri", &QVPersonalInfo::portraitUri},
    {"comment", &QVPersonalInfo::comment},
};
constexpr Field<QVAccountInfo> kAccountFields[] = {
    {"userName", &QVAccountInfo::userName},
    {"nickName", &QVAccountInfo::nickName},
    {"appUserId", &QVAccountInfo::appUserId},
};
constexpr Field<QVContactInfo> kContactFields[] = {
    {"tel", &QVContactInfo::tel},         {"email", &QVContactInfo::email},
    {"address", &QVContactInfo::address}, {"qq", &QVContactInfo::qq},
    {"weiBo", &QVContactInfo::weiBo},     {"weiXin", &QVContactInfo::weiXin},
};
constexpr Field<QVClientInfo> kClientFields[] = {
    {"network", &QVClientInfo::network},
    {"carrier", &QVClientInfo::carrier},
    {"systemVersion", &QVClientInfo::systemVersion},
    {"os", &QVClientInfo::os},
    {"device", &QVClientInfo::device},
    {"mobilePhoneManufacturers", &QVClientInfo::mobilePhoneManufacturers},
};

template <class Part, size_t N>
void encodePart(nlohmann::json& out, const char* key, const std::shared_ptr<Part>& part,
                const Field<Part> (&fields)[N]) {
    // A null part writes no key at all, while a part with no field set writes {} and so decodes to
    // a part again, not to null.
    if (!part) return;
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, field] : fields) {
        if ((*part).*field) object[name] = *((*part).*field);
    }
    out[key] = std::move(object);
}

template <class Part, size_t N>
std::shared_ptr<Part> decodePart(const nlohmann::json& in, const char* key,
                                 const Field<Part> (&fields)[N]) {
    const nlohmann::json* object = qv::member(in, key);
    // A part that is present but not an object, such as "clientInfo": [], is treated like an
    // absent one.
    if (!object || !object->is_object()) return nullptr;
    auto part = std::make_shared<Part>();
    for (const auto& [name, field] : fields) {
        const nlohmann::json* value = qv::member(*object, name);
        // JSON null counts as absent; without this test the field would hold the text "null". A
        // number such as 30 under "age" is kept as "30", and encode() then writes it as a string.
        if (!value || value->is_null()) continue;
        (*part).*field = value->is_string() ? value->get<std::string>() : qv::compactJson(*value);
    }
    return part;
}

}  // namespace

std::string QVUserData::encode() const {
    nlohmann::json out = nlohmann::json::object();
    encodePart(out, "personalInfo", personalInfo, kPersonalFields);
    encodePart(out, "accountInfo", accountInfo, kAccountFields);
    encodePart(out, "contactInfo", contactInfo, kContactFields);
    encodePart(out, "clientInfo", clientInfo, kClientFields);
    if (appVersion) out["appVersion"] = *appVersion;
    if (extra) out["extra"] = *extra;
    return qv::compactJson(out);
}

std::shared_ptr<QVUserData> QVUserData::decodeWithJsonString(
    const std::optional<std::string>& text) {
    auto data = std::make_shared<QVUserData>();
    if (!text) return data;
    auto json = qv::parseJson(*text);
    if (!json || !json->is_object()) return data;
    data->personalInfo = decodePart(*json, "personalInfo", kPersonalFields);
    data->accountInfo = decodePart(*json, "accountInfo", kAccountFields);
    data->contactInfo = decodePart(*json, "contactInfo", kContactFields);
    data->clientInfo = decodePart(*json, "clientInfo", kClientFields);
    // The same reading rule as in decodePart, for the two texts that stand outside the parts. An
    // object under "extra" is kept as its JSON text, and encode() writes that back as a string,
    // not as an object.
    auto textOf = [&](const char* key) -> std::optional<std::string> {
        const nlohmann::json* value = qv::member(*json, key);
        if (!value || value->is_null()) return std::nullopt;
        return value->is_string() ? value->get<std::string>() : qv::compactJson(*value);
    };
    data->appVersion = textOf("appVersion");
    data->extra = textOf("extra");
    return data;
}
