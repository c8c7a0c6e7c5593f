/*
 * Builds three home-screen shortcuts in a fixed order and hands them to the platform as one list.
 */
#include "app/core/shortcuts/ld_shortcut_items.h"

#include "app/core/common/ld_common.h"

std::vector<pf::ShortcutItem> LDShortcutItems::items() {
    auto item = [](const char* type, const char* title, const char* subtitle) {
        return pf::ShortcutItem{type, title, subtitle, pf::kShortcutIconTypeAdd, nullptr};
    };
    return {item(kLDShortcutSchedule, "添加日程", "添加日程"),
            item(kLDShortcutQRCode, "扫一扫", "扫一扫，添加宠主"),
            item(kLDShortcutDialpad, "呼叫宠主", "手机联系宠主")};
}

void LDShortcutItems::registerItems() {
    // Version 9 itself passes; on 8 the list is not even built.
    if (LDCommon::systemVersionNumber() >= 9) pf::HomeScreenShortcuts::setShortcutItems(items());
}
