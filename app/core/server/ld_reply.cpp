#include "app/core/server/ld_reply.h"

#include <string_view>

#include "app/core/models/ld_model_mapping.h"
#include "platform/foundation/json_reading.h"
#include "platform/foundation/text.h"

using nlohmann::json;

json ldParseReplyBody(const LDHttpResponse& response, bool* tooDeep) {
    return pf::parseJSONBounded(ldHttpBodyText(response), tooDeep);
}

std::optional<int64_t> ldReadErrorCode(const json& reply) {
    auto it = reply.find("errorCode");
    if (it == reply.end()) return 0;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number_float()) {
        double d = it->get<double>();
        if (d == static_cast<double>(static_cast<int64_t>(d))) return static_cast<int64_t>(d);
        return std::nullopt;
    }
    if (it->is_string()) {
        const std::string s = pf::trimmed(it->get_ref<const std::string&>(), pf::kWhiteSpace);
        size_t digits = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
        if (digits == s.size()) return std::nullopt;
        for (size_t i = digits; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
        }
        return ldmap::leadingDecimal(s);
    }
    return std::nullopt;
}

std::optional<json> ldAppServerReplyObject(const LDHttpResponse& response, bool jsonSetting) {
    bool tooDeep = false;
    json reply = ldParseReplyBody(response, &tooDeep);
    // Nested deeper than the models' walks may go: a failure whatever the setting.
    if (tooDeep) return std::nullopt;
    if (reply.is_discarded()) {
        // Under the JSON setting a body that is not JSON is a transport
        // failure; under the plain one it reads as an empty reply.
        if (jsonSetting) return std::nullopt;
        reply = json::object();
    }
    if (!reply.is_object()) return std::nullopt;
    auto code = ldReadErrorCode(reply);
    if (!code || *code != 0) return std::nullopt;
    return reply;
}
