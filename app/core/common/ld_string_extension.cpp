/*
 * Converts text between forms: digests, unescaped text, decoded URL text and dates. Most functions
 * hand their input to one platform call, while replaceUnicode does its own parsing. It rewrites
 * the text into a quoted property-list string and runs parseQuotedString over it, which sends code
 * units through Utf16Joiner and finished characters through appendUtf8. Input that does not parse
 * comes back as an empty optional, not as partly decoded text.
 */
#include "app/core/common/ld_string_extension.h"

#include "platform/foundation/date_format.h"
#include "platform/foundation/text.h"

namespace LDStringExtension {

namespace {

// Appends one code point as one to four UTF-8 bytes: the lead byte tells the length, each
// following byte carries six bits. U+4F60 takes the three-byte branch and becomes E4 BD A0.
// Surrogates are not checked here; Utf16Joiner sorts them out first.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Gives -1 for a character that is no hex digit, so callers can test and convert with the same
// function.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Collects UTF-16 units from "\U" escapes so that a surrogate pair spelt as
// two escapes becomes one character; a lone surrogate becomes U+FFFD.
class Utf16Joiner {
  public:
    explicit Utf16Joiner(std::string& out) : out_(out) {}
    void unit(char16_t u) {
        if (u >= 0xDC00 && u <= 0xDFFF && high_) {
            // Each half carries ten bits above the base 0x10000: D83D followed by DE00 gives
            // 0x10000 + 0xF400 + 0x200 = 0x1F600.
            char32_t cp = 0x10000 + ((char32_t(high_) - 0xD800) << 10) + (char32_t(u) - 0xDC00);
            high_ = 0;
            appendUtf8(out_, cp);
            return;
        }
        // A high surrogate still waiting here was not followed by its low half, so its replacement
        // character goes out before the new unit.
        flush();
        if (u >= 0xD800 && u <= 0xDBFF) {
            high_ = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            appendUtf8(out_, 0xFFFD);
        } else {
            appendUtf8(out_, u);
        }
    }
    void flush() {
        if (high_) appendUtf8(out_, 0xFFFD);
        high_ = 0;
    }

  private:
    std::string& out_;
    // The high surrogate waiting for its partner. 0 means none is waiting, which is unambiguous
    // since high surrogates start at 0xD800.
    char16_t high_ = 0;
};

// One quoted string of the old-style property-list format, the whole input.
std::optional<std::string> parseQuotedString(std::string_view in) {
    if (in.empty() || in.front() != '"') return std::nullopt;
    std::string out;
    out.reserve(in.size());
    Utf16Joiner joiner(out);
    size_t i = 1;
    for (;;) {
        if (i >= in.size()) return std::nullopt;  // no closing quote
        char c = in[i++];
        if (c == '"') break;
        if (c != '\\') {
            // Plain characters go straight to out, so a waiting surrogate must be written first to
            // keep the order of the text.
            joiner.flush();
            out += c;
            continue;
        }
        if (i >= in.size()) return std::nullopt;
        char e = in[i++];
        if (e == 'U') {
            int digits = 0;
            char16_t unit = 0;
            // Takes one to four hex digits, so "\U41" followed by a non-digit is the letter A.
            // With no digit at all the escape stands for the letter U.
            while (digits < 4 && i < in.size() && hexValue(in[i]) >= 0) {
                unit = static_cast<char16_t>(unit * 16 + hexValue(in[i++]));
                ++digits;
            }
            if (digits > 0) {
                joiner.unit(unit);
                continue;
            }
            joiner.flush();
            out += 'U';
            continue;
        }
        joiner.flush();
        // An octal escape of up to three digits that stops before exceeding one byte: "\351" gives
        // 29 * 8 + 1 = 233, while "\777" stops at 63 because 504 is too large, leaving the last 7
        // as ordinary text.
        if (e >= '0' && e <= '7') {
            int value = e - '0';
            for (int k = 0; k < 2 && i < in.size() && in[i] >= '0' && in[i] <= '7'; ++k) {
                int next = value * 8 + (in[i] - '0');
                if (next > 0xFF) break;
                value = next;
                ++i;
            }
            // Bytes above ASCII are taken as Latin-1 characters.
            appendUtf8(out, static_cast<char32_t>(value));
            continue;
        }
        switch (e) {
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            default:
                out += e;
                break;  // the character itself: \" \\ and the rest
        }
    }
    joiner.flush();
    if (i != in.size()) return std::nullopt;  // the string ended early
    return out;
}

// Replaces from left to right without searching the inserted text again. The searched text must
// not be empty, since the position would then not advance.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace

std::string getSha1String(std::string_view text) {
    return pf::sha1Hex(text);
}
std::string md5String(std::string_view text) {
    return pf::md5Hex(text);
}
std::string getMd5_32Bit_String(std::string_view text) {
    return pf::md5Hex(text);
}

std::optional<std::string> replaceUnicode(std::string_view text) {
    // The parser knows code unit escapes by a capital U, so the lower-case spelling is rewritten
    // before parsing.
    std::string s = replaceAll(text, "\\u", "\\U");
    // Quotes in the text are escaped before the enclosing pair is added; a bare one would end the
    // string early and make the parse fail.
    s = replaceAll(s, "\"", "\\\"");
    s.insert(s.begin(), '"');
    s += '"';
    auto parsed = parseQuotedString(s);
    if (!parsed) return std::nullopt;
    // By now real line-break escapes are control characters. What matches here is the visible text
    // of four characters, left over from doubled backslashes.
    return replaceAll(*parsed, "\\r\\n", "\n");
}

std::optional<std::string> stringByDecodingURLFormat(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        // Must come before percent decoding: "a+b%2Bc" becomes "a b+c", whereas the other order
        // would also turn the decoded plus into a blank.
        if (c == '+') c = ' ';
    }
    return pf::percentDecode(s, pf::TextEncoding::Utf8);
}

std::string guid() {
    return pf::uuidString();
}

std::string convertStringFromTimestamp(int64_t seconds) {
    return pf::formatDate(static_cast<double>(seconds), "yyyy-MM-dd HH:mm:ss");
}

std::string convertShortStringFromTimestamp(int64_t seconds) {
    return pf::formatDate(static_cast<double>(seconds), "yyyy-MM-dd");
}

std::string convertStringFromDate(double date) {
    return pf::formatDate(date, "yyyy-MM-dd HH:mm:ss");
}

}  // namespace LDStringExtension
