/*
 * Small static helpers that screens call directly: colours, date texts, alerts, picture scaling,
 * view snapshots, the progress look and a photo picker. They hold no object state; what they share
 * is the system version text, which a mutex guards because it can be replaced at run time. That
 * text steers the alerts: alertWithTag reads it as a number and picks the alert controller or the
 * free-standing alert from it. The date helpers all end in one formatting call and differ just in
 * their pattern.
 */
#include "app/core/common/ld_common.h"

#include <cstdlib>
#include <mutex>

#include "platform/foundation/date_format.h"
#include "platform/ui/alert.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/render.h"
#include "platform/ui/view.h"
#include "platform/ui/widgets/image_picker_controller.h"

namespace {

// Channels are fractions of 255 held in single precision.
pf::Color themeColor(int r, int g, int b) {
    return {static_cast<float>(r / 255.0), static_cast<float>(g / 255.0),
            static_cast<float>(b / 255.0), 1};
}

// Each call formats with a formatter of its own.
std::string format(double seconds, const char* pattern) {
    return pf::formatDate(seconds, pattern);
}

// Guards gSystemVersion, which the getter and the setter may touch from different threads.
std::mutex gVersionMu;
std::string gSystemVersion = "9.0";

}  // namespace

pf::Color LDCommon::appThemeColor() {
    return themeColor(231, 231, 164);
}
pf::Color LDCommon::topBarBackgroundColor() {
    return themeColor(13, 185, 252);
}
pf::Color LDCommon::textColor() {
    return themeColor(164, 164, 164);
}

std::string LDCommon::convertStringFromTimeInterval(double s) {
    return format(s, "yyyy-MM-dd HH:mm:ss");
}
std::string LDCommon::convertShortStringFromTimeInterval(double s) {
    return format(s, "yyyy-MM-dd");
}
std::string LDCommon::convertTimeStringFromTimeInterval(double s) {
    return format(s, "HH:mm:ss");
}
std::string LDCommon::convertStringFromDate(double d) {
    return format(d, "yyyy-MM-dd HH:mm:ss");
}
std::string LDCommon::convertDateStringFromDate(double d) {
    return format(d, "MM-dd");
}
std::string LDCommon::convertTimeStringFromDate(double d) {
    return format(d, "HH:mm:ss");
}
std::string LDCommon::convertToShortStringFromDate(double d) {
    return format(d, "yyyy-MM-dd");
}

void LDCommon::alertWithTag(pf::ViewController* screen, const std::string& title,
                            const std::string& message, const std::string& confirmMessage,
                            const std::string& cancelMessage) {
    // With the default "9.0" the number is 9, so a given screen gets the alert controller. A
    // version such as "7.1" takes the free-standing alert even when there is a screen.
    if (screen != nullptr && systemVersionNumber() >= 8) {
        auto alert = pf::AlertController::make(title, message, pf::AlertStyle::Alert);
        alert->addAction(confirmMessage, pf::AlertActionStyle::Default);
        alert->addAction(cancelMessage, pf::AlertActionStyle::Cancel);
        screen->presentViewController(alert, true);
        return;
    }
    pf::AlertView::make(title, message, {}, cancelMessage, {confirmMessage})->show();
}

void LDCommon::alertWithTag(pf::ViewController* screen, const std::string& message) {
    alertWithTag(screen, "提示", message, "确定", "取消");
}

LDImage LDCommon::imageWithImage(const LDImage& image, pf::Size size) {
    // Handled here so that the scaling call below gets a picture and a size with an area.
    if (!image || size.isEmpty()) return nullptr;
    return image->scaledToSize(size);
}

LDImage LDCommon::convertViewToImage(pf::View& view) {
    return pf::renderView(view, 1);
}

std::string LDCommon::systemVersion() {
    // The text is copied while the lock is held, so a caller keeps a valid string even if the
    // version is replaced straight afterwards.
    std::lock_guard lk(gVersionMu);
    return gSystemVersion;
}

void LDCommon::setSystemVersion(std::string version) {
    std::lock_guard lk(gVersionMu);
    gSystemVersion = std::move(version);
}

double LDCommon::systemVersionNumber() {
    // strtod stops at the first character that does not fit a number: "8.4.1" reads as 8.4, and
    // text that starts with no number reads as 0, which counts as older than 8.
    return std::strtod(systemVersion().c_str(), nullptr);
}

void LDCommon::applyProgressAppearance() {
    // Starts from the appearance now in force, so settings not assigned below keep their values
    // when the whole set is written back.
    pf::ProgressHUDAppearance a = pf::ProgressHUD::appearance();
    a.statusColor = pf::Color::darkGray();
    a.statusFont = pf::Font::system(17);
    a.circleStrokeForegroundColor = pf::Color::darkGray();
    a.circleStrokeBackgroundColor = pf::Color::darkGray().withAlpha(0.3);
    a.circleFillBackgroundColor = pf::Color::clear();
    a.backgroundFillColor = pf::Color::white(0.9, 0.9);
    a.backgroundTintColor = pf::Color::white();
    a.successColor = pf::Color::darkGray();
    a.errorColor = pf::Color::darkGray();
    a.circleSize = 75;
    a.lineWidth = 2;
    pf::ProgressHUD::setAppearance(a);
}

void LDCommon::presentEditingPicker(pf::ViewController& screen,
                                    std::shared_ptr<pf::ImagePickerController>& picker,
                                    pf::ImagePickerSourceType source) {
    // The caller owns the pointer and passes it again next time. Source and editing are set when
    // the picker is made; a picker that already exists keeps its source type, whatever source
    // says.
    if (!picker) {
        picker = std::make_shared<pf::ImagePickerController>();
        picker->setSourceType(source);
        picker->setAllowsEditing(true);
    }
    // Set on every call, not just at creation, because a kept picker may be presented over another
    // screen than before.
    picker->setDelegate(screen.as<pf::ImagePickerControllerDelegate>());
    screen.presentViewController(picker, true);
}
