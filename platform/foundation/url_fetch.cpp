#include "platform/foundation/url_fetch.h"

#include <curl/curl.h>

#include <cerrno>
#include <memory>

#include "platform/foundation/curl_transfer.h"

namespace pf {

namespace {

constexpr long kTimeoutSeconds = 30;

struct URLDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Names under "invalid" never resolve: they are answered at once, without
// asking a resolver that may wait on a network that is not there.
bool namesNoHost(const std::string& host) {
    const std::string suffix = ".invalid";
    std::string h = host;
    if (!h.empty() && h.back() == '.') h.pop_back();
    return h == "invalid" || (h.size() > suffix.size() &&
                              h.compare(h.size() - suffix.size(), suffix.size(), suffix) == 0);
}

int errorOf(CURLcode rc, long osError) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return kFetchErrorHostNotFound;
        case CURLE_COULDNT_CONNECT:
            // Also a network that cannot be reached.
            return osError == ECONNREFUSED ? kFetchErrorRefused : kFetchErrorUnreachable;
        case CURLE_OPERATION_TIMEDOUT:
            return kFetchErrorTimedOut;
        default:
            return kFetchErrorUnreachable;
    }
}

}  // namespace

std::optional<std::string> hostOfURL(const std::string& url) {
    initCurlOnce();
    std::unique_ptr<CURLU, URLDeleter> u(curl_url());
    if (!u ||
        curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return std::nullopt;
    std::string out(host);
    curl_free(host);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

FetchedURL fetchURL(const std::string& url) {
    FetchedURL f;
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        f.error = kFetchErrorBadAddress;
        return f;
    }
    if (auto host = hostOfURL(url); host && namesNoHost(*host)) {
        f.error = kFetchErrorHostNotFound;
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
    long osError = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
    curl_easy_cleanup(curl);
    if (sink.overLimit(rc)) {
        f.error = kFetchErrorTooLarge;
        f.body.clear();
    } else if (rc != CURLE_OK) {
        f.error = errorOf(rc, osError);
    } else if (status >= 400) {
        f.error = static_cast<int>(status);
    } else {
        f.ok = true;
    }
    return f;
}

}  // namespace pf
