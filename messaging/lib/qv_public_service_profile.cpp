/*
 * Turns JSON into public-service profiles and their menus. Menu decoding is recursive: a group
 * item hands its "children" to the array reader, which calls the item reader again for each object
 * it finds. A profile draws on two sources, the server dictionary read by the factory and the
 * settings text read by initContent, and the second overwrites fields that both supply.
 */
#include "messaging/lib/qv_public_service_profile.h"

#include "messaging/lib/qv_json_values.h"

QVPublicServiceMenuItemPtr QVPublicServiceMenuItem::menuItemFromJsonDic(
    const nlohmann::json& dictionary) {
    auto item = std::make_shared<QVPublicServiceMenuItem>();
    item->id = qv::textValue(qv::member(dictionary, "id"));
    item->name = qv::textValue(qv::member(dictionary, "name"));
    // The cast keeps the low 32 bits, so a -1 from the reader is held as 4294967295 and does not
    // count as a group.
    item->type = static_cast<uint32_t>(qv::integerValue(qv::member(dictionary, "type")));
    item->url = qv::textValue(qv::member(dictionary, "url"));
    // The type must be set before this test, since it decides whether "children" is read at all. A
    // group without that member keeps an empty list.
    if (item->type == 0) {
        const nlohmann::json* children = qv::member(dictionary, "children");
        if (children) item->subMenuItems = menuItemsFromJsonArray(*children);
    }
    return item;
}

std::vector<QVPublicServiceMenuItemPtr> QVPublicServiceMenuItem::menuItemsFromJsonArray(
    const nlohmann::json& array) {
    std::vector<QVPublicServiceMenuItemPtr> items;
    if (!array.is_array()) return items;
    for (const auto& element : array) {
        // Skipped elements leave no gap: an array of object, 5, object gives two items, the second
        // at index 1.
        if (element.is_object()) items.push_back(menuItemFromJsonDic(element));
    }
    return items;
}

void QVPublicServiceMenu::decodeWithJsonDictionaryArray(const nlohmann::json& array) {
    menuItems = QVPublicServiceMenuItem::menuItemsFromJsonArray(array);
}

std::shared_ptr<QVPublicServiceProfile> QVPublicServiceProfile::publicServiceWithProperties(
    const nlohmann::json& dictionary) {
    auto profile = std::make_shared<QVPublicServiceProfile>();
    // A full copy of the dictionary, so keys that have no field of their own stay readable after
    // the caller's object is gone.
    profile->jsonDict = dictionary;
    auto text = [&](const char* key) { return qv::textValue(qv::member(dictionary, key)); };
    profile->name = text("name");
    profile->introduction = text("descriptions");
    profile->publicServiceId = text("userID");
    profile->portraitUrl = text("thumbnailUrl");
    profile->owner = text("owner");
    profile->ownerUrl = text("ownerUrl");
    profile->publicServiceTel = text("serviceTel");
    profile->histroyMsgUrl = text("histroyMsgUrl");
    profile->scope = text("scope");
    profile->followed = qv::boolValue(qv::member(dictionary, "followed"));
    profile->global = qv::boolValue(qv::member(dictionary, "isGlobal"));
    profile->location = {qv::doubleValue(qv::member(dictionary, "latitude")),
                         qv::doubleValue(qv::member(dictionary, "longitude"))};
    return profile;
}

void QVPublicServiceProfile::initContent(const std::optional<std::string>& json) {
    if (!json) return;
    auto settings = qv::parseJson(*json);
    if (!settings || !settings->is_object()) return;
    // These three are assigned whenever the settings are an object, replacing what the factory
    // stored. The keys differ between the sources: "introduction" and "follow" here,
    // "descriptions" and "followed" there.
    introduction = qv::textValue(qv::member(*settings, "introduction"));
    followed = qv::boolValue(qv::member(*settings, "follow"));
    global = qv::boolValue(qv::member(*settings, "isGlobal"));
    const nlohmann::json* items = qv::member(*settings, "menu");
    // An absent, empty or non-array "menu" leaves the existing menu pointer alone, which is null
    // on a new profile.
    if (items && items->is_array() && !items->empty()) {
        menu = std::make_shared<QVPublicServiceMenu>();
        menu->decodeWithJsonDictionaryArray(*items);
    }
}
