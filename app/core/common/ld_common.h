#pragma once
// Shared helpers of the screens: theme colours, date texts with the
// application's fixed patterns, the alerts titled "提示", picture scaling and
// view snapshots. Dates are seconds since 1970 (as doubles), formatted in the
// device's current time zone.
#include <memory>
#include <string>

#include "app/core/models/ld_image.h"
#include "platform/media/color.h"
#include "platform/media/geometry.h"

namespace pf {
class ImagePickerController;
enum class ImagePickerSourceType;
class View;
class ViewController;
}  // namespace pf

class LDCommon {
  public:
    static pf::Color appThemeColor();
    // Navigation-bar and header backgrounds.
    static pf::Color topBarBackgroundColor();
    // Secondary text.
    static pf::Color textColor();

    // "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd", "HH:mm:ss" of a time interval.
    static std::string convertStringFromTimeInterval(double seconds);
    static std::string convertShortStringFromTimeInterval(double seconds);
    static std::string convertTimeStringFromTimeInterval(double seconds);
    // The same patterns, and "MM-dd", of a date.
    static std::string convertStringFromDate(double date);
    static std::string convertDateStringFromDate(double date);
    static std::string convertTimeStringFromDate(double date);
    static std::string convertToShortStringFromDate(double date);

    // An informative alert with a confirm and a cancel button that only close
    // it. Over `screen` (an alert controller) from system version 8 on, a
    // free-standing alert otherwise or when there is no screen.
    static void alertWithTag(pf::ViewController* screen, const std::string& title,
                             const std::string& message, const std::string& confirmMessage,
                             const std::string& cancelMessage);
    // Titled "提示" with "确定" and "取消".
    static void alertWithTag(pf::ViewController* screen, const std::string& message);

    // A new picture of exactly `size` points at one pixel per point,
    // stretched; nothing for an empty size or no picture.
    static LDImage imageWithImage(const LDImage& image, pf::Size size);
    // The view's current content at one pixel per point; nothing for an
    // empty view.
    static LDImage convertViewToImage(pf::View& view);

    // The phone's system version as text ("9.0" unless set). The headless
    // platform has none of its own; screens that branch on it read it here.
    static std::string systemVersion();
    static void setSystemVersion(std::string version);
    // The system version read as a decimal number.
    static double systemVersionNumber();

    // The modal progress indicator's look from here on, for the whole
    // application: dark grey on a light veil.
    static void applyProgressAppearance();

    // Presents `picker` over `screen`, which hears the pick; made on first
    // use for the source, with editing allowed, and kept for the next time.
    static void presentEditingPicker(pf::ViewController& screen,
                                     std::shared_ptr<pf::ImagePickerController>& picker,
                                     pf::ImagePickerSourceType source);
};
