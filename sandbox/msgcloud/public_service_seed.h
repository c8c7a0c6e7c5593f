#pragma once
// The public-service accounts the sandbox's messaging cloud offers: names
// for every kind of letter section, introductions, and menus with groups,
// page items (type 1) and click items (type 2); and the article messages
// such an account sends.
#include <string>
#include <vector>

#include "sandbox/msgcloud/account_topics.h"

namespace sandbox::msgcloud {

std::vector<AccountTopics::Account> SeedPublicServiceAccounts();
void AddSeedPublicServiceAccounts(AccountTopics& accounts);

// Bodies of a single-article ("QV:PSImgTxtMsg") and a multi-article
// ("QV:PSMultiImgTxtMsg") message; links point at `pageBase`.
std::string SeedSingleArticleBody(const std::string& pageBase);
std::string SeedMultiArticleBody(const std::string& pageBase);

}  // namespace sandbox::msgcloud
