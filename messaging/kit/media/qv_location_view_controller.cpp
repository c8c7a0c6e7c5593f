/*
 * Shows one fixed coordinate on a map with a single pin. Loading the view builds the map and the
 * annotation from the location and name set beforehand; once the view has appeared, the map zooms
 * to the place and selects the pin, which asks the delegate method here for its view.
 */
#include "messaging/kit/media/qv_location_view_controller.h"

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/media/qv_media_support.h"
#include "platform/foundation/log.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

std::shared_ptr<QVLocationViewControllerAnnotation>
QVLocationViewControllerAnnotation::initWithLocation(pf::Coordinate location,
                                                     std::optional<std::string> locationName) {
    // An absent name stays absent, so the annotation then has no title.
    auto annotation = std::make_shared<QVLocationViewControllerAnnotation>();
    annotation->coordinate_ = location;
    annotation->title_ = std::move(locationName);
    return annotation;
}

void QVLocationViewController::viewDidLoad() {
    mapView = std::make_shared<pf::MapView>(view()->bounds());
    view()->addSubview(mapView);
    // The annotation copies both values, so they must be set before the view loads.
    annotation = QVLocationViewControllerAnnotation::initWithLocation(location, locationName);
    mapView->addAnnotation(annotation);
    mapView->setDelegate(as<pf::MapViewDelegate>());
    if (!title()) setTitle(QVKitLocalizedString("LocationInformation"));

    std::weak_ptr<QVLocationViewController> weak =
        std::static_pointer_cast<QVLocationViewController>(shared_from_this());
    navigationItem().setLeftBarButtonItem(QVMediaBackBarButtonItem([weak] {
        if (auto self = weak.lock()) self->leftBarButtonItemPressed();
    }));
}

void QVLocationViewController::viewDidAppear(bool) {
    // The limits themselves are valid, so latitude 90 passes. A NaN fails these comparisons and
    // goes to the log branch, leaving the map's region alone.
    if (location.latitude >= -90 && location.latitude <= 90 && location.longitude >= -180 &&
        location.longitude <= 180) {
        mapView->setRegion({location, {0.01, 0.01}}, false);
        // Selecting opens the callout with the name, which relies on canShowCallout being set on
        // the pin below.
        mapView->selectAnnotation(annotation, true);
    } else {
        pf::logLine("经纬度无效！！！");
    }
}

std::shared_ptr<pf::PinAnnotationView> QVLocationViewController::mapViewViewForAnnotation(
    pf::MapView& map, const pf::MapAnnotation&) {
    auto pin = map.dequeueReusableAnnotationView("PinAnnotationIdentifier");
    if (!pin) {
        pin = std::make_shared<pf::PinAnnotationView>();
        // Must match the identifier asked for above, or the map could not find the pin for reuse.
        pin->reuseIdentifier = "PinAnnotationIdentifier";
        pin->pinColor = pf::PinColor::Green;
        pin->canShowCallout = true;
    }
    return pin;
}

void QVLocationViewController::leftBarButtonItemPressed() {
    // Inside a navigation controller the whole stack is dismissed; otherwise this controller
    // dismisses itself.
    if (auto* nav = navigationController()) {
        nav->dismissViewController(true);
    } else {
        dismissViewController(true);
    }
}
