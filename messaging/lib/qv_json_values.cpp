/*
 * Reads JSON text into values, writes it back in compact form, and converts loosely typed members
 * to integers, doubles, booleans or texts. Parsing goes through the platform's bounded parser,
 * which signals failure with a discarded value. The overloads taking a pointer accept null, so the
 * result of member() can go straight into them without a check.
 */
#include "messaging/lib/qv_json_values.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/foundation/json_reading.h"

namespace qv {

std::optional<nlohmann::json> parseJson(std::string_view text) {
    auto value = pf::parseJSONBounded(text);
    if (value.is_discarded()) return std::nullopt;
    if (!value.is_object() && !value.is_array()) return std::nullopt;
    return value;
}

bool nestsTooDeep(std::string_view text) {
    // Fewer openings than the bound cannot reach it: most texts are not parsed.
    size_t openings = 0;
    for (char c : text) {
        // Brackets inside quoted texts are counted too, so the count can exceed the real depth but
        // never fall below it; the bounded parser then settles the question.
        if ((c == '{' || c == '[') && ++openings >= static_cast<size_t>(pf::kMaxNestingDepth)) {
            bool tooDeep = false;
            pf::parseJSONBounded(text, &tooDeep);
            return tooDeep;
        }
    }
    return false;
}

std::string compactJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> strictCompactJson(const nlohmann::json& value) {
    // dump() without arguments uses the strict error handler, which throws on invalid UTF-8;
    // compactJson asks for replacement instead.
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    // The pointer leads into the given object, so it must not be used after that object is
    // destroyed or the member removed.
    return it == object.end() ? nullptr : &*it;
}

namespace {

int64_t leadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate as a negative number so that the lowest value fits too.
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        int digit = text[i] - '0';
        // Tests before multiplying, since signed overflow is undefined. For 9223372036854775808
        // the last step has value -922337203685477580 and digit 8, which just fits; a digit 9
        // there would return the limit instead.
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
            return negative ? std::numeric_limits<int64_t>::min()
                            : std::numeric_limits<int64_t>::max();
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The lowest value has no positive counterpart, so 9223372036854775808 without a minus sign
    // becomes 9223372036854775807.
    return value == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max()
                                                        : -value;
}

bool leadingTruth(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    // A text of zeros alone, such as "000", ends here as false. "+07" reaches the 7 and is true,
    // while "0.5" stops at the point and is false.
    if (i >= text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

int64_t integerValue(const nlohmann::json& value) {
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : static_cast<int64_t>(u);
    }
    if (value.is_number_float()) return pf::int64TowardZero(value.get<double>());
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) return leadingInteger(value.get_ref<const std::string&>());
    return 0;
}

int64_t integerValue(const nlohmann::json* value) {
    return value ? integerValue(*value) : 0;
}

double doubleValue(const nlohmann::json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        char* end = nullptr;
        double d = std::strtod(text.c_str(), &end);
        // strtod leaves end at the start when it finds no number: "1.5kg" gives 1.5 and "kg" gives
        // 0.0.
        return end == text.c_str() ? 0.0 : d;
    }
    return 0.0;
}

double doubleValue(const nlohmann::json* value) {
    return value ? doubleValue(*value) : 0.0;
}

bool boolValue(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>();
    // Compared as a double, so 0.5 is true although integerValue cuts it to 0.
    if (value.is_number()) return value.get<double>() != 0.0;
    if (value.is_string()) return leadingTruth(value.get_ref<const std::string&>());
    return false;
}

bool boolValue(const nlohmann::json* value) {
    return value && boolValue(*value);
}

std::optional<std::string> textValue(const nlohmann::json* value) {
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number() || value->is_boolean()) return compactJson(*value);
    return std::nullopt;
}

}  // namespace qv
