#pragma once
// Checks that the tests of the application's screens share: what the
// progress indicator showed, and the colour a picture has.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/media/image.h"
#include "platform/ui/progress_hud.h"
#include "tests/support/test_support.h"

namespace apptest {

// Lets the indicator's display time pass on `clock`, so that it closes.
inline void closeHUD(pf::VirtualClock& clock) {
    pf::test::advanceAndDrain(clock, std::chrono::seconds(2));
    EXPECT_FALSE(pf::ProgressHUD::isVisible());
}

// Waits for the progress indicator to leave its progress state, checks
// what it ended with, then lets it close.
inline void expectHUD(pf::VirtualClock& clock, pf::ProgressHUDState state,
                      const std::string& status) {
    ASSERT_TRUE(pf::test::pumpUntil(
        [] {
            return pf::ProgressHUD::state() == pf::ProgressHUDState::Success ||
                   pf::ProgressHUD::state() == pf::ProgressHUDState::Error;
        },
        std::chrono::seconds(10), "the progress indicator's outcome"));
    EXPECT_EQ(pf::ProgressHUD::state(), state);
    EXPECT_EQ(pf::ProgressHUD::status(), status);
    closeHUD(clock);
}

// The texts the progress indicator showed, in order.
inline std::vector<std::string> hudTexts() {
    std::vector<std::string> out;
    for (const auto& e : pf::ProgressHUD::history()) {
        if (e.status) out.push_back(*e.status);
    }
    return out;
}

// Whether the picture's centre has about that colour.
inline bool hasColor(const pf::ImagePtr& image, pf::Color color) {
    if (!image) return false;
    pf::Color c = image->pixelAt(image->widthPixels() / 2, image->heightPixels() / 2);
    auto near = [](double a, double b) { return a > b - 0.1 && a < b + 0.1; };
    return near(c.r, color.r) && near(c.g, color.g) && near(c.b, color.b);
}

}  // namespace apptest
