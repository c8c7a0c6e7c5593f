#pragma once
// How the kit's rows measure text and round sizes, shared by the cells and
// the chat screen's row sizes.
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/media/text.h"

// No height limit.
inline constexpr double kQVUnlimitedHeight = std::numeric_limits<float>::max();

// The head of `text` that holds every line it shows at `fontSize` within
// `width` down to `height` (and at most `maxLines` lines when above 0), and
// a line more, so that those lines break and end as they would in the whole
// text; cut between characters. What a peer sends may be far longer than a
// row shows, and laying it out costs by its length. No cut for an unlimited
// height without a line limit.
std::string_view QVShownText(std::string_view text, double fontSize, double width, double height,
                             int maxLines = 0);

// The size of a text in the system font of `fontSize` laid out within
// `maxSize` (line fragments, font leading, last line truncated), of its
// first `maxLines` lines when above 0; an empty text measures 0 x 0. Only
// what the size can show is laid out.
pf::Size QVMeasureText(std::string_view text, double fontSize, pf::Size maxSize, int maxLines = 0);

// What a row shows of a text still being laid out elsewhere: its lines down
// to this, more than a screen holds.
inline constexpr double kQVFirstLinesHeight = 1000;

// The size QVMeasureText gives `text` within `width` and no height limit,
// where that does not hold the main queue: a long text not laid out before
// is laid out on a worker; meanwhile none, and `ready` runs on the main
// queue once the size is at hand.
std::optional<pf::Size> QVMeasureWholeText(std::string_view text, double fontSize, double width,
                                           std::function<void()> ready);

// Rounded up to a whole point after narrowing to single precision, as the
// row sizes are computed.
inline double QVCeil(double v) {
    return std::ceil(static_cast<float>(v));
}
