/*
 * Supplies web addresses, service keys and the portrait folder through three singletons and a few
 * free functions. Web addresses pass through LDServices::address() under "web". Those kept in
 * LDAppConfigure are looked up once, at first use, whereas the LDWebAddresses functions look
 * theirs up on each call.
 */
#include "app/core/common/ld_app_configure.h"

#include <filesystem>

#include "app/core/common/ld_services.h"
#include "app/core/models/ld_account_model.h"
#include "platform/foundation/paths.h"

namespace {

constexpr const char* kNewsList = "http://news.pemo.example:8732/zarvmed/news/articlelist";
constexpr const char* kDailyList = "http://news.pemo.example:8732/zarvmed/daily/articlelist";
constexpr const char* kWebPages = "http://app.pemo.example:1001/App";
constexpr const char* kReportForm = "http://report.pemo.example/app/toReportForm.do?orgId=";

}  // namespace

LDAppConfigure& LDAppConfigure::sharedInstance() {
    static auto* configure = new LDAppConfigure;
    return *configure;
}

LDAppConfigure::LDAppConfigure()
    : newsUrl(LDServices::address("web", kNewsList)),
      webview_server(LDServices::address("web", kWebPages)) {}

std::string LDAppConfigure::getMyHomeUrl() const {
    // The user id is read on each call, so the address follows the current account; id 42 ends it
    // in "/doctorHome?id=42".
    return webview_server +
           "/doctorHome?id=" + std::to_string(LDAccountModel::sharedInstance().userId);
}

LDAppKey& LDAppKey::sharedInstance() {
    static auto* keys = new LDAppKey;
    return *keys;
}

std::string LDAppKey::getTindaroAppKey() const {
    return "8a2f0c61d94e47b3a5c17e09b6d3f248";
}
std::string LDAppKey::getTindaroAppToken() const {
    return "3c9e71a05bd24f86e0a1c7d53f9b2e64";
}
std::string LDAppKey::getWeChatAppId() const {
    return "wx5e3a9c17b04d82f6";
}
std::string LDAppKey::getWeChatSecret() const {
    return "d17b4e02a9c6f3581e0b7a4c2d9f6e13";
}
std::string LDAppKey::getTallyAppKey() const {
    return "5f2c8a91d3e04b76c1a9e258";
}

LDFileManager& LDFileManager::sharedInstance() {
    static auto* manager = new LDFileManager;
    return *manager;
}

LDFileManager::LDFileManager()
    : headImageDirectory(pf::homeDirectory().string() + "/" + "headImages/") {
    // The error_code overloads report failure without throwing, so the path is set even if the
    // folder could not be made.
    std::error_code ec;
    if (!std::filesystem::exists(headImageDirectory, ec)) {
        std::filesystem::create_directories(headImageDirectory, ec);  // failure is ignored
    }
}

namespace LDWebAddresses {

std::string dailyList() {
    return LDServices::address("web", kDailyList);
}

std::string reportForm(int64_t organizationId) {
    // The id is added after the lookup, so the address found must still end in "orgId=".
    return LDServices::address("web", kReportForm) + std::to_string(organizationId);
}

}  // namespace LDWebAddresses
