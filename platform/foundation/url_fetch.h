#pragma once
// Reading what a remote address names, for pages and pictures that servers
// point at: http and https only (also where a redirect leads, never a file of
// this device), at most kMaxBodyBytes. Blocking: call it on a global queue.
#include <optional>
#include <string>

namespace pf {

inline constexpr int kFetchErrorUnreachable = -1;
inline constexpr int kFetchErrorBadAddress = -2;  // neither http nor https
inline constexpr int kFetchErrorTooLarge = -3;
// The reasons a browser names besides the ones above.
inline constexpr int kFetchErrorHostNotFound = -4;
inline constexpr int kFetchErrorRefused = -5;
inline constexpr int kFetchErrorTimedOut = -6;

struct FetchedURL {
    bool ok = false;
    // kFetchError... or the HTTP status (400 and above) when not ok.
    int error = 0;
    std::string body;
};

FetchedURL fetchURL(const std::string& url);

// The host an address names (lower case), or nothing when it names none.
std::optional<std::string> hostOfURL(const std::string& url);

}  // namespace pf
