// The map view: coordinates to points and back, a drag, and what it shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/map/map_view.h"
#include "platform/ui/render.h"

namespace pf {
namespace {

// A fixed annotation at the very coordinate both regions below are centred on, so the place drawn
// in the second test lies in the middle of its map.
class Place : public MapAnnotation {
  public:
    Coordinate coordinate() const override { return {39.9834, 116.3164}; }
    std::optional<std::string> title() const override { return "仁爱动物医院"; }
};

TEST(MapViewTest, PlacesCoordinatesInItsRegionAndFollowsADrag) {
    auto map = std::make_shared<MapView>(Rect(0, 0, 200, 100));
    // One degree of latitude over 100 points of height and two of longitude over 200 of width:
    // both axes come to 100 points a degree.
    map->setRegion({{39.9834, 116.3164}, {1, 2}}, false);
    struct Case {
        Coordinate at;
        Point point;
    };
    // y grows downwards while latitude grows northwards: half a degree north and one east of the
    // centre is 50 points up and 100 right, from (100, 50) to (200, 0).
    const Case cases[] = {
        {{39.9834, 116.3164}, {100, 50}},
        {{40.4834, 117.3164}, {200, 0}},
        {{39.4834, 115.3164}, {0, 100}},
    };
    for (const Case& c : cases) {
        Point p = map->pointForCoordinate(c.at);
        EXPECT_NEAR(p.x, c.point.x, 1e-6);
        EXPECT_NEAR(p.y, c.point.y, 1e-6);
        Coordinate back = map->coordinateForPoint(c.point);
        EXPECT_NEAR(back.latitude, c.at.latitude, 1e-9);
        EXPECT_NEAR(back.longitude, c.at.longitude, 1e-9);
    }
    // The content follows the finger: a drag to the right shows what lies west.
    map->simulatePan(50, 0);
    // 50 points at 100 a degree are half a degree: 116.3164 - 0.5 = 115.8164.
    EXPECT_NEAR(map->centerCoordinate().longitude, 115.8164, 1e-9);
    EXPECT_NEAR(map->centerCoordinate().latitude, 39.9834, 1e-9);
}

TEST(MapViewTest, ShowsTheSelectedPlaceAndDrawsItsRegion) {
    auto map = std::make_shared<MapView>(Rect(0, 0, 320, 240));
    map->setRegion({{39.9834, 116.3164}, {0.02, 0.02}}, false);
    auto place = std::make_shared<Place>();
    map->addAnnotation(place);
    map->selectAnnotation(place, false);
    // Coordinates are printed with five decimals, the selected place's title in brackets.
    EXPECT_EQ(map->dumpText(), "map 39.98340N  116.31640E [仁爱动物医院]");
    auto picture = renderView(*map, 1);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size().width, 320);
    if (const char* keep = std::getenv("PEMO_KEEP_PICTURES"))
        picture->writePNG(std::string(keep) + "/map-view.png");
}

}  // namespace
}  // namespace pf
