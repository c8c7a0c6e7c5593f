#pragma once
// Reading what a remote address names, for pages and pictures that servers
// point at: http and https only, in any case (also where a redirect leads,
// never a file of this device), at most kMaxBodyBytes, given up when nothing
// has moved for kFetchIdleTimeout. Blocking: call it on a global queue.
#include <optional>
#include <string>

#include "platform/foundation/clock.h"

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

// A page that keeps sending, however slowly, loads; one silent this long fails.
inline constexpr Duration kFetchIdleTimeout = std::chrono::seconds(30);

FetchedURL fetchURL(const std::string& url);

// The scheme an address begins with, in lower case ("http" of "HTTP://h/");
// nothing when it begins with none.
std::optional<std::string> schemeOfURL(const std::string& url);
// Whether the address names a web page: http or https, in any case.
bool isWebPageURL(const std::string& url);
// An address as a link in a text gives it, trimmed, with "http://" in front
// when it names no scheme ("www.pemo.cn", "127.0.0.1:8080/a", "pemo.cn:80").
std::string urlWithDefaultScheme(const std::string& url);

// The host an address names (lower case), or nothing when it names none.
std::optional<std::string> hostOfURL(const std::string& url);

}  // namespace pf
