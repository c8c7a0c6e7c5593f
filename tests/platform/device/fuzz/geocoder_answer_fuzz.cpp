// A geocoding service's answer as reverse geocoding reads it into
// placemarks: every place kept has a valid position and text entries only.
#include <cstdlib>
#include <string_view>

#include "platform/device/location.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(GeocoderAnswer, "tests/platform/device/fuzz/geocoder_answer") {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto marks = pf::placemarksFromAnswer(body);
    if (!marks) return 0;
    for (const auto& mark : *marks) {
        if (!pf::isValidCoordinate(mark.location.coordinate)) std::abort();
        for (const auto& [key, value] : mark.addressDictionary.items()) {
            if (!value.is_string()) std::abort();
        }
    }
    return 0;
}
