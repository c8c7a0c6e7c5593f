#pragma once
// Reading what a remote address names, for pages and pictures that servers
// point at: http and https only (also where a redirect leads, never a file of
// this device), at most kMaxBodyBytes. Blocking: call it on a global queue.
#include <string>

namespace pf {

inline constexpr int kFetchErrorUnreachable = -1;
inline constexpr int kFetchErrorBadAddress = -2;  // neither http nor https
inline constexpr int kFetchErrorTooLarge = -3;

struct FetchedURL {
    bool ok = false;
    // kFetchError... or the HTTP status (400 and above) when not ok.
    int error = 0;
    std::string body;
};

FetchedURL fetchURL(const std::string& url);

}  // namespace pf
