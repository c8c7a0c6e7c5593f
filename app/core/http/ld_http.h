#pragma once
// One HTTP exchange through libcurl, blocking the calling thread (a global
// queue's) until it ends or its time-out passes on the program's clock. Each
// call uses a fresh handle: no cookie, credential or connection is shared.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/media/image.h"

struct LDHttpPart {
    std::string name;
    std::string data;
    // File parts carry a file name and a MIME type; form fields neither.
    std::optional<std::string> fileName;
    std::optional<std::string> mimeType;
};

struct LDHttpRequest {
    std::string method = "GET";
    std::string url;
    // A body with its content type, or multipart parts (then the body is unused).
    std::optional<std::string> contentType;
    std::string body;
    std::vector<LDHttpPart> parts;
    bool multipart = false;
    pf::Duration timeout = std::chrono::seconds(30);
};

struct LDHttpResponse {
    // False when no reply came: no connection, a time-out, a bad address.
    bool completed = false;
    long status = 0;
    // The MIME type, lower case, without parameters; empty when the reply had none.
    std::string mimeType;
    // The "charset" parameter of the content type, as sent.
    std::string charset;
    std::string body;
    std::string error;
};

// Only http and https; a body longer than pf::kMaxBodyBytes ends the
// exchange as one without a reply, its error saying so.
LDHttpResponse ldHttpPerform(const LDHttpRequest& request);

// The body as UTF-8 text: converted from the declared character set, taken
// as UTF-8 when none or an unknown one is declared.
std::string ldHttpBodyText(const LDHttpResponse& response);

// Whether the address names an http or https resource.
bool ldIsRemoteAddress(std::string_view address);

// Reads the whole content at an http or https address synchronously, up to
// pf::kMaxBodyBytes; nothing for any other address, a failed exchange, a
// status outside 200 to 299 or a longer body.
std::optional<std::string> ldReadAddress(const std::string& address,
                                         pf::Duration timeout = std::chrono::seconds(30));

// The picture read as ldReadAddress reads and decoded; nothing when it
// cannot be read or decoded. Blocks: for global queues.
pf::ImagePtr ldImageAtAddress(const std::string& address);
