#pragma once
// The modal progress indicator: a box over the whole screen with a ring and
// a status text, in a progress, success or error state. Success and error
// close by themselves after their display time (on the program's clock).
// While it shows progress, the person cannot touch the screen below; a
// success or an error lets touches through to it. Everything it
// shows is recorded for tests and the demo. Calls from other threads are
// carried to the main queue.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/media/color.h"
#include "platform/media/geometry.h"
#include "platform/media/text.h"

namespace pf {

struct ProgressHUDAppearance {
    Color statusColor = Color::black();
    Font statusFont = Font::system(15);
    Color circleStrokeForegroundColor = Color::darkGray();
    Color circleStrokeBackgroundColor = Color::darkGray().withAlpha(0.3);
    Color circleFillBackgroundColor = Color::clear();
    Color backgroundFillColor = Color::white(0.95, 0.95);
    Color backgroundTintColor = Color::clear();
    Color successColor = Color::darkGray();
    Color errorColor = Color::darkGray();
    double circleSize = 75;
    double lineWidth = 2;
    Duration successDisplayTime = std::chrono::milliseconds(1500);
    Duration errorDisplayTime = std::chrono::milliseconds(1500);
};

enum class ProgressHUDState { Hidden, Progress, Success, Error };

struct ProgressHUDEvent {
    ProgressHUDState state = ProgressHUDState::Hidden;  // Hidden: dismissed
    std::optional<std::string> status;
    friend bool operator==(const ProgressHUDEvent&, const ProgressHUDEvent&) = default;
};

class ProgressHUD {
  public:
    static void show(std::optional<std::string> status = std::nullopt);
    static void showSuccess(std::optional<std::string> status = std::nullopt);
    static void showError(std::optional<std::string> status = std::nullopt);
    static void dismiss();

    static bool isVisible();
    static ProgressHUDState state();
    static std::optional<std::string> status();

    // Shared by every later display.
    static ProgressHUDAppearance appearance();
    static void setAppearance(const ProgressHUDAppearance& a);
    // Moves the box from the screen's centre by `offset`, for every later
    // display until set again (no offset at first).
    static void setOffsetFromCenter(Point offset);
    // The box in window coordinates while the indicator shows.
    static std::optional<Rect> boxFrame();

    // Every show and dismissal since the last reset, oldest first.
    static std::vector<ProgressHUDEvent> history();
    // Hides at once, forgets the history, restores the default appearance.
    static void reset();
};

}  // namespace pf
