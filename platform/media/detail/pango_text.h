#pragma once
// Shared Pango set-up of text.cpp and canvas.cpp (not part of the interface).
#include <pango/pangocairo.h>

#include <string_view>

#include "platform/media/text.h"

namespace pf::detail {

// The calling thread's Pango context: 72 dpi, unhinted metrics.
PangoContext* pangoContext();
PangoFontDescription* newFontDescription(const Font& font);

struct LayoutRequest {
    double width = -1;   // < 0 or huge: unlimited
    double height = -1;  // used for truncation by height when > 0
    bool singleLine = false;
    bool forHitTest = false;  // truncating modes wrap instead
    bool fontLeading = false;
    // Left to right or right to left: every paragraph of the text takes it
    // and its lines are aligned as Pango aligns a paragraph of that
    // direction. Neutral: each paragraph finds its own from its first
    // strong character.
    PangoDirection baseDirection = PANGO_DIRECTION_NEUTRAL;
};
// A new layout of the text (unref with g_object_unref).
PangoLayout* newLayout(std::string_view text, const TextStyle& style, const LayoutRequest& req);

struct LayoutLine {
    double y = 0;
    double height = 0;
    double x = 0;
    double width = 0;
};
// The laid-out lines' logical extents, top to bottom, in points.
std::vector<LayoutLine> layoutLines(PangoLayout* layout);

}  // namespace pf::detail
