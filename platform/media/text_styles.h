#pragma once
// The phone's text styles at its default type size. A screen that asks for a
// style rather than a size gets the same font as every other screen that
// asks for it.
#include "platform/media/text.h"

namespace pf {

enum class FontTextStyle {
    Headline,     // 17, semibold (bold here: the font has no semibold face)
    Subheadline,  // 15
};

constexpr Font preferredFont(FontTextStyle style) {
    switch (style) {
        case FontTextStyle::Headline:
            return Font{17, true};
        case FontTextStyle::Subheadline:
            break;
    }
    return Font{15, false};
}

}  // namespace pf
