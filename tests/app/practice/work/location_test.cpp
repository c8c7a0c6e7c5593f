// The scripted location services under the work-information screen.
#include <gmock/gmock.h>

#include "platform/device/location.h"
#include "tests/app/practice/profile/profile_fixture.h"

namespace profiletest {
namespace {

// Exercises the location manager and the geocoder against a scripted device: the tests set a
// position, a permission answer, placemarks or an error, and a recording delegate or a callback
// collects what comes back. Results travel through the main queue, so it has to be drained before
// they can be seen. The script is shared static state, which is why it is reset before and after
// each test.
class Heard : public pf::LocationManagerDelegate {
  public:
    void locationManagerDidUpdateToLocation(pf::LocationManager&, const pf::Location& now,
                                            const std::optional<pf::Location>& before) override {
        // std::to_string prints six decimals, so a move from latitude 1 to 3 reads "at 3.000000
        // from 1.000000". The first report has no earlier location and lacks the second part.
        events.push_back("at " + std::to_string(now.coordinate.latitude) +
                         (before ? " from " + std::to_string(before->coordinate.latitude) : ""));
    }
    void locationManagerDidFailWithError(pf::LocationManager&, int code) override {
        events.push_back("error " + std::to_string(code));
    }
    std::vector<std::string> events;
};

class LocationServicesTest : public ::testing::Test {
  protected:
    void SetUp() override { pf::LocationServices::reset(); }
    void TearDown() override {
        // Draining repeats until nothing ran, as a task may queue another. It comes before the
        // reset so that leftovers do not run during the next test.
        while (pf::drainMainQueue() > 0) {
        }
        pf::LocationServices::reset();
    }
    static void drain() {
        while (pf::drainMainQueue() > 0) {
        }
    }
};

TEST_F(LocationServicesTest, ReportsOnTheMainQueueAndFollowsTheDeviceWhileRunning) {
    auto heard = std::make_shared<Heard>();
    auto manager = std::make_shared<pf::LocationManager>();
    manager->setDelegate(heard);
    manager->requestWhenInUseAuthorization();
    EXPECT_EQ(pf::LocationManager::authorizationStatus(),
              pf::LocationAuthorizationStatus::WhenInUse);
    manager->startUpdatingLocation();
    EXPECT_TRUE(heard->events.empty());  // never inside the call
    drain();
    // Permission was granted but no position is set yet, which is reported as an error.
    EXPECT_THAT(heard->events, ::testing::ElementsAre("error 0"));

    pf::LocationServices::setCurrentLocation(pf::Location{{1, 2}});
    drain();
    pf::LocationServices::setCurrentLocation(pf::Location{{3, 4}});
    drain();
    manager->stopUpdatingLocation();
    // This move comes after the stop, so it must leave no event.
    pf::LocationServices::setCurrentLocation(pf::Location{{5, 6}});
    drain();
    EXPECT_THAT(heard->events,
                ::testing::ElementsAre("error 0", "at 1.000000", "at 3.000000 from 1.000000"));
}

TEST_F(LocationServicesTest, AReportQueuedBeforeAStopIsDroppedAndTheAnswerIsAskedOnce) {
    pf::LocationServices::setCurrentLocation(pf::Location{{1, 2}});
    pf::LocationServices::setAuthorizationAnswer(false);
    auto heard = std::make_shared<Heard>();
    auto manager = std::make_shared<pf::LocationManager>();
    manager->setDelegate(heard);
    manager->requestAlwaysAuthorization();
    pf::LocationServices::setAuthorizationAnswer(true);
    manager->requestAlwaysAuthorization();  // asked once only
    EXPECT_EQ(pf::LocationManager::authorizationStatus(), pf::LocationAuthorizationStatus::Denied);

    manager->startUpdatingLocation();
    manager->stopUpdatingLocation();
    manager->startUpdatingLocation();
    // Two starts but one event: the report queued by the first was dropped at the stop. The event
    // is an error although a position is set, because permission was denied.
    drain();
    EXPECT_THAT(heard->events, ::testing::ElementsAre("error 1"));
}

TEST_F(LocationServicesTest, GeocodingAnswersLaterWithTheScriptedPlacemarksOrError) {
    pf::LocationServices::setPlacemarks({pf::Placemark{{}, json{{"State", "广东省"}}}});
    auto geocoder = std::make_shared<pf::Geocoder>();
    std::vector<pf::Placemark> found;
    // Starting from -1 makes the empty value checked later proof that the callback ran.
    std::optional<int> error = -1;
    geocoder->reverseGeocodeLocation(
        pf::Location{{23, 113}}, [&](const std::vector<pf::Placemark>& p, std::optional<int> e) {
            found = p;
            error = e;
        });
    EXPECT_TRUE(geocoder->isGeocoding());
    drain();
    EXPECT_FALSE(geocoder->isGeocoding());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].addressDictionary["State"], "广东省");
    // The scripted placemark had a default location; the answer carries the requested one.
    EXPECT_EQ(found[0].location.coordinate.latitude, 23);
    EXPECT_EQ(error, std::nullopt);

    pf::LocationServices::setGeocodeError(pf::kLocationErrorNetwork);
    geocoder->reverseGeocodeLocation(
        pf::Location{}, [&](const std::vector<pf::Placemark>& p, std::optional<int> e) {
            found = p;
            error = e;
        });
    drain();
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(error, pf::kLocationErrorNetwork);
    // The failed request counts too.
    EXPECT_EQ(pf::LocationServices::geocodeRequests(), 2);
}

}  // namespace
}  // namespace profiletest
