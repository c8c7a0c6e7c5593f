#include "platform/web/web_view.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "platform/foundation/application.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url_fetch.h"
#include "platform/media/canvas.h"
#include "platform/ui/gesture.h"
#include "platform/ui/window.h"
#include "platform/web/url.h"

namespace pf {

namespace {

// Runs on a global queue, where nothing may escape: a fetch whose memory
// cannot be had fails like one that was too large.
FetchedURL fetchCaught(const std::string& url) {
    try {
        return fetchURL(url);
    } catch (const std::exception&) {
        FetchedURL failed;
        failed.error = kFetchErrorTooLarge;
        return failed;
    }
}

using PageStop = std::shared_ptr<std::atomic<bool>>;

// One picture's fetch, run by whichever comes to it first: a pool thread
// that started it ahead, or the loader once it needs the bytes. The loader
// thus never waits on a pool with no thread left to run the fetch. Once the
// page is gone, a fetch not yet begun is not made.
class PictureFetch {
  public:
    PictureFetch(std::string url, PageStop stop) : url_(std::move(url)), stop_(std::move(stop)) {}

    void run() {
        if (claimed_.exchange(true)) return;
        FetchedURL f;
        if (!stop_->load()) f = fetchCaught(url_);
        {
            std::lock_guard lock(mu_);
            result_ = std::move(f);
        }
        done_.notify_all();
    }

    FetchedURL take() {
        run();
        std::unique_lock lock(mu_);
        done_.wait(lock, [this] { return result_.has_value(); });
        return std::move(*result_);
    }

  private:
    const std::string url_;
    const PageStop stop_;
    std::atomic<bool> claimed_{false};
    std::mutex mu_;
    std::condition_variable done_;
    std::optional<FetchedURL> result_;
};

// Fetches started ahead of the picture being decoded: a slow server's
// answers come in while pictures are decoded, and at most this many bodies
// wait beside the one being decoded.
constexpr size_t kFetchesAhead = 2;

// The page's pictures in page order, each fitted to `bound` and all
// together within the page's budget (one that does not fit what is left is
// left out), each handed to `arrived` as it is decoded; what decoding one
// holds beyond its pixels is waited for from the process's DecodeWork.
template <typename Arrived>
void loadPictures(const std::vector<std::string>& urls, DecodeBound bound, const PageStop& stop,
                  Arrived arrived) {
    bound.stop = stop.get();
    std::vector<std::shared_ptr<PictureFetch>> fetches;
    fetches.reserve(urls.size());
    for (const auto& url : urls) fetches.push_back(std::make_shared<PictureFetch>(url, stop));
    size_t started = 1;  // the first is fetched by the loader itself
    size_t left = WebView::kPagePictureBytes;
    for (size_t i = 0; i < urls.size(); ++i) {
        if (stop->load()) return;  // another page replaced this one
        for (; started < std::min(urls.size(), i + 1 + kFetchesAhead); ++started) {
            DispatchQueue::global().async([fetch = fetches[started]] { fetch->run(); });
        }
        ImagePtr image;
        try {
            FetchedURL f = fetches[i]->take();
            fetches[i].reset();
            if (f.ok) {
                bound.bytes = std::min(bound.bytes, left);
                image = Image::decode(reinterpret_cast<const uint8_t*>(f.body.data()),
                                      f.body.size(), bound);
            }
        } catch (const std::exception&) {
            // What came in shows; this one stays missing.
        }
        if (image) left -= image->pixels().size() * sizeof(uint32_t);
        arrived(urls[i], std::move(image));
    }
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

WebView::~WebView() {
    stopPictures();
}

void WebView::stopPictures() {
    if (picturesStop_) picturesStop_->store(true);
    picturesStop_.reset();
}

void WebView::loadRequest(const std::string& url) {
    start(url, WebViewNavigationType::Other);
}

void WebView::reload() {
    if (request_) start(*request_, WebViewNavigationType::Other);
}

void WebView::stopLoading() {
    if (!loading_) return;
    ++generation_;
    loading_ = false;
    stopPictures();
}

std::optional<std::string> WebView::linkAt(Point p) {
    layoutIfNeeded();
    if (!page_ || pageScale_ <= 0) return std::nullopt;
    return page_->linkAt({p.x / pageScale_, p.y / pageScale_});
}

void WebView::tapped(Point p) {
    if (loading_) return;
    if (auto href = linkAt(p)) followLink(*href);
}

double WebView::pageHeight() const {
    return page_ ? page_->height() * pageScale_ : 0;
}

bool WebView::followLink(const std::string& href) {
    for (const WebLink& l : links_) {
        if (l.href != href) continue;
        std::string url = request_ ? resolveURL(*request_, href) : href;
        if (auto d = delegate();
            d && !d->webViewShouldStartLoad(*this, url, WebViewNavigationType::LinkClicked))
            return false;
        // A link to what is not a web page (a number, a mail address) goes
        // to the system, and the page stays.
        return Application::shared().openURL(url, [this](const std::string& page) {
            start(page, WebViewNavigationType::LinkClicked);
        });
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
    stopPictures();
    uint64_t generation = ++generation_;
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
    DispatchQueue::global().async([weak, url, generation] {
        FetchedURL f = fetchCaught(url);
        DispatchQueue::main().async([weak, generation, f = std::move(f)] {
            if (auto self = weak.lock()) self->finished(generation, f.ok, f.error, f.body);
        });
    });
}

void WebView::finished(uint64_t generation, bool ok, int error, const std::string& body) {
    if (generation != generation_) return;  // dropped or replaced
    loading_ = false;
    auto d = delegate();
    if (!ok) {
        if (d) d->webViewDidFailLoad(*this, error);
        return;
    }
    showDocument(body);
    // The load ends once the page's pictures are in, as a browser's does.
    std::vector<std::string> pictures = page_->missingImages();
    if (pictures.empty()) {
        picturesArrived(generation);
        return;
    }
    // The text shows at once; each picture as it is ready.
    loading_ = true;
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    DecodeBound bound = Screen::pictureBound();
    picturesStop_ = std::make_shared<std::atomic<bool>>(false);
    DispatchQueue::global().async(
        [weak, generation, pictures, bound, stop = picturesStop_]() mutable {
            loadPictures(pictures, bound, stop, [&](const std::string& url, ImagePtr image) {
                DispatchQueue::main().async([weak, generation, url, image = std::move(image)] {
                    auto self = weak.lock();
                    if (!self || generation != self->generation_ || !self->page_) return;
                    self->page_->setImage(url, image);
                    self->pictures_[url] = image;
                    self->laidOutWidth_ = -1;
                    self->setNeedsLayout();
                    self->setNeedsDisplay();
                });
            });
            DispatchQueue::main().async([weak, generation] {
                if (auto self = weak.lock()) self->picturesArrived(generation);
            });
        });
}

void WebView::showDocument(const std::string& html) {
    page_ = std::make_unique<HTMLDocument>(html, request_.value_or(""));
    title_ = page_->title();
    text_ = page_->text();
    links_ = page_->links();
    pictures_.clear();
    laidOutWidth_ = -1;
    setContentOffset(minimumContentOffset());
    setNeedsLayout();
    setNeedsDisplay();
}

std::string WebView::loadFailureReason(int error, const std::string& url) {
    std::string host = hostOfURL(url).value_or("");
    std::string server = host.empty() ? "服务器" : "服务器“" + host + "”";
    switch (error) {
        case kWebViewErrorHostNotFound:
            return "找不到" + server + "。";
        case kWebViewErrorRefused:
            return server + "拒绝了连接。";
        case kWebViewErrorTimedOut:
            return server + "没有及时回应。";
        case kWebViewErrorBadAddress:
            return "这个地址不是网页的地址。";
        case kWebViewErrorTooLarge:
            return "网页太大，无法打开。";
        case kWebViewErrorUnreachable:
            return "无法连接到" + server + "。";
        default:
            return server + "回答了错误（HTTP " + std::to_string(error) + "）。";
    }
}

void WebView::showLoadFailure(int error) {
    stopLoading();
    std::string url = request_.value_or("");
    // A long address breaks every few characters rather than run off the page.
    std::string address;
    for (size_t i = 0, count = 0; i < url.size(); ++count) {
        size_t n = utf8SequenceLength(static_cast<unsigned char>(url[i]));
        if (count > 0 && count % 8 == 0) address += "<wbr>";
        address += xmlEscape(url.substr(i, n));
        i += n;
    }
    showDocument(std::string("<html><head><title>") + kLoadFailureTitle +
                 "</title></head><body style=\"margin:0;padding:120px 24px;text-align:center\">"
                 "<p style=\"font-size:17px;color:#333\">" +
                 xmlEscape(loadFailureReason(error, url)) +
                 "</p><p style=\"font-size:13px;color:#999\">" + address + "</p></body></html>");
}

void WebView::picturesArrived(uint64_t generation) {
    if (generation != generation_) return;
    loading_ = false;
    laidOutWidth_ = -1;
    setNeedsLayout();
    if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

void WebView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (page_ && bounds().width() != laidOutWidth_) layoutPage();
}

// The page is laid out at the view's width; a page that will not fit in it
// is drawn smaller when the view scales pages to fit.
void WebView::layoutPage() {
    double width = bounds().width();
    laidOutWidth_ = width;
    if (width <= 0) return;
    page_->layout(width);
    pageScale_ = 1;
    if (scalesPageToFit_ && page_->width() > width) pageScale_ = width / page_->width();
    setContentSize({width, std::ceil(page_->height() * pageScale_)});
}

void WebView::draw(Canvas& canvas) const {
    if (!page_ || pageScale_ <= 0) return;
    Rect b = bounds();
    canvas.save();
    canvas.scaleBy(pageScale_);
    page_->draw(canvas, Rect(b.x() / pageScale_, b.y() / pageScale_, b.width() / pageScale_,
                             b.height() / pageScale_));
    canvas.restore();
}

std::string WebView::dumpText() const {
    if (loading_) return "loading " + request_.value_or("");
    std::string first = text_.substr(0, text_.find('\n'));
    if (title_.empty()) return first;
    return first.empty() ? title_ : title_ + ": " + first;
}

}  // namespace pf
