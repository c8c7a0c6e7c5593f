#pragma once
// A finger on a link of a laid-out web page, found where it shows.
#include <string>

#include "platform/ui/act.h"
#include "platform/web/web_view.h"

namespace pf::test {

// Taps the first place the page shows the link with that address (as
// written in the page); false when it shows nowhere in the view or nothing
// answered the tap.
inline bool tapWebLink(WebView& web, const std::string& href) {
    web.layoutIfNeeded();
    const Rect shown = web.bounds();  // the page may lie scrolled
    for (double y = shown.y() + 2; y < shown.maxY(); y += 4) {
        for (double x = 2; x < shown.width(); x += 4) {
            if (web.linkAt({x, y}) == href) return act::tap(web, {x - shown.x(), y - shown.y()});
        }
    }
    return false;
}

}  // namespace pf::test
