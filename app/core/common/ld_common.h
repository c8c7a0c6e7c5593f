#pragma once
// Shared helpers of the screens: theme colours, date texts with the
// application's fixed patterns, the alerts titled "提示", picture scaling and
// view snapshots.
#include <string>

#include "app/core/models/ld_image.h"
#include "platform/media/color.h"
#include "platform/media/geometry.h"

class LDCommon {
public:
    static pf::Color appThemeColor();
    // Navigation-bar and header backgrounds.
    static pf::Color topBarBackgroundColor();
    // Secondary text.
    static pf::Color textColor();

    // A new picture of exactly `size` points at one pixel per point,
    // stretched; nothing for an empty size or no picture.
    static LDImage imageWithImage(const LDImage& image, pf::Size size);
};
