/*
 * Points picture lookup at solid-colour files written for the test, so that a derived test can
 * tell which picture it got from a single pixel. SetUp writes the files before it sets
 * PEMO_RESOURCES and clears the name cache, and TearDown undoes the setting.
 */
#pragma once
// A test with its own picture resources (a red "default_headimage.png" and a
// blue "headImage.jpg" under the test's home) and a fresh shared account.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/core/models/ld_account_model.h"
#include "platform/media/image.h"
#include "tests/support/test_support.h"

namespace ldtest {

inline pf::Color kDefaultPortraitColor = pf::Color::red();
inline pf::Color kNewAccountColor = pf::Color::blue();

class AppCoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto res = pf::test::testHome() / "resources";
        std::filesystem::create_directories(res / "images");
        pf::Image::filled({8, 8}, kDefaultPortraitColor)
            ->writePNG((res / "images" / "default_headimage.png").string());
        pf::Image::filled({8, 8}, kNewAccountColor)
            ->writeJPEG((res / "images" / "headImage.jpg").string(), 1.0);
        ::setenv("PEMO_RESOURCES", res.c_str(), 1);
        pf::Image::clearNamedCache();
        LDAccountModel::sharedInstance().reset();
    }
    void TearDown() override {
        ::unsetenv("PEMO_RESOURCES");
        pf::Image::clearNamedCache();
    }

    static bool hasColor(const LDImage& image, pf::Color color) {
        // A missing image matches no colour.
        if (!image) return false;
        pf::Color c = image->pixelAt(image->widthPixels() / 2, image->heightPixels() / 2);
        // JPEG coding can shift a solid colour slightly, so a channel may differ by less than 0.1:
        // 0.95 matches 1.0, but 0.85 does not.
        auto near = [](double a, double b) { return a > b - 0.1 && a < b + 0.1; };
        return near(c.r, color.r) && near(c.g, color.g) && near(c.b, color.b);
    }
};

}  // namespace ldtest
