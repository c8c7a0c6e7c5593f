#pragma once
// Public-service accounts: the profile with its menu, as the server describes
// an account and as the store keeps it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "messaging/lib/content/qv_location.h"

class QVPublicServiceMenuItem;
using QVPublicServiceMenuItemPtr = std::shared_ptr<QVPublicServiceMenuItem>;

// One entry of an account's menu. Types: 0 a group that opens subMenuItems,
// 1 a web page (url), 2 a server-side action (id).
class QVPublicServiceMenuItem {
  public:
    // "id", "name", "url" and the integer "type"; a group (type 0) takes its
    // sub-items from "children", other types have none.
    static QVPublicServiceMenuItemPtr menuItemFromJsonDic(const nlohmann::json& dictionary);
    // One item per element that is an object, in order; none but an empty
    // list for anything that is not an array.
    static std::vector<QVPublicServiceMenuItemPtr> menuItemsFromJsonArray(
        const nlohmann::json& array);

    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> url;
    uint32_t type = 0;
    std::vector<QVPublicServiceMenuItemPtr> subMenuItems;
};

class QVPublicServiceMenu {
  public:
    void decodeWithJsonDictionaryArray(const nlohmann::json& array);

    // The top row of the menu.
    std::vector<QVPublicServiceMenuItemPtr> menuItems;
};

class QVPublicServiceProfile {
  public:
    // From a server dictionary ("name", "descriptions", "userID",
    // "thumbnailUrl", "owner", "ownerUrl", "serviceTel", "histroyMsgUrl",
    // "scope", "followed", "isGlobal", "latitude", "longitude"), kept in
    // jsonDict. Neither menu nor type are set here.
    static std::shared_ptr<QVPublicServiceProfile> publicServiceWithProperties(
        const nlohmann::json& dictionary);
    // Fills introduction, followed, global and menu from the stored settings
    // JSON; text that is none or not a JSON object changes nothing.
    void initContent(const std::optional<std::string>& json);

    bool isFollowed() const { return followed; }
    bool isGlobal() const { return global; }

    std::optional<std::string> name;
    std::optional<std::string> introduction;
    std::optional<std::string> publicServiceId;
    std::optional<std::string> portraitUrl;
    std::optional<std::string> owner;
    std::optional<std::string> ownerUrl;
    std::optional<std::string> publicServiceTel;
    std::optional<std::string> histroyMsgUrl;
    QVLocationCoordinate location;
    std::optional<std::string> scope;
    uint32_t publicServiceType = 0;  // 7 or 8
    bool followed = false;
    std::shared_ptr<QVPublicServiceMenu> menu;
    bool global = false;
    std::optional<nlohmann::json> jsonDict;
};
