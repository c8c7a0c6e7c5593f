#pragma once
// Text helpers of the application: digests, GUID, the backslash-u unescaping
// that the server client applies to typed text, timestamp texts and URL-form
// decoding. None keeps state; all may run on any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LDStringExtension {

// SHA-1 / MD5 of the UTF-8 bytes, lower-case hex.
std::string getSha1String(std::string_view text);
std::string md5String(std::string_view text);
std::string getMd5_32Bit_String(std::string_view text);

// Turns "\u4f60"-style escapes (and the other escapes of an old-style
// property-list quoted string) into the characters they name; "\r\n" spelt
// with two backslashes each becomes one line feed. Nothing when the text does
// not decode, e.g. when it ends in a single backslash.
std::optional<std::string> replaceUnicode(std::string_view text);

// "+" as a blank, then percent escapes decoded as UTF-8; nothing when an
// escape does not decode.
std::optional<std::string> stringByDecodingURLFormat(std::string_view text);

// A new random UUID: 36 characters, upper-case hex, 8-4-4-4-12.
std::string guid();

// Seconds since 1970 as local "yyyy-MM-dd HH:mm:ss" / "yyyy-MM-dd".
std::string convertStringFromTimestamp(int64_t seconds);
std::string convertShortStringFromTimestamp(int64_t seconds);
// A date (seconds since 1970) as local "yyyy-MM-dd HH:mm:ss".
std::string convertStringFromDate(double date);

}  // namespace LDStringExtension
