// The navigation service's answer as the engine reads it: the HTTP status
// line, a chunked or plain body, the error code of a refusal, and the
// server and upload-server addresses in the XML.
#include <string>

#include "messaging/core/net/navigation.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(NavigationReply, "tests/messaging/core/net/fuzz/navigation") {
    const std::string text(reinterpret_cast<const char*>(data), size);
    NaviReply reply = ParseNaviReply(text);
    std::string host;
    int32_t port = 0;
    if (reply.body) ParseServers(*reply.body, host, port);
    // The body alone as well: a cached answer is read without its head.
    ParseServers(text, host, port);
    return 0;
}
