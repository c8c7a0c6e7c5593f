/*
 * Turns times into text and back through ICU, and looks up time zones by id. A formatter compiles
 * its pattern and settles its zone once, at construction; format() and parse() then reuse that one
 * ICU object under the formatter's own mutex. Times are seconds as a double outside and ICU's
 * milliseconds inside. A separate process-wide mutex guards the default zone while a formatter
 * picks its zone or the default is replaced.
 */
#include "platform/foundation/date_format.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"

namespace pf {
namespace {

icu::UnicodeString u(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Null for an id ICU does not know (it would silently give "Etc/Unknown").
icu::TimeZone* makeZone(std::string_view id) {
    // The caller owns the zone returned; createDefault() gives a fresh copy, not the shared
    // default.
    if (id.empty()) return icu::TimeZone::createDefault();
    icu::TimeZone* z = icu::TimeZone::createTimeZone(u(id));
    if (!z || *z == icu::TimeZone::getUnknown()) {
        delete z;
        return nullptr;
    }
    return z;
}

std::mutex gDefaultZoneMu;

}  // namespace

double nowSecondsSince1970() {
    return static_cast<double>(Clock::nowMillisSince1970()) / 1000.0;
}

std::string defaultTimeZoneId() {
    std::lock_guard g(gDefaultZoneMu);
    std::unique_ptr<icu::TimeZone> z(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    z->getID(id);
    return utf8(id);
}

bool setDefaultTimeZone(const std::string& id) {
    icu::TimeZone* z = makeZone(id);
    if (!z) return false;
    std::lock_guard g(gDefaultZoneMu);
    // ICU takes ownership here, so z is not deleted.
    icu::TimeZone::adoptDefault(z);
    return true;
}

bool isKnownTimeZone(const std::string& id) {
    std::unique_ptr<icu::TimeZone> z(makeZone(id));
    return z != nullptr;
}

struct DateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> fmt;
};

DateFormatter::DateFormatter(std::string_view pattern, std::string_view timeZone,
                             std::string_view locale)
    : pattern_(pattern), impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc =
        locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
    impl_->fmt = std::make_unique<icu::SimpleDateFormat>(u(pattern), loc, status);
    if (U_FAILURE(status)) {
        log("DateFormatter: bad pattern \"%s\" (%s)", pattern_.c_str(), u_errorName(status));
        // A null fmt marks the failure: format() then returns an empty string, parse() returns
        // nothing, and timeZone_ stays empty.
        impl_->fmt.reset();
        return;
    }
    icu::TimeZone* zone;
    {
        std::lock_guard g(gDefaultZoneMu);
        zone = makeZone(timeZone);
    }
    if (!zone) {
        log("DateFormatter: unknown time zone \"%s\", using UTC", std::string(timeZone).c_str());
        zone = icu::TimeZone::createTimeZone("UTC");
    }
    icu::UnicodeString id;
    zone->getID(id);
    // Holds the zone really in use: "UTC" after the fallback, or for an empty id the name of the
    // default at this moment. A later change of the default does not reach this formatter.
    timeZone_ = utf8(id);
    impl_->fmt->adoptTimeZone(zone);
    // Strict parsing refuses 2024-02-30 instead of rolling it over to March 1.
    impl_->fmt->setLenient(false);
}

DateFormatter::~DateFormatter() = default;

std::string DateFormatter::format(double secondsSince1970) const {
    std::lock_guard g(mu_);
    if (!impl_->fmt) return {};
    icu::UnicodeString out;
    impl_->fmt->format(static_cast<UDate>(secondsSince1970 * 1000.0), out);
    return utf8(out);
}

std::optional<double> DateFormatter::parse(std::string_view text) const {
    std::lock_guard g(mu_);
    if (!impl_->fmt) return std::nullopt;
    icu::UnicodeString s = u(text);
    icu::ParsePosition pos(0);
    UDate d = impl_->fmt->parse(s, pos);
    // ICU is content with a match at the start of the text, so the end is checked too: with
    // "yyyy-MM-dd", "2024-01-02x" stops at unit 10 of 11 and gives nothing.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != s.length()) return std::nullopt;
    return d / 1000.0;
}

std::string formatDate(double secondsSince1970, std::string_view pattern,
                       std::string_view timeZone) {
    return DateFormatter(pattern, timeZone).format(secondsSince1970);
}

std::optional<double> parseDate(std::string_view text, std::string_view pattern,
                                std::string_view timeZone) {
    return DateFormatter(pattern, timeZone).parse(text);
}

}  // namespace pf
