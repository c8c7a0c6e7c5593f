// The location picker over the map stand-in, the scripted device position
// and the scripted reverse geocoder; the location view of a sent place.
#include <gtest/gtest.h>

#include <cmath>

#include "messaging/kit/media/qv_location_picker_view_controller.h"
#include "messaging/kit/media/qv_location_view_controller.h"
#include "platform/foundation/log.h"
#include "platform/ui/act.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "sandbox/geocoder/geocoder.h"
#include "tests/messaging/kit/media/media_fixture.h"
#include "tests/support/snapshot.h"

namespace {

using media_test::MediaTest;

// Drives the picking of a place on a map, and the viewing of a sent one, through a real window and
// navigation stack. A case first scripts the device's position and the names around it in the
// static LocationServices, then opens the picker, which centres its map there and asks for names.
// The rows arrive later, so cases pump the main queue until the expected count is there before
// they read the table. Finishing reports to a recording delegate, whose calls are then checked.
// Because LocationServices is shared by all cases, the fixture resets it both before and after
// each one.
pf::Placemark place(const std::string& name) {
    pf::Placemark mark;
    mark.addressDictionary = {{"Name", name}, {"City", "Sydney"}};
    return mark;
}

// Keeps every report in order instead of the last one only, so a case can assert that finishing
// reports exactly once.
struct Picked : QVLocationPickerViewControllerDelegate {
    void locationPicker(QVLocationPickerViewController&, pf::Coordinate location,
                        const std::string& name, pf::ImagePtr shot) override {
        calls.push_back({location, name, shot});
    }
    struct Call {
        pf::Coordinate location;
        std::string name;
        pf::ImagePtr shot;
    };
    std::vector<Call> calls;
};

class LocationPickerTest : public MediaTest {
  protected:
    void SetUp() override {
        // The base goes first: it sets the 375 x 667 screen, which must be in place before the
        // window is built.
        MediaTest::SetUp();
        pf::LocationServices::reset();
        screen.emplace();
        window = screen->window;
        chat = screen->chat;
        nav = screen->nav;
    }
    void TearDown() override {
        // The fixture lets go of the picker and the screens before draining, so work they left
        // queued runs now and not in the next case. LocationServices is reset only after that,
        // when the queue is empty.
        picker.reset();
        window.reset();
        chat.reset();
        nav.reset();
        screen.reset();
        pf::drainMainQueue();
        pf::LocationServices::reset();
        MediaTest::TearDown();
    }

    // What the chat screen's location item does.
    void open() {
        // The delegate is set before the push, so it is in place for anything the picker does
        // while it appears. The single drain doesn't promise rows; callers wait for those
        // themselves.
        picker = QVLocationPickerViewController::make();
        picker->delegate = picked;
        nav->pushViewController(picker, true);
        pf::drainMainQueue();
    }
    // Reads the table as a user would see it, one string a row, with "✓ " before a row that
    // carries the checkmark. One comparison thus covers the names, their order and which row is
    // chosen.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int row = 0; row < picker->tableView->numberOfRows(0); ++row) {
            // A table gives cells only for rows near the visible part, so each row is scrolled
            // into view first. One that still has no cell becomes "?", which keeps the later rows
            // at their own index.
            picker->tableView->scrollToRow({0, row}, pf::TableViewScrollPosition::None, false);
            auto cell = picker->tableView->cellForRow({0, row});
            if (!cell) {
                out.push_back("?");
                continue;
            }
            std::string mark =
                cell->accessoryType() == pf::TableViewCellAccessory::Checkmark ? "✓ " : "";
            out.push_back(mark + cell->textLabel().text());
        }
        return out;
    }
    // The cast is unchecked: it holds only while the picker's map view really is a pf::MapView,
    // and only after open().
    pf::MapView& map() { return static_cast<pf::MapView&>(*picker->mapView); }

    // Optional so that the window is built in SetUp, after the base has set the screen's size, and
    // not together with the fixture.
    std::optional<media_test::ChatWindow> screen;
    std::shared_ptr<pf::Window> window;
    std::shared_ptr<pf::ViewController> chat;
    std::shared_ptr<pf::NavigationController> nav;
    std::shared_ptr<QVLocationPickerViewController> picker;
    std::shared_ptr<Picked> picked = std::make_shared<Picked>();
};

// As under scripts/run: the sandbox's geocoder puts the device at the
// practice and names the places around it.
TEST_F(LocationPickerTest, TheSandboxsSurroundingsGiveThePracticeAndThePlacesAroundIt) {
    sandbox::geocoder::GeocoderServer geocoder;
    ASSERT_TRUE(geocoder.start());
    pf::LocationServices::useService(geocoder.baseUrl());
    // The position comes over HTTP from the server, so it is awaited before the picker opens.
    ASSERT_TRUE(
        pf::test::pumpUntil([] { return pf::LocationServices::currentLocation().has_value(); },
                            std::chrono::seconds(10), "the device's position"));
    open();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return picker->tableView->numberOfRows(0) > 0; },
                                    std::chrono::seconds(10), "the places around the practice"));
    EXPECT_NEAR(map().centerCoordinate().latitude, 39.98340, 1e-9);
    EXPECT_NEAR(map().centerCoordinate().longitude, 116.31640, 1e-9);
    ASSERT_TRUE(media_test::writeShot(*window, "location_picker_sandbox"));
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"✓ 中关村大街1号", "仁爱动物医院", "中关村广场购物中心",
                                        "中关村创业大街", "海淀图书城", "海淀黄庄", "苏州街",
                                        "中国人民大学", "海淀公园", "北京大学"}));

    // What the work information reads of a place, and nothing far away.
    auto coder = std::make_shared<pf::Geocoder>();
    // Two askings at once answer in either order.
    std::vector<std::optional<std::vector<pf::Placemark>>> answers(2);
    // The first point is the practice; the second lies almost nine degrees of latitude further
    // south, far from all the places listed above.
    const pf::Coordinate places[] = {{39.98340, 116.31640}, {31.2304, 121.4737}};
    for (size_t i = 0; i < 2; ++i) {
        coder->reverseGeocodeLocation(
            pf::Location{places[i]},
            [&answers, i](const std::vector<pf::Placemark>& found, std::optional<int> error) {
                EXPECT_EQ(error, std::nullopt);
                answers[i] = found;
            });
    }
    ASSERT_TRUE(pf::test::pumpUntil([&] { return answers[0] && answers[1]; }));
    ASSERT_EQ(answers[0]->size(), 10u);
    // Entry 1 follows the street address, as in the rows above. The whole dictionary is compared,
    // so an additional key fails as well as a missing one.
    EXPECT_EQ((*answers[0])[1].addressDictionary, (nlohmann::json{{"Name", "仁爱动物医院"},
                                                                  {"Street", "中关村大街"},
                                                                  {"Thoroughfare", "中关村大街"},
                                                                  {"SubLocality", "海淀区"},
                                                                  {"City", "北京市"},
                                                                  {"State", "北京市"},
                                                                  {"Country", "中国"},
                                                                  {"CountryCode", "CN"}}));
    // A place carries its own coordinate, not the one asked about: 39.98356 against 39.98340, some
    // 18 metres north.
    EXPECT_NEAR((*answers[0])[1].location.coordinate.latitude, 39.98356, 1e-9);
    // Nothing nearby is an empty answer without an error.
    EXPECT_TRUE(answers[1]->empty());
    // Detached while the server still runs; the local server is destroyed when the body returns.
    pf::LocationServices::useService(std::nullopt);
}

TEST_F(LocationPickerTest, SouthernPlaceListsNearbyPlacesAndDoneHandsOverCentreNameAndPicture) {
    pf::LocationServices::setCurrentLocation(pf::Location{{-33.8568, 151.2153}});
    pf::LocationServices::setPlacemarks(
        {place("Sydney Opera House"), place("Circular Quay"), place("Royal Botanic Garden")});
    open();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return picker->tableView->numberOfRows(0) == 3; }));
    EXPECT_EQ(rows(), (std::vector<std::string>{"✓ Sydney Opera House", "Circular Quay",
                                                "Royal Botanic Garden"}));
    EXPECT_NEAR(map().centerCoordinate().latitude, -33.8568, 1e-9);
    EXPECT_NEAR(map().centerCoordinate().longitude, 151.2153, 1e-9);
    EXPECT_EQ(picker->title(), "选择位置");
    // The default data source never announces more: no footer.
    EXPECT_EQ(picker->tableView->tableFooterView(), nullptr);
    ASSERT_TRUE(media_test::writeShot(*window, "location_picker"));

    // Choosing the second row shows that the reported name follows the tap and not the default
    // first row.
    pf::act::tapRow(*picker->tableView, {0, 1});
    EXPECT_EQ(rows()[1], "✓ Circular Quay");
    picker->done();
    ASSERT_EQ(picked->calls.size(), 1u);
    EXPECT_EQ(picked->calls[0].name, "Circular Quay");
    // The map's centre, not the chosen place.
    EXPECT_NEAR(picked->calls[0].location.latitude, -33.8568, 1e-9);
    auto shot = picked->calls[0].shot;
    ASSERT_TRUE(shot);
    // At scale 1 a point is a pixel, so the sizes and the pixel positions below can be worked out
    // in points.
    EXPECT_EQ(shot->scale(), 1);
    // Whole pixels covering the map at scale 1.
    EXPECT_EQ(shot->widthPixels(), std::ceil(map().frame().width()));
    EXPECT_EQ(shot->heightPixels(), std::ceil(map().frame().height()));
    ASSERT_TRUE(shot->writePNG((pf::test::testHome() / "snapshot.png").string()));
    if (const char* dir = std::getenv("PEMO_SCREENSHOTS")) {
        shot->writePNG((std::filesystem::path(dir) / "location_snapshot.png").string());
    }
    // The pin's head sits just above the centre of the picture.
    pf::Color head = shot->pixelAt(int(shot->size().width / 2), int(shot->size().height / 2) - 24);
    // The pixel near the corner stands for the bare map; the pin's colour has to differ from it.
    EXPECT_NE(head, shot->pixelAt(5, 5));
}

// A name longer than its row shows whole in a smaller font; the map casts
// its shadow.
TEST_F(LocationPickerTest, LongPlaceNamesShrinkToTheirRowAndTheMapCastsAShadow) {
    pf::LocationServices::setCurrentLocation(pf::Location{{39.98340, 116.31640}});
    // 28 full-width characters at 17 points need about 28 * 17 = 476 points, more than the whole
    // 375-point screen.
    const std::string longName = "北京市海淀区中关村大街二十七号中关村大厦一层仁爱动物医院";
    pf::LocationServices::setPlacemarks({place(longName), place("海淀黄庄")});
    open();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return picker->tableView->numberOfRows(0) == 2; }));
    window->layoutIfNeeded();

    auto checked = picker->tableView->cellForRow({0, 0});
    ASSERT_TRUE(checked);
    const pf::Label& name = checked->textLabel();
    EXPECT_EQ(name.text(), longName);
    EXPECT_TRUE(name.adjustsFontSizeToFitWidth());
    // Strictly between the two limits: the name did shrink, but didn't stop at the smallest size,
    // where it might still be cut.
    EXPECT_LT(name.drawnFont().size, 17);
    EXPECT_GT(name.drawnFont().size, pf::Label::kLeastFittedFontSize);
    // Measured in a box too large to constrain it, so this is the name's natural width at the
    // shrunken size.
    EXPECT_LE(pf::measureText(longName, name.drawnFont(), {1e7, 1e7}, 0).width,
              name.bounds().width());
    // Shrinking is decided row by row: the short name keeps the full 17 points.
    EXPECT_EQ(picker->tableView->cellForRow({0, 1})->textLabel().drawnFont(), pf::Font::system(17));

    const pf::Layer& layer = picker->mapView->layer();
    EXPECT_EQ(layer.shadowColor, pf::Color::black().withAlpha(0.6));
    EXPECT_EQ(layer.shadowRadius, 3);
    // Clipping would cut off the shadow, which falls outside the map's bounds.
    EXPECT_FALSE(picker->mapView->clipsToBounds());
    EXPECT_TRUE(pf::test::matchesSnapshot(*window, "location-picker"));
}

TEST_F(LocationPickerTest, WesternPlaceWithoutNamesIsNamedByItsCoordinates) {
    pf::LocationServices::setCurrentLocation(pf::Location{{40.7128, -74.006}});
    open();
    // No names are scripted, so there is no row count to wait for; the request counter shows that
    // the search was made.
    ASSERT_TRUE(pf::test::pumpUntil([] { return pf::LocationServices::geocodeRequests() > 0; }));
    pf::drainMainQueue();
    EXPECT_NEAR(map().centerCoordinate().longitude, -74.006, 1e-9);
    picker->done();
    ASSERT_EQ(picked->calls.size(), 1u);
    // Longitude comes first, each with six decimals, so -74.006 becomes -74.006000.
    EXPECT_EQ(picked->calls[0].name, "经度:-74.006000 纬度:40.712800");
}

TEST_F(LocationPickerTest, MovingTheMapFiveMetresOrMoreSearchesAgainAndResetsTheChoice) {
    pf::LocationServices::setCurrentLocation(pf::Location{{-33.8568, 151.2153}});
    pf::LocationServices::setPlacemarks({place("A"), place("B")});
    open();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return picker->tableView->numberOfRows(0) == 2; }));
    // Moves the choice off the first row, so that the tick on "C" at the end proves a reset.
    pf::act::tapRow(*picker->tableView, {0, 1});
    int asked = pf::LocationServices::geocodeRequests();

    // One point of this map is under five metres: no new search.
    double metresPerPoint = 0.01 / map().bounds().height() * 111195;
    // The map is 0.01 degrees high, at 111195 metres a degree. If it were 300 points high, a point
    // would be about 3.7 metres; the check holds above some 222 points.
    ASSERT_LT(metresPerPoint, 5);
    map().simulatePan(0, 1);
    pf::drainMainQueue();
    // Checked after a drain, so a search waiting on the main queue would have been counted.
    EXPECT_EQ(pf::LocationServices::geocodeRequests(), asked);

    // Three names in place of two, so the row count alone tells the new answer from the old rows.
    pf::LocationServices::setPlacemarks({place("C"), place("D"), place("E")});
    map().simulatePan(0, 2);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return picker->tableView->numberOfRows(0) == 3; }));
    EXPECT_EQ(pf::LocationServices::geocodeRequests(), asked + 1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"✓ C", "D", "E"}));
}

TEST(LocationPickerDataSource, IgnoresOnlyReportsWithoutAFix) {
    auto source = QVLocationPickerMKMapViewDataSource::make();
    source->map->setFrame({0, 0, 300, 200});
    pf::Coordinate before = source->map->centerCoordinate();
    source->userLocationDidChange(pf::Location{{0, 0}});
    // A negative second field marks a report without a fix, even though its coordinate is a
    // plausible one.
    source->userLocationDidChange(pf::Location{{10, 20}, -1});
    EXPECT_EQ(source->map->centerCoordinate(), before);
    source->userLocationDidChange(pf::Location{{-22.9, -43.2}});
    EXPECT_EQ(source->map->centerCoordinate(), (pf::Coordinate{-22.9, -43.2}));
    // The 0.01 degrees of height are widened by the frame's shape: 0.01 * 300 / 200 = 0.015.
    EXPECT_NEAR(source->map->region().span.longitudeDelta, 0.015, 1e-12);
    // This case has no fixture to drain the queue for it, so it clears its own leftovers.
    pf::drainMainQueue();
}

class LocationViewTest : public LocationPickerTest {
  protected:
    // The place and its name are set before presenting, so they are there when the view loads.
    std::shared_ptr<QVLocationViewController> show(pf::Coordinate c, const std::string& name) {
        auto view = std::make_shared<QVLocationViewController>();
        view->location = c;
        view->locationName = name;
        chat->presentViewController(std::make_shared<pf::NavigationController>(view), true);
        pf::drainMainQueue();
        return view;
    }
};

TEST_F(LocationViewTest, ValidPlaceCentresTheMapAndOpensItsCallout) {
    // Both values sit exactly on the limits of the valid range, which therefore count as valid.
    auto view = show({90, -180}, "North Pole");
    EXPECT_EQ(view->mapView->centerCoordinate(), (pf::Coordinate{90, -180}));
    EXPECT_EQ(view->mapView->selectedAnnotation(), view->annotation);
    EXPECT_EQ(view->title(), "位置信息");
}

TEST_F(LocationViewTest, InvalidPlaceOnlyLogs) {
    std::vector<std::string> lines;
    pf::setLogSink([&](const std::string& line) { lines.push_back(line); });
    // Only the latitude is out of range, by half a degree; that alone must reject the place.
    auto view = show({90.5, 10}, "Nowhere");
    // The sink refers to the local list, so it is removed before the list goes out of scope.
    pf::setLogSink(nullptr);
    EXPECT_EQ(view->mapView->centerCoordinate(), (pf::Coordinate{0, 0}));
    EXPECT_EQ(view->mapView->selectedAnnotation(), nullptr);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "经纬度无效！！！"), lines.end());
}

TEST_F(LocationViewTest, SentPlaceShowsItsPinAndName) {
    auto view = show({-33.8568, 151.2153}, "Sydney Opera House");
    // The pin's coordinate projects to the middle of the map, so the map is centred on the pin
    // itself.
    EXPECT_EQ(view->mapView->pointForCoordinate(view->annotation->coordinate()),
              view->mapView->bounds().center());
    ASSERT_TRUE(media_test::writeShot(*window, "location_view"));
    view->leftBarButtonItemPressed();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return chat->presentedViewController() == nullptr; }));
}

}  // namespace
