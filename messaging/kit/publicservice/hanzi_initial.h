#pragma once
// First letters of names for the letter sections of the public-service list:
// a Chinese character gives the first letter of its Mandarin reading, any
// other UTF-16 code unit its own low eight bits.
#include <cstddef>
#include <optional>
#include <string>

// One entry per code point U+4E00..U+9FA5 (followed by a closing NUL).
inline constexpr std::size_t kHanziInitialTableSize = 20902;
extern const char hanzi_initial_table[kHanziInitialTableSize + 1];

// The lower-case initial of a character in the table's range; for any other
// code unit its low eight bits as a signed char. No allocation.
char hanzi_initial_letter(unsigned short hanzi);

// The initials of every UTF-16 code unit of `text`, upper-cased; none for
// none. A byte above 0x7F stands for the Latin-1 character of that value.
std::optional<std::string> hanZiToPinYinWithString(const std::optional<std::string>& text);
