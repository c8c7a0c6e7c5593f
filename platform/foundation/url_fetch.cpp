#include "platform/foundation/url_fetch.h"

#include <curl/curl.h>

#include "platform/foundation/curl_transfer.h"

namespace pf {

namespace {

constexpr long kTimeoutSeconds = 30;

}  // namespace

FetchedURL fetchURL(const std::string& url) {
    FetchedURL f;
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        f.error = kFetchErrorBadAddress;
        return f;
    }
    initCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl) {
        f.error = kFetchErrorUnreachable;
        return f;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    BoundedBody sink{&f.body};
    collectBody(curl, sink);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (sink.overLimit(rc)) {
        f.error = kFetchErrorTooLarge;
        f.body.clear();
    } else if (rc != CURLE_OK) {
        f.error = kFetchErrorUnreachable;
    } else if (status >= 400) {
        f.error = static_cast<int>(status);
    } else {
        f.ok = true;
    }
    return f;
}

}  // namespace pf
