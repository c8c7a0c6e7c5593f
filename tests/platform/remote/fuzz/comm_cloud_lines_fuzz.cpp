// The communications-cloud service's bytes as the client reads them: cut
// into lines in chunks of a size the first byte chooses, each line read as
// the sign-in answer or an event.
#include <string>

#include "platform/remote/comm_cloud.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(CommCloudLines, "tests/platform/remote/fuzz/comm_cloud_lines") {
    if (size < 1) return 0;
    size_t chunk = 1 + data[0] % 64 * 41;
    data += 1;
    size -= 1;
    pf::CommCloudLineReader reader;
    volatile size_t seen = 0;
    std::string line;
    while (size > 0) {
        size_t n = size < chunk ? size : chunk;
        reader.append(reinterpret_cast<const char*>(data), n);
        data += n;
        size -= n;
        pf::CommCloudLineReader::Next next;
        while ((next = reader.next(line)) == pf::CommCloudLineReader::Next::Line) {
            if (auto read = pf::readCommCloudLine(line)) {
                seen = seen + read->op.size() + read->event.size() + read->callId.size() +
                       static_cast<size_t>(read->errorCode.value_or(0) & 1);
            }
        }
        if (next == pf::CommCloudLineReader::Next::TooLong) return 0;
    }
    return 0;
}
