#include "app/core/common/ld_common.h"

namespace {

// Channels are fractions of 255 held in single precision.
pf::Color themeColor(int r, int g, int b) {
    return {static_cast<float>(r / 255.0), static_cast<float>(g / 255.0),
            static_cast<float>(b / 255.0), 1};
}

}  // namespace

pf::Color LDCommon::appThemeColor() { return themeColor(231, 231, 164); }
pf::Color LDCommon::topBarBackgroundColor() { return themeColor(13, 185, 252); }
pf::Color LDCommon::textColor() { return themeColor(164, 164, 164); }

LDImage LDCommon::imageWithImage(const LDImage& image, pf::Size size) {
    if (!image || size.isEmpty()) return nullptr;
    return image->scaledToSize(size);
}
