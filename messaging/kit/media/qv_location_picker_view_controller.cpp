/*
 * Runs a place picker in two parts: a data source that holds the map, pin and lookups, and a view
 * controller that lays them out over a table. When the map's region changes, the default source
 * reverse geocodes the new centre and hands the places to the handler installed by make(), which
 * fills the table. Position reports move the map by two routes, the map's own user location and
 * the controller's location manager. Done reads the coordinate, name and picture at that moment
 * for the delegate. The callbacks hold weak references, so they do nothing once their owner is
 * gone.
 */
#include "messaging/kit/media/qv_location_picker_view_controller.h"

#include <cstdio>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/kit/media/qv_media_support.h"
#include "platform/foundation/application.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/media/canvas.h"
#include "platform/ui/control.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"

namespace {

// Side of the region shown around a position, in degrees of latitude and longitude.
constexpr double kRegionSpan = 0.01;

// A position report that says where the device is: inside the valid ranges
// (western longitudes and southern latitudes included) and not the empty
// (0, 0) of a device without a fix.
bool isUsableFix(const pf::Location& location) {
    const auto& c = location.coordinate;
    // A negative accuracy rejects the report, while 0 passes. Only the exact pair (0, 0) is
    // refused, so a place on the equator at longitude 30 still counts.
    return location.horizontalAccuracy >= 0 && pf::isValidCoordinate(c) &&
           !(c.latitude == 0 && c.longitude == 0);
}

}  // namespace

// ---- default data source ----

std::shared_ptr<QVLocationPickerMKMapViewDataSource> QVLocationPickerMKMapViewDataSource::make() {
    auto source = std::shared_ptr<QVLocationPickerMKMapViewDataSource>(
        new QVLocationPickerMKMapViewDataSource);
    source->map = std::make_shared<pf::MapView>(pf::Rect(0, 0, 100, 100));
    source->map->setDelegate(std::static_pointer_cast<pf::MapViewDelegate>(source));
    source->map->setShowsUserLocation(true);
    // The source owns the map and the map holds this callback, so a strong capture would keep both
    // alive for ever.
    std::weak_ptr<QVLocationPickerMKMapViewDataSource> weak = source;
    source->map->userLocationChanged = [weak](const std::optional<pf::Location>& now,
                                              const std::optional<pf::Location>&) {
        if (auto self = weak.lock()) self->userLocationDidChange(now);
    };
    source->pin = std::make_shared<pf::ImageView>(pf::Rect(0, 0, 35, 35));
    source->pin->setImage(QVKitUtility::imageNamed("map_annotation"));
    return source;
}

QVLocationPickerMKMapViewDataSource::~QVLocationPickerMKMapViewDataSource() {
    // The picker also holds the map and may keep it longer than this source, so the callback is
    // taken off here.
    if (map) map->userLocationChanged = nullptr;
}

// Unusable reports return before the clock starts, so the 1.5 seconds run from the first usable
// fix and not from the making of the map. With fixes at 0, 1.0 and 1.6 seconds, the first two move
// the map and the third leaves it where the person may have dragged it.
void QVLocationPickerMKMapViewDataSource::userLocationDidChange(
    const std::optional<pf::Location>& location) {
    if (!location || !isUsableFix(*location)) return;
    userLocationUpdated = true;
    auto now = pf::Clock::now();
    if (!firstTimeLocationChanged) firstTimeLocationChanged = now;
    if (now - *firstTimeLocationChanged >= std::chrono::milliseconds(1500)) return;
    pf::Rect frame = map->frame();
    // The second span is widened by the map's shape: a 320 by 240 frame gives 1.33, so the spans
    // are 0.01 and about 0.0133. A frame without height counts as square, which avoids a division
    // by zero.
    double aspect = frame.height() > 0 ? frame.width() / frame.height() : 1;
    map->setRegion({location->coordinate, {kRegionSpan, kRegionSpan * aspect}}, false);
}

void QVLocationPickerMKMapViewDataSource::mapViewRegionDidChange(pf::MapView&, bool) {
    pf::Coordinate center = map->centerCoordinate();
    // The distance is taken from the centre last looked up, not from the last callback, so small
    // moves add up: three steps of 2 in one direction are 2, 4 and then 6 away, and the third
    // starts a lookup.
    if (lastPoiLocation && pf::distanceBetween(*lastPoiLocation, center) < 5) return;
    lastPoiLocation = center;
    // The member keeps the geocoder alive after this method returns, until the next lookup puts a
    // new one in its place.
    geocoder_ = std::make_shared<pf::Geocoder>();
    std::weak_ptr<QVLocationPickerMKMapViewDataSource> weak = weak_from_this();
    geocoder_->reverseGeocodeLocation(
        pf::Location{center},
        [weak](const std::vector<pf::Placemark>& found, std::optional<int> error) {
            auto self = weak.lock();
            // A failed or empty answer is dropped without calling the handler, so the list keeps
            // the places it had.
            if (!self || error || found.empty() || !self->completion) return;
            std::vector<QVPlaceMark> places(found.begin(), found.end());
            // Each answer replaces the previous list (clear is true) and offers no further page
            // (more is false), which makes the picker take its footer away.
            self->completion(places, true, false, std::nullopt);
        });
}

std::optional<std::string> QVLocationPickerMKMapViewDataSource::titleOfPlaceMark(
    const QVPlaceMark& place) {
    // The pointer form of any_cast gives null for a value of another type instead of throwing, so
    // a foreign place simply has no title.
    const auto* mark = std::any_cast<pf::Placemark>(&place);
    if (!mark) return std::nullopt;
    // A missing name falls back to a null json value, which fails the string test below and gives
    // no title.
    const auto& name = mark->addressDictionary.value("Name", nlohmann::json());
    return name.is_string() ? std::optional(name.get<std::string>()) : std::nullopt;
}

pf::Coordinate QVLocationPickerMKMapViewDataSource::locationCoordinate2DOfPlaceMark(
    const QVPlaceMark& place) {
    const auto* mark = std::any_cast<pf::Placemark>(&place);
    return mark ? mark->location.coordinate : pf::Coordinate{};
}

void QVLocationPickerMKMapViewDataSource::setMapViewCenter(pf::Coordinate center, bool animated) {
    map->setCenterCoordinate(center, animated);
}

void QVLocationPickerMKMapViewDataSource::setMapViewCoordinateRegion(pf::CoordinateRegion region,
                                                                     bool animated) {
    map->setRegion(region, animated);
}

bool QVLocationPickerMKMapViewDataSource::setOnPoiSearchResult(QVPoiSearchResult result) {
    // One handler is held at a time; a second call replaces the first.
    completion = std::move(result);
    return true;
}

// Draws the map at the screen's scale and then the pin by hand, because the pin is a sibling of
// the map in the picker's container and not part of the map's view tree. Gives null when the map
// has no size or the canvas yields no image.
pf::ImagePtr QVLocationPickerMKMapViewDataSource::mapViewScreenShot() {
    pf::Size size = map->frame().size;
    if (size.isEmpty()) return nullptr;
    double scale = pf::Screen::scale();
    pf::Canvas canvas(size, scale);
    pf::drawViewTree(*map, canvas);
    // The pin stands with its foot on the centre.
    if (auto image = QVKitUtility::imageNamed("map_annotation")) {
        // The 32 by 32 image is centred across and ends at the middle: on a 300 by 200 map it
        // covers x 134 to 166 and y 68 to 100.
        canvas.drawImage(*image, {size.width / 2 - 16, size.height / 2 - 32, 32, 32});
    }
    auto shot = canvas.image();
    if (!shot) return nullptr;
    // The result is built from the pixel width and height, so a 300 by 200 map drawn at scale 2
    // gives an image 600 by 400 pixels.
    return std::make_shared<pf::Image>(shot->widthPixels(), shot->heightPixels(), shot->pixels(), 1,
                                       false);
}

// ---- picker ----

std::shared_ptr<QVLocationPickerViewController> QVLocationPickerViewController::make(
    std::shared_ptr<QVLocationPickerViewControllerDataSource> dataSource) {
    auto picker =
        std::shared_ptr<QVLocationPickerViewController>(new QVLocationPickerViewController);
    picker->dataSource_ = std::move(dataSource);
    std::weak_ptr<QVLocationPickerViewController> weak = picker;
    // Going through dataSource() creates the default source when none was given, so the handler is
    // in place before the view loads. The weak capture matters because the picker owns the source,
    // which in turn holds this handler.
    picker->dataSource()->setOnPoiSearchResult([weak](const std::vector<QVPlaceMark>& places,
                                                      bool clear, bool more,
                                                      std::optional<int> error) {
        if (auto self = weak.lock()) self->onPoiSearchResult(places, clear, more, error);
    });
    return picker;
}

QVLocationPickerViewController::~QVLocationPickerViewController() {
    if (locationManager) {
        locationManager->stopUpdatingLocation();
    }
    // The observers were registered with this object as their token, so one call removes both.
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<QVLocationPickerViewControllerDataSource>
QVLocationPickerViewController::dataSource() {
    // Made on the first call and kept, so later calls reach the same map, pin and handler.
    if (!dataSource_) dataSource_ = QVLocationPickerMKMapViewDataSource::make();
    return dataSource_;
}

void QVLocationPickerViewController::setOnPoiSearchResult(QVPoiSearchResult result) {
    // With the default source this replaces the handler from make(); the table then fills only if
    // the new handler passes its places on to onPoiSearchResult.
    dataSource()->setOnPoiSearchResult(std::move(result));
}

void QVLocationPickerViewController::loadMapViewContainer() {
    pf::Rect b = view()->bounds();
    mapViewContainer =
        std::make_shared<pf::View>(pf::Rect(b.x(), b.y(), b.width(), b.height() / 2));
    view()->addSubview(mapViewContainer);
}

void QVLocationPickerViewController::viewDidLoad() {
    setEdgesForExtendedLayout(pf::kRectEdgeNone);
    view()->setBackgroundColor(pf::Color::white());
    pf::Rect b = view()->bounds();
    // A container made before the view loads is kept, so the map area can be prepared beforehand.
    if (!mapViewContainer) loadMapViewContainer();
    if (!title()) setTitle(QVKitLocalizedString("PickLocation"));

    mapView = dataSource()->mapView();
    if (mapView) {
        mapView->layer().shadowColor = pf::Color::black().withAlpha(0.6);
        mapView->layer().shadowRadius = 3;
        // The shadow falls outside the map's bounds and would be cut off if the map clipped to
        // them.
        mapView->setClipsToBounds(false);
        // Lets the map follow its container, which is the view that placeSubviews resizes.
        mapView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                     pf::kAutoresizingFlexibleHeight);
        mapView->setFrame(mapViewContainer->bounds());
        mapViewContainer->addSubview(mapView);
    }
    annotationLayer = dataSource()->annotationLayer();
    // Added after the map so that it lies above it, and to the container so that it stays still
    // while the map moves beneath.
    if (annotationLayer) mapViewContainer->addSubview(annotationLayer);

    tableView =
        std::make_shared<pf::TableView>(pf::Rect(0, b.height() / 2, b.width(), b.height() / 2));
    tableView->setDataSource(as<pf::TableViewDataSource>());
    tableView->setDelegate(as<pf::TableViewDelegate>());
    view()->addSubview(tableView);

    // The footer is only built here; setBusyIndicator attaches it to the table when more places
    // are on offer.
    tableViewFooterView = std::make_shared<pf::View>(pf::Rect(0, 0, view()->frame().width(), 44));
    tableViewFooterView->setBackgroundColor(pf::Color::clear());
    moreLabel = std::make_shared<pf::Label>(tableViewFooterView->bounds());
    moreLabel->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                   pf::kAutoresizingFlexibleHeight);
    moreLabel->setText(QVKitLocalizedString("More"));
    moreLabel->setTextAlignment(pf::TextAlignment::Center);
    tableViewFooterView->addSubview(moreLabel);
    busyIndicator = std::make_shared<pf::ActivityIndicatorView>(pf::ActivityIndicatorStyle::Gray);
    busyIndicator->setFrame({0, 0, 20, 20});
    busyIndicator->setCenter(tableViewFooterView->bounds().center());
    tableViewFooterView->addSubview(busyIndicator);
    // A clear button over the whole footer, added last so that it lies above the label and
    // indicator and a tap anywhere on the footer loads more.
    auto blank =
        std::make_shared<pf::Button>(tableViewFooterView->bounds(), pf::ButtonType::Custom);
    blank->setAutoresizingMask(pf::kAutoresizingFlexibleWidth | pf::kAutoresizingFlexibleHeight);
    std::weak_ptr<QVLocationPickerViewController> weak =
        std::static_pointer_cast<QVLocationPickerViewController>(shared_from_this());
    blank->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->loadMorePoi();
    });
    tableViewFooterView->addSubview(blank);

    placeSubviews();
    configureNavigationBar();
    startStandardUpdates();
    auto& center = pf::NotificationCenter::defaultCenter();
    center.addObserver(
        pf::kApplicationDidEnterBackgroundNotification, nullptr,
        [weak](const pf::Notification&) {
            if (auto self = weak.lock()) self->appSuspend();
        },
        this);
    center.addObserver(
        pf::kApplicationWillEnterForegroundNotification, nullptr,
        [weak](const pf::Notification&) {
            if (auto self = weak.lock()) self->appResume();
        },
        this);
}

void QVLocationPickerViewController::placeSubviews() {
    pf::Rect b = view()->bounds();
    mapViewContainer->setFrame({b.x(), b.y(), b.width(), b.height() / 2});
    if (annotationLayer) {
        // Anchored at the middle of its bottom edge: the pin's tip marks the centre.
        pf::Point c = mapViewContainer->bounds().center();
        pf::Size s = annotationLayer->frame().size;
        // In a container 320 by 240 the centre is (160, 120), so a 35 by 35 pin gets its origin at
        // (142.5, 85).
        annotationLayer->setFrame({c.x - s.width / 2, c.y - s.height, s.width, s.height});
    }
    tableView->setFrame({0, b.height() / 2, b.width(), b.height() / 2});
}

void QVLocationPickerViewController::viewDidLayoutSubviews() {
    // Layout can run before viewDidLoad has built these views, and placeSubviews uses both without
    // a check.
    if (mapViewContainer && tableView) placeSubviews();
}

void QVLocationPickerViewController::configureNavigationBar() {
    auto tint = QVIM::sharedQVIM().globalNavigationBarTintColor;
    std::weak_ptr<QVLocationPickerViewController> weak =
        std::static_pointer_cast<QVLocationPickerViewController>(shared_from_this());
    navigationItem().setLeftBarButtonItem(QVMediaBackBarButtonItem([weak] {
        auto self = weak.lock();
        if (self && self->navigationController())
            self->navigationController()->popViewController(true);
    }));
    auto doneItem = pf::BarButtonItem::withTitle(QVKitLocalizedString("Done"),
                                                 pf::BarButtonStyle::Plain, [weak] {
                                                     if (auto self = weak.lock()) self->done();
                                                 });
    doneItem->setTintColor(tint);
    navigationItem().setRightBarButtonItem(doneItem);
}

void QVLocationPickerViewController::startStandardUpdates() {
    // The manager is made and configured once; calling again only restarts tracking.
    if (!locationManager) {
        locationManager = std::make_shared<pf::LocationManager>();
        locationManager->setDelegate(as<pf::LocationManagerDelegate>());
        locationManager->setDesiredAccuracy(1000);
        locationManager->setDistanceFilter(200);
    }
    startTrackingLocation();
}

// Starts updates if permission is already given and asks for it if the person has not decided. A
// refusal starts nothing, and the map can still be moved by hand.
void QVLocationPickerViewController::startTrackingLocation() {
    auto status = pf::LocationManager::authorizationStatus();
    if (status == pf::LocationAuthorizationStatus::NotDetermined) {
        locationManager->requestWhenInUseAuthorization();
        // The person's answer arrives as a change of the status.
        auto answered = pf::LocationManager::authorizationStatus();
        // Covers an answer that is already there when the request returns. A grant leads back into
        // startTrackingLocation, where the status is no longer undecided, so the calls do not
        // loop.
        if (answered != status) authorizationChanged(answered);
        return;
    }
    if (status == pf::LocationAuthorizationStatus::Always ||
        status == pf::LocationAuthorizationStatus::WhenInUse) {
        locationManager->startUpdatingLocation();
    }
}

void QVLocationPickerViewController::authorizationChanged(pf::LocationAuthorizationStatus status) {
    if (status == pf::LocationAuthorizationStatus::Always ||
        status == pf::LocationAuthorizationStatus::WhenInUse) {
        startTrackingLocation();
    }
}

void QVLocationPickerViewController::stopTrackingLocation() {
    auto status = pf::LocationManager::authorizationStatus();
    if (status == pf::LocationAuthorizationStatus::Always ||
        status == pf::LocationAuthorizationStatus::WhenInUse) {
        locationManager->stopUpdatingLocation();
    }
}

void QVLocationPickerViewController::appSuspend() {
    if (locationManager) stopTrackingLocation();
}

void QVLocationPickerViewController::appResume() {
    if (locationManager) startTrackingLocation();
}

void QVLocationPickerViewController::locationManagerDidUpdateToLocation(
    pf::LocationManager&, const pf::Location& newLocation, const std::optional<pf::Location>&) {
    // Jumps to the position first and then animates the zoom, so the animation does not sweep
    // across the map from the old place.
    dataSource()->setMapViewCenter(newLocation.coordinate, false);
    dataSource()->setMapViewCoordinateRegion({newLocation.coordinate, {kRegionSpan, kRegionSpan}},
                                             true);
}

// Takes one batch of places, also before the view has loaded: they are stored in pois, and the
// table shows them once it exists. The error is not used.
void QVLocationPickerViewController::onPoiSearchResult(const std::vector<QVPlaceMark>& places,
                                                       bool clearPreviousResult, bool more,
                                                       std::optional<int>) {
    if (!pois) pois.emplace();
    if (clearPreviousResult) {
        pois->clear();
        // The old index would point at an unrelated place in the new list. When a batch is
        // appended instead, earlier rows keep their index: with 20 places and 20 more, row 3 stays
        // selected and the new ones are rows 20 to 39.
        currentSelectedPoi = 0;
    }
    pois->insert(pois->end(), places.begin(), places.end());
    if (tableView) tableView->reloadData();
    setBusyIndicator(false, !more);
}

void QVLocationPickerViewController::setBusyIndicator(bool busy, bool hidden) {
    if (!tableView) return;
    // Hidden wins over busy. Taking the footer off also ends the loading on scroll, since
    // scrollViewDidEndDecelerating looks for the footer's superview.
    if (hidden) {
        tableView->setTableFooterView(nullptr);
        return;
    }
    if (!tableViewFooterView->superview()) tableView->setTableFooterView(tableViewFooterView);
    moreLabel->setHidden(busy);
    busyIndicator->setHidden(!busy);
    if (busy) {
        busyIndicator->startAnimating();
    } else {
        busyIndicator->stopAnimating();
    }
}

void QVLocationPickerViewController::loadMorePoi() {
    setBusyIndicator(true, false);
    dataSource()->beginFetchPoisOfCurrentLocation();
}

void QVLocationPickerViewController::fetchWhenNearBottom(pf::ScrollView& scroll, bool showBusy) {
    // Height still below the visible part: content of 1000, offset 575 and a frame of 400 leave
    // 25, which is under 30 and fetches. A list shorter than its frame gives a negative number and
    // fetches too.
    double remaining =
        scroll.contentSize().height - scroll.contentOffset().y - scroll.frame().height();
    if (remaining >= 30) return;
    if (showBusy) setBusyIndicator(true, false);
    dataSource()->beginFetchPoisOfCurrentLocation();
}

void QVLocationPickerViewController::scrollViewDidEndScrollingAnimation(pf::ScrollView& scroll) {
    fetchWhenNearBottom(scroll, false);
}

void QVLocationPickerViewController::scrollViewDidEndDecelerating(pf::ScrollView& scroll) {
    if (tableViewFooterView && tableViewFooterView->superview()) fetchWhenNearBottom(scroll, true);
}

int QVLocationPickerViewController::tableViewNumberOfRows(pf::TableView&, int) {
    return pois ? static_cast<int>(pois->size()) : 0;
}

pf::TableViewCellPtr QVLocationPickerViewController::tableViewCellForRow(pf::TableView& table,
                                                                         pf::IndexPath path) {
    auto cell = table.dequeueReusableCell("LocationCell");
    if (!cell) {
        cell = std::make_shared<pf::TableViewCell>(pf::TableViewCellStyle::Default, "LocationCell");
        cell->textLabel().setAdjustsFontSizeToFitWidth(true);
    }
    // Text and checkmark are set on each pass because a reused cell still carries those of its
    // former row. Reading pois is valid here since the table reports no rows until it is set.
    cell->textLabel().setText(
        dataSource()->titleOfPlaceMark((*pois)[static_cast<size_t>(path.row)]).value_or(""));
    cell->setAccessoryType(path.row == currentSelectedPoi ? pf::TableViewCellAccessory::Checkmark
                                                          : pf::TableViewCellAccessory::None);
    return cell;
}

void QVLocationPickerViewController::tableViewDidSelectRow(pf::TableView& table,
                                                           pf::IndexPath path) {
    // The source hears of the choice first. The default source does not react to it, so there the
    // choice changes the name sent and not the map's centre.
    dataSource()->userSelectPlaceMark((*pois)[static_cast<size_t>(path.row)]);
    currentSelectedPoi = path.row;
    // Reloads the whole table so that the old row loses its checkmark as the new one gains it.
    table.reloadData();
}

pf::Coordinate QVLocationPickerViewController::currentLocationCoordinate2D() {
    // The coordinate sent is the map's centre, even when a listed place with its own coordinate is
    // selected.
    return dataSource()->mapViewCenter();
}

std::string QVLocationPickerViewController::currentLocationName() {
    if (pois && !pois->empty()) {
        // Brings the public index into range: with 3 places, 7 becomes 2 and -1 becomes 0. The
        // check for an empty list above keeps size() - 1 from wrapping round.
        size_t at =
            std::min(static_cast<size_t>(std::max(0, currentSelectedPoi)), pois->size() - 1);
        return dataSource()->titleOfPlaceMark((*pois)[at]).value_or("");
    }
    pf::Coordinate c = currentLocationCoordinate2D();
    char lon[64], lat[64];
    // Without places the name is made from the centre itself, six decimals each, so 116.4 becomes
    // ":116.400000". snprintf cuts off what does not fit in the buffer.
    std::snprintf(lon, sizeof lon, ":%lf", c.longitude);
    std::snprintf(lat, sizeof lat, ":%lf", c.latitude);
    return QVKitLocalizedString("Longitude") + lon + " " + QVKitLocalizedString("Latitude") + lat;
}

pf::ImagePtr QVLocationPickerViewController::currentMapScreenShot() {
    return dataSource()->mapViewScreenShot();
}

void QVLocationPickerViewController::done() {
    auto d = delegate.lock();
    // Without a delegate nothing happens. The picker does not close itself here, and the picture
    // it hands over may be null.
    if (!d) return;
    d->locationPicker(*this, currentLocationCoordinate2D(), currentLocationName(),
                      currentMapScreenShot());
}
