/*
 * Answers two GET routes from a fixed table of places: the practice's position, and the places
 * near a given position. A /reverse request has its two numbers parsed and checked first; then
 * reverse() measures the distance to each table entry, drops those out of reach, sorts and cuts
 * the rest, and builds the JSON. The handlers change no shared state, so requests need no lock
 * between them.
 */
#include "sandbox/geocoder/geocoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "sandbox/common/http_server.h"

namespace sandbox::geocoder {

namespace {

struct Place {
    const char* name;
    const char* street;
    pf::Coordinate at;
};

// Around the practice, all in 海淀区.
const Place kPlaces[] = {
    {"中关村大街1号", "中关村大街", kPractice},
    {"仁爱动物医院", "中关村大街", {39.98356, 116.31671}},
    {"中关村创业大街", "海淀西大街", {39.98381, 116.30992}},
    {"海淀图书城", "海淀西大街", {39.98412, 116.30876}},
    {"中关村广场购物中心", "中关村东路", {39.98085, 116.31362}},
    {"海淀黄庄", "中关村大街", {39.97592, 116.31768}},
    {"苏州街", "苏州街", {39.97561, 116.30562}},
    {"中国人民大学", "中关村大街", {39.96993, 116.31829}},
    {"知春路", "知春路", {39.97641, 116.33978}},
    {"海淀公园", "新建宫门路", {39.99362, 116.30102}},
    {"北京大学", "颐和园路", {39.99921, 116.30761}},
    {"清华大学", "双清路", {40.00032, 116.32651}},
};

// A number of the query, when it is one.
std::optional<double> number(const httplib::Request& req, const char* key) {
    // The whole text must be a finite number. "39.98x" stops strtod at the x and is turned down,
    // and "nan" or "inf" parse but fail isfinite. Empty text needs its own test, since strtod then
    // leaves the end pointer on the terminator just as a complete parse does.
    if (!req.has_param(key)) return std::nullopt;
    std::string text = req.get_param_value(key);
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

nlohmann::json reverse(const pf::Coordinate& at) {
    // Holds pointers into kPlaces, which lives as long as the program, so nothing is copied while
    // sorting.
    std::vector<std::pair<double, const Place*>> near;
    for (const Place& p : kPlaces) {
        double d = pf::distanceBetween(at, p.at);
        if (d <= kReach) near.emplace_back(d, &p);
    }
    // Places at equal distance keep their order in the table, which makes the answer repeatable.
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The cut must follow the sort to keep the nearest. From the practice itself all twelve places
    // are within 5000 metres, so the two farthest fall away.
    if (near.size() > kMostPlaces) near.resize(kMostPlaces);
    // Started as an array so that a position far from every place yields an empty list and not
    // null.
    nlohmann::json marks = nlohmann::json::array();
    for (const auto& [distance, p] : near) {
        marks.push_back({{"latitude", p->at.latitude},
                         {"longitude", p->at.longitude},
                         {"address",
                          {{"Name", p->name},
                           {"Street", p->street},
                           {"Thoroughfare", p->street},
                           {"SubLocality", "海淀区"},
                           {"City", "北京市"},
                           {"State", "北京市"},
                           {"Country", "中国"},
                           {"CountryCode", "CN"}}}});
    }
    return {{"placemarks", marks}};
}

void GeocoderServer::addRoutes(httplib::Server& server) {
    server.Get("/position", [](const httplib::Request&, httplib::Response& res) {
        nlohmann::json at = {{"latitude", kPractice.latitude}, {"longitude", kPractice.longitude}};
        res.set_content(at.dump(), "application/json");
    });
    server.Get("/reverse", [](const httplib::Request& req, httplib::Response& res) {
        auto lat = number(req, "latitude"), lon = number(req, "longitude");
        // The order of the tests matters: both values are known to be present before they are
        // dereferenced for the range check.
        if (!lat || !lon || !pf::isValidCoordinate({*lat, *lon})) {
            res.status = 400;
            res.set_content(R"({"error":"latitude and longitude, in degrees"})",
                            "application/json");
            return;
        }
        res.set_content(reverse({*lat, *lon}).dump(), "application/json");
    });
}

}  // namespace sandbox::geocoder
