/*
 * Loads a web page off the main thread, then keeps it in two forms: plain text, title and links
 * from a small tag scanner, and an HTMLDocument that is laid out and drawn. A load goes from
 * start() through a background fetch to finished() on the main queue, then through a second
 * background pass for pictures to picturesArrived(). Each hop carries the value generation_ had
 * when the load began, and a mismatch makes the result stale. Layout is lazy: setting
 * laidOutWidth_ to -1 asks for a new one, and layoutSubviews() does it at the view's current
 * width.
 */
#include "platform/device/web_view.h"

#include <cctype>
#include <mutex>

#include "platform/foundation/curl_transfer.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/text.h"
#include "platform/device/html_document.h"
#include "platform/foundation/url_fetch.h"
#include "platform/media/canvas.h"
#include "platform/ui/gesture.h"

namespace pf {

namespace {

// Works byte by byte, so the result has the same length as the input; attribute() and readHTML()
// rely on that to use offsets found in the lowered copy on the original. The cast matters because
// tolower on a negative char is undefined.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string decodeEntities(const std::string& s) {
    static const std::pair<const char*, const char*> kNamed[] = {
        {"&amp;", "&"}, {"&lt;", "<"},   {"&gt;", ">"},  {"&quot;", "\""},
        {"&#39;", "'"}, {"&apos;", "'"}, {"&nbsp;", " "}};
    // One pass whose output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<". An
    // entity outside the table is copied as it stands.
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&') {
            for (auto& [name, value] : kNamed) {
                if (s.compare(i, std::char_traits<char>::length(name), name) == 0) {
                    out += value;
                    i += std::char_traits<char>::length(name);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += s[i++];
    }
    return out;
}

// Runs of blanks become one space; blank lines go.
std::string tidy(const std::string& s) {
    std::string out;
    bool space = false;
    bool lineStart = true;
    for (char c : s) {
        if (c == '\n') {
            if (!lineStart) out += '\n';
            lineStart = true;
            space = false;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            // A blank is only remembered here and written before the next visible character, so
            // blanks at either end of a line vanish: "  a \t b \n\n c" gives "a b\nc".
            space = !lineStart;
        } else {
            if (space) out += ' ';
            out += c;
            space = false;
            lineStart = false;
        }
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string attribute(const std::string& tag, const std::string& name) {
    // The name is looked up in the lowered copy but the value is cut from the original, which
    // keeps the case of an address. The caller passes the name in lower case.
    std::string l = lower(tag);
    size_t at = 0;
    while ((at = l.find(name, at)) != std::string::npos) {
        bool boundary = at == 0 || std::isspace(static_cast<unsigned char>(l[at - 1]));
        size_t eq = at + name.size();
        while (eq < l.size() && std::isspace(static_cast<unsigned char>(l[eq]))) ++eq;
        // A hit counts only after a blank and before "=". In a data-href="x" href="y" the first
        // "href" follows a dash and is passed over, so the answer is y.
        if (!boundary || eq >= l.size() || l[eq] != '=') {
            at += name.size();
            continue;
        }
        size_t v = eq + 1;
        while (v < l.size() && std::isspace(static_cast<unsigned char>(l[v]))) ++v;
        if (v >= l.size()) return {};
        if (tag[v] == '"' || tag[v] == '\'') {
            // Without a closing quote the value runs to the end of the tag.
            size_t end = tag.find(tag[v], v + 1);
            return decodeEntities(tag.substr(v + 1, end == std::string::npos ? end : end - v - 1));
        }
        size_t end = v;
        while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) &&
               tag[end] != '>')
            ++end;
        return decodeEntities(tag.substr(v, end - v));
    }
    return {};
}

}  // namespace

WebView::WebView() : WebView(Rect()) {}

WebView::WebView(Rect frame) : ScrollView(frame) {
    setBackgroundColor(Color::white());
    setAlwaysBounceVertical(true);
    // The recogniser belongs to this view and goes with it.
    addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
        [this](GestureRecognizer& g) { tapped(g.locationInView(this)); }));
}

WebView::~WebView() = default;

void WebView::loadRequest(const std::string& url) {
    start(url, WebViewNavigationType::Other);
}

void WebView::reload() {
    if (request_) start(*request_, WebViewNavigationType::Other);
}

// Raising the generation is what cancels: a fetch already under way still runs, but its result is
// ignored. The delegate is not told, and a page whose pictures were still coming stays as it is.
void WebView::stopLoading() {
    if (!loading_) return;
    ++generation_;
    loading_ = false;
}

std::optional<std::string> WebView::linkAt(Point p) {
    // A pending layout has to run first, or the point would be tested against the old line
    // positions and scale.
    layoutIfNeeded();
    if (!page_ || pageScale_ <= 0) return std::nullopt;
    // From view to page coordinates: at a scale of 0.5 a tap at (100, 40) asks the page about
    // (200, 80).
    return page_->linkAt({p.x / pageScale_, p.y / pageScale_});
}

void WebView::tapped(Point p) {
    // Also covers the time when the page is shown but its pictures are still being fetched.
    if (loading_) return;
    if (auto href = linkAt(p)) followLink(*href);
}

double WebView::pageHeight() const {
    // Taken from the last layout; unlike linkAt() this does not bring a pending one up to date.
    return page_ ? page_->height() * pageScale_ : 0;
}

bool WebView::followLink(const std::string& href) {
    // Only an address that readHTML() collected can be followed, compared as written in the page,
    // before it is resolved. False means either an unknown link or a refusal by the delegate.
    for (const WebLink& l : links_) {
        if (l.href != href) continue;
        std::string url = request_ ? resolve(*request_, href) : href;
        if (auto d = delegate();
            d && !d->webViewShouldStartLoad(*this, url, WebViewNavigationType::LinkClicked))
            return false;
        start(url, WebViewNavigationType::LinkClicked);
        return true;
    }
    return false;
}

void WebView::start(const std::string& url, WebViewNavigationType type) {
    // A link was already let through by followLink.
    if (type == WebViewNavigationType::Other) {
        if (auto d = delegate(); d && !d->webViewShouldStartLoad(*this, url, type)) return;
    }
    request_ = url;
    history_.push_back(url);
    loading_ = true;
    // Makes every earlier load stale, so that a slow old reply cannot overwrite the new page.
    uint64_t generation = ++generation_;
    // The fetch does not keep the view alive. The view must already be owned by a shared_ptr,
    // otherwise shared_from_this() throws; a load therefore cannot begin in the constructor.
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
    DispatchQueue::global().async([weak, url, generation] {
        FetchedURL f = fetchURL(url);
        // View state has no lock, so the reply is handed to the main queue before any of it is
        // touched.
        DispatchQueue::main().async([weak, generation, f = std::move(f)] {
            if (auto self = weak.lock()) self->finished(generation, f.ok, f.error, f.body);
        });
    });
}

void WebView::finished(uint64_t generation, bool ok, int error, const std::string& body) {
    if (generation != generation_) return;  // dropped or replaced
    loading_ = false;
    auto d = delegate();
    // A failed load returns before the page, title, text and links are replaced, so the earlier
    // ones remain.
    if (!ok) {
        if (d) d->webViewDidFailLoad(*this, error);
        return;
    }
    Page page = readHTML(body);
    title_ = std::move(page.title);
    text_ = std::move(page.text);
    links_ = std::move(page.links);
    page_ = std::make_unique<HTMLDocument>(body, request_.value_or(""));
    // No real width equals -1, so the next pass lays out the new page even when the view has kept
    // its size.
    laidOutWidth_ = -1;
    setContentOffset(minimumContentOffset());
    setNeedsLayout();
    // The load ends once the page's pictures are in, as a browser's does.
    std::vector<std::string> pictures = page_->missingImages();
    if (pictures.empty()) {
        picturesArrived(generation);
        return;
    }
    // Still the same load, so the generation is not raised: stopLoading() or a new start() during
    // this phase drops the pictures as it would the page.
    loading_ = true;
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    DispatchQueue::global().async([weak, generation, pictures] {
        std::vector<std::pair<std::string, ImagePtr>> got;
        // Fetched one after another and decoded here, off the main queue. One that fails is still
        // passed on, as null, so it does not hold up the end of the load.
        for (const auto& url : pictures) {
            FetchedURL f = fetchURL(url);
            got.emplace_back(url, f.ok ? Image::decode(
                                             reinterpret_cast<const uint8_t*>(f.body.data()),
                                             f.body.size())
                                       : nullptr);
        }
        DispatchQueue::main().async([weak, generation, got = std::move(got)] {
            auto self = weak.lock();
            if (!self || generation != self->generation_ || !self->page_) return;
            for (const auto& [url, image] : got) self->page_->setImage(url, image);
            self->picturesArrived(generation);
        });
    });
}

void WebView::picturesArrived(uint64_t generation) {
    if (generation != generation_) return;
    loading_ = false;
    // The width has not changed, but the page must be laid out again now that the pictures are in.
    laidOutWidth_ = -1;
    setNeedsLayout();
    if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

void WebView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // The width test keeps passes at an unchanged width from laying out the whole page again.
    if (page_ && bounds().width() != laidOutWidth_) layoutPage();
}

// The page is laid out at the view's width; a page that will not fit in it
// is drawn smaller when the view scales pages to fit.
void WebView::layoutPage() {
    double width = bounds().width();
    // Noted before the test for an empty width, so a view without width does not come back here
    // until its width changes.
    laidOutWidth_ = width;
    if (width <= 0) return;
    page_->layout(width);
    pageScale_ = 1;
    // A page that comes out 640 wide in a view of 320 gets a scale of 0.5; with a height of 1000
    // the content size is then 320 by 500.
    if (scalesPageToFit_ && page_->width() > width) pageScale_ = width / page_->width();
    setContentSize({width, std::ceil(page_->height() * pageScale_)});
}

WebView::Page WebView::readHTML(const std::string& html) {
    Page page;
    // Same length as html, so a closing tag found here in any case gives an offset valid there.
    const std::string lowered = lower(html);
    std::string text;
    std::optional<WebLink> link;
    size_t i = 0;
    while (i < html.size()) {
        if (html[i] != '<') {
            size_t next = html.find('<', i);
            std::string run = decodeEntities(html.substr(i, next - i));
            text += run;
            if (link) link->text += run;
            i = next == std::string::npos ? html.size() : next;
            continue;
        }
        if (html.compare(i, 4, "<!--") == 0) {
            size_t end = html.find("-->", i + 4);
            // An unclosed comment swallows the rest of the page.
            i = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        size_t close = html.find('>', i);
        if (close == std::string::npos) break;
        std::string tag = html.substr(i + 1, close - i - 1);
        i = close + 1;
        std::string name;
        size_t n = 0;
        if (n < tag.size() && tag[n] == '/') ++n;
        while (n < tag.size() && std::isalnum(static_cast<unsigned char>(tag[n]))) name += tag[n++];
        name = lower(name);
        bool closing = !tag.empty() && tag[0] == '/';
        // What these hold is not markup, so it is skipped whole up to the closing tag; a "<"
        // inside a script would otherwise start a tag.
        if (!closing && (name == "script" || name == "style" || name == "title")) {
            size_t end = lowered.find("</" + name, i);
            std::string inner = html.substr(i, end == std::string::npos ? end : end - i);
            if (name == "title") page.title = tidy(decodeEntities(inner));
            size_t after = end == std::string::npos ? end : html.find('>', end);
            i = after == std::string::npos ? html.size() : after + 1;
            continue;
        }
        if (name == "a") {
            if (!closing) {
                // A second opening tag before the closing one replaces the link being gathered.
                // One still open at the end of the page is not listed.
                link = WebLink{attribute(tag, "href"), ""};
            } else if (link) {
                link->text = tidy(link->text);
                if (!link->href.empty()) page.links.push_back(std::move(*link));
                link.reset();
            }
        }
        // Table cells stay apart in the text; rows and blocks take a line.
        if ((name == "td" || name == "th") && !closing) text += ' ';
        static const char* kBreaks[] = {"br", "p",  "div", "li", "tr", "h1",    "h2",     "h3",
                                        "h4", "h5", "h6",  "ul", "ol", "table", "section"};
        // Opening and closing tags both add a break, and tidy() removes the surplus:
        // "<p>a</p><p>b</p>" ends up as "a\nb".
        for (const char* b : kBreaks) {
            if (name == b) {
                text += '\n';
                break;
            }
        }
    }
    page.text = tidy(text);
    return page;
}

std::string WebView::resolve(const std::string& base, const std::string& href) {
    size_t colon = href.find(':');
    size_t slash = href.find('/');
    // A colon before any slash marks a scheme, so "mailto:x" is returned unchanged while "a/b:c"
    // counts as relative.
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return href;
    size_t scheme = base.find("://");
    if (scheme == std::string::npos) return href;
    size_t pathStart = base.find('/', scheme + 3);
    std::string origin = base.substr(0, pathStart);
    if (href.rfind("//", 0) == 0) return base.substr(0, scheme + 1) + href;
    if (!href.empty() && href[0] == '/') return origin + href;
    std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    return origin + path.substr(0, path.rfind('/') + 1) + href;
}

void WebView::draw(Canvas& canvas) const {
    if (!page_ || pageScale_ <= 0) return;
    Rect b = bounds();
    canvas.save();
    canvas.scaleBy(pageScale_);
    // The canvas is scaled, so the visible area is passed in page units: bounds of 320 by 480 at
    // 0.5 cover 640 by 960 of the page.
    page_->draw(canvas, Rect(b.x() / pageScale_, b.y() / pageScale_, b.width() / pageScale_,
                             b.height() / pageScale_));
    canvas.restore();
}

std::string WebView::dumpText() const {
    if (loading_) return "loading " + request_.value_or("");
    // tidy() leaves no blank line at the front, so this is empty only when the page has no text.
    std::string first = text_.substr(0, text_.find('\n'));
    if (title_.empty()) return first;
    return first.empty() ? title_ : title_ + ": " + first;
}

}  // namespace pf
