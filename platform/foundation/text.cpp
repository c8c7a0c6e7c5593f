/*
 * Turns text and bytes into escaped, encoded or hashed forms, and back where a decoder exists. The
 * functions keep no state of their own between calls and return new strings or byte vectors; the
 * decoders answer malformed input with nothing instead of throwing. The span overloads view their
 * bytes as text and forward to the string_view ones. The two UTF-16 functions share one walk that
 * steps by lead byte, and both digests share one helper that ends in hexLower.
 */
#include "platform/foundation/text.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <utility>

namespace pf {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isAsciiAlnum(unsigned char c) {
    // Plain ranges give the same answer in every locale, which isalnum does not promise.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string digestHex(const EVP_MD* md, const void* data, size_t size) {
    std::array<uint8_t, EVP_MAX_MD_SIZE> out{};
    unsigned int len = 0;
    if (EVP_Digest(data, size, out.data(), &len, md, nullptr) != 1) {
        throw std::runtime_error("digest failed");
    }
    // EVP_Digest sets len to the real digest size, 16 bytes for MD5 and 20 for SHA-1; the rest of
    // the buffer is left out of the hex.
    return hexLower(std::span<const uint8_t>(out.data(), len));
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string percentEscape(std::string_view text, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // The test against 0x80 means bytes of a multi-byte character are escaped even if `keep`
        // contains them: U+00E9, the bytes C3 A9, becomes "%C3%A9".
        if (isAsciiAlnum(c) || (c < 0x80 && keep.find(ch) != std::string_view::npos)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text, TextEncoding encoding) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '+' is copied like any other character here, not read as a space.
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits have to be there: for "%4" i + 2 is 2, the size is 2, and it is refused.
        // "%41" gives 4 * 16 + 1 = 65, the letter 'A'.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]);
        int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Checked on the whole result, because one character may be spread over several escapes.
    if (encoding == TextEncoding::Ascii) {
        for (char c : out) {
            if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        }
    } else if (!isValidUtf8(out)) {
        return std::nullopt;
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // n counts the continuation bytes, so the last one stands at i + n and must lie inside the
        // text.
        if (i + n >= text.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // The bytes C0 AF build 0x2F, below kMin[1] = 0x80, and fail; E2 82 AC build 0x20AC, above
        // kMin[2] = 0x800, and pass.
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

namespace {

// Where a UTF-8 text's first `units` UTF-16 units end, and how many it holds.
std::pair<size_t, size_t> utf16Walk(std::string_view text, size_t units) {
    size_t at = 0;
    size_t counted = 0;
    while (at < text.size()) {
        // The limit keeps `at` inside the text when the last sequence is cut short.
        size_t length =
            std::min(utf8SequenceLength(static_cast<unsigned char>(text[at])), text.size() - at);
        size_t weight = length == 4 ? 2 : 1;
        // Stops before a character that does not fit whole: with 2 units, "a" followed by U+1F600
        // ends after one byte, since 1 + 2 is more than 2.
        if (counted + weight > units) break;
        counted += weight;
        at += length;
    }
    return {at, counted};
}

}  // namespace

size_t utf16Length(std::string_view text) {
    return utf16Walk(text, SIZE_MAX).second;
}

std::string utf16Prefix(std::string_view text, size_t units) {
    return std::string(text.substr(0, utf16Walk(text, units).first));
}

std::string utf8Prefix(std::string_view text, size_t bytes) {
    size_t at = 0;
    while (at < text.size()) {
        size_t length = utf8SequenceLength(static_cast<unsigned char>(text[at]));
        if (at + length > bytes) break;
        at += length;
    }
    // A sequence cut short at the end can carry `at` past the text; substr then takes only what is
    // there.
    return std::string(text.substr(0, at));
}

std::string trimmed(std::string_view text, std::string_view blanks) {
    size_t first = text.find_first_not_of(blanks);
    // Empty or all-blank text ends here; substr would throw if it were given npos as its start.
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

std::string xmlEscape(std::string_view text, XmlEscaping escaping) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Each input character is handled once, so the "&" of an entity just written is not
        // escaped again. Input that already holds "&lt;" does become "&amp;lt;".
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                if (escaping == XmlEscaping::Attribute) {
                    out += "&quot;";
                } else {
                    out += c;
                }
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string uuidString() {
    std::array<uint8_t, 16> b{};
    // If OpenSSL's generator reports failure, random_device fills the bytes, one draw for each.
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        std::random_device rd;
        for (auto& x : b) x = static_cast<uint8_t>(rd());
    }
    // Byte 6 gets the version 4 in its high half, and byte 8 the variant bits 10 at its top: 0xFF
    // would become 0x4F and 0xBF.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 0xF];
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Four symbols for each group of three, a started one included: 4 bytes reserve (4 + 2) / 3 *
    // 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Going through unsigned char keeps a byte such as 0xFF from being sign-extended over its
    // neighbours in v.
    auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    size_t rest = bytes.size() - i;
    // A leftover byte fills two symbols, with zero bits at the end: "M" is 0x4D, which splits into
    // 19 and 16 and gives "TQ==".
    if (rest == 1) {
        uint32_t v = at(i) << 16;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t v = at(i) << 16 | at(i + 1) << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64Encode(std::span<const uint8_t> bytes) {
    return base64Encode(asText(bytes));
}

namespace {

int base64Value(char c) {
    // The length of 64 leaves out the array's closing NUL, so a NUL in the input is refused
    // instead of counting as value 64.
    const char* p = std::char_traits<char>::find(kBase64, 64, c);
    return p ? static_cast<int>(p - kBase64) : -1;
}

std::optional<Bytes> base64DecodeLenient(std::string_view text) {
    Bytes out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int symbols = 0;
    for (char c : text) {
        if (c == '=' || kWhiteSpace.find(c) != std::string_view::npos) continue;
        int v = base64Value(c);
        if (v < 0) return std::nullopt;
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++symbols == 4) {
            out.push_back(static_cast<uint8_t>(group >> 16));
            out.push_back(static_cast<uint8_t>(group >> 8));
            out.push_back(static_cast<uint8_t>(group));
            group = 0;
            symbols = 0;
        }
    }
    // One leftover symbol has 6 bits, too few for a byte. Two have 12, and the low 4 are dropped;
    // three have 18, and the low 2 are dropped. "TQ" gives 19 * 64 + 16 = 1232, and 1232 >> 4 is
    // 77, the letter "M".
    if (symbols == 1) return std::nullopt;
    if (symbols == 2) {
        out.push_back(static_cast<uint8_t>(group >> 4));
    } else if (symbols == 3) {
        out.push_back(static_cast<uint8_t>(group >> 10));
        out.push_back(static_cast<uint8_t>(group >> 2));
    }
    return out;
}

}  // namespace

std::optional<Bytes> base64Decode(std::string_view text, Base64Reading reading) {
    if (reading == Base64Reading::Lenient) return base64DecodeLenient(text);
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
        clean += c;
    }
    // Counted after the blanks are gone. Empty text passes and decodes to an empty vector, not to
    // nothing.
    if (clean.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(clean.size() / 4 * 3);
    for (size_t i = 0; i < clean.size(); i += 4) {
        uint32_t v = 0;
        int pad = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = clean[i + k];
            int d;
            if (c == '=') {
                // Padding only at the very end, in the last one or two places.
                if (i + 4 != clean.size() || k < 2) return std::nullopt;
                ++pad;
                // Padding shifts in zero bits, so v holds 24 bits in any case and the shifts below
                // fit each group.
                d = 0;
            } else {
                // No symbol may follow padding: "TQ=A" is refused here, while "TQ==" passes.
                if (pad > 0) return std::nullopt;
                d = base64Value(c);
                if (d < 0) return std::nullopt;
            }
            v = v << 6 | static_cast<uint32_t>(d);
        }
        out.push_back(static_cast<uint8_t>(v >> 16));
        // Each "=" takes one byte off the group, so "TQ==" yields one byte and a group without
        // padding three.
        if (pad < 2) out.push_back(static_cast<uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

std::string hexLower(std::span<const uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

std::string md5Hex(std::string_view bytes) {
    return digestHex(EVP_md5(), bytes.data(), bytes.size());
}
std::string md5Hex(std::span<const uint8_t> bytes) {
    return md5Hex(asText(bytes));
}
std::string sha1Hex(std::string_view bytes) {
    return digestHex(EVP_sha1(), bytes.data(), bytes.size());
}
std::string sha1Hex(std::span<const uint8_t> bytes) {
    return sha1Hex(asText(bytes));
}

}  // namespace pf
