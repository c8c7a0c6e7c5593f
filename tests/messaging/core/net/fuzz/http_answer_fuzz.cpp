// A download's HTTP answer as the engine takes it in, in chunks of a size
// the input chooses, after a partial earlier download the input also
// chooses (so that ranges that continue it, or do not, are reached).
#include <string>

#include "messaging/core/net/http_transfer.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(HttpDownloadAnswer, "tests/messaging/core/net/fuzz/http_answer") {
    // Byte 0: chunk size; byte 1: length of the partial download before it.
    if (size < 2) return 0;
    size_t chunk = 1 + data[0] % 64 * 37;
    size_t partial = data[1];
    data += 2;
    size -= 2;
    const std::string resumed(partial, 'p');
    Vessiq::CHttpResponse answer(partial > 0 ? resumed.data() : nullptr, partial);
    while (size > 0 && answer.error().empty() && !answer.bodyComplete()) {
        size_t n = size < chunk ? size : chunk;
        answer.Feed(reinterpret_cast<const char*>(data), n);
        data += n;
        size -= n;
    }
    // Read back what a caller reads.
    volatile unsigned sum = 0;
    if (answer.hasBody()) {
        for (int64_t i = 0; i < answer.received() && i < answer.total(); ++i) {
            sum = sum + static_cast<unsigned char>(answer.body()[i]);
        }
    }
    for (const auto& field : answer.headers()) sum = sum + field.name.size() + field.value.size();
    return 0;
}
