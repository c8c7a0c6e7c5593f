/*
 * Puts each account under the first letter of its name's initials in one pass, then reads the
 * section titles off the map, so titles and sections match.
 */
#include "messaging/kit/publicservice/qv_public_service_sections.h"

#include "messaging/kit/publicservice/hanzi_initial.h"

std::vector<std::string> publicServiceSectionKeys() {
    std::vector<std::string> keys;
    for (char c = 'A'; c <= 'Z'; ++c) keys.emplace_back(1, c);
    keys.emplace_back("#");
    return keys;
}

std::string publicServiceSectionTitle(const std::optional<std::string>& name) {
    auto initials = hanZiToPinYinWithString(name);
    // Only "A" to "Z" in upper case counts: initials "QV" give "Q", while missing or empty
    // initials, a digit or a lower-case letter give "#".
    if (initials && !initials->empty() && (*initials)[0] >= 'A' && (*initials)[0] <= 'Z')
        return std::string(1, (*initials)[0]);
    return "#";
}

QVPublicServiceSections groupPublicServices(
    const std::vector<QVPublicServiceProfilePtr>& accounts) {
    QVPublicServiceSections sections;
    for (const auto& account : accounts) {
        if (!account) continue;
        std::string title = publicServiceSectionTitle(account->name);
        sections.allFriends[title].push_back(account);
        if (title == "#") sections.tempOtherArr.push_back(account);
    }
    // "#" sorts before "A" in the map's order.
    for (const auto& [title, members] : sections.allFriends) sections.allKeys.push_back(title);
    return sections;
}
