#pragma once
// One libcurl transfer run on the program's clock, so that a virtual clock
// decides its time-out.
#include <curl/curl.h>

#include <optional>
#include <string>

#include "platform/foundation/clock.h"

namespace pf {

// Runs `easy` until it finishes or `timeout` passes on pf::Clock. Returns the
// transfer's own result, or nothing with `error` set when it never finished
// ("timed out", "no reply" or the multi interface's error).
std::optional<CURLcode> performOnClock(CURL* easy, Duration timeout, std::string& error);

}  // namespace pf
