#pragma once
// Positions as message contents carry them. Only the coordinate travels; the
// rest is what location services report besides it.
#include "platform/foundation/date_format.h"

struct QVLocationCoordinate {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
    friend bool operator==(const QVLocationCoordinate&, const QVLocationCoordinate&) = default;
};

struct QVLocation {
    QVLocationCoordinate coordinate;
    double altitude = 0;            // metres
    double horizontalAccuracy = 0;  // metres
    double verticalAccuracy = -1;   // metres; negative: no altitude
    double timestamp = 0;           // seconds since 1970

    // A location at the coordinate, taken now, with the other values at their defaults.
    static QVLocation initWithLatitude(double latitude, double longitude) {
        QVLocation location;
        location.coordinate = {latitude, longitude};
        location.timestamp = pf::nowSecondsSince1970();
        return location;
    }
};
