// The navigation answer's XML as the library reads it into its navigation
// data, with the location-sharing settings (JSON inside the XML).
#include <string>

#include "messaging/lib/qv_navi_data.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(NavigationData, "tests/messaging/lib/fuzz/navi_data") {
    auto info =
        QVNaviDataInfo::decodeWithXmlString(std::string(reinterpret_cast<const char*>(data), size));
    volatile size_t seen = info->server.value_or("").size() + info->isOpenLocation;
    (void)seen;
    return 0;
}
