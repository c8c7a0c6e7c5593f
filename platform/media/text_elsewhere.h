#pragma once
// Measuring a long text without holding the main thread: its layout is made
// on a worker and handed over when ready.
#include <functional>
#include <optional>
#include <string_view>

#include "platform/media/text.h"

namespace pf {

// As measureText, where that cannot hold the main thread: a long text
// whose layout down to the height asked is not at hand is laid out on a
// worker instead. Meanwhile the answer is none, and `ready` runs on the
// main queue once a call answers at once. Off the main thread it measures
// at once.
std::optional<Size> measureTextSoon(std::string_view text, const Font& font, Size maxSize,
                                    unsigned options, std::function<void()> ready);

}  // namespace pf
