// The object store's answer to an upload, as much of it as the engine reads.
#include <string>

#include "messaging/core/net/http_transfer.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(UploadAnswer, "tests/messaging/core/net/fuzz/upload_answer") {
    const std::string answer(reinterpret_cast<const char*>(data), size < 2048 ? size : 2048);
    volatile size_t seen = UploadAnswerResult(answer).second.size();
    (void)seen;
    return 0;
}
