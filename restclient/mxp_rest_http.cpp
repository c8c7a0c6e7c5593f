/*
 * Runs one HTTPS request on a CurlExchange made for that call. Certificate checks, headers and the
 * method are set on its easy handle before perform, and the outcome is then moved into the
 * response.
 */
#include "restclient/mxp_rest_http.h"

#include <curl/curl.h>

#include "platform/foundation/curl_transfer.h"

MXPHttpResponse MXPHttpPerform(const MXPHttpRequest& request) {
    MXPHttpResponse out;
    pf::CurlExchange exchange(request.url, "https");
    if (CURL* e = exchange.easy()) {
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (request.caBundle) curl_easy_setopt(e, CURLOPT_CAINFO, request.caBundle->c_str());
        for (const std::string& h : request.headers) exchange.addHeader(h);
        if (request.method == "POST") {
            // curl reads the body while the exchange runs; the request outlives it.
            static const char kNoBody[] = "";
            exchange.setPostBody(request.body ? request.body->data() : kNoBody,
                                 request.body ? request.body->size() : 0);
        } else {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        }
    }
    bool completed = exchange.perform(request.timeout);
    out.error = std::move(exchange.error);
    out.body = std::move(exchange.body);
    out.tooLarge = exchange.tooLarge;
    // Error text, body and tooLarge are filled in before this return, so a caller can tell an
    // oversized reply from a lost connection; status stays 0.
    if (!completed) return out;
    out.completed = true;
    out.status = exchange.status;
    return out;
}
