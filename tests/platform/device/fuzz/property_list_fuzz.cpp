// A property list in its XML form, read into JSON.
#include <string_view>

#include "platform/device/property_list.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(PropertyList, "tests/platform/device/fuzz/property_list") {
    auto value = pf::parsePropertyList({reinterpret_cast<const char*>(data), size});
    if (value) {
        // The list's texts are its bytes as written, UTF-8 or not.
        volatile size_t written =
            value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
        (void)written;
    }
    return 0;
}
