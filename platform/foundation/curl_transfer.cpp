/*
 * Runs a single curl transfer whose time limit follows the program's Clock, so a virtual clock can
 * end it, and whose body may not pass a size limit. CurlExchange sets up the handle, headers and
 * post data; perform() hands it to performOnClock(), which drives it through a multi handle while
 * appendBounded() fills the body. The timeout limits idle time, not the whole transfer.
 */
#include "platform/foundation/curl_transfer.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace pf {

namespace {

size_t appendBounded(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BoundedBody*>(user);
    size_t n = size * count;
    // Tested before appending, so the body does not grow past the limit: with a limit of 10 and 8
    // bytes held, a piece of 3 stops the transfer, while a piece of 2 still fits.
    if (sink->out->size() + n > sink->limit) {
        sink->exceeded = true;
        return n == 0 ? 1 : 0;  // anything but n stops the transfer
    }
    sink->out->append(data, n);
    return n;
}

// Every byte the transfer has moved so far, either way, headers included.
curl_off_t bytesMoved(CURL* easy) {
    curl_off_t down = 0, up = 0;
    long headers = 0, request = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headers);
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request);
    return down + up + headers + request;
}

}  // namespace

std::string BoundedBody::error() const {
    return "reply body larger than " + std::to_string(limit) + " bytes";
}

void collectBody(CURL* easy, BoundedBody& sink) {
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBounded);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    // Lets curl refuse at once when the server announces a larger size; the write function catches
    // replies that announce none. Curl keeps the address of the sink, which must outlive the
    // transfer.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
}

std::optional<CURLcode> performOnClock(CURL* easy, Duration timeout, std::string& error) {
    struct MultiDeleter {
        void operator()(CURLM* m) const { curl_multi_cleanup(m); }
    };
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) {
        error = "no curl handle";
        return std::nullopt;
    }
    curl_multi_add_handle(multi.get(), easy);
    TimePoint deadline = Clock::now() + timeout;
    curl_off_t moved = 0;
    std::optional<CURLcode> result;
    for (;;) {
        // Bytes that arrived before this moment are read below: a transfer is
        // idle only when none came between two looks. Bytes are dated when
        // they are seen, never earlier.
        const TimePoint before = Clock::now();
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK) {
            error = curl_multi_strerror(mc);
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE) result = msg->data.result;
        }
        // No handle running and no result also ends the loop, and becomes "no reply" below.
        if (result || running == 0) break;
        // Any traffic renews the deadline, uploads included, so a long post is not cut off while
        // it moves.
        if (curl_off_t m = bytesMoved(easy); m != moved) {
            moved = m;
            deadline = Clock::now() + timeout;
        }
        // Judged by the time before the read. With a deadline of 30, if the clock jumps from 10 to
        // 70 during the read, 10 is compared and the loop goes round once more; bytes waiting by
        // then renew the deadline, otherwise 70 ends it.
        if (before >= deadline) {
            error = kTimedOut;
            break;
        }
        TimePoint now = Clock::now();
        // Short slices under a virtual clock, so that advancing it ends the wait.
        auto slice =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::pollSlice(deadline - now));
        // At least 1 ms, since a remainder below that would round to 0 and spin; at most a second,
        // so a virtual clock installed during the wait is soon noticed.
        int ms = static_cast<int>(std::clamp<int64_t>(slice.count(), 1, 1000));
        curl_multi_poll(multi.get(), nullptr, 0, ms, nullptr);
    }
    curl_multi_remove_handle(multi.get(), easy);
    if (!result && error.empty()) error = "no reply";
    return result;
}

void initCurlOnce() {
    // Global set-up must be complete before a handle is made; threads arriving meanwhile wait for
    // it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlExchange::CurlExchange(const std::string& url, const char* protocols) {
    initCurlOnce();
    easy_ = curl_easy_init();
    if (easy_ == nullptr) return;
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // Curl points to sink_ and sink_ to body, so the object must stay at one address.
    sink_.out = &body;
    collectBody(easy_, sink_);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, protocols);
    // A header with no value removes curl's own, which could make a larger post wait for the
    // server's go-ahead.
    addHeader("Expect:");
}

CurlExchange::~CurlExchange() {
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
}

void CurlExchange::addHeader(const std::string& header) {
    // A failed append returns null and leaves the old list intact, so the old pointer must not be
    // overwritten.
    if (curl_slist* more = curl_slist_append(headers_, header.c_str())) headers_ = more;
}

void CurlExchange::setPostBody(const char* data, size_t size) {
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    // Curl does not copy the data: it must stay valid until perform() returns. The explicit size
    // allows zero bytes in it.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, data);
}

bool CurlExchange::perform(Duration timeout) {
    if (easy_ == nullptr) {
        error = "curl could not start";
        return false;
    }
    // Set only now because the first append changes the list's head.
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    std::optional<CURLcode> code = performOnClock(easy_, timeout, error);
    if (!code || *code != CURLE_OK) {
        // Asked first, as curl's own text would only speak of a failed write. Without a code, the
        // reason set by performOnClock() stands.
        if (sink_.overLimit(code)) {
            tooLarge = true;
            error = sink_.error();
        } else if (code) {
            error = curl_easy_strerror(*code);
        }
        body.clear();
        return false;
    }
    // Any answer from the server is a success here: a 404 also returns true, with 404 in status.
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    return true;
}

}  // namespace pf
