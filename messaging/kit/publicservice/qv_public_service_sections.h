#pragma once
// Grouping of public-service accounts into letter sections by the initial of
// their names: "A" to "Z", everything else under "#".
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "messaging/lib/qv_public_service_profile.h"

using QVPublicServiceProfilePtr = std::shared_ptr<QVPublicServiceProfile>;

struct QVPublicServiceSections {
    // Non-empty sections by title; accounts keep the given order.
    std::map<std::string, std::vector<QVPublicServiceProfilePtr>> allFriends;
    // Titles of the non-empty sections: "#" first, then the letters.
    std::vector<std::string> allKeys;
    // The accounts of "#".
    std::vector<QVPublicServiceProfilePtr> tempOtherArr;
};

// "A" ... "Z", "#".
std::vector<std::string> publicServiceSectionKeys();
// The title of the section of a name.
std::string publicServiceSectionTitle(const std::optional<std::string>& name);
QVPublicServiceSections groupPublicServices(const std::vector<QVPublicServiceProfilePtr>& accounts);
