#pragma once
// Text helpers: percent escapes, XML escapes, UUID text, Base64 and hex
// digests.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

using Bytes = std::vector<uint8_t>;

inline std::string_view asText(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline Bytes toBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Punctuation that may stand in an address as it is: the reserved and the
// unreserved marks. Everything else but ASCII letters and digits is escaped.
inline constexpr std::string_view kUrlAllowedPunctuation = "!#$&'()*+,-./:;=?@_~";
// Only the unreserved marks: for a query value or a path piece.
inline constexpr std::string_view kUnreservedPunctuation = "-._~";

// Escapes every byte of the UTF-8 text that is not an ASCII letter, digit or
// one of `keep` as "%XX" (upper-case hex).
std::string percentEscape(std::string_view text, std::string_view keep = kUrlAllowedPunctuation);

enum class TextEncoding { Utf8, Ascii };
// Decodes "%XX" escapes; nothing when an escape is malformed or the result is
// not valid text in `encoding`.
std::optional<std::string> percentDecode(std::string_view text,
                                         TextEncoding encoding = TextEncoding::Utf8);

bool isValidUtf8(std::string_view text);

// Bytes of the UTF-8 sequence that `lead` starts: 1 to 4, and 1 for a byte
// that cannot lead one.
size_t utf8SequenceLength(unsigned char lead);
// UTF-16 units of a UTF-8 text, as servers count lengths: two for a
// four-byte sequence, one for any other (a sequence cut short at the end
// too).
size_t utf16Length(std::string_view text);
// The longest start of a UTF-8 text of at most `units` UTF-16 units, never
// half a character.
std::string utf16Prefix(std::string_view text, size_t units);
// The longest start of a UTF-8 text of at most `bytes` bytes, never half a
// character.
std::string utf8Prefix(std::string_view text, size_t bytes);

// Space, tab, CR and LF: the blanks around a line or an element's text.
inline constexpr std::string_view kBlanks = " \t\r\n";
// Those and vertical tab and form feed: all that C's isspace takes.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
// `text` without the characters of `blanks` at either end.
std::string trimmed(std::string_view text, std::string_view blanks = kBlanks);

enum class XmlEscaping {
    Text,       // element text: "&", "<" and ">"
    Attribute,  // a value in double quotes: also '"'
};
// The text with those characters as entities ("&amp;", "&lt;", "&gt;",
// "&quot;"), so that it can neither end an element nor add one. Good for HTML
// too.
std::string xmlEscape(std::string_view text, XmlEscaping escaping = XmlEscaping::Text);

// A new random (version 4) UUID: 36 characters, upper-case hex, 8-4-4-4-12.
std::string uuidString();

std::string base64Encode(std::span<const uint8_t> bytes);
std::string base64Encode(std::string_view bytes);
enum class Base64Reading {
    // Standard alphabet with padding; line breaks and blanks are skipped.
    // Nothing on any other character or a wrong length.
    Strict,
    // "=" and every isspace character are skipped wherever they stand, so
    // padding may be missing; nothing on any other character or a lone
    // symbol at the end.
    Lenient,
};
std::optional<Bytes> base64Decode(std::string_view text,
                                  Base64Reading reading = Base64Reading::Strict);

// Lower-case hex of the digest of the bytes.
std::string md5Hex(std::string_view bytes);
std::string md5Hex(std::span<const uint8_t> bytes);
std::string sha1Hex(std::string_view bytes);
std::string sha1Hex(std::span<const uint8_t> bytes);
std::string hexLower(std::span<const uint8_t> bytes);

}  // namespace pf
