/*
 * Converts single JSON values into what the fill walk stores and writes its key lines. Numbers go
 * through int64From, which clamps rather than wraps and passes strings to leadingDecimal; a kind
 * with no number reading gives nothing, so the property keeps its value.
 */
#include "app/core/models/ld_model_mapping.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/foundation/log.h"

namespace ldmap {

// Stops at the first character that is not a digit: " -42abc" gives -42. Text without leading
// digits gives 0, not a failure.
int64_t leadingDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate as a negative number so that INT64_MIN fits; clamp on overflow.
    int64_t acc = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (overflow) continue;
        // Tests before multiplying, since signed overflow is undefined. At acc
        // -922337203685477580, digit 8 passes and lands exactly on kMin, while digit 9 makes the
        // bound -922337203685477579 and counts as overflow.
        if (acc < (kMin + digit) / 10) {
            overflow = true;
            continue;
        }
        acc = acc * 10 - digit;
    }
    if (overflow) return negative ? kMin : std::numeric_limits<int64_t>::max();
    if (negative) return acc;
    // Negating kMin would overflow, so "9223372036854775808" clamps to the maximum.
    return acc == kMin ? std::numeric_limits<int64_t>::max() : -acc;
}

std::optional<int64_t> int64From(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_integer:
            return value.get<int64_t>();
        case nlohmann::json::value_t::number_unsigned: {
            uint64_t u = value.get<uint64_t>();
            return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                       ? std::numeric_limits<int64_t>::max()
                       : static_cast<int64_t>(u);
        }
        case nlohmann::json::value_t::number_float: {
            double d = value.get<double>();
            // NaN and out-of-range values must be caught before the cast, which is undefined for
            // them. The cast drops the fraction: -3.9 gives -3.
            if (std::isnan(d)) return 0;
            // 2^63 is exactly representable; anything at or above it clamps.
            if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
            if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
            return static_cast<int64_t>(d);
        }
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? 1 : 0;
        case nlohmann::json::value_t::string:
            return leadingDecimal(value.get_ref<const std::string&>());
        default:
            return std::nullopt;
    }
}

namespace detail {

void setText(LDText& field, const nlohmann::json& value) {
    field = LDText::fromJSON(value);
}

void setTextList(std::vector<std::string>& field, const nlohmann::json& value) {
    // A value that is not an array leaves the list alone, but an array replaces it and drops
    // elements that are not strings: ["a", 1, "b"] gives "a" and "b".
    if (!value.is_array()) return;
    field.clear();
    for (const auto& e : value) {
        if (e.is_string()) field.push_back(e.get<std::string>());
    }
}

void logKey(std::string_view name) {
    // Once per property of every model filled: no format string to parse.
    char line[128];
    constexpr std::string_view kPrefix = "key = ";
    // The prefix takes 6 of the 128 bytes, so names up to 122 bytes fit; no terminator is needed
    // because the view carries its length.
    if (name.size() > sizeof line - kPrefix.size()) {
        pf::logLine(std::string(kPrefix) + std::string(name));
        return;
    }
    memcpy(line, kPrefix.data(), kPrefix.size());
    memcpy(line + kPrefix.size(), name.data(), name.size());
    pf::logLine(std::string_view(line, kPrefix.size() + name.size()));
}

}  // namespace detail
}  // namespace ldmap
