// A reply body of the communications cloud's REST interface as the client
// reads it, as XML or as JSON (the first byte chooses), into its result
// dictionary.
#include <string>

#include "restclient/mxp_rest_sdk.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(RestReply, "tests/restclient/fuzz/rest_reply") {
    if (size < 1) return 0;
    static MXPRestSDK* sdk = new MXPRestSDK("127.0.0.1", 1);
    sdk->bodyType = data[0] & 1;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    nlohmann::json result = sdk->builderWithBody(body, MXPRestRequestType::CallBack);
    volatile size_t seen = result.size();
    (void)seen;
    return 0;
}
