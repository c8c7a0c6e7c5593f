/*
 * Shows a region of the earth as a grid and converts between degrees and view points by plain
 * proportion. The drawing, the text dump and both conversions read region_; a new centre or a drag
 * ends in setRegion(), which stores the region at once and tells the delegate through the main
 * queue. Pins are fetched during drawing: pinFor() asks the delegate, which can reuse one through
 * dequeueReusableAnnotationView(), and remembers the answer in pins_.
 */
#include "platform/map/map_view.h"

#include <cmath>
#include <cstdio>

#include "platform/foundation/dispatch.h"
#include "platform/media/canvas.h"

namespace pf {
namespace {

// The sign becomes a letter: latitude -33.5 and longitude 151.25 give "33.50000S  151.25000E".
// Zero counts as N and E.
std::string coordinateText(const Coordinate& c) {
    char text[96];
    std::snprintf(text, sizeof text, "%.5f%s  %.5f%s", std::fabs(c.latitude),
                  c.latitude < 0 ? "S" : "N", std::fabs(c.longitude), c.longitude < 0 ? "W" : "E");
    return text;
}

// A round step of degrees that gives about four grid lines across `span`.
double gridStep(double span) {
    // The step is the smallest of 1, 2, 5 or 10 times a power of ten that reaches a quarter of the
    // span. Span 20: raw 5, power 1, step 5. Span 1: raw 0.25, power 0.1, and as 0.2 is too small,
    // step 0.5.
    double raw = span / 4;
    // Zero or less has no usable logarithm, and a step of 0 would not move the loops in draw()
    // forward.
    if (raw <= 0) return 1;
    double power = std::pow(10, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) return m * power;
    }
    return 10 * power;
}

}  // namespace

MapView::MapView(Rect frame) : View(frame) {
    setBackgroundColor(Color::rgb255(236, 232, 222));
    // draw() does not skip pins outside the region, and pins near the border reach over it.
    setClipsToBounds(true);
}

MapView::~MapView() {
    if (manager_) manager_->stopUpdatingLocation();
}

void MapView::setRegion(CoordinateRegion region, bool animated) {
    // An invalid centre leaves the old region in place, and the delegate hears nothing.
    if (!isValidCoordinate(region.center)) return;
    region_ = region;
    // The view must already be owned by a shared_ptr, so this cannot be called from a constructor.
    // The weak pointer keeps a waiting notification from prolonging the view's life.
    std::weak_ptr<MapView> weak = std::static_pointer_cast<MapView>(shared_from_this());
    mainQueue().async([weak, animated] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->mapViewRegionDidChange(*self, animated);
    });
}

void MapView::setCenterCoordinate(Coordinate center, bool animated) {
    setRegion({center, region_.span}, animated);
}

void MapView::setShowsUserLocation(bool on) {
    showsUser_ = on;
    // Testing manager_ makes repeated calls with the same value harmless: there is at most one
    // manager, started once.
    if (on && !manager_) {
        manager_ = std::make_shared<LocationManager>();
        manager_->setDelegate(std::static_pointer_cast<LocationManagerDelegate>(
            std::static_pointer_cast<MapView>(shared_from_this())));
        manager_->startUpdatingLocation();
    } else if (!on && manager_) {
        manager_->stopUpdatingLocation();
        // userLocation_ keeps the last position; draw() hides it by testing showsUser_.
        manager_.reset();
    }
}

void MapView::locationManagerDidUpdateToLocation(LocationManager&, const Location& newLocation,
                                                 const std::optional<Location>&) {
    // Saved before the overwrite so the handler gets both values; on the first update it is empty.
    auto before = userLocation_;
    userLocation_ = newLocation;
    if (userLocationChanged) userLocationChanged(userLocation_, before);
}

void MapView::addAnnotation(MapAnnotationPtr annotation) {
    // Null is dropped here because draw() dereferences each entry unchecked.
    if (annotation) annotations_.push_back(std::move(annotation));
}

void MapView::selectAnnotation(const MapAnnotationPtr& annotation, bool) {
    // Selection goes by pointer identity, and null clears it. An annotation that was not added
    // appears in dumpText() but gets no callout.
    selected_ = annotation;
}

// The pin found stays in the list, so several annotations may share one object. That works because
// draw() finishes each pin before it asks for the next.
std::shared_ptr<PinAnnotationView> MapView::dequeueReusableAnnotationView(const std::string& id) {
    for (const auto& pin : pins_) {
        if (pin->reuseIdentifier == id) return pin;
    }
    return nullptr;
}

// Runs inside the const draw(), hence the const_cast for the delegate and the mutable pins_.
std::shared_ptr<PinAnnotationView> MapView::pinFor(const MapAnnotation& a) const {
    std::shared_ptr<PinAnnotationView> pin;
    if (auto d = delegate_.lock())
        pin = d->mapViewViewForAnnotation(const_cast<MapView&>(*this), a);
    if (!pin) pin = std::make_shared<PinAnnotationView>();
    // A reused pin is already listed and must not be added twice.
    if (std::find(pins_.begin(), pins_.end(), pin) == pins_.end()) pins_.push_back(pin);
    return pin;
}

// Latitude is subtracted because y grows downward. In a 200 by 100 view centred on (0, 0) with
// spans of 1, latitude 0.25 and longitude 0.5 land at x 200, y 25. Both spans must be non-zero.
Point MapView::pointForCoordinate(const Coordinate& c) const {
    const Rect b = bounds();
    double x = b.width() / 2 +
               (c.longitude - region_.center.longitude) / region_.span.longitudeDelta * b.width();
    double y = b.height() / 2 -
               (c.latitude - region_.center.latitude) / region_.span.latitudeDelta * b.height();
    return {x, y};
}

// Inverse of pointForCoordinate(): in the same example (200, 25) gives back 0.25 and 0.5. The
// bounds must not be empty.
Coordinate MapView::coordinateForPoint(Point p) const {
    const Rect b = bounds();
    return {
        region_.center.latitude - (p.y - b.height() / 2) / b.height() * region_.span.latitudeDelta,
        region_.center.longitude + (p.x - b.width() / 2) / b.width() * region_.span.longitudeDelta};
}

void MapView::simulatePan(double dx, double dy) {
    const Rect b = bounds();
    // The divisions below need a width and a height.
    if (b.isEmpty()) return;
    Coordinate c = region_.center;
    c.longitude -= dx / b.width() * region_.span.longitudeDelta;
    c.latitude += dy / b.height() * region_.span.latitudeDelta;
    // Latitude stops at the poles while longitude wraps around: 180.3 becomes -179.7.
    c.latitude = std::clamp(c.latitude, -90.0, 90.0);
    if (c.longitude > 180) c.longitude -= 360;
    if (c.longitude < -180) c.longitude += 360;
    setRegion({c, region_.span}, false);
}

void MapView::draw(Canvas& canvas) const {
    const Rect b = bounds();
    const Color line = Color::rgb255(210, 204, 190);
    const Color road = Color::rgb255(255, 255, 255);
    double latStep = gridStep(region_.span.latitudeDelta);
    double lonStep = gridStep(region_.span.longitudeDelta);
    double south = region_.center.latitude - region_.span.latitudeDelta / 2;
    double west = region_.center.longitude - region_.span.longitudeDelta / 2;
    int i = 0;
    // Starts at the first multiple of the step inside the region, so lines stay on fixed latitudes
    // as the map moves. South -0.5 with step 0.5 gives -0.5, 0 and 0.5. The limit of 64 bounds the
    // work.
    for (double lat = std::ceil(south / latStep) * latStep;
         lat <= south + region_.span.latitudeDelta && i < 64; lat += latStep, ++i) {
        double y = pointForCoordinate({lat, region_.center.longitude}).y;
        canvas.strokeLine({0, y}, {b.width(), y}, i % 2 ? line : road, i % 2 ? 1 : 4);
    }
    i = 0;
    for (double lon = std::ceil(west / lonStep) * lonStep;
         lon <= west + region_.span.longitudeDelta && i < 64; lon += lonStep, ++i) {
        double x = pointForCoordinate({region_.center.latitude, lon}).x;
        canvas.strokeLine({x, 0}, {x, b.height()}, i % 2 ? line : road, i % 2 ? 1 : 4);
    }
    TextStyle caption;
    caption.font = Font::system(11);
    caption.color = Color::rgb255(110, 100, 90);
    canvas.drawText(coordinateText(region_.center), {6, b.height() - 18, b.width() - 12, 16},
                    caption);

    if (showsUser_ && userLocation_) {
        Point p = pointForCoordinate(userLocation_->coordinate);
        // The larger white disc goes first and leaves a rim of 3 points around the blue one.
        canvas.fillEllipse({p.x - 9, p.y - 9, 18, 18}, Color::white());
        canvas.fillEllipse({p.x - 6, p.y - 6, 12, 12}, Color::rgb255(0, 122, 255));
    }
    for (const auto& a : annotations_) {
        auto pin = pinFor(*a);
        Point p = pointForCoordinate(a->coordinate());
        Color head = pin->pinColor == PinColor::Green    ? Color::rgb255(60, 190, 80)
                     : pin->pinColor == PinColor::Purple ? Color::rgb255(150, 80, 200)
                                                         : Color::rgb255(230, 50, 40);
        // The stem's lower end marks the coordinate; the head sits on its top, and the callout
        // starts 6 points above the head.
        canvas.strokeLine({p.x, p.y - 18}, {p.x, p.y}, Color::darkGray(), 2);
        canvas.fillEllipse({p.x - 8, p.y - 34, 16, 16}, head);
        // The default pin from pinFor() has canShowCallout off, so without a delegate no callout
        // appears.
        if (a == selected_ && pin->canShowCallout && a->title()) {
            TextStyle style;
            style.font = Font::system(14);
            style.alignment = TextAlignment::Center;
            Rect bubble{p.x - 90, p.y - 74, 180, 34};
            canvas.fillRect(bubble, Color::white(), 8);
            canvas.strokeRect(bubble, Color::lightGray(), 1, 8);
            canvas.drawText(*a->title(), bubble.insetBy(6, 8), style);
        }
    }
}

std::string MapView::dumpText() const {
    std::string text = "map " + coordinateText(region_.center);
    if (selected_ && selected_->title()) text += " [" + *selected_->title() + "]";
    return text;
}

}  // namespace pf
