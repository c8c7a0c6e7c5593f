// The scheduled local notifications as a later launch reads them from the
// home, and written back: what is read survives a round trip unchanged.
#include <cstdlib>
#include <string_view>

#include "platform/device/local_notifications.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(LocalNotificationStore, "tests/platform/device/fuzz/local_notifications") {
    std::string_view stored(reinterpret_cast<const char*>(data), size);
    auto read = pf::decodeLocalNotifications(stored);
    if (pf::decodeLocalNotifications(pf::encodeLocalNotifications(read)) != read) std::abort();
    return 0;
}
