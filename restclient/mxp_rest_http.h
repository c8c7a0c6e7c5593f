#pragma once
// One HTTPS exchange through libcurl on the calling thread, blocking until it
// ends or its time-out passes on the program's clock. Each exchange uses a
// fresh handle: nothing is shared between requests.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"

struct MXPHttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::optional<std::string> body;   // POST only
    pf::Duration timeout = std::chrono::seconds(10);
    // PEM file of trusted certificates; none: the system's store.
    std::optional<std::string> caBundle;
};

struct MXPHttpResponse {
    // False when no reply came: no connection, TLS failure, time-out.
    bool completed = false;
    // The reply's body ran past pf::kMaxBodyBytes (then not completed).
    bool tooLarge = false;
    long status = 0;
    std::string body;
    std::string error;
};

// A body longer than pf::kMaxBodyBytes ends the exchange as one without a reply.
MXPHttpResponse MXPHttpPerform(const MXPHttpRequest& request);
