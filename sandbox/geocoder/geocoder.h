#pragma once
// Stand-in of the outside world a phone finds itself in: where the device is
// (the practice, at the demo doctor's address) and a reverse-geocoding
// service over the places around it.
//
//   GET /position  {"latitude": .., "longitude": ..}, the device's position
//   GET /reverse?latitude=..&longitude=..
//                  {"placemarks": [{"latitude": .., "longitude": ..,
//                   "address": {"Name": .., "Street": .., "SubLocality": ..,
//                   "City": .., "State": .., "Country": ..}}, ...]}
//                  the nearest places within kReach metres, nearest first,
//                  at most kMostPlaces; none far from every place; a
//                  position that is not one gives 400.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/device/location.h"
#include "sandbox/common/http_stand_in.h"

namespace sandbox::geocoder {

inline constexpr double kReach = 5000;
inline constexpr size_t kMostPlaces = 10;

// The practice: 北京市海淀区中关村大街1号.
inline constexpr pf::Coordinate kPractice{39.98340, 116.31640};

// The answer of /reverse for a position.
nlohmann::json reverse(const pf::Coordinate& at);

class GeocoderServer : public HttpStandIn {
  public:
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const { return origin(); }

  protected:
    void addRoutes(httplib::Server& server) override;
};

}  // namespace sandbox::geocoder
