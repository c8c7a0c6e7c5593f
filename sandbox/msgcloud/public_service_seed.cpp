/*
 * Builds fixed demo data in memory: public-service accounts and the JSON bodies of article
 * messages. Each account carries its introduction and menu as one JSON string, made by a shared
 * helper, and several accounts share the same clinic menu. The accounts go into the caller's
 * AccountTopics through its AddAccount, while the article bodies are returned as text for the
 * caller to send. Nothing is kept between calls, so equal arguments give equal results.
 */
#include "sandbox/msgcloud/public_service_seed.h"

#include <nlohmann/json.hpp>

namespace sandbox::msgcloud {

namespace {

// A null menu leaves the "menu" key out, while an empty array is not null and is written as
// "menu":[]. The seeds use both: mc-help passes nullptr and mp-tag an empty array, so a reader of
// these settings meets a missing menu as well as an empty one.
std::string extra(const std::string& introduction, const nlohmann::json& menu) {
    nlohmann::json settings = {{"introduction", introduction}, {"isGlobal", false}};
    if (!menu.is_null()) settings["menu"] = menu;
    return settings.dump();
}

nlohmann::json clinicMenu() {
    return nlohmann::json::array({
        {{"id", "m-hours"}, {"name", "门诊时间"}, {"type", 2}},
        {{"id", "m-services"},
         {"name", "服务"},
         {"type", 0},
         {"children", nlohmann::json::array({
                          {{"id", "m-vaccine"}, {"name", "疫苗预约"}, {"type", 2}},
                          {{"id", "m-guide"},
                           {"name", "养宠指南"},
                           {"type", 1},
                           {"url", "http://127.0.0.1/pages/guide.html"}},
                          {{"id", "m-prices"}, {"name", "收费标准"}, {"type", 2}},
                      })}},
        {{"id", "m-site"},
         {"name", "官网"},
         {"type", 1},
         {"url", "http://127.0.0.1/pages/home.html"}},
    });
}

}  // namespace

std::vector<AccountTopics::Account> SeedPublicServiceAccounts() {
    return {
        {"mp-cvma", "中国兽医协会", "mp", 1'700'000'000'000, std::nullopt,
         extra("兽医行业资讯与继续教育", clinicMenu())},
        {"mp-apple", "Apple Vet Supply", "mp", 1'700'000'000'000, std::nullopt,
         extra("Instruments and supplies for veterinary practices",
               nlohmann::json::array({{{"id", "a-order"}, {"name", "Order"}, {"type", 2}},
                                      {{"id", "a-cat"},
                                       {"name", "Catalogue"},
                                       {"type", 1},
                                       {"url", "http://127.0.0.1/pages/catalogue.html"}}}))},
        {"mp-pethospital", "宠物医院联盟", "mp", 1'700'000'000'000, std::nullopt,
         extra("全国宠物医院的联合服务平台", clinicMenu())},
        {"mc-help", "123宠物热线", "mc", 1'700'000'000'000, std::nullopt,
         extra("24小时宠物急救热线", nullptr)},
        {"mp-tag", "#每日养宠", "mp", 1'700'000'000'000, std::nullopt,
         extra("每天一条养宠小知识", nlohmann::json::array())},
        {"mp-bj", "北京小动物诊疗", "mp", 1'700'000'000'000, std::nullopt,
         extra("北京地区小动物诊疗信息", clinicMenu())},
        {"mp-sh", "上海宠物医院", "mp", 1'700'000'000'000, std::nullopt,
         extra("上海宠物医院预约与咨询", clinicMenu())},
        {"mp-dog", "Dog Days", "mp", 1'700'000'000'000, std::nullopt,
         extra("Stories and tips for dog owners", nullptr)},
        {"mp-cat", "猫咪之家", "mp", 1'700'000'000'000, std::nullopt,
         extra("猫咪健康与行为", nullptr)},
        {"mp-nine", "9号宠物店", "mp", 1'700'000'000'000, std::nullopt,
         extra("宠物用品与美容", nullptr)},
        {"mp-long", "龙城兽医", "mp", 1'700'000'000'000, std::nullopt,
         extra("龙城兽医院官方账号", clinicMenu())},
    };
}

void AddSeedPublicServiceAccounts(AccountTopics& accounts) {
    for (const auto& account : SeedPublicServiceAccounts()) accounts.AddAccount(account);
}

// pageBase must come without a trailing slash, because the paths added here begin with one.
std::string SeedSingleArticleBody(const std::string& pageBase) {
    nlohmann::json article = {{"title", "春季疫苗接种提醒"},
                              {"digest", "春季是犬猫传染病高发期，请按时为宠物接种疫苗。"},
                              {"picurl", pageBase + "/images/vaccine.jpg"},
                              {"url", pageBase + "/articles/vaccine.html"}};
    // The explicit array keeps "articles" a list even with one entry, the same shape
    // SeedMultiArticleBody gives.
    return nlohmann::json{{"articles", nlohmann::json::array({article})}}.dump();
}

std::string SeedMultiArticleBody(const std::string& pageBase) {
    nlohmann::json articles = nlohmann::json::array();
    const char* titles[] = {"本周门诊安排", "猫咪绝育前后注意事项", "如何判断狗狗是否发烧"};
    int n = 0;
    for (const char* title : titles) {
        // Counted up before use, so the three titles link to a1, a2 and a3, for example pageBase +
        // "/articles/a1.html" for the first.
        ++n;
        articles.push_back({{"title", title},
                            {"digest", ""},
                            {"picurl", pageBase + "/images/a" + std::to_string(n) + ".jpg"},
                            {"url", pageBase + "/articles/a" + std::to_string(n) + ".html"}});
    }
    return nlohmann::json{{"articles", articles}}.dump();
}

}  // namespace sandbox::msgcloud
