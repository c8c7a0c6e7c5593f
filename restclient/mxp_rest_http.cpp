#include "restclient/mxp_rest_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/foundation/curl_transfer.h"

namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

MXPHttpResponse MXPHttpPerform(const MXPHttpRequest& request) {
    initCurlOnce();
    MXPHttpResponse out;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        out.error = "curl could not start";
        return out;
    }
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    pf::BoundedBody sink{&out.body};
    pf::collectBody(e, sink);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.caBundle) curl_easy_setopt(e, CURLOPT_CAINFO, request.caBundle->c_str());

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto addHeader = [&](const std::string& h) {
        headers.reset(curl_slist_append(headers.release(), h.c_str()));
    };
    addHeader("Expect:");  // no 100-continue round trip
    for (const std::string& h : request.headers) addHeader(h);
    if (request.method == "POST") {
        // curl reads the body while the exchange runs; the request outlives it.
        static const char kNoBody[] = "";
        const char* data = request.body ? request.body->data() : kNoBody;
        size_t size = request.body ? request.body->size() : 0;
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, data);
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

    std::optional<CURLcode> code = pf::performOnClock(e, request.timeout, out.error);
    if (!code || *code != CURLE_OK) {
        if (sink.overLimit(code)) {
            out.tooLarge = true;
            out.error = sink.error();
        } else if (code) {
            out.error = curl_easy_strerror(*code);
        }
        out.body.clear();
        return out;
    }
    out.completed = true;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &out.status);
    return out;
}
