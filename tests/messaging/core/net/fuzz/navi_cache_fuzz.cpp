// The cache files navigation reads back: "navcache" (app key, token, stamp
// and the cached answer, whose servers are then read) when the first byte is
// even, a DNS cache file (stamp and address) when it is odd.
#include <string>

#include "messaging/core/net/navigation.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(NavigationCacheFiles, "tests/messaging/core/net/fuzz/navi_cache") {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 1) {
        volatile size_t seen = DnsCacheAddress(text).value_or("").size();
        (void)seen;
        return 0;
    }
    std::string body;
    ReadNaviCacheText(text, "key", "tok", body);
    std::string host;
    int32_t port = 0;
    ParseServers(body, host, port);
    return 0;
}
