#include "platform/foundation/url_fetch.h"

#include <curl/curl.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/foundation/text.h"

namespace pf {

namespace {

constexpr long kTimeoutSeconds = 30;

size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

}  // namespace

FetchedURL fetchURL(const std::string& url) {
    FetchedURL f;
    if (url.rfind("file://", 0) == 0) {
        auto path = percentDecode(url.substr(7));
        std::ifstream in(path.value_or(""), std::ios::binary);
        if (!path || !in) {
            f.error = kFetchErrorUnreachable;
            return f;
        }
        std::stringstream s;
        s << in.rdbuf();
        f.ok = true;
        f.body = s.str();
        return f;
    }
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        f.error = kFetchErrorBadAddress;
        return f;
    }
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) {
        f.error = kFetchErrorUnreachable;
        return f;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f.body);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        f.error = kFetchErrorUnreachable;
    } else if (status >= 400) {
        f.error = static_cast<int>(status);
    } else {
        f.ok = true;
    }
    return f;
}

}  // namespace pf
