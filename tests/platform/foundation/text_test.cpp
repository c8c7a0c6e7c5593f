/*
 * Checks the text helpers mostly with tables of input and expected output: percent escapes, UTF-8
 * and UTF-16 lengths and cuts, trimming, XML escapes, UUIDs, Base64, hex and digests. The
 * functions are called directly and the tests share no state. Many rows hold broken or cut-short
 * byte sequences, because the helpers differ in whether they refuse such bytes, keep them or count
 * them one by one.
 */
#include "platform/foundation/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace pf {
namespace {

TEST(PercentEscape, EscapesNonAsciiAsUtf8AndKeepsWhatMayStandInAnAddress) {
    // Each character takes three bytes in UTF-8 and each byte becomes one escape, so two
    // characters give six.
    EXPECT_EQ(percentEscape("宠物"), "%E5%AE%A0%E7%89%A9");
    EXPECT_EQ(percentEscape("a+b/c=d?e&f#g:h@i"), "a+b/c=d?e&f#g:h@i");
    EXPECT_EQ(percentEscape("a b%c\"<>"), "a%20b%25c%22%3C%3E");
    // The second argument names the punctuation that stays as it is. The narrower set turns the
    // plus, slash and equals sign into escapes, which the default above leaves alone.
    EXPECT_EQ(percentEscape("a+b/c=", kUnreservedPunctuation), "a%2Bb%2Fc%3D");
    EXPECT_EQ(percentEscape("Az09-._~", kUnreservedPunctuation), "Az09-._~");
    // The length is given so that the zero byte counts as content and does not end the text.
    EXPECT_EQ(percentEscape(std::string_view("a\0b", 3)), "a%00b");
    // The byte FF can never occur in UTF-8, yet it is escaped like any other: escaping does not
    // check its input, while decoding below does.
    EXPECT_EQ(percentEscape("-_.!~*'()+ \x7F\xFF", "-_.!~*'()"), "-_.!~*'()%2B%20%7F%FF");
}

TEST(PercentDecode, RoundTripsAndRefusesBadEscapes) {
    EXPECT_EQ(percentDecode("%E5%AE%A0%E7%89%A9"), "宠物");
    EXPECT_EQ(percentDecode("%e5%ae%a0%e7%89%a9"), "宠物");
    EXPECT_EQ(percentDecode(percentEscape("a b/宠")), "a b/宠");
    EXPECT_EQ(percentDecode("a+b"), "a+b") << "a plus stays a plus";
    // The first five are malformed escapes. The last two are well formed, but their bytes are not
    // complete UTF-8, so the result is refused as a whole.
    for (const char* bad : {"%", "%4", "abc%", "%G1", "%1G", "%FF", "%E5%AE"}) {
        EXPECT_EQ(percentDecode(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(percentDecode("%41%42", TextEncoding::Ascii), "AB");
    // These bytes are fine as UTF-8 but lie above 7F, so the ASCII reading refuses them.
    EXPECT_EQ(percentDecode("%E5%AE%A0", TextEncoding::Ascii), std::nullopt);
}

TEST(Utf8, ValidatesSequences) {
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8("宠物 ok 😀"));
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));          // overlong "/"
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // a surrogate
    EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(isValidUtf8("\xE5\xAE"));          // cut short
    // A continuation byte with no lead byte before it.
    EXPECT_FALSE(isValidUtf8("\x80"));
}

TEST(Utf16, CountsAndCutsWithoutHalfACharacter) {
    // "a", "宠" (3 bytes, 1 unit), "😀" (4 bytes, 2 units).
    struct Case {
        std::string_view text;
        size_t length;
        // The limit passed to utf16Prefix, while length is the expected count for the whole text.
        size_t units;
        std::string_view prefix;
    };
    // "a😀b" counts 1 + 2 + 1 = 4 units. A limit of 2 would fall inside the pair, so only "a" is
    // kept, while 3 takes the pair whole. Some literals are split before "b" because a hex escape
    // would otherwise swallow it as another digit.
    const Case cases[] = {
        {"", 0, 5, ""},
        {"abc", 3, 2, "ab"},
        {"abc", 3, 0, ""},
        {"a\xE5\xAE\xA0"
         "b",
         3, 2, "a\xE5\xAE\xA0"},
        {"a\xF0\x9F\x98\x80"
         "b",
         4, 2, "a"},
        {"a\xF0\x9F\x98\x80"
         "b",
         4, 3, "a\xF0\x9F\x98\x80"},
        {"\xF0\x9F\x98\x80", 2, 1, ""},
        {"a\xE5\xAE", 2, 2, "a\xE5\xAE"},  // cut short at the end: one unit
        {"\x80\xBF", 2, 1, "\x80"},        // stray continuation bytes: one each
        {"\xF0\x9F", 1, 5, "\xF0\x9F"},    // a four-byte lead cut short: one unit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16Length(c.text), c.length) << c.text;
        EXPECT_EQ(utf16Prefix(c.text, c.units), c.prefix) << c.text << " " << c.units;
    }
}

TEST(Utf8Prefix, KeepsWholeSequencesWithinTheBytes) {
    struct Case {
        std::string_view text;
        size_t bytes;
        std::string_view prefix;
    };
    // The limit counts bytes here. "a宠" takes 1 + 3 = 4, so a limit of 3 leaves just "a". Unlike
    // utf16Prefix, this cut drops a sequence that is incomplete at the end, even when its bytes
    // are within the limit.
    const Case cases[] = {
        {"", 3, ""},
        {"abc", 2, "ab"},
        {"a\xE5\xAE\xA0", 3, "a"},
        {"a\xE5\xAE\xA0", 4, "a\xE5\xAE\xA0"},
        {"\xF0\x9F\x98\x80", 3, ""},
        {"a\xE5\xAE", 3, "a"},  // a sequence cut short never fits
        {"\x80\x80", 1, "\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8Prefix(c.text, c.bytes), c.prefix) << c.text;
}

TEST(Trimmed, TakesTheBlanksOffBothEndsAndKeepsTheMiddle) {
    struct Case {
        const char* text;
        const char* blanks;  // the line blanks, all six white spaces
        const char* white;
    };
    // Vertical tab and form feed are where the two sets differ: the default keeps them and
    // kWhiteSpace takes them off. The bytes C2 A0 are a no-break space, which neither set removes.
    const Case cases[] = {
        {"", "", ""},
        {" \t\r\n", "", ""},
        {"a", "a", "a"},
        {"  a b  ", "a b", "a b"},
        {"\r\n a\tb \n", "a\tb", "a\tb"},
        {"\v a \f", "\v a \f", "a"},
        {"\f\v", "\f\v", ""},
        {"\xC2\xA0"
         "a"
         "\xC2\xA0",
         "\xC2\xA0"
         "a"
         "\xC2\xA0",
         "\xC2\xA0"
         "a"
         "\xC2\xA0"},
        {"宠 物 ", "宠 物", "宠 物"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimmed(c.text), c.blanks) << c.text;
        EXPECT_EQ(trimmed(c.text, kWhiteSpace), c.white) << c.text;
    }
    // The second argument is a set of single characters, taken off as often as they occur at
    // either end. The dash in the middle stays.
    EXPECT_EQ(trimmed("--a-b--", "-"), "a-b");
    // Both lengths are explicit, since a zero byte would otherwise end the text and the set.
    EXPECT_EQ(trimmed(std::string_view("\0a\0", 3), std::string_view("\0", 1)), "a");
}

TEST(XmlEscape, EntitiesForMarkupAndQuotesOnlyInAttributes) {
    struct Case {
        const char* text;
        const char* asText;
        const char* asAttribute;
    };
    // Input is taken as plain text even if it looks escaped, so "&amp;" has its ampersand escaped
    // again. The apostrophe stays as it is in both forms, so an attribute made this way has to be
    // put in double quotes.
    const Case cases[] = {
        {"", "", ""},
        {"plain 宠物", "plain 宠物", "plain 宠物"},
        {"a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
        {"say \"hi\"", "say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it's", "it's"},
        {"&amp;", "&amp;amp;", "&amp;amp;"},
        {"</to><to>x", "&lt;/to&gt;&lt;to&gt;x", "&lt;/to&gt;&lt;to&gt;x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xmlEscape(c.text), c.asText) << c.text;
        EXPECT_EQ(xmlEscape(c.text, XmlEscaping::Attribute), c.asAttribute) << c.text;
    }
}

TEST(Uuid, IsUpperCaseVersion4TextAndUnique) {
    // The fixed 4 is the version digit. The digit after the next dash holds the variant in its top
    // two bits, 10 in binary, which leaves 8, 9, A or B.
    std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string u = uuidString();
        ASSERT_TRUE(std::regex_match(u, form)) << u;
        seen.insert(u);
    }
    // A repeated value would collapse in the set and make it smaller than 200.
    EXPECT_EQ(seen.size(), 200u);
}

struct Base64Case {
    const char* plain;
    const char* encoded;
};

class Base64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64, EncodesAndDecodesRfc4648Vectors) {
    // Each pair is checked in both directions.
    EXPECT_EQ(base64Encode(std::string_view(GetParam().plain)), GetParam().encoded);
    EXPECT_EQ(base64Decode(GetParam().encoded), toBytes(GetParam().plain));
}

// The lengths cover each padding case: one byte is 8 bits, which needs two digits and "==", two
// bytes need three digits and "=", and three bytes fill four digits exactly.
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64,
                         ::testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="},
                                           Base64Case{"fo", "Zm8="}, Base64Case{"foo", "Zm9v"},
                                           Base64Case{"foob", "Zm9vYg=="},
                                           Base64Case{"fooba", "Zm9vYmE="},
                                           Base64Case{"foobar", "Zm9vYmFy"}),
                         [](const auto& info) {
                             // The text becomes part of the test's name, which may not be empty,
                             // so the empty case gets a word of its own.
                             const std::string plain = info.param.plain;
                             return plain.empty() ? std::string("Empty") : "Plain_" + plain;
                         });

TEST(Base64, BinaryLineBreaksAndBadInput) {
    // Holds each byte value once. Since 256 = 85 * 3 + 1, the round trip also ends in a padded
    // group.
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
    EXPECT_EQ(base64Decode("Zm9v\r\nYmFy"), toBytes("foobar"));
    // The strict reading allows line breaks but wants exact padding: missing, surplus, leading or
    // in the middle, it is refused, as is a character outside the alphabet.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v!A==", "Zg==Zg==", "=Zg="}) {
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
    }
}

TEST(Base64, LenientReadingSkipsPaddingAndWhiteSpaceAnywhere) {
    struct Case {
        const char* text;
        std::optional<const char*> plain;  // nothing: refused
    };
    // With padding and white space skipped, only the number of digits left over counts. Two digits
    // hold 12 bits, enough for one byte, so "Zg" is "f". A single one holds 6 bits and cannot make
    // a byte, so "Z" and "Zm9vY" are refused. The "-" and "_" of the URL alphabet are not accepted
    // either.
    const Case cases[] = {
        {"", ""},
        {"Zm9vYmFy", "foobar"},
        {"Zg==", "f"},
        {"Zg", "f"},
        {"Zg=", "f"},
        {"Zm8", "fo"},
        {"Z=m=9=v", "foo"},
        {"Zm9v\v\fYmFy\r\n", "foobar"},
        {" Zm 9v ", "foo"},
        {"====", ""},
        {"Zm9vY", std::nullopt},
        {"Z", std::nullopt},
        {"Zm9v!A==", std::nullopt},
        {"Zm9v-_", std::nullopt},
        {"Zm9v\xC3\xA9", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = base64Decode(c.text, Base64Reading::Lenient);
        if (c.plain) {
            EXPECT_EQ(got, toBytes(*c.plain)) << c.text;
        } else {
            EXPECT_EQ(got, std::nullopt) << c.text;
        }
    }
    // A zero byte is not white space, so even the lenient reading refuses it. The length of 5
    // keeps it inside the text.
    EXPECT_EQ(base64Decode(std::string_view("Zm\0"
                                            "9v",
                                            5),
                           Base64Reading::Lenient),
              std::nullopt);
}

TEST(HexLower, TwoLowerCaseDigitsPerByte) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* hex;
    };
    // Small values keep their leading zero, so 0x0f gives "0f" and the text is twice as long as
    // the data.
    const Case cases[] = {
        {{}, ""},
        {{0x00}, "00"},
        {{0x0f, 0xf0}, "0ff0"},
        {{0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89}, "abcdef0123456789"},
        {{0xff, 0x80, 0x7f}, "ff807f"},
    };
    for (const Case& c : cases) EXPECT_EQ(hexLower(c.bytes), c.hex) << c.hex;
}

TEST(Digests, LowerCaseHexOfTheUtf8Bytes) {
    EXPECT_EQ(md5Hex(std::string_view("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex(std::string_view("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5Hex(std::string_view("The quick brown fox jumps over the lazy dog")),
              "9e107d9d372bb6826bd81d3542a419d6");
    // Text outside ASCII is hashed as its UTF-8 bytes, so the digest does not depend on a locale.
    EXPECT_EQ(md5Hex(std::string_view("宠物")), "3f55e8066c467d14885feb3a7c8d338b");
    EXPECT_EQ(sha1Hex(std::string_view("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1Hex(std::string_view("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1Hex(std::string_view("宠物")), "3747e7b2cee93a656f6094189fb4fed02ec888ce");
    const Bytes abc = toBytes("abc");
    // The overload for bytes must give the same digest as the one for text above.
    EXPECT_EQ(md5Hex(std::span<const uint8_t>(abc)), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace pf
