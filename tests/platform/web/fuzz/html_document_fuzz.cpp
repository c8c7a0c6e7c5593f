// A web page as the web view lays it out and draws it, and a tap on it.
#include <algorithm>
#include <string>

#include "platform/media/canvas.h"
#include "platform/web/html_document.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(HTMLPage, "tests/platform/web/fuzz/html_document") {
    const std::string html(reinterpret_cast<const char*>(data), size);
    pf::HTMLDocument doc(html, "http://127.0.0.1/dir/page.html");
    double height = doc.layout(320);
    pf::Canvas canvas({64, 64});
    doc.draw(canvas, {0, 0, 320, std::min(height, 200.0)});
    volatile bool link = doc.linkAt({10, 10}).has_value();
    (void)link;
    return 0;
}
