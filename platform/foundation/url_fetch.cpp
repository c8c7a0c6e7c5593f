/*
 * Downloads an http or https address into memory, with the helpers that take addresses apart.
 * fetchURL first turns away other schemes and host names that cannot resolve, then runs one curl
 * transfer that collects into f.body through a bounded sink. The outcome is sorted in a fixed
 * order: over the limit, no curl result, a curl error, an HTTP error, success. The scheme tests
 * all rest on schemeOfURL, while hostOfURL leaves the parsing to curl.
 */
#include "platform/foundation/url_fetch.h"

#include <curl/curl.h>

#include <cerrno>
#include <memory>
#include <set>

#include "platform/foundation/curl_transfer.h"
#include "platform/foundation/text.h"

namespace pf {

namespace {

struct URLDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Names under "invalid" never resolve: they are answered at once, without
// asking a resolver that may wait on a network that is not there.
bool namesNoHost(const std::string& host) {
    const std::string suffix = ".invalid";
    std::string h = host;
    // A final dot only marks a complete name, so "a.invalid." is matched as "a.invalid". The
    // comparison expects lower case, which hostOfURL delivers.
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

std::optional<std::string> schemeOfURL(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other)) return std::nullopt;
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return scheme;
}

bool isWebPageURL(const std::string& url) {
    auto scheme = schemeOfURL(url);
    return scheme && (*scheme == "http" || *scheme == "https");
}

std::string urlWithDefaultScheme(const std::string& url) {
    std::string u = trimmed(url);
    if (u.empty()) return u;
    if (auto scheme = schemeOfURL(u)) {
        static const std::set<std::string> known = {"http", "https", "tel", "telprompt", "mailto"};
        // Comes before the port test, since the digits of "tel:123" would otherwise pass for a
        // port.
        if (known.count(*scheme) > 0) return u;
        // "host:port" names none: a host holds a dot, a port is digits.
        size_t colon = scheme->size();
        size_t portEnd = u.find_first_of("/?#", colon + 1);
        std::string port =
            u.substr(colon + 1, portEnd == std::string::npos ? portEnd : portEnd - colon - 1);
        bool isPort = !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
        if (scheme->find('.') == std::string::npos && !isPort) return u;
    }
    return "http://" + u;
}

std::optional<std::string> hostOfURL(const std::string& url) {
    initCurlOnce();
    // The flag below lets curl parse schemes it cannot transfer, so their hosts can be read too.
    std::unique_ptr<CURLU, URLDeleter> u(curl_url());
    if (!u ||
        curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return std::nullopt;
    // curl allocated the host text; it is copied first and then given back with curl_free.
    std::string out(host);
    curl_free(host);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

FetchedURL fetchURL(const std::string& url) {
    FetchedURL f;
    if (!isWebPageURL(url)) {
        f.error = kFetchErrorBadAddress;
        return f;
    }
    // An address whose host cannot be read is not stopped here but goes on to the transfer.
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
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    BoundedBody sink{&f.body};
    collectBody(curl, sink);
    std::string why;
    std::optional<CURLcode> rc = performOnClock(curl, kFetchIdleTimeout, why);
    // Both values must be read before the cleanup, which frees the handle. The status stays 0 when
    // no response came.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    long osError = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
    curl_easy_cleanup(curl);
    // Asked first, so that a body over the limit is reported as too large whatever result the
    // transfer ended with.
    if (sink.overLimit(rc)) {
        f.error = kFetchErrorTooLarge;
        f.body.clear();
    } else if (!rc) {
        f.error = why == kTimedOut ? kFetchErrorTimedOut : kFetchErrorUnreachable;
        f.body.clear();
    } else if (*rc != CURLE_OK) {
        f.error = errorOf(*rc, osError);
        f.body.clear();
    } else if (status >= 400) {
        // Unlike the failures above, an HTTP error keeps its body, so the caller can still read
        // what the server sent with it.
        f.error = static_cast<int>(status);
    } else {
        f.ok = true;
    }
    return f;
}

}  // namespace pf
