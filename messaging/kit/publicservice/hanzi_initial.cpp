/*
 * Reduces text to one upper-case letter per UTF-16 unit, by table for Chinese characters and by
 * the low byte for the rest.
 */
#include "messaging/kit/publicservice/hanzi_initial.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

char hanzi_initial_letter(unsigned short hanzi) {
    constexpr unsigned short kFirst = 0x4E00;
    // The last index, 20901, is U+9FA5; U+9FA6 already falls through and gives 0xA6.
    if (hanzi >= kFirst && hanzi - kFirst < static_cast<int>(kHanziInitialTableSize))
        return hanzi_initial_table[hanzi - kFirst];
    return static_cast<char>(hanzi & 0xFF);
}

std::optional<std::string> hanZiToPinYinWithString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(*text);
    icu::UnicodeString initials;
    for (int32_t i = 0; i < units.length(); ++i) {
        // Without the unsigned step, a byte such as 0xE9 could turn negative instead of meaning
        // U+00E9.
        auto letter = static_cast<unsigned char>(hanzi_initial_letter(units.charAt(i)));
        initials.append(static_cast<UChar32>(u_toupper(letter)));
    }
    std::string out;
    initials.toUTF8String(out);
    return out;
}
