#include "platform/device/shortcuts.h"

#include <mutex>

namespace pf {

namespace {

struct Registry {
    std::mutex mu;
    std::vector<ShortcutItem> items;
};

Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

}  // namespace

void HomeScreenShortcuts::setShortcutItems(std::vector<ShortcutItem> items) {
    std::lock_guard g(registry().mu);
    registry().items = std::move(items);
}

std::vector<ShortcutItem> HomeScreenShortcuts::shortcutItems() {
    std::lock_guard g(registry().mu);
    return registry().items;
}

void HomeScreenShortcuts::reset() {
    setShortcutItems({});
}

}  // namespace pf
