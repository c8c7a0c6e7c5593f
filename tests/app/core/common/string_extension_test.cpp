/*
 * Checks the text helpers against fixed inputs and results: decoding of backslash escapes,
 * digests, URL form decoding and identifiers. The escape cases are a table run through one
 * parameterized test, so a new case is one more row with a unique name. Helpers that can fail
 * return an optional, and the tests keep "cannot be decoded" apart from an empty text. The tests
 * share no state and may run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "app/core/common/ld_string_extension.h"

using namespace LDStringExtension;

namespace {

struct UnicodeCase {
    const char* name;
    std::string input;
    // nullopt stands for input that cannot be decoded; the empty text decodes to an empty text.
    std::optional<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// UnicodeCase. It shows a case by its name in place of its contents.
void PrintTo(const UnicodeCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplaceUnicodeTest : public ::testing::TestWithParam<UnicodeCase> {};

TEST_P(ReplaceUnicodeTest, DecodesAsAQuotedPropertyListString) {
    const UnicodeCase& c = GetParam();
    EXPECT_EQ(replaceUnicode(c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceUnicodeTest,
    ::testing::Values(
        UnicodeCase{"PlainTextUnchanged", "plain text 123", std::string("plain text 123")},
        UnicodeCase{"EmptyText", "", std::string("")},
        UnicodeCase{"ChineseUnchanged", "你好，猫咪", std::string("你好，猫咪")},
        UnicodeCase{"EscapesOfNiHao", "\\u4f60\\u597d", std::string("你好")},
        UnicodeCase{"UpperCaseEscape", "\\U4F60!", std::string("你!")},
        UnicodeCase{"EscapeInsideText", "a\\u0041b", std::string("aAb")},
        UnicodeCase{"SurrogatePairJoins", "\\ud83d\\ude00", std::string("\xF0\x9F\x98\x80")},
        UnicodeCase{"LoneSurrogateReplaced", "\\ud83dx", std::string("\xEF\xBF\xBDx")},
        UnicodeCase{"DoubleQuoteKept", "say \"hi\"", std::string("say \"hi\"")},
        UnicodeCase{"EndsInOneBackslash", "abc\\", std::nullopt},
        UnicodeCase{"AlreadyEscapedQuote", "a\\\"b", std::nullopt},
        UnicodeCase{"CEscapesDecoded", "\\r\\n", std::string("\r\n")},
        UnicodeCase{"DoubledBackslashCrLfBecomesLineFeed", "a\\\\r\\\\nb", std::string("a\nb")},
        UnicodeCase{"TabEscape", "x\\ty", std::string("x\ty")},
        UnicodeCase{"OctalEscape", "\\101\\1022\\7", std::string("AB2\a")},
        UnicodeCase{"UnknownEscapeIsTheLetter", "\\q", std::string("q")},
        UnicodeCase{"TwoBackslashesAreOne", "C:\\\\dir", std::string("C:\\dir")},
        UnicodeCase{"BackslashUWithoutDigits", "\\user", std::string("User")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StringExtensionTest, DigestsCoverEveryUtf8Byte) {
    EXPECT_EQ(md5String(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(getMd5_32Bit_String("abc"), md5String("abc"));
    EXPECT_EQ(getSha1String("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // "你好" is six UTF-8 bytes; a digest of fewer bytes would differ.
    EXPECT_EQ(getSha1String("你好"), "440ee0853ad1e99f962b63e459ef992d7c211722");
    EXPECT_EQ(md5String("你好"), "7eca689f0d3389d9dea66ae112e5cfd7");
}

TEST(StringExtensionTest, UrlFormDecoding) {
    EXPECT_EQ(stringByDecodingURLFormat("a+b%20c"), std::string("a b c"));
    EXPECT_EQ(stringByDecodingURLFormat("%E4%BD%A0"), std::string("你"));
    // Plus signs must become spaces before the percent escapes are decoded; in the other order the
    // plus out of %2B would be lost as well.
    EXPECT_EQ(stringByDecodingURLFormat("%2B+"), std::string("+ "));
    EXPECT_EQ(stringByDecodingURLFormat("bad%zz"), std::nullopt);
    // The escape itself is well formed, but the byte FF cannot occur in UTF-8, so there is no text
    // to return.
    EXPECT_EQ(stringByDecodingURLFormat("%FF"), std::nullopt);
}

TEST(StringExtensionTest, GuidIsUpperCaseUuidText) {
    std::string a = guid();
    EXPECT_TRUE(std::regex_match(
        a, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << a;
    EXPECT_NE(a, guid());
}

}  // namespace
