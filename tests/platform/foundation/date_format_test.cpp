/*
 * Checks date formatting and parsing with patterns, named zones and fixed GMT offsets, on instants
 * given as seconds since 1970. A table of cases runs each instant to text and, where the pattern
 * holds enough, back again. The remaining tests cover text that must be refused, the default zone,
 * an unknown zone and the current time under a virtual clock. The default zone and the log sink
 * are shared by the whole program, so the tests that change them put them back.
 */
#include "platform/foundation/date_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/log.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

// The text is both the expected output and the input for parsing back. Zones can move the day:
// 12:04:05 UTC on January 1 is 23:04:05 on December 31 at GMT-13:00, hence "12-31".
struct FormatCase {
    const char* name;
    double seconds;
    const char* pattern;
    const char* zone;
    const char* text;
};

class DateFormatting : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DateFormatting, FormatsAndParsesBack) {
    const auto& c = GetParam();
    EXPECT_EQ(formatDate(c.seconds, c.pattern, c.zone), c.text);
    // Patterns without the year or the seconds cannot give the instant back.
    std::string p = c.pattern;
    if (p.find("yyyy") != std::string::npos && p.find("ss") != std::string::npos) {
        // Exact comparison of doubles works here because whole seconds and the half second in
        // 1420113845.5 have exact binary forms.
        EXPECT_EQ(parseDate(c.text, c.pattern, c.zone), c.seconds);
    }
}

// 1420113845 = 2015-01-01 12:04:05 UTC.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateFormatting,
    ::testing::Values(
        FormatCase{"EpochAtPlus8", 0, "yyyy-MM-dd HH:mm:ss", "GMT+08:00", "1970-01-01 08:00:00"},
        FormatCase{"EpochAtMinus5", 0, "yyyy-MM-dd HH:mm:ss", "GMT-05:00", "1969-12-31 19:00:00"},
        FormatCase{"EpochInShanghai", 0, "yyyy-MM-dd HH:mm:ss", "Asia/Shanghai",
                   "1970-01-01 08:00:00"},
        FormatCase{"EpochInNewYork", 0, "yyyy-MM-dd HH:mm:ss", "America/New_York",
                   "1969-12-31 19:00:00"},
        FormatCase{"MonthDayAtPlus8", 1420113845, "MM-dd", "GMT+08:00", "01-01"},
        FormatCase{"MonthDayAtMinus13PreviousDay", 1420113845, "MM-dd", "GMT-13:00", "12-31"},
        FormatCase{"UsStyleInUtc", 1420113845, "MM/dd/yyyy HH:mm", "UTC", "01/01/2015 12:04"},
        FormatCase{"DateInShanghai", 1420113845, "yyyy-MM-dd", "Asia/Shanghai", "2015-01-01"},
        FormatCase{"TimeInShanghai", 1420113845, "HH:mm:ss", "Asia/Shanghai", "20:04:05"},
        FormatCase{"Milliseconds", 1420113845.5, "yyyy-MM-dd HH:mm:ss.SSS", "UTC",
                   "2015-01-01 12:04:05.500"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DateParsing, RefusesTextThatDoesNotMatchWholly) {
    const char* pattern = "yyyy-MM-dd HH:mm:ss";
    EXPECT_EQ(parseDate("", pattern, "UTC"), std::nullopt);
    EXPECT_EQ(parseDate("yesterday", pattern, "UTC"), std::nullopt);
    // The shape fits the pattern, but month 13, day 45 and hour 99 do not exist, so the parser
    // must not roll them over into a later date.
    EXPECT_EQ(parseDate("2015-13-45 99:00:00", pattern, "UTC"), std::nullopt);
    // Text that ends before the pattern does is refused too, not filled up with midnight.
    EXPECT_EQ(parseDate("2015-01-01", pattern, "UTC"), std::nullopt);
    EXPECT_EQ(parseDate("2015-01-01 12:04:05 and more", pattern, "UTC"), std::nullopt);
    EXPECT_EQ(parseDate("2015-01-01 12:04:05", pattern, "UTC"), 1420113845);
}

TEST(DateFormatter, UsesTheDefaultZoneWhenNoneIsGiven) {
    // Kept so that the last line can restore it for tests that run later in this process.
    std::string before = defaultTimeZoneId();
    ASSERT_TRUE(setDefaultTimeZone("Asia/Shanghai"));
    EXPECT_EQ(formatDate(0, "yyyy-MM-dd HH:mm:ss"), "1970-01-01 08:00:00");
    ASSERT_TRUE(setDefaultTimeZone("America/New_York"));
    EXPECT_EQ(formatDate(0, "yyyy-MM-dd HH:mm:ss"), "1969-12-31 19:00:00");
    EXPECT_EQ(DateFormatter("HH").timeZone(), "America/New_York");
    // A refused name returns false, which lets a caller tell it from a change that took effect.
    EXPECT_FALSE(setDefaultTimeZone("Mars/Olympus"));
    setDefaultTimeZone(before);
}

TEST(DateFormatter, UnknownZoneFallsBackToUtcWithALoggedLine) {
    std::vector<std::string> lines;
    setLogSink([&](const std::string& l) { lines.push_back(l); });
    DateFormatter f("yyyy-MM-dd HH:mm:ss", "Mars/Olympus");
    // The sink refers to a local vector, so it is taken off before that goes away. It also comes
    // off before format(), so the one line counted has to come from the constructor.
    setLogSink(nullptr);
    EXPECT_EQ(f.format(0), "1970-01-01 00:00:00");
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_FALSE(isKnownTimeZone("Mars/Olympus"));
    EXPECT_TRUE(isKnownTimeZone("GMT+08:00"));
}

TEST(DateFormatter, NowFollowsTheVirtualClock) {
    VirtualClock clock;
    double t0 = nowSecondsSince1970();
    clock.advance(std::chrono::seconds(90));
    // The 90 seconds pass without waiting. The tolerance of one second leaves room for real time
    // between the two reads.
    EXPECT_NEAR(nowSecondsSince1970() - t0, 90.0, 1.0);
}

}  // namespace
}  // namespace pf
