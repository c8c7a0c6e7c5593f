#pragma once
// One libcurl transfer run on the program's clock, so that a virtual clock
// decides its time-out.
#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/foundation/clock.h"

namespace pf {

inline constexpr const char* kTimedOut = "timed out";

// Runs `easy` until it finishes or `timeout` passes on pf::Clock without a
// byte moving either way: a transfer that keeps moving lives however long it
// takes. Returns the transfer's own result, or nothing with `error` set when
// it never finished (kTimedOut, "no reply" or the multi interface's error).
std::optional<CURLcode> performOnClock(CURL* easy, Duration timeout, std::string& error);

// The most bytes of one reply body, page or picture read from outside.
inline constexpr size_t kMaxBodyBytes = size_t{16} << 20;

// Where `easy` writes the body it receives: into `out`, up to `limit` bytes.
// A longer body stops the transfer (CURLE_WRITE_ERROR, or CURLE_FILESIZE_EXCEEDED
// when the reply announced its length) and sets `exceeded`.
struct BoundedBody {
    std::string* out = nullptr;
    size_t limit = kMaxBodyBytes;
    bool exceeded = false;
    // Whether the transfer that ended with `code` stopped at the limit.
    bool overLimit(std::optional<CURLcode> code) const {
        return exceeded || (code && *code == CURLE_FILESIZE_EXCEEDED);
    }
    // The error to report for a body past the limit.
    std::string error() const;
};
void collectBody(CURL* easy, BoundedBody& sink);

// Starts libcurl for the whole program, once.
void initCurlOnce();

// One HTTP exchange as the program's clients make it: only `protocols`
// ("http,https" or "https"), no "Expect: 100-continue" round trip, the body
// bounded by kMaxBodyBytes and the idle time-out on pf::Clock. Further options go
// on easy() before perform().
class CurlExchange {
  public:
    CurlExchange(const std::string& url, const char* protocols);
    ~CurlExchange();
    CurlExchange(const CurlExchange&) = delete;
    CurlExchange& operator=(const CurlExchange&) = delete;

    // Null when libcurl could not start.
    CURL* easy() const { return easy_; }
    void addHeader(const std::string& header);
    // A POST of these bytes, which must stay until perform() returns.
    void setPostBody(const char* data, size_t size);
    // Runs the exchange. False, with `error` set and `body` empty, when it
    // did not complete; `tooLarge` when the body passed the bound.
    bool perform(Duration timeout);

    std::string body;
    long status = 0;
    std::string error;
    bool tooLarge = false;

  private:
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    BoundedBody sink_;
};

}  // namespace pf
