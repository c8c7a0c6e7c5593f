#include "platform/foundation/json_reading.h"

#include <cmath>
#include <limits>

#include "platform/foundation/text.h"

namespace pf {

nlohmann::json parseJSONBounded(std::string_view text, bool* tooDeepOut, int maxDepth) {
    using json = nlohmann::json;
    bool tooDeep = false;
    // The parser itself keeps its own stack; only what is built is bounded.
    // A container that would open below the bound is dropped, and so the
    // whole value.
    json::parser_callback_t keep = [&tooDeep, maxDepth](int depth, json::parse_event_t event,
                                                        json&) {
        if ((event == json::parse_event_t::object_start ||
             event == json::parse_event_t::array_start) &&
            depth >= maxDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    json value = json::parse(text, keep, false);
    if (tooDeepOut) *tooDeepOut = tooDeep;
    if (tooDeep) return json(json::value_t::discarded);
    return value;
}

std::string jsonExceptionWords(const std::exception& e) {
    std::string said = e.what();
    if (auto close = said.find("] "); said.starts_with("[json.") && close != std::string::npos)
        said.erase(0, close + 2);
    return said;
}

nlohmann::json parseJSONBounded(std::string_view text, std::string& whyNot, int maxDepth) {
    whyNot.clear();
    bool tooDeep = false;
    nlohmann::json value = parseJSONBounded(text, &tooDeep, maxDepth);
    if (!value.is_discarded()) return value;
    if (tooDeep) {
        whyNot = "nests deeper than " + std::to_string(maxDepth);
    } else if (!isValidUtf8(text)) {
        whyNot = "is not valid UTF-8";
    } else {
        // Parsed once more, only to hear the parser say where and why.
        try {
            auto again = nlohmann::json::parse(text);
            (void)again;
            whyNot = "is not JSON";
        } catch (const nlohmann::json::exception& e) {
            whyNot = "is not JSON: " + jsonExceptionWords(e);
        }
    }
    return value;
}

int64_t int64TowardZero(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

}  // namespace pf
