// A peer's text searched for links and phone numbers, as a text row does
// with every text it shows: the matches lie within the text, in its order,
// apart from each other, and each says what it found there.
#include <cstdlib>
#include <string>

#include "messaging/kit/cells/qv_data_detector.h"
#include "platform/foundation/url_fetch.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(DataDetector, "tests/messaging/kit/cells/fuzz/data_detector") {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto detector = QVDataDetector::dataDetectorWithTypes(kQVTextCheckingTypesDefault);
    size_t after = 0;
    for (const QVTextCheckingResult& match : detector->matchesInString(text)) {
        const QVTextRange r = match.range();
        if (r.length == 0 || r.location < after || r.location + r.length > text.size())
            std::abort();
        const std::string found = text.substr(r.location, r.length);
        if (match.resultType == kQVTextCheckingTypePhoneNumber) {
            if (match.phoneNumber != found) std::abort();
        } else if (match.resultType != kQVTextCheckingTypeLink ||
                   (match.URL != pf::urlWithDefaultScheme(found) &&
                    (match.URL != "mailto:" + found || found.find('@') == std::string::npos))) {
            std::abort();
        }
        after = r.location + r.length;
    }
    return 0;
}
