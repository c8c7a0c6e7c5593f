#pragma once
// A web page read, laid out and drawn: HTML and CSS read and laid out by
// litehtml at a given width, drawn on a Canvas (Cairo and Pango underneath)
// in the platform's one font; its title, text and links read from the same
// document. Pictures of the page are fetched by the owner and handed in;
// until then they take no room. Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/canvas.h"
#include "platform/media/geometry.h"
#include "platform/media/image.h"

namespace pf {

// A link of a page: its address as written in the page, and its text.
struct WebLink {
    std::string href;
    std::string text;
};

class HTMLDocument {
  public:
    // `baseURL` resolves the page's relative addresses (pictures, links).
    HTMLDocument(const std::string& html, const std::string& baseURL);
    ~HTMLDocument();
    HTMLDocument(const HTMLDocument&) = delete;
    HTMLDocument& operator=(const HTMLDocument&) = delete;

    // Lays the page out `width` points wide; answers the height it takes.
    double layout(double width);
    double width() const;
    double height() const;

    // Draws the laid-out page with its top-left corner at the canvas's
    // origin; only what meets `visible` (page coordinates) is drawn.
    void draw(Canvas& canvas, Rect visible) const;

    // The address (as written in the page) of the link under `p` (page
    // coordinates), if any.
    std::optional<std::string> linkAt(Point p);

    // The page's <title>, blanks folded.
    const std::string& title() const;
    // What the page shows as text: blocks and table rows on lines of their
    // own, table cells a space apart, runs of blanks one space, no blank
    // lines; no scripts, styles or comments.
    const std::string& text() const;
    // The links that have an address, in the order of the page.
    const std::vector<WebLink>& links() const;

    // Absolute addresses of the pictures the page asked for and has not been
    // given yet.
    std::vector<std::string> missingImages() const;
    // A fetched picture (none: it could not be had); lay out again after.
    void setImage(const std::string& url, ImagePtr image);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace pf
