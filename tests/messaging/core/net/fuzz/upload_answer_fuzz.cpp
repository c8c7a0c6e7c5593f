// The object store's answer to an upload, followed to its end as the engine
// reads it, and its head read for the outcome.
#include <string>

#include "messaging/core/net/http_transfer.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(UploadAnswer, "tests/messaging/core/net/fuzz/upload_answer") {
    Vessiq::CHttpAnswerEnd answer;
    const char* bytes = reinterpret_cast<const char*>(data);
    // Pieces of a size the first byte picks, as receives would cut them.
    const size_t piece = size > 0 ? 1 + data[0] % 64 : 1;
    for (size_t at = 0; at < size && !answer.complete() && !answer.failed(); at += piece) {
        answer.Feed(bytes + at, piece < size - at ? piece : size - at);
    }
    answer.Closed();
    const std::string head =
        answer.complete() ? answer.head() : std::string(bytes, size < 2048 ? size : 2048);
    volatile size_t seen = UploadAnswerResult(head).second.size();
    (void)seen;
    return 0;
}
