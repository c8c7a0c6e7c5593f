#pragma once
// An embedded web page. It loads a page by its address (http or https only,
// at most pf::kMaxBodyBytes of it, as pf::fetchURL reads it) on a global queue, then its pictures,
// and shows the page laid out at its own width, scrolled as a scroll view; a delegate decides
// whether a load (also a link the person taps) may start and hears how it ends. No scripts run.
// Main thread only; results arrive on the main queue.
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/url_fetch.h"
#include "platform/ui/scroll_view.h"
#include "platform/web/html_document.h"

namespace pf {

class WebView;

enum class WebViewNavigationType { LinkClicked, Other };

// Errors of a failed load besides the HTTP status of a refused page.
inline constexpr int kWebViewErrorUnreachable = kFetchErrorUnreachable;
inline constexpr int kWebViewErrorBadAddress = kFetchErrorBadAddress;  // neither http nor https
inline constexpr int kWebViewErrorTooLarge = kFetchErrorTooLarge;
inline constexpr int kWebViewErrorHostNotFound = kFetchErrorHostNotFound;
inline constexpr int kWebViewErrorRefused = kFetchErrorRefused;
inline constexpr int kWebViewErrorTimedOut = kFetchErrorTimedOut;

// Optional operations; the defaults allow every load and ignore the rest.
class WebViewDelegate {
  public:
    virtual ~WebViewDelegate() = default;
    virtual bool webViewShouldStartLoad(WebView&, const std::string& /*url*/,
                                        WebViewNavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    // `error`: the HTTP status of a refused page, else a negative code.
    virtual void webViewDidFailLoad(WebView&, int /*error*/) {}
};

class WebView : public ScrollView {
  public:
    WebView();
    explicit WebView(Rect frame);
    ~WebView() override;

    // Starts loading `url` (unless the delegate refuses); a load under way is
    // dropped.
    void loadRequest(const std::string& url);
    void reload();
    void stopLoading();
    // The address of the last load asked for; none before the first.
    const std::optional<std::string>& requestURL() const { return request_; }
    bool isLoading() const { return loading_; }
    // Every address a load started for, oldest first.
    const std::vector<std::string>& loadHistory() const { return history_; }

    // What the loaded page shows.
    const std::string& pageTitle() const { return title_; }
    const std::string& pageText() const { return text_; }
    const std::vector<WebLink>& links() const { return links_; }
    // The person taps the link with that address (as written in the page),
    // which is opened as Application::openURL opens it, a web page here;
    // false when the page has no such link, the delegate refused it or
    // nothing opens it.
    bool followLink(const std::string& href);
    // The link drawn under `p` (content coordinates), as written in the page.
    std::optional<std::string> linkAt(Point p);

    // The page's pictures by address as they were decoded, each as soon as
    // it is: each at most the screen's pixels, together within one budget
    // per page; none for one that failed or did not fit what was left of it.
    const std::map<std::string, ImagePtr>& pagePictures() const { return pictures_; }
    // The decoded bytes the pictures of one page share (what decoding one
    // holds while it works comes from DecodeWork).
    static constexpr size_t kPagePictureBytes = size_t{24} << 20;

    // In place of the page that could not be loaded, the one a browser
    // shows: titled kLoadFailureTitle, it says why (`error` as
    // webViewDidFailLoad gives it) and names the address asked for.
    void showLoadFailure(int error);
    static constexpr const char* kLoadFailureTitle = "无法打开网页";
    // Why the address could not be loaded, in words.
    static std::string loadFailureReason(int error, const std::string& url);

    // The laid-out page's height in points (0 before a page has loaded).
    double pageHeight() const;

    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool on) { scalesPageToFit_ = on; }

    // Not owned.
    void setDelegate(std::weak_ptr<WebViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

    void layoutSubviews() override;
    void draw(Canvas& canvas) const override;
    std::string dumpText() const override;

  private:
    void start(const std::string& url, WebViewNavigationType type);
    void finished(uint64_t generation, bool ok, int error, const std::string& body);
    // Shows the page read from `html` at once; its pictures are still to come.
    void showDocument(const std::string& html);
    void picturesArrived(uint64_t generation);
    // The decodes of the page's pictures under way end: the page is gone.
    void stopPictures();
    void layoutPage();
    void tapped(Point p);

    std::optional<std::string> request_;
    std::vector<std::string> history_;
    bool loading_ = false;
    uint64_t generation_ = 0;
    bool scalesPageToFit_ = false;
    std::string title_;
    std::string text_;
    std::vector<WebLink> links_;
    std::map<std::string, ImagePtr> pictures_;
    std::shared_ptr<std::atomic<bool>> picturesStop_;
    std::unique_ptr<HTMLDocument> page_;
    double laidOutWidth_ = -1;
    double pageScale_ = 1;
    std::weak_ptr<WebViewDelegate> delegate_;
};

}  // namespace pf
