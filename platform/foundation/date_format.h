#pragma once
// Dates as the platform writes them: patterns such as "yyyy-MM-dd HH:mm:ss",
// "MM-dd" or "MM/dd/yyyy HH:mm" (ICU pattern syntax), in the current or a
// given time zone. Times are seconds since 1970 as a double.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pf {

// Seconds since 1970 now, on the program's clock (moves with a VirtualClock).
double nowSecondsSince1970();

// Time zone ids: Olson names ("Asia/Shanghai"), "UTC", or offsets
// ("GMT+08:00", "GMT-5"). Empty means the current default zone.
std::string defaultTimeZoneId();
// Changes the default zone for the process (tests); false for an unknown id.
bool setDefaultTimeZone(const std::string& id);
bool isKnownTimeZone(const std::string& id);

class DateFormatter {
  public:
    // An unknown zone falls back to UTC (with one logged line). `locale`
    // empty: the process default.
    explicit DateFormatter(std::string_view pattern, std::string_view timeZone = {},
                           std::string_view locale = {});
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    std::string format(double secondsSince1970) const;
    // Nothing when the whole text does not match the pattern.
    std::optional<double> parse(std::string_view text) const;

    const std::string& pattern() const { return pattern_; }
    const std::string& timeZone() const { return timeZone_; }

  private:
    struct Impl;
    std::string pattern_;
    std::string timeZone_;
    mutable std::mutex mu_;  // ICU formatters are not safe to share between threads
    std::unique_ptr<Impl> impl_;
};

std::string formatDate(double secondsSince1970, std::string_view pattern,
                       std::string_view timeZone = {});
std::optional<double> parseDate(std::string_view text, std::string_view pattern,
                                std::string_view timeZone = {});

}  // namespace pf
