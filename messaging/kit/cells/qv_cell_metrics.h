#pragma once
// How the kit's rows measure text and round sizes, shared by the cells and
// the chat screen's row sizes.
#include <cmath>
#include <limits>
#include <string>

#include "platform/media/text.h"

// The size of a text in the system font of `fontSize` laid out within
// `maxSize` (line fragments, font leading, last line truncated); an empty
// text measures 0 x 0.
inline pf::Size QVMeasureText(const std::string& text, double fontSize, pf::Size maxSize) {
    if (text.empty()) return {0, 0};
    return pf::measureText(text, pf::Font::system(fontSize), maxSize, pf::kMeasureStandard);
}

// Rounded up to a whole point after narrowing to single precision, as the
// row sizes are computed.
inline double QVCeil(double v) {
    return std::ceil(static_cast<float>(v));
}

// No height limit.
inline constexpr double kQVUnlimitedHeight = std::numeric_limits<float>::max();
