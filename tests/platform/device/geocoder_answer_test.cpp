// A geocoding service's answer read into placemarks.
#include <gtest/gtest.h>

#include "platform/device/location.h"

namespace pf {
namespace {

// Checks the two ways an answer can fall short. A body that is not an object with a list of
// placemarks gives no value at all, while a bad place inside a good list is merely dropped. The
// table compares how many places remain, and the last test looks into the address of one.
struct AnswerCase {
    const char* name;
    const char* body;
    // -1: no answer at all.
    int places;
};

class GeocoderAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(GeocoderAnswer, KeepsPlacesWithAValidPosition) {
    auto marks = placemarksFromAnswer(GetParam().body);
    if (GetParam().places < 0) {
        EXPECT_FALSE(marks.has_value());
        return;
    }
    // An empty result is still an answer: six bad places, among them latitude 91 and longitude
    // -181, leave a size of 0, not a missing value.
    ASSERT_TRUE(marks.has_value());
    EXPECT_EQ(static_cast<int>(marks->size()), GetParam().places);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, GeocoderAnswer,
    ::testing::Values(
        AnswerCase{"NoPlaces", R"({"placemarks":[]})", 0},
        AnswerCase{"TwoPlaces",
                   R"({"placemarks":[{"latitude":39.9834,"longitude":116.3164},)"
                   R"({"latitude":-33.85,"longitude":151.21,"address":{"Name":"Quay"}}]})",
                   2},
        AnswerCase{
            "OutOfRangeOrMissing",
            R"({"placemarks":[{"latitude":91,"longitude":0},{"latitude":0,"longitude":-181},)"
            R"({"latitude":"1","longitude":2},{"longitude":3},"x",null]})",
            0},
        AnswerCase{"NotJson", "<html>busy</html>", -1},
        AnswerCase{"NoList", R"({"placemarks":{"a":1}})", -1}, AnswerCase{"AList", "[1]", -1}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(GeocoderAnswerAddress, KeepsOnlyTextEntries) {
    auto marks = placemarksFromAnswer(
        R"({"placemarks":[{"latitude":39.98356,"longitude":116.31671,)"
        R"("address":{"Name":"仁爱动物医院","State":"北京市","SubLocality":"海淀区","Zip":100080,"City":null}}]})");
    ASSERT_TRUE(marks && marks->size() == 1);
    const Placemark& p = marks->front();
    EXPECT_EQ(p.location.coordinate, (Coordinate{39.98356, 116.31671}));
    // The numeric Zip and the null City are dropped singly; the place keeps its three text
    // entries.
    EXPECT_EQ(
        p.addressDictionary,
        (nlohmann::json{{"Name", "仁爱动物医院"}, {"State", "北京市"}, {"SubLocality", "海淀区"}}));
}

}  // namespace
}  // namespace pf
