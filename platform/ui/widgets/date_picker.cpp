#include "platform/ui/widgets/date_picker.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/date_format.h"
#include "platform/media/canvas.h"

namespace pf {

DatePicker::DatePicker() : DatePicker(Rect(0, 0, 320, 216)) {}

DatePicker::DatePicker(Rect frame) : Control(frame), date_(nowSecondsSince1970()) {}

void DatePicker::setDatePickerMode(DatePickerMode m) {
    mode_ = m;
}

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

double DatePicker::clampToBounds(double d) const {
    if (minimum_) d = std::max(d, *minimum_);
    if (maximum_) d = std::min(d, *maximum_);
    return d;
}

void DatePicker::pickDate(double secondsSince1970) {
    if (!isEnabled() || !std::isfinite(secondsSince1970)) return;
    double d = std::floor(secondsSince1970 / 60) * 60;
    if (mode_ == DatePickerMode::Date) {
        // The day as the wheels show it in the picker's zone, at its start.
        std::string day = formatDate(d, "yyyy-MM-dd", timeZone_);
        if (auto start = parseDate(day, "yyyy-MM-dd", timeZone_)) d = *start;
    }
    d = clampToBounds(d);
    if (d == date_) return;
    date_ = d;
    sendActions(kValueChanged);
}

bool DatePicker::pickDateText(const std::string& text, const std::string& pattern) {
    auto d = parseDate(text, pattern, timeZone_);
    if (!d) return false;
    pickDate(*d);
    return true;
}

std::string DatePicker::shownText() const {
    return formatDate(date_, pattern(), timeZone_);
}

void DatePicker::draw(Canvas& canvas) const {
    Rect b({0, 0}, bounds().size);
    // The selection band across the middle with the date on it.
    Rect band(0, b.midY() - 18, b.width(), 36);
    canvas.strokeLine({0, band.minY()}, {b.width(), band.minY()}, Color::rgb255(200, 199, 204),
                      0.5);
    canvas.strokeLine({0, band.maxY()}, {b.width(), band.maxY()}, Color::rgb255(200, 199, 204),
                      0.5);
    TextStyle style;
    style.font = Font::system(20);
    style.alignment = TextAlignment::Center;
    style.numberOfLines = 1;
    Size m = measureText(shownText(), style.font, b.size);
    canvas.drawText(shownText(), Rect(0, b.midY() - m.height / 2, b.width(), m.height), style);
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

Rect DatePickerPanel::shownFrame() const {
    return hiddenFrame_.offsetBy(0, -hiddenFrame_.height());
}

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
