// Links and phone numbers found in texts: honest texts with what they hold
// written out, random texts against the plain reference, and texts made to
// cost the detector time, each read once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <random>

#include "messaging/kit/cells/qv_data_detector.h"
#include "platform/foundation/text.h"
#include "tests/messaging/kit/cells/plain_data_detector.h"

namespace kittest {
namespace {

using ::testing::ElementsAreArray;

// A match reduced to what a reader of the table can write by hand. Where it stands in the text is
// not kept, so two equal matches at different places look the same here; resultsOf() below is the
// form that compares positions.
struct Found {
    uint64_t type;
    std::string text;
    std::string target;  // the URL or the phone number
    // gMock needs the equality to compare lists and the stream operator to print them. All three
    // members count, so a right URL with a wrong piece of text still fails.
    friend bool operator==(const Found&, const Found&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Found& f) {
        return os << f.type << " '" << f.text << "' -> '" << f.target << "'";
    }
};

struct DetectCase {
    std::string name;
    std::string text;
    std::vector<Found> found;
};

constexpr uint64_t L = kQVTextCheckingTypeLink;
constexpr uint64_t P = kQVTextCheckingTypePhoneNumber;

std::vector<Found> found(const std::string& text, uint64_t types = kQVTextCheckingTypesDefault) {
    // Types the detector does not take give a null pointer. The expectation records that as a
    // failure, and the early return then keeps the loop from using the pointer.
    auto detector = QVDataDetector::dataDetectorWithTypes(types);
    EXPECT_TRUE(detector);
    std::vector<Found> out;
    if (!detector) return out;
    for (auto& m : detector->matchesInString(text)) {
        // Ranges count bytes, so they can be handed to substr even in Chinese text, where one
        // character takes three bytes. The matched text is cut from the input and not taken from
        // the match, which puts the range itself to the test. Mail addresses have the link type
        // too, so their "mailto:" target comes from URL.
        out.push_back({m.resultType, text.substr(m.range().location, m.range().length),
                       m.resultType == L ? m.URL : m.phoneNumber});
    }
    return out;
}

class DetectorTest : public ::testing::TestWithParam<DetectCase> {};

// Declared ahead because the test below calls both, while their bodies stand further down beside
// the random texts that also use them.
std::string resultsOf(const std::vector<QVTextCheckingResult>& results);
std::string detected(const std::string& text, uint64_t types);

TEST_P(DetectorTest, FindsTheLinksAndNumbersOfTheText) {
    // The first check holds the detector to answers written by hand. The second adds what Found
    // leaves out, the exact ranges, and also holds the plain reference to the table: if the
    // reference drifted from these answers, one of the two checks would fail.
    EXPECT_THAT(found(GetParam().text), ElementsAreArray(GetParam().found));
    // As the plain reference finds them.
    EXPECT_EQ(detected(GetParam().text, kQVTextCheckingTypesDefault),
              resultsOf(plainMatches(GetParam().text, kQVTextCheckingTypesDefault)));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DetectorTest,
    ::testing::Values(
        DetectCase{"NoMatch", "今天狗狗吃得很好，谢谢医生", {}},
        DetectCase{"LinkThenPhone",
                   "看 http://pemo.cn/a?b=1 或打 13812345678",
                   {{L, "http://pemo.cn/a?b=1", "http://pemo.cn/a?b=1"},
                    {P, "13812345678", "13812345678"}}},
        DetectCase{"SecureSchemeKept",
                   "https://vet.example.com/x",
                   {{L, "https://vet.example.com/x", "https://vet.example.com/x"}}},
        DetectCase{
            "BareHostGetsHttp", "去www.pemo.cn看看", {{L, "www.pemo.cn", "http://www.pemo.cn"}}},
        DetectCase{"KnownDomainWithoutWww",
                   "see pemo.com/help.",
                   {{L, "pemo.com/help", "http://pemo.com/help"}}},
        DetectCase{"SentenceDotIsNoLink", "Fine.Thanks", {}},
        DetectCase{"DecimalIsNoLink", "体温38.5度", {}},
        DetectCase{
            "PhoneWithDashes", "电话: 010-6552-1234。", {{P, "010-6552-1234", "010-6552-1234"}}},
        DetectCase{"InternationalPhone",
                   "call +86 138 1234 5678 now",
                   {{P, "+86 138 1234 5678", "+86 138 1234 5678"}}},
        DetectCase{"ShortNumberIsNoPhone", "3 cats, 12345 dogs", {}},
        DetectCase{"IdGluedToLettersIsNoPhone", "order A1234567890", {}},
        DetectCase{"PathQueryAndFragment",
                   "病历见 https://vet.pemo.cn/records/42?pet=rex&tab=2#notes 。",
                   {{L, "https://vet.pemo.cn/records/42?pet=rex&tab=2#notes",
                     "https://vet.pemo.cn/records/42?pet=rex&tab=2#notes"}}},
        DetectCase{"AddressWithPort",
                   "接口 http://127.0.0.1:8080/api/v1 已开",
                   {{L, "http://127.0.0.1:8080/api/v1", "http://127.0.0.1:8080/api/v1"}}},
        DetectCase{"BareHostWithPortAndPath",
                   "open pemo.cn:8443/login now",
                   {{L, "pemo.cn:8443/login", "http://pemo.cn:8443/login"}}},
        DetectCase{"OtherSchemeKept",
                   "ftp://files.pemo.cn/x-ray.pdf",
                   {{L, "ftp://files.pemo.cn/x-ray.pdf", "ftp://files.pemo.cn/x-ray.pdf"}}},
        DetectCase{"SchemeWithNothingAfterIsNoLink", "http:// 你好", {}},
        DetectCase{"HyphensSubdomainsAndQuery",
                   "预约 vet-clinic.hz.pemo.cn/book?d=2024-05-01 谢谢",
                   {{L, "vet-clinic.hz.pemo.cn/book?d=2024-05-01",
                     "http://vet-clinic.hz.pemo.cn/book?d=2024-05-01"}}},
        DetectCase{"UpperCaseHost", "WWW.PEMO.CN", {{L, "WWW.PEMO.CN", "http://WWW.PEMO.CN"}}},
        DetectCase{"UnknownEndingsAreNoLinks", "report.docx, version 1.2.3a, Fine.Thx", {}},
        // A mail address is one link, never its host alone.
        DetectCase{"EmailAddress",
                   "写信到 doctor.li@pemo.cn 吧",
                   {{L, "doctor.li@pemo.cn", "mailto:doctor.li@pemo.cn"}}},
        DetectCase{"EmailWithUnknownEnding", "bob@clinic.example", {}},
        DetectCase{"EmailAtTheEndOfASentence",
                   "Mail me: rex_owner+vet@mail.pemo.com.",
                   {{L, "rex_owner+vet@mail.pemo.com", "mailto:rex_owner+vet@mail.pemo.com"}}},
        DetectCase{
            "EmailBetweenChinese", "发到li@pemo.cn谢谢", {{L, "li@pemo.cn", "mailto:li@pemo.cn"}}},
        DetectCase{"EmailBesideLinkAndPhone",
                   "邮件 vet@pemo.cn，网站 www.pemo.cn，电话 13812345678",
                   {{L, "vet@pemo.cn", "mailto:vet@pemo.cn"},
                    {L, "www.pemo.cn", "http://www.pemo.cn"},
                    {P, "13812345678", "13812345678"}}},
        DetectCase{"EmailWithDoubleDotIsNone", "bob@pemo..cn", {}},
        DetectCase{"LinkWithUserIsNoEmail",
                   "ftp://rex@files.pemo.cn/x",
                   {{L, "ftp://rex@files.pemo.cn/x", "ftp://rex@files.pemo.cn/x"}}},
        // An area code in brackets stays with its number.
        DetectCase{"BracketedAreaCode",
                   "call (010) 6552 1234 today",
                   {{P, "(010) 6552 1234", "(010) 6552 1234"}}},
        DetectCase{"BracketedAreaCodeAndDashes",
                   "电话(0571)-8888-6666",
                   {{P, "(0571)-8888-6666", "(0571)-8888-6666"}}},
        DetectCase{"BracketedAreaCodeAfterCountryCode",
                   "call +86 (10) 6552-1234",
                   {{P, "+86 (10) 6552-1234", "+86 (10) 6552-1234"}}},
        DetectCase{
            "BracketedAreaCodeGlued", "(010)65521234", {{P, "(010)65521234", "(010)65521234"}}},
        // A dotted internet address holds no phone number.
        DetectCase{"DottedAddressIsNoPhone", "router 192.168.1.1 is down", {}},
        DetectCase{"DottedAddressWithLongGroups", "网关 10.100.200.123 不通", {}},
        DetectCase{"DottedAddressWithPort", "ssh 192.168.10.20:22", {}},
        DetectCase{
            "DottedPhoneNumber", "电话 010.6552.1234", {{P, "010.6552.1234", "010.6552.1234"}}},
        DetectCase{"ChineseAroundLinkAndPhone",
                   "请访问www.pemo.cn或拨打13812345678，谢谢",
                   {{L, "www.pemo.cn", "http://www.pemo.cn"}, {P, "13812345678", "13812345678"}}},
        DetectCase{"ChineseRightAfterALink",
                   "链接http://pemo.cn/x说明",
                   {{L, "http://pemo.cn/x", "http://pemo.cn/x"}}},
        DetectCase{"BracketsOfTheAddressKept",
                   "详情(见 http://pemo.cn/wiki/Rex_(dog))。",
                   {{L, "http://pemo.cn/wiki/Rex_(dog)", "http://pemo.cn/wiki/Rex_(dog)"}}},
        DetectCase{"SentencePunctuationLeftOut",
                   "Go to www.pemo.cn/faq! Or \"pemo.org\", (pemo.net).",
                   {{L, "www.pemo.cn/faq", "http://www.pemo.cn/faq"},
                    {L, "pemo.org", "http://pemo.org"},
                    {L, "pemo.net", "http://pemo.net"}}},
        DetectCase{"DoubleDotIsNoHost", "pemo..cn", {}},
        DetectCase{
            "LandlineAndMobile",
            "座机 0571-88886666，手机 +86-138-1234-5678",
            {{P, "0571-88886666", "0571-88886666"}, {P, "+86-138-1234-5678", "+86-138-1234-5678"}}},
        DetectCase{
            "PhoneRightBeforeChinese", "13812345678谢谢", {{P, "13812345678", "13812345678"}}},
        DetectCase{"FifteenDigitsAreAPhone",
                   "no. 123456789012345.",
                   {{P, "123456789012345", "123456789012345"}}},
        DetectCase{"SixteenDigitsAreNoPhone", "no. 1234567890123456.", {}},
        DetectCase{"NumberAfterAPlusSignOnly", "1+13812345678", {}},
        // Dates, times, versions and amounts are never numbers nor parts of
        // one; groups join only where they make a number one can dial.
        DetectCase{"DottedDate", "复诊 2026.12.14 上午", {}},
        DetectCase{"DottedDateDayFirst", "14.12.2026 复查", {}},
        DetectCase{"DottedDateShort", "2026.1.5 打疫苗", {}},
        DetectCase{"DashedDateAndTime", "预约 2026-12-14 10:30", {}},
        DetectCase{"DashedDateDayFirst", "14-12-2026 到期", {}},
        DetectCase{"SlashedDates", "2026/12/14、14/12/2026 或 12/14/2026", {}},
        DetectCase{"TimeWithSeconds", "10:30:15 喂药", {}},
        DetectCase{"TimeRange", "门诊 18:30-19:00", {}},
        DetectCase{"Version", "升级到 1.2.3.4 版", {}},
        DetectCase{"DottedRunStartingLikeAMobile", "build 138.1234.5678.9", {}},
        DetectCase{"Decimal", "π约3.1415926", {}}, DetectCase{"Amount", "诊费 1,280.00 元", {}},
        DetectCase{"LargeAmount", "¥12,345,678.90", {}},
        DetectCase{"SingleDigitsAreNoPhone", "1 2 3 4 5 6 7 8", {}},
        DetectCase{"GroupsWithoutAreaCodeAreNoPhone", "编号 1234 5678 9012", {}},
        // Beside one, the number alone is found.
        DetectCase{"DashedDateBesideMobile",
                   "预约 2024-05-01 13812345678",
                   {{P, "13812345678", "13812345678"}}},
        DetectCase{
            "TimeBesideMobile", "明天 10:00 13812345678", {{P, "13812345678", "13812345678"}}},
        DetectCase{"MobileBeforeDottedDate",
                   "13812345678 2026.12.14",
                   {{P, "13812345678", "13812345678"}}},
        DetectCase{"DottedDateBesideLandline",
                   "2026.12.14 0571 8888 8888",
                   {{P, "0571 8888 8888", "0571 8888 8888"}}},
        DetectCase{"DashedDateBesideLandline",
                   "复查 2026-12-14 010-65521234",
                   {{P, "010-65521234", "010-65521234"}}},
        DetectCase{"LandlineBeforeTime",
                   "0571-88886666 18:30 后",
                   {{P, "0571-88886666", "0571-88886666"}}},
        DetectCase{"TimeRangeBesideBracketedAreaCode",
                   "18:30-19:00 (010) 6552 1234",
                   {{P, "(010) 6552 1234", "(010) 6552 1234"}}},
        DetectCase{"DateAndTimeBesideInternational",
                   "14/12/2026 10:30 +86 138 0013 8000",
                   {{P, "+86 138 0013 8000", "+86 138 0013 8000"}}},
        DetectCase{
            "AmountBesideMobile", "1,280.00 元 13812345678", {{P, "13812345678", "13812345678"}}},
        DetectCase{
            "VersionBesideMobile", "版本 1.2.3.4 13812345678", {{P, "13812345678", "13812345678"}}},
        // Numbers in a list are found one by one.
        DetectCase{"MobilesInAList",
                   "13800138000,13900139000",
                   {{P, "13800138000", "13800138000"}, {P, "13900139000", "13900139000"}}},
        DetectCase{"MobilesBesideEachOther",
                   "13800138000 13900139000",
                   {{P, "13800138000", "13800138000"}, {P, "13900139000", "13900139000"}}},
        DetectCase{"LandlinesInAList",
                   "010-65521234,0571 8888 8888",
                   {{P, "010-65521234", "010-65521234"}, {P, "0571 8888 8888", "0571 8888 8888"}}},
        DetectCase{
            "InternationalBeforeAMobile",
            "+86 138 0013 8000 13900139000",
            {{P, "+86 138 0013 8000", "+86 138 0013 8000"}, {P, "13900139000", "13900139000"}}},
        // Other ways of writing a number.
        DetectCase{"ServiceNumbers",
                   "客服 400-820-8820 或 800 8208820",
                   {{P, "400-820-8820", "400-820-8820"}, {P, "800 8208820", "800 8208820"}}},
        DetectCase{"OtherCountrysGroups",
                   "Paris +33 1 23 45 67 89",
                   {{P, "+33 1 23 45 67 89", "+33 1 23 45 67 89"}}},
        // "00" dialled in place of '+' reads the same.
        DetectCase{"DialledPrefixLandline",
                   "座机 0086 21 6552 1234",
                   {{P, "0086 21 6552 1234", "0086 21 6552 1234"}}},
        DetectCase{"DialledPrefixMobile",
                   "手机 0086-138-0013-8000。",
                   {{P, "0086-138-0013-8000", "0086-138-0013-8000"}}},
        DetectCase{"DialledPrefixBracketedAreaCode",
                   "call 0086 (21) 6552-1234",
                   {{P, "0086 (21) 6552-1234", "0086 (21) 6552-1234"}}},
        DetectCase{"DialledPrefixOtherCountrysGroups",
                   "Paris 0033 1 23 45 67 89",
                   {{P, "0033 1 23 45 67 89", "0033 1 23 45 67 89"}}},
        DetectCase{"DialledPrefixWrittenTogether",
                   "拨 008613800138000",
                   {{P, "008613800138000", "008613800138000"}}},
        DetectCase{"DialledPrefixAlone", "区号 0086 或 00 86", {}},
        DetectCase{"TripleZeroIsNoPrefix", "0008 21 6552 1234", {}},
        DetectCase{"DialledPrefixBeforeALongRunIsNoPhone", "0012345678901234567", {}},
        // The groups of a bank card number hold no telephone number.
        DetectCase{"CardNumberOfNineteenDigits", "卡号 6222 0212 3456 7890 123 请转账", {}},
        DetectCase{"CardNumberOfSixteenDigits", "6222-0212-3456-7890", {}},
        DetectCase{"CardNumberOfTwentyDigits", "卡 6222 0212 3456 7890 1234", {}},
        DetectCase{"CardNumberBesideNumbers",
                   "卡号 6222 0212 3456 7890 123，电话 0571 8888 6666 或 13812345678",
                   {{P, "0571 8888 6666", "0571 8888 6666"}, {P, "13812345678", "13812345678"}}},
        DetectCase{"ThreeGroupsAfterAnAreaCodeStayAPhone",
                   "电话 0212 3456 7890 转 123",
                   {{P, "0212 3456 7890", "0212 3456 7890"}}},
        DetectCase{"FourGroupsOfFiveAreNoCard",
                   "62220 0212 3456 7890",
                   {{P, "0212 3456 7890", "0212 3456 7890"}}}),
    [](const ::testing::TestParamInfo<DetectCase>& info) { return info.param.name; });

TEST(DetectorTypesTest, OnlyLinksAndPhoneNumbersCanBeAskedFor) {
    EXPECT_FALSE(QVDataDetector::dataDetectorWithTypes(0));
    // One bit that is not supported refuses the whole request, even beside a supported one; it is
    // not quietly dropped.
    EXPECT_FALSE(QVDataDetector::dataDetectorWithTypes(L | 1));
    // The text holds one match of each type, so asking for one type must leave the other out.
    const std::string text = "x.com 13812345678";
    EXPECT_THAT(found(text, L), ElementsAreArray(std::vector<Found>{{L, "x.com", "http://x.com"}}));
    EXPECT_THAT(found(text, P),
                ElementsAreArray(std::vector<Found>{{P, "13812345678", "13812345678"}}));
}

std::string resultsOf(const std::vector<QVTextCheckingResult>& results) {
    std::string out;
    for (const auto& r : results) {
        out += std::to_string(r.resultType) + "@";
        // All ranges are written, not just the one range() gives, so a surplus range also makes
        // the strings differ.
        for (const auto& range : r.ranges) {
            out += std::to_string(range.location) + "+" + std::to_string(range.length) + " ";
        }
        // Both fields are written whatever the type, so a link that wrongly carried a phone number
        // would be noticed.
        out += r.URL + "|" + r.phoneNumber + "\n";
    }
    return out;
}

std::string detected(const std::string& text, uint64_t types) {
    // The detector is used without a null check, so `types` must be a combination that
    // dataDetectorWithTypes accepts.
    return resultsOf(QVDataDetector::dataDetectorWithTypes(types)->matchesInString(text));
}

// Texts made of the pieces links and numbers are made of, in any order:
// what the detector finds is what the plain reference finds.
TEST(DetectorAgainstPlainReference, RandomTextsFindTheSame) {
    const std::vector<std::string> pieces = {
        "a",       "w",           "W",    "c",    "o",     "m",        "n",    "1",    "0",
        "7",       ".",           ":",    "/",    "(",     ")",        "+",    "-",    " ",
        "@",       "?",           "#",    ",",    "!",     "\"",       "www.", ".com", ".cn",
        "http://", "://",         "..",   "%",    "中",    "_",        "]",    "'",    ";",
        "138",     "12345",       "pemo", "\n",   "é",     "ftp",      ".io",  "info", "-(",
        ") ",      "13812345678", "x@",   " (",   ")-",    "192.168.", "2026", "14",   "0571",
        "010",     "8888",        "139",  "+86 ", "10:30", "1,280",    "00",   "5678", "400",
        "0086 ",   "6222 0212 ",  "123 "};
    // The fixed seed gives the same texts on every run with the same standard library, so a
    // failure can be repeated. Adding or moving a piece changes all the texts.
    std::mt19937 random(20240501);
    std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
    // Zero is included, so the empty text is tried as well.
    std::uniform_int_distribution<int> length(0, 60);
    // Each text is also read for one type alone, since digits inside a link are treated in a
    // different setting when links are not asked for. That makes 18,000 comparisons in all.
    const uint64_t types[] = {kQVTextCheckingTypesDefault, L, P};
    for (int round = 0; round < 6000; ++round) {
        std::string text;
        // The length is drawn once, as the loop starts; only the pieces are drawn on each turn.
        for (int k = length(random); k > 0; --k) text += pieces[piece(random)];
        for (uint64_t t : types) {
            // The assertion ends the test at the first difference, and the message gives the types
            // and the text needed to try it alone.
            ASSERT_EQ(detected(text, t), resultsOf(plainMatches(text, t)))
                << "types " << t << " text '" << text << "'";
        }
    }
}

// The processor time of the calling thread, which other programs' load
// leaves much as it is.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds and nanoseconds come apart and are joined into one number: 2 s and 500,000,000 ns
    // give 2.5. Only the difference between two readings on the same thread means anything.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Whole pieces are added until the size is reached, so the text is never cut inside a character
// but may be longer than asked: "a." for 7 bytes gives 8. The extra piece in the reserve covers
// that overshoot. `piece` must not be empty, or the size would never grow.
std::string repeatedTo(std::string_view piece, size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    return out;
}

using Expected = std::function<std::vector<Found>(const std::string&)>;

// A text is given as a way to make it, not as a string, because the same case is run at several
// sizes. A case written with only a name and `make` keeps the default for `megabyte`, which
// expects no match at all.
struct HostileCase {
    const char* name;
    std::function<std::string(size_t)> make;  // a text of at least that many bytes
    // What a megabyte of it holds.
    Expected megabyte = [](const std::string&) { return std::vector<Found>{}; };
    // googletest finds this by its name and prints the case's name with a failure, since the
    // functions inside have no readable form.
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

class HostileTextTest : public ::testing::TestWithParam<HostileCase> {};

// Texts that read again from every place a match may start cost time by
// the square of their length (or more); each is read once here: up to a
// kilobyte finds what the plain reference finds, and a megabyte takes a
// small part of the time bound, which a square of it would overrun many
// thousand times.
TEST_P(HostileTextTest, FindsWhatTheReferenceFindsInTimeByItsLength) {
    const HostileCase& c = GetParam();
    // At 1 byte most cases are a single piece, and at 7 a few of them, "a.a.a.a." for instance, so
    // the ends of a text are tried as well as its long middle.
    for (size_t bytes : {1u, 7u, 64u, 300u, 1024u}) {
        const std::string text = c.make(bytes);
        ASSERT_EQ(detected(text, kQVTextCheckingTypesDefault),
                  resultsOf(plainMatches(text, kQVTextCheckingTypesDefault)))
            << bytes << " bytes";
    }
    // The text is made before the clock is read, so only the search is timed, together with making
    // the detector and copying its matches in found().
    const std::string text = c.make(1u << 20);
    ASSERT_GE(text.size(), 1u << 20);
    const double start = threadSeconds();
    std::vector<Found> all = found(text);
    const double spent = threadSeconds() - start;
    // Sanitized builds take well under a second.
    EXPECT_LT(spent, 20.0);
    // The answer is worked out from the text itself, because its length, and so the number of
    // matches, depends on how far the last piece ran over a megabyte.
    std::vector<Found> expected = c.megabyte(text);
    // This must stop the test when the counts differ, because the loop reads both lists by the
    // same index.
    ASSERT_EQ(all.size(), expected.size());
    for (size_t k = 0; k < all.size(); ++k) {
        // Whole texts, not printed when they differ.
        EXPECT_TRUE(all[k] == expected[k]) << k;
    }
}

// The piece is copied into the function, which runs long after this call has returned.
HostileCase repeating(const char* name, std::string piece, Expected megabyte = {}) {
    HostileCase c{name, [piece](size_t bytes) { return repeatedTo(piece, bytes); }};
    // With no expectation given, `megabyte` is an empty function. Assigning it would replace the
    // default "no matches", and calling it would throw, so it is left out.
    if (megabyte) c.megabyte = std::move(megabyte);
    return c;
}

// One number for every repetition of the text's piece, each ending in a
// comma.
Expected everyNumber(std::string number) {
    return [number](const std::string& text) {
        // The commas are counted in the finished text. "13800138000," takes 12 bytes, so a
        // megabyte needs 87,382 repetitions, 8 bytes more than asked. The piece must hold exactly
        // one comma for this to be the number of matches.
        const size_t count = static_cast<size_t>(std::count(text.begin(), text.end(), ','));
        return std::vector<Found>(count, Found{P, number, number});
    };
}

// One link of the text but its last `left` bytes.
Expected oneLink(size_t left, std::string added) {
    return [left, added](const std::string& text) {
        std::string link = text.substr(0, text.size() - left);
        return std::vector<Found>{{L, link, added + link}};
    };
}

// One mail link for every repetition of the text's piece.
Expected everyMail(std::string address) {
    return [address](const std::string& text) {
        // Here "@" is counted, so the piece must hold just one. The comma between two addresses
        // belongs to neither and appears only in the text, not in `address`.
        const size_t count = static_cast<size_t>(std::count(text.begin(), text.end(), '@'));
        return std::vector<Found>(count, Found{L, address, "mailto:" + address});
    };
}

// The cases that pass no expectation must hold no match even at full size, although nearly every
// byte could begin one. The others check that speed is not bought by giving up: the lists must
// yield every number or address, and the endless hosts and schemes a single link over the whole
// text. "@pemo.c" closes a long run of letters and dots that looks like a mail name until its last
// byte, where the ending turns out to be unknown.
INSTANTIATE_TEST_SUITE_P(
    Texts, HostileTextTest,
    ::testing::Values(
        repeating("LettersAndDots", "a."),
        // No number starts inside a dotted run of digits.
        repeating("DigitsAndDots", "1."), repeating("DottedAddresses", "192.168.1.1 "),
        HostileCase{"LettersAndDotsBeforeAnAtSign",
                    [](size_t bytes) { return repeatedTo("a.", bytes) + "@pemo.c"; }},
        repeating("MailAddressesWithoutSpaces", "x@pemo.cn,", everyMail("x@pemo.cn")),
        repeating("Dots", "."),
        // Single digits make no number however many are joined.
        repeating("DigitsAndSpaces", "1 "), repeating("DigitsAndDashes", "1-"),
        repeating("MobileGroupsRepeated", "138 1234 "),
        repeating("DatesWithoutSpaces", "2026.12.14"),
        repeating("TimeRangesRepeated", "18:30-19:00,"),
        repeating("AmountsWithoutSpaces", "1,280.00"),
        repeating("InternationalPrefixesRepeated", "+86 1 "),
        repeating("DialledPrefixesRepeated", "0086 1,"), repeating("CardGroupsRepeated", "6222 "),
        repeating("MobilesInAList", "13800138000,", everyNumber("13800138000")),
        repeating("DigitsOnly", "1234567890"),
        repeating("DigitRunsGluedToLetters", "1234567.1234567x."), repeating("PlusAndDigits", "+1"),
        repeating("BracketedDigits", "(1)"), repeating("LettersAndClosingBrackets", "a)"),
        repeating("LettersAndOpeningBrackets", "a("), repeating("LettersAndAtSigns", "a@"),
        repeating("ChineseWithoutSpaces", "狗狗吃得很好"),
        repeating("SchemesRepeated", "http://", oneLink(0, "")),
        repeating("ShortSchemesRepeated", "a://", oneLink(0, "")),
        repeating("WwwRepeated", "www.", oneLink(1, "http://")),
        repeating("HostsWithoutSpaces", "a.com", oneLink(0, "http://")),
        HostileCase{"LettersAndDotsThenClosingBrackets",
                    [](size_t bytes) {
                        // The extra bracket makes up for the rounding of the halves: 7 bytes give
                        // "a.a." and four brackets, 8 in all. No bracket has a partner, so a
                        // reader that counted them again for each one it drops from the end would
                        // go over half a megabyte half a million times.
                        return repeatedTo("a.", bytes / 2) + std::string(bytes / 2 + 1, ')');
                    }},
        HostileCase{"OpeningThenClosingBrackets",
                    [](size_t bytes) {
                        // At a megabyte there are 262,144 opening brackets and 524,289 closing
                        // ones, so partners exist for only part of the closing run and the balance
                        // has to be followed all the way through.
                        return repeatedTo("(a", bytes / 2) + std::string(bytes / 2 + 1, ')');
                    }}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// A megabyte of ordinary chat without spaces, links and numbers in it:
// every one is found, as the plain reference finds them.
TEST(HonestMegabyte, FindsEveryLinkAndNumber) {
    const std::string piece = "请看www.pemo.cn/a?b=1或拨打13812345678，谢谢医生。";
    const std::string text = repeatedTo(piece, 1u << 20);
    // The division leaves no remainder, because repeatedTo adds only whole pieces.
    const size_t times = text.size() / piece.size();
    auto results =
        QVDataDetector::dataDetectorWithTypes(kQVTextCheckingTypesDefault)->matchesInString(text);
    // Each piece holds one link and one number. The count must be right before the loop takes
    // results by position, links at even places and numbers at odd ones.
    ASSERT_EQ(results.size(), 2 * times);
    // Offsets within the piece, in bytes as the ranges are. The link starts at 6, after two
    // Chinese characters of three bytes each.
    const size_t link = piece.find("www"), phone = piece.find("138");
    for (size_t k = 0; k < times; ++k) {
        SCOPED_TRACE(k);
        // The link is 17 bytes long, 11 for the host and 6 for "/a?b=1", and must stop before the
        // Chinese character that follows without a space. With pieces of 61 bytes, the second link
        // starts at 61 + 6 = 67.
        EXPECT_EQ(results[2 * k].range(), (QVTextRange{k * piece.size() + link, 17}));
        EXPECT_EQ(results[2 * k].URL, "http://www.pemo.cn/a?b=1");
        EXPECT_EQ(results[2 * k + 1].range(), (QVTextRange{k * piece.size() + phone, 11}));
        EXPECT_EQ(results[2 * k + 1].phoneNumber, "13812345678");
        // One slip would shift all later results, so the loop ends at the first bad repetition,
        // which the trace names, instead of printing thousands.
        if (HasFailure()) break;
    }
    // The loop checks one address or number field for each result; this compares every field and
    // range with the reference.
    EXPECT_EQ(resultsOf(results), resultsOf(plainMatches(text, kQVTextCheckingTypesDefault)));
}

// A doctor's schedule as long as the input box takes, 20,000 characters of
// dates, times, amounts and numbers without end: every number is found
// whole, and nothing else.
TEST(HonestSchedule, FindsEveryNumberAndNoDateOrTime) {
    const std::string piece =
        "12/14 复诊：2026.12.14 10:30-11:00，诊费1,280.00元，电话 0571-88886666 或 "
        "13812345678；请按时来。";
    // The length is counted in UTF-16 units, unlike the ranges below, which are in bytes. 250
    // pieces of 80 make the 20,000 wanted, so an edit to the piece that changes its length is
    // caught here.
    ASSERT_EQ(pf::utf16Length(piece), 80u);
    std::string text;
    for (int k = 0; k < 250; ++k) text += piece;
    ASSERT_EQ(pf::utf16Length(text), 20000u);
    const auto results =
        QVDataDetector::dataDetectorWithTypes(kQVTextCheckingTypesDefault)->matchesInString(text);
    // Two numbers for each of the 250 pieces. One date, time or amount taken for a number would
    // raise the count and stop the test before the positions are read.
    ASSERT_EQ(results.size(), 500u);
    // find gives the first place, so neither "0571" nor "138" may occur earlier in the piece,
    // among the dates and amounts.
    const size_t landline = piece.find("0571"), mobile = piece.find("138");
    for (size_t k = 0; k < 250; ++k) {
        SCOPED_TRACE(k);
        // Four digits, a dash and eight digits make 13 bytes. The number must come out whole,
        // without the "或" after it or the mobile number that follows on.
        EXPECT_EQ(results[2 * k].range(), (QVTextRange{k * piece.size() + landline, 13}));
        EXPECT_EQ(results[2 * k].phoneNumber, "0571-88886666");
        EXPECT_EQ(results[2 * k + 1].range(), (QVTextRange{k * piece.size() + mobile, 11}));
        EXPECT_EQ(results[2 * k + 1].phoneNumber, "13812345678");
        if (HasFailure()) break;
    }
    EXPECT_EQ(resultsOf(results), resultsOf(plainMatches(text, kQVTextCheckingTypesDefault)));
}

}  // namespace
}  // namespace kittest
