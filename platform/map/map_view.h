#pragma once
// A map view without map tiles: it draws a plain picture of the region it
// shows (a coordinate grid, the centre's coordinates, the user's position
// and the pins of its annotations) so screens that show places can be used
// and looked at. The person moves it by dragging (simulatePan). Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/location.h"
#include "platform/ui/view.h"

namespace pf {

struct CoordinateSpan {
    double latitudeDelta = 0;
    double longitudeDelta = 0;
    friend bool operator==(const CoordinateSpan&, const CoordinateSpan&) = default;
};

struct CoordinateRegion {
    Coordinate center;
    CoordinateSpan span;
    friend bool operator==(const CoordinateRegion&, const CoordinateRegion&) = default;
};

// Something shown on the map at a coordinate; its title shows in the
// callout of a selected pin.
class MapAnnotation {
  public:
    virtual ~MapAnnotation() = default;
    virtual Coordinate coordinate() const = 0;
    virtual std::optional<std::string> title() const { return std::nullopt; }
};
using MapAnnotationPtr = std::shared_ptr<MapAnnotation>;

enum class PinColor { Red = 0, Green = 1, Purple = 2 };

// How a pin looks; made (or reused by identifier) by the map's delegate.
struct PinAnnotationView {
    std::string reuseIdentifier;
    PinColor pinColor = PinColor::Red;
    bool canShowCallout = false;
};

class MapView;
class MapViewDelegate {
  public:
    virtual ~MapViewDelegate() = default;
    // After every change of the region, on the main queue.
    virtual void mapViewRegionDidChange(MapView&, bool /*animated*/) {}
    // The pin of an annotation; none gives a red pin without callout.
    virtual std::shared_ptr<PinAnnotationView> mapViewViewForAnnotation(MapView&,
                                                                        const MapAnnotation&) {
        return nullptr;
    }
};

class MapView : public View, public LocationManagerDelegate {
  public:
    explicit MapView(Rect frame);
    ~MapView() override;

    void setDelegate(std::weak_ptr<MapViewDelegate> d) { delegate_ = std::move(d); }

    // Starts with a span of one degree around (0, 0).
    CoordinateRegion region() const { return region_; }
    void setRegion(CoordinateRegion region, bool animated);
    Coordinate centerCoordinate() const { return region_.center; }
    void setCenterCoordinate(Coordinate center, bool animated);

    // Follows the device's position (location services) while on.
    bool showsUserLocation() const { return showsUser_; }
    void setShowsUserLocation(bool on);
    std::optional<Location> userLocation() const { return userLocation_; }
    // Called with every new user position (the observed "location").
    std::function<void(const std::optional<Location>& now, const std::optional<Location>& before)>
        userLocationChanged;

    void addAnnotation(MapAnnotationPtr annotation);
    const std::vector<MapAnnotationPtr>& annotations() const { return annotations_; }
    void selectAnnotation(const MapAnnotationPtr& annotation, bool animated);
    MapAnnotationPtr selectedAnnotation() const { return selected_; }
    // A pin the delegate handed out before under that identifier, if any.
    std::shared_ptr<PinAnnotationView> dequeueReusableAnnotationView(const std::string& identifier);

    // Where a coordinate lies in the view, and back.
    Point pointForCoordinate(const Coordinate& c) const;
    Coordinate coordinateForPoint(Point p) const;
    // The person drags the map by (dx, dy) points: the content follows the
    // finger, so the centre moves the other way.
    void simulatePan(double dx, double dy);

    void draw(Canvas& canvas) const override;
    std::string dumpText() const override;

    void locationManagerDidUpdateToLocation(LocationManager&, const Location& newLocation,
                                            const std::optional<Location>& oldLocation) override;

  private:
    std::shared_ptr<PinAnnotationView> pinFor(const MapAnnotation& a) const;

    std::weak_ptr<MapViewDelegate> delegate_;
    CoordinateRegion region_{{0, 0}, {1, 1}};
    bool showsUser_ = false;
    std::shared_ptr<LocationManager> manager_;
    std::optional<Location> userLocation_;
    std::vector<MapAnnotationPtr> annotations_;
    MapAnnotationPtr selected_;
    mutable std::vector<std::shared_ptr<PinAnnotationView>> pins_;
};

}  // namespace pf
