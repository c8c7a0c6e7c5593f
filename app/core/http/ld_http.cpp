/*
 * Performs blocking HTTP exchanges and turns the replies into bytes, text or pictures.
 * ldHttpPerform sets up the transfer, runs it and splits the content type; ldHttpBodyText later
 * uses the charset found there. ldReadAddress adds the address check and the status check on top,
 * and ldImageAtAddress decodes what it returns. Failures travel as values: an uncompleted
 * response, an empty optional or a null picture.
 */
#include "app/core/http/ld_http.h"

#include <curl/curl.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/foundation/curl_transfer.h"
#include "platform/foundation/text.h"

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Fills mimeType and charset from a header such as Text/HTML; Charset="GBK", giving "text/html"
// and "GBK". Without a header both stay empty.
void splitContentType(const char* header, LDHttpResponse& out) {
    if (header == nullptr) return;
    std::string_view h(header);
    size_t semi = h.find(';');
    out.mimeType = lower(pf::trimmed(h.substr(0, semi), pf::kWhiteSpace));
    // Each round drops the part up to the last semicolon found and isolates the next parameter;
    // those without "=" or with another name are skipped. If charset is repeated, the last one
    // counts.
    while (semi != std::string_view::npos) {
        h = h.substr(semi + 1);
        semi = h.find(';');
        std::string param = pf::trimmed(h.substr(0, semi), pf::kWhiteSpace);
        size_t eq = param.find('=');
        if (eq == std::string::npos) continue;
        if (lower(pf::trimmed(std::string_view(param).substr(0, eq), pf::kWhiteSpace)) != "charset")
            continue;
        std::string value = pf::trimmed(std::string_view(param).substr(eq + 1), pf::kWhiteSpace);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        out.charset = value;
    }
}

struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

}  // namespace

LDHttpResponse ldHttpPerform(const LDHttpRequest& request) {
    LDHttpResponse out;
    pf::CurlExchange exchange(request.url, "http,https");
    CURL* e = exchange.easy();
    // Lives until the function returns because libcurl keeps just a pointer to the parts and reads
    // them during the transfer.
    std::unique_ptr<curl_mime, MimeDeleter> mime;
    if (e != nullptr && request.method == "POST") {
        if (request.multipart) {
            mime.reset(curl_mime_init(e));
            for (const LDHttpPart& p : request.parts) {
                curl_mimepart* part = curl_mime_addpart(mime.get());
                curl_mime_name(part, p.name.c_str());
                // The explicit size lets file data contain zero bytes; libcurl copies the data
                // into the part.
                curl_mime_data(part, p.data.data(), p.data.size());
                if (p.fileName) curl_mime_filename(part, p.fileName->c_str());
                if (p.mimeType) curl_mime_type(part, p.mimeType->c_str());
            }
            curl_easy_setopt(e, CURLOPT_MIMEPOST, mime.get());
        } else {
            exchange.setPostBody(request.body.data(), request.body.size());
            if (request.contentType) exchange.addHeader("Content-Type: " + *request.contentType);
        }
    } else if (e != nullptr && request.method != "GET") {
        // Other methods change just the request word. Body and parts are sent for POST alone.
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    bool completed = exchange.perform(request.timeout);
    // Taken over before the completion check, so a failed exchange still hands its error text to
    // the caller, with status left at 0.
    out.error = std::move(exchange.error);
    out.body = std::move(exchange.body);
    if (!completed) return out;
    out.completed = true;
    out.status = exchange.status;
    char* ct = nullptr;
    // The string belongs to the curl handle, so it is split into copies while the exchange is
    // still alive.
    curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &ct);
    splitContentType(ct, out);
    return out;
}

std::string ldHttpBodyText(const LDHttpResponse& response) {
    std::string cs = lower(response.charset);
    if (cs.empty() || cs == "utf-8" || cs == "utf8") return response.body;
    iconv_t cd = iconv_open("UTF-8", response.charset.c_str());
    // A character set iconv does not know leaves the bytes as they came.
    if (cd == reinterpret_cast<iconv_t>(-1)) return response.body;
    std::string out;
    // Four output bytes per input byte, the longest UTF-8 sequence, plus a little room: a body of
    // 10 bytes gets 56.
    out.resize(response.body.size() * 4 + 16);
    char* in = const_cast<char*>(response.body.data());
    size_t inLeft = response.body.size();
    char* o = out.data();
    size_t outLeft = out.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // Bytes that are invalid in the declared set make the whole conversion fail; the original body
    // is returned rather than a truncated text.
    if (r == static_cast<size_t>(-1)) return response.body;
    // Cuts the buffer to what was written; outLeft is the unused rest.
    out.resize(out.size() - outLeft);
    return out;
}

bool ldIsRemoteAddress(std::string_view address) {
    // Compares without regard to the address's case; the scheme passed in must be lower case, as
    // both are below.
    auto starts = [&](std::string_view scheme) {
        if (address.size() < scheme.size()) return false;
        for (size_t i = 0; i < scheme.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i]) return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

std::optional<std::string> ldReadAddress(const std::string& address, pf::Duration timeout) {
    // Addresses come from server replies and pages: never a file of this device.
    if (!ldIsRemoteAddress(address)) return std::nullopt;
    LDHttpRequest req;
    req.url = address;
    req.timeout = timeout;
    LDHttpResponse resp = ldHttpPerform(req);
    // A reply with an error status has a body too, often an error page, which must not pass for
    // the content.
    if (!resp.completed || resp.status < 200 || resp.status > 299) return std::nullopt;
    return std::move(resp.body);
}

pf::ImagePtr ldImageAtAddress(const std::string& address) {
    auto bytes = ldReadAddress(address);
    if (!bytes) return nullptr;
    return pf::Image::decode(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
}
