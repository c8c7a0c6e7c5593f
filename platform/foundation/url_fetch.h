#pragma once
// Reading what an address names: a local file ("file://", percent-encoded)
// or an HTTP(S) resource. Blocking: call it on a global queue.
#include <string>

namespace pf {

inline constexpr int kFetchErrorUnreachable = -1;
inline constexpr int kFetchErrorBadAddress = -2;

struct FetchedURL {
    bool ok = false;
    // kFetchError... or the HTTP status (400 and above) when not ok.
    int error = 0;
    std::string body;
};

FetchedURL fetchURL(const std::string& url);

}  // namespace pf
