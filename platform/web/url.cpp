#include "platform/web/url.h"

#include <curl/curl.h>

#include <memory>

#include "platform/foundation/url_fetch.h"

namespace pf {

namespace {

struct URLDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

std::string resolveURL(const std::string& base, const std::string& href) {
    if (schemeOfURL(href)) return href;
    std::unique_ptr<CURLU, URLDeleter> url(curl_url());
    if (!url) return href;
    // A page of a scheme curl cannot fetch still has addresses beside it.
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
    if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), flags) != CURLUE_OK) return href;
    if (href.empty() || href[0] == '#') {
        // The same page; curl would take "#part" for a path.
        const std::string part = href.empty() ? std::string() : href.substr(1);
        curl_url_set(url.get(), CURLUPART_FRAGMENT, href.empty() ? nullptr : part.c_str(), 0);
    } else if (curl_url_set(url.get(), CURLUPART_URL, href.c_str(), flags) != CURLUE_OK) {
        return href;
    }
    char* out = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || !out) return href;
    std::string resolved(out);
    curl_free(out);
    return resolved;
}

}  // namespace pf
