#include "messaging/kit/cells/qv_cell_metrics.h"

#include <algorithm>

#include "platform/foundation/text.h"
#include "platform/media/text_elsewhere.h"

namespace {

// Narrower than any glyph of ordinary text at the same size ('i', '.',
// a space), so that a line never holds more characters than the cut allows
// for it.
constexpr double kNarrowestGlyph = 0.15;

}  // namespace

std::string_view QVShownText(std::string_view text, double fontSize, double width, double height,
                             int maxLines) {
    if (fontSize <= 0) return text;
    double lineHeight = pf::fontMetrics(pf::Font::system(fontSize)).lineHeight();
    if (lineHeight <= 0) return text;
    double lines = maxLines > 0 ? maxLines : std::ceil(std::max(height, 0.0) / lineHeight);
    if (!(lines < kQVUnlimitedHeight)) return text;
    lines += 1;
    double perLine = std::ceil(std::max(width, 0.0) / (kNarrowestGlyph * fontSize)) + 1;
    double budget = lines * perLine;
    if (budget >= static_cast<double>(text.size())) return text;
    // Count characters, not bytes: Chinese takes three bytes a character.
    auto characters = static_cast<size_t>(budget);
    size_t at = 0;
    for (size_t n = 0; n < characters && at < text.size(); ++n)
        at += pf::utf8SequenceLength(static_cast<unsigned char>(text[at]));
    return text.substr(0, std::min(at, text.size()));
}

pf::Size QVMeasureText(std::string_view text, double fontSize, pf::Size maxSize, int maxLines) {
    if (text.empty()) return {0, 0};
    return pf::measureText(QVShownText(text, fontSize, maxSize.width, maxSize.height, maxLines),
                           pf::Font::system(fontSize), maxSize, pf::kMeasureStandard, maxLines);
}

std::optional<pf::Size> QVMeasureWholeText(std::string_view text, double fontSize, double width,
                                           std::function<void()> ready) {
    if (text.empty()) return pf::Size{0, 0};
    return pf::measureTextSoon(text, pf::Font::system(fontSize), {width, kQVUnlimitedHeight},
                               pf::kMeasureStandard, std::move(ready));
}
