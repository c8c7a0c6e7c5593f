/*
 * Shows and edits one moment, kept in date_ as seconds since 1970, as a row of turning wheels. The
 * wheels store no position: draw() asks columnText() for each row, which words the date that
 * turned() works out for that many rows away. Touches and arrow keys end in turn(), which hands
 * the same turned() result to pickDate() to be rounded, kept within the bounds, stored and
 * announced. DatePickerPanel sets such a picker below two buttons and moves between a hidden and a
 * shown frame.
 */
#include "platform/ui/widgets/date_picker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/foundation/date_format.h"
#include "platform/media/canvas.h"

namespace pf {

DatePicker::DatePicker() : DatePicker(Rect(0, 0, 320, 216)) {}

DatePicker::DatePicker(Rect frame) : Control(frame), date_(nowSecondsSince1970()) {}

void DatePicker::setDatePickerMode(DatePickerMode m) {
    mode_ = m;
}

// Stores the moment as given, seconds included, and sends no action; pickDate() is the path that
// rounds and announces.
void DatePicker::setDate(double secondsSince1970, bool) {
    date_ = secondsSince1970;
}

void DatePicker::setMinimumDate(std::optional<double> d) {
    minimum_ = d;
    if (minimum_ && date_ < *minimum_) date_ = *minimum_;
}

void DatePicker::setMaximumDate(std::optional<double> d) {
    maximum_ = d;
    if (maximum_ && date_ > *maximum_) date_ = *maximum_;
}

void DatePicker::setTimeZone(std::string zone) {
    timeZone_ = std::move(zone);
}

const char* DatePicker::pattern() const {
    switch (mode_) {
        case DatePickerMode::Time:
            return "HH:mm";
        case DatePickerMode::Date:
            return "yyyy-MM-dd";
        case DatePickerMode::DateAndTime:
            break;
    }
    return "yyyy-MM-dd HH:mm";
}

// The maximum is applied last, so it wins if the bounds cross: with a minimum of 200 and a maximum
// of 100 the result is 100.
double DatePicker::clampToBounds(double d) const {
    if (minimum_) d = std::max(d, *minimum_);
    if (maximum_) d = std::min(d, *maximum_);
    return d;
}

void DatePicker::pickDate(double secondsSince1970) {
    if (!isEnabled() || !std::isfinite(secondsSince1970)) return;
    // Drops the seconds. floor also works before 1970: -30 becomes -60, the start of its minute,
    // where truncation would give 0.
    double d = std::floor(secondsSince1970 / 60) * 60;
    if (mode_ == DatePickerMode::Date) {
        // The day as the wheels show it in the picker's zone, at its start.
        std::string day = formatDate(d, "yyyy-MM-dd", timeZone_);
        if (auto start = parseDate(day, "yyyy-MM-dd", timeZone_)) d = *start;
    }
    // Clamped after the rounding, so a bound that isn't a whole minute is kept exactly: with a
    // minimum of 90, picking 100 rounds to 60 and ends at 90.
    d = clampToBounds(d);
    if (d == date_) return;
    date_ = d;
    sendActions(kValueChanged);
}

// True means the text could be read, even when pickDate() then ignored it or the date stayed the
// same.
bool DatePicker::pickDateText(const std::string& text, const std::string& pattern) {
    auto d = parseDate(text, pattern, timeZone_);
    if (!d) return false;
    pickDate(*d);
    return true;
}

std::string DatePicker::shownText() const {
    return formatDate(date_, pattern(), timeZone_);
}

// ---- the wheels ----

namespace {

// A moment as the wheels show it in the picker's zone.
struct Parts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

std::optional<Parts> partsOf(double t, const std::string& zone) {
    Parts p;
    std::string text = formatDate(t, "yyyy-MM-dd-HH-mm", zone);
    if (std::sscanf(text.c_str(), "%d-%d-%d-%d-%d", &p.year, &p.month, &p.day, &p.hour,
                    &p.minute) != 5) {
        return std::nullopt;
    }
    return p;
}

std::optional<double> dateOf(const Parts& p, const std::string& zone) {
    if (p.year < 1 || p.year > 9999) return std::nullopt;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", p.year, p.month, p.day, p.hour,
                  p.minute);
    return parseDate(text, "yyyy-MM-dd HH:mm", zone);
}

// % keeps the sign of its left side in C++, hence the second step: wrap(-1, 12) goes from -1 to
// 11. n must be above zero.
int wrap(long long v, int n) {
    return static_cast<int>(((v % n) + n) % n);
}

std::chrono::year_month_day ymdOf(const Parts& p) {
    return std::chrono::year{p.year} / std::chrono::month{static_cast<unsigned>(p.month)} /
           std::chrono::day{static_cast<unsigned>(p.day)};
}

int daysInMonth(int year, int month) {
    std::chrono::year_month_day_last last{
        std::chrono::year{year},
        std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(month)}}};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

// A wheel's row: one number in its format, e.g. "%d年".
std::string numbered(const char* format, int v) {
    char text[24];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Far enough for any drag; keeps the arithmetic in range.
constexpr long long kMostRows = 100000;

const Color kBandLine = Color::rgb255(200, 199, 204);

}  // namespace

// Listed as the columns stand from left to right. columnRect() needs one edge more than there are
// wheels here, so change the two together.
std::vector<DatePicker::Wheel> DatePicker::wheels() const {
    switch (mode_) {
        case DatePickerMode::Time:
            return {Wheel::Hour, Wheel::Minute};
        case DatePickerMode::Date:
            return {Wheel::Year, Wheel::Month, Wheel::DayOfMonth};
        case DatePickerMode::DateAndTime:
            break;
    }
    return {Wheel::Day, Wheel::Hour, Wheel::Minute};
}

int DatePicker::numberOfColumns() const {
    return static_cast<int>(wheels().size());
}

Rect DatePicker::columnRect(int column) const {
    // The day wheel takes half the width, beside two narrower ones; the
    // wheels of the date share it evenly.
    static constexpr double kDateAndTime[] = {0, 0.5, 0.75, 1};
    static constexpr double kDate[] = {0, 0.4, 0.7, 1};
    static constexpr double kTime[] = {0, 0.5, 1};
    const double* edges = mode_ == DatePickerMode::Date   ? kDate
                          : mode_ == DatePickerMode::Time ? kTime
                                                          : kDateAndTime;
    // Keeps column + 1 inside the edge table. At a width of 320 the date-and-time columns start at
    // 0, 160 and 240.
    column = std::clamp(column, 0, numberOfColumns() - 1);
    double w = bounds().width();
    return Rect(w * edges[column], 0, w * (edges[column + 1] - edges[column]), bounds().height());
}

int DatePicker::columnAt(double x) const {
    for (int c = 0; c < numberOfColumns(); ++c) {
        if (x < columnRect(c).maxX()) return c;
    }
    return numberOfColumns() - 1;
}

// The date with one wheel moved, neither stored nor held to the bounds. The hour and minute wheels
// wrap without a carry: 23:10 turned by one hour is 00:10 on the same day. Empty when the date
// can't be read or leaves the years 1 to 9999.
std::optional<double> DatePicker::turned(Wheel wheel, int rows) const {
    auto p = partsOf(date_, timeZone_);
    if (!p || p->year < 1 || p->year > 9999) return std::nullopt;
    long long n = std::clamp<long long>(rows, -kMostRows, kMostRows);
    switch (wheel) {
        case Wheel::Day: {
            // Counting in whole days carries over month and year ends: 31 January plus one row is
            // 1 February.
            std::chrono::sys_days days{ymdOf(*p)};
            std::chrono::year_month_day ymd{days + std::chrono::days{n}};
            p->year = static_cast<int>(ymd.year());
            p->month = static_cast<int>(static_cast<unsigned>(ymd.month()));
            p->day = static_cast<int>(static_cast<unsigned>(ymd.day()));
            break;
        }
        case Wheel::Year:
            p->year = static_cast<int>(std::clamp<long long>(p->year + n, 1, 9999));
            // The day has to fit the new month: 29 February 2024 turned one year on becomes 28
            // February 2025.
            p->day = std::min(p->day, daysInMonth(p->year, p->month));
            break;
        case Wheel::Month:
            // Months count from 1 but wrap() from 0: January turned back one row is wrap(-1, 12) +
            // 1 = 12, December of the same year.
            p->month = wrap(p->month - 1 + n, 12) + 1;
            p->day = std::min(p->day, daysInMonth(p->year, p->month));
            break;
        case Wheel::DayOfMonth:
            p->day = wrap(p->day - 1 + n, daysInMonth(p->year, p->month)) + 1;
            break;
        case Wheel::Hour:
            p->hour = wrap(p->hour + n, 24);
            break;
        case Wheel::Minute:
            p->minute = wrap(p->minute + n, 60);
            break;
    }
    return dateOf(*p, timeZone_);
}

// rows is the distance from the selected row. Rows past a bound still get text; choosing one lands
// on the bound in pickDate(). A date that can't be worked out leaves the row blank.
std::string DatePicker::columnText(int column, int rows) const {
    auto all = wheels();
    if (column < 0 || column >= static_cast<int>(all.size())) return {};
    Wheel wheel = all[static_cast<size_t>(column)];
    auto t = turned(wheel, rows);
    auto p = t ? partsOf(*t, timeZone_) : std::nullopt;
    if (!p) return {};
    switch (wheel) {
        case Wheel::Day: {
            auto today = partsOf(nowSecondsSince1970(), timeZone_);
            if (today && today->year == p->year && today->month == p->month &&
                today->day == p->day) {
                return "今天";
            }
            // c_encoding() is 0 for Sunday, so the names must start there.
            static const char* const kWeekdays[] = {"周日", "周一", "周二", "周三",
                                                    "周四", "周五", "周六"};
            std::chrono::weekday wd{std::chrono::sys_days{ymdOf(*p)}};
            char text[40];
            std::snprintf(text, sizeof text, "%d月%d日 %s", p->month, p->day,
                          kWeekdays[wd.c_encoding()]);
            return text;
        }
        case Wheel::Year:
            return numbered("%d年", p->year);
        case Wheel::Month:
            return numbered("%d月", p->month);
        case Wheel::DayOfMonth:
            return numbered("%d日", p->day);
        case Wheel::Hour:
            return numbered("%02d", p->hour);
        case Wheel::Minute:
            return numbered("%02d", p->minute);
    }
    return {};
}

void DatePicker::turn(int column, int rows) {
    auto all = wheels();
    // Zero rows must stop here: otherwise a tap on the middle row would turn 12:00:30 into
    // 12:00:00 in pickDate() and send an action.
    if (column < 0 || column >= static_cast<int>(all.size()) || rows == 0) return;
    if (auto d = turned(all[static_cast<size_t>(column)], rows)) pickDate(*d);
}

// Takes a touch's start and end together and leaves the touched column active for the arrow keys.
// A tap 1.2 rows below the middle turns by 1; a drag two rows up turns by 2.
bool DatePicker::trackTouch(Point from, Point to) {
    if (!isEnabled()) return false;
    int column = columnAt(from.x);
    active_ = column;
    double dx = to.x - from.x, dy = to.y - from.y;
    // A tap brings the row under the finger to the middle; in a drag the
    // wheel follows the finger, so moving it up brings later rows.
    double rows =
        std::hypot(dx, dy) < 8 ? (from.y - bounds().height() / 2) / kRowHeight : -dy / kRowHeight;
    // Rounding a NaN or an infinity gives no usable number, so such a touch is accepted but turns
    // nothing.
    if (!std::isfinite(rows)) return true;
    const double most = static_cast<double>(kMostRows);
    turn(column, static_cast<int>(std::llround(std::clamp(rows, -most, most))));
    return true;
}

// Left and Right stop at the outer columns instead of wrapping. The key counts as handled even
// when nothing moves.
bool DatePicker::arrowKey(ArrowKey key) {
    if (!isEnabled()) return false;
    switch (key) {
        case ArrowKey::Up:
            turn(active_, -1);
            break;
        case ArrowKey::Down:
            turn(active_, 1);
            break;
        case ArrowKey::Left:
            active_ = std::max(0, active_ - 1);
            break;
        case ArrowKey::Right:
            active_ = std::min(numberOfColumns() - 1, active_ + 1);
            break;
    }
    return true;
}

void DatePicker::draw(Canvas& canvas) const {
    Rect b({0, 0}, bounds().size);
    // The selection band across the middle; each wheel's rows above and
    // below it, fainter and smaller the farther they lie.
    Rect band(0, b.midY() - kRowHeight / 2, b.width(), kRowHeight);
    canvas.strokeLine({0, band.minY()}, {b.width(), band.minY()}, kBandLine, 0.5);
    canvas.strokeLine({0, band.maxY()}, {b.width(), band.maxY()}, kBandLine, 0.5);
    canvas.save();
    canvas.clipToRect(b);
    // Rows needed to fill the space above the band, rounded up so that a partly visible row is
    // drawn and cut by the clip: a height of four rows gives 1.5, so 2.
    int reach = static_cast<int>(std::ceil((b.height() / 2 - kRowHeight / 2) / kRowHeight));
    for (int c = 0; c < numberOfColumns(); ++c) {
        Rect col = columnRect(c);
        for (int r = -reach; r <= reach; ++r) {
            TextStyle style;
            int away = std::abs(r);
            style.font = Font::system(away == 0 ? 21 : away == 1 ? 18 : 16);
            style.color = away == 0 ? Color::black() : Color::white(away == 1 ? 0.55 : 0.72);
            style.alignment = TextAlignment::Center;
            style.numberOfLines = 1;
            double h = fontMetrics(style.font).lineHeight();
            double mid = b.midY() + r * kRowHeight;
            canvas.drawText(columnText(c, r), Rect(col.x(), mid - h / 2, col.width(), h), style);
        }
    }
    canvas.restore();
}

// ---- DatePickerPanel ----

namespace {

const Color kLineColor = Color::rgb255(144, 144, 144);
const Color kButtonColor = Color::rgb255(26, 144, 228);

std::shared_ptr<Button> panelButton(Rect frame, const char* title) {
    auto b = std::make_shared<Button>(frame);
    b->setTitle(title);
    b->setTitleColor(Color::white());
    b->setBackgroundColor(kButtonColor);
    b->layer().cornerRadius = 5;
    return b;
}

std::shared_ptr<View> line(Rect frame) {
    auto v = std::make_shared<View>(frame);
    v->setBackgroundColor(kLineColor);
    v->setAutoresizingMask(kAutoresizingFlexibleWidth);
    return v;
}

}  // namespace

DatePickerPanel::DatePickerPanel(Rect hiddenFrame) : View(hiddenFrame), hiddenFrame_(hiddenFrame) {
    setBackgroundColor(Color::white());
    const double w = hiddenFrame.width();
    addSubview(line(Rect(0, 0, w, 0.5)));
    cancelButton_ = panelButton(Rect(15, 5, 50, 30), "取消");
    addSubview(cancelButton_);
    confirmButton_ = panelButton(Rect(w - 15 - 50, 5, 50, 30), "确定");
    confirmButton_->setAutoresizingMask(kAutoresizingFlexibleLeftMargin);
    addSubview(confirmButton_);
    auto second = line(Rect(0, cancelButton_->frame().maxY() + 5, w, 0.5));
    addSubview(second);
    datePicker_ = std::make_shared<DatePicker>(
        Rect(30, second->frame().maxY() + 10, std::max(0.0, w - 60), 180));
    datePicker_->setAutoresizingMask(kAutoresizingFlexibleWidth);
    addSubview(datePicker_);
}

// One panel height above the hidden place: hidden at y 600 with a height of 240, it shows at 360.
Rect DatePickerPanel::shownFrame() const {
    return hiddenFrame_.offsetBy(0, -hiddenFrame_.height());
}

// The target comes from hiddenFrame_, not the current frame, so a second call doesn't move the
// panel further up.
void DatePickerPanel::show() {
    shown_ = true;
    if (View* parent = superview()) parent->bringSubviewToFront(this);
    setFrame(shownFrame());
}

void DatePickerPanel::close() {
    shown_ = false;
    setFrame(hiddenFrame_);
}

}  // namespace pf
