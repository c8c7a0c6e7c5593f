// A strings table of the main bundle, in the platform's text format.
#include <map>
#include <string>

#include "platform/device/localized_strings.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(StringsTable, "tests/platform/device/fuzz/strings_table") {
    std::map<std::string, std::string> table;
    volatile bool whole = pf::parseStringsTable({reinterpret_cast<const char*>(data), size}, table);
    (void)whole;
    return 0;
}
