#pragma once
// Choosing a date: the picker wheels, and the panel that slides up from the
// bottom of a screen with the picker under a "取消" and a "确定" button.
//
// The wheels turn to whole minutes (whole days in the date mode): a date
// the person picks has no seconds. Set by code, the date is kept as given.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/control.h"

namespace pf {

class Label;

enum class DatePickerMode { Time, Date, DateAndTime };

class DatePicker : public Control {
  public:
    // Starts at the present moment, in the date-and-time mode.
    DatePicker();
    explicit DatePicker(Rect frame);

    DatePickerMode datePickerMode() const { return mode_; }
    void setDatePickerMode(DatePickerMode m);
    // Seconds since 1970.
    double date() const { return date_; }
    // Set by code: no event.
    void setDate(double secondsSince1970, bool animated = false);
    std::optional<double> minimumDate() const { return minimum_; }
    void setMinimumDate(std::optional<double> d);
    std::optional<double> maximumDate() const { return maximum_; }
    void setMaximumDate(std::optional<double> d);
    // The zone the wheels show (empty: the default zone).
    const std::string& timeZone() const { return timeZone_; }
    void setTimeZone(std::string zone);

    // The person turns the wheels to `secondsSince1970`: the date is cut to
    // what the wheels show, kept within the bounds, and kValueChanged is
    // sent when it changed.
    void pickDate(double secondsSince1970);
    // Like pickDate, with the date written in `pattern` (in the picker's
    // zone); false when the text does not match.
    bool pickDateText(const std::string& text, const std::string& pattern = "yyyy-MM-dd HH:mm");

    // What the wheels show: "yyyy-MM-dd HH:mm", "yyyy-MM-dd" or "HH:mm".
    std::string shownText() const;

    // The wheels side by side: the day, the hour and the minute (date and
    // time); the year, the month and the day of the month (date); the hour
    // and the minute (time). Each turns on its own: the hour wheel goes
    // round within its day, the minute wheel within its hour, the month
    // wheel within its year.
    int numberOfColumns() const;
    // The column under a point of the picker.
    int columnAt(double x) const;
    Rect columnRect(int column) const;
    // What the column shows `rows` rows below the selected one (above for
    // a negative count).
    std::string columnText(int column, int rows) const;
    // The person turns a wheel by `rows` rows (down the wheel: later):
    // like pickDate with the date it then shows.
    void turn(int column, int rows);
    // The wheel the arrow keys turn: the last one touched, the first at
    // the start.
    int activeColumn() const { return active_; }

    static constexpr double kRowHeight = 36;

    // A drag turns the wheel under the finger by the rows it moved; a tap
    // above or below the selected row turns that row into the middle.
    bool trackTouch(Point from, Point to) override;
    bool tracksDrags() const override { return true; }
    // Up and down turn the active wheel by one row; left and right choose
    // the wheel.
    bool arrowKey(ArrowKey key) override;

    Size sizeThatFits(Size) const override { return {320, 216}; }
    void draw(Canvas& canvas) const override;
    std::string dumpText() const override { return shownText(); }

  private:
    enum class Wheel { Day, Year, Month, DayOfMonth, Hour, Minute };
    std::vector<Wheel> wheels() const;
    std::optional<double> turned(Wheel wheel, int rows) const;
    double clampToBounds(double d) const;
    const char* pattern() const;

    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    double date_ = 0;
    std::optional<double> minimum_;
    std::optional<double> maximum_;
    std::string timeZone_;
    int active_ = 0;
};

// A white panel the width of the screen that waits just below the bottom
// edge and slides up to show the picker: a grey line along its top, the
// "取消" button at the left and the "确定" button at the right, another
// grey line under them and the picker below. The owner attaches the
// buttons' actions (which usually end by closing the panel). Headless, the
// slide takes no time: the panel is at its place when show() returns.
class DatePickerPanel : public View {
  public:
    static constexpr double kHeight = 350;

    // `hiddenFrame`: where the panel waits (usually x 0, y the screen's
    // height, the screen's width, kHeight).
    explicit DatePickerPanel(Rect hiddenFrame);

    DatePicker& datePicker() { return *datePicker_; }
    const std::shared_ptr<DatePicker>& datePickerPtr() const { return datePicker_; }
    Button& cancelButton() { return *cancelButton_; }
    Button& confirmButton() { return *confirmButton_; }
    Rect hiddenFrame() const { return hiddenFrame_; }
    // The frame while shown: the hidden one moved up by its height.
    Rect shownFrame() const;
    bool isShown() const { return shown_; }

    // Brings the panel to the front of its superview and slides it up.
    void show();
    // Slides it back to where it waits.
    void close();

  private:
    Rect hiddenFrame_;
    bool shown_ = false;
    std::shared_ptr<DatePicker> datePicker_;
    std::shared_ptr<Button> cancelButton_;
    std::shared_ptr<Button> confirmButton_;
};

}  // namespace pf
