#include "platform/foundation/curl_transfer.h"

#include <algorithm>
#include <memory>

namespace pf {

namespace {

size_t appendBounded(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BoundedBody*>(user);
    size_t n = size * count;
    if (sink->out->size() + n > sink->limit) {
        sink->exceeded = true;
        return n == 0 ? 1 : 0;  // anything but n stops the transfer
    }
    sink->out->append(data, n);
    return n;
}

}  // namespace

std::string BoundedBody::error() const {
    return "reply body larger than " + std::to_string(limit) + " bytes";
}

void collectBody(CURL* easy, BoundedBody& sink) {
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBounded);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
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
    const TimePoint deadline = Clock::now() + timeout;
    std::optional<CURLcode> result;
    for (;;) {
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
        if (result || running == 0) break;
        TimePoint now = Clock::now();
        if (now >= deadline) {
            error = "timed out";
            break;
        }
        // Short slices under a virtual clock, so that advancing it ends the wait.
        auto slice =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::pollSlice(deadline - now));
        int ms = static_cast<int>(std::clamp<int64_t>(slice.count(), 1, 1000));
        curl_multi_poll(multi.get(), nullptr, 0, ms, nullptr);
    }
    curl_multi_remove_handle(multi.get(), easy);
    if (!result && error.empty()) error = "no reply";
    return result;
}

}  // namespace pf
