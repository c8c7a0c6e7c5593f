#pragma once
// Picking a place to send: a map with a fixed pin at its centre over a list
// of named places near that centre. Done hands the delegate the centre's
// coordinate, a place name and a picture of the map with the pin. The map,
// pin, place search and picture come from a data source; the default one
// works on the platform's map view and reverse geocoder.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/kit/base/qv_base_view_controller.h"
#include "platform/device/location.h"
#include "platform/foundation/clock.h"
#include "platform/map/map_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/indicators.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

class QVLocationPickerViewController;

// A place of the list: opaque to the picker, known to its data source.
using QVPlaceMark = std::any;
using QVPoiSearchResult =
    std::function<void(const std::vector<QVPlaceMark>& places, bool clearPreviousResult,
                       bool hasMore, std::optional<int> error)>;

class QVLocationPickerViewControllerDelegate {
  public:
    virtual ~QVLocationPickerViewControllerDelegate() = default;
    virtual void locationPicker(QVLocationPickerViewController& picker, pf::Coordinate location,
                                const std::string& locationName, pf::ImagePtr mapScreenShot) = 0;
};

// Every operation is optional; the defaults do nothing or answer nothing.
class QVLocationPickerViewControllerDataSource {
  public:
    virtual ~QVLocationPickerViewControllerDataSource() = default;
    virtual pf::ViewPtr mapView() { return nullptr; }
    virtual pf::ViewPtr annotationLayer() { return nullptr; }
    virtual std::optional<std::string> titleOfPlaceMark(const QVPlaceMark&) { return std::nullopt; }
    virtual pf::Coordinate locationCoordinate2DOfPlaceMark(const QVPlaceMark&) { return {}; }
    virtual void setMapViewCenter(pf::Coordinate, bool /*animated*/) {}
    virtual void setMapViewCoordinateRegion(pf::CoordinateRegion, bool /*animated*/) {}
    virtual void userSelectPlaceMark(const QVPlaceMark&) {}
    virtual pf::Coordinate mapViewCenter() { return {}; }
    // False: the data source does not deliver places through a callback.
    virtual bool setOnPoiSearchResult(QVPoiSearchResult) { return false; }
    virtual void beginFetchPoisOfCurrentLocation() {}
    virtual pf::ImagePtr mapViewScreenShot() { return nullptr; }
};

// The default data source: the platform map, its user location and the
// reverse geocoder. Places are pf::Placemark values.
class QVLocationPickerMKMapViewDataSource
    : public QVLocationPickerViewControllerDataSource,
      public pf::MapViewDelegate,
      public std::enable_shared_from_this<QVLocationPickerMKMapViewDataSource> {
  public:
    static std::shared_ptr<QVLocationPickerMKMapViewDataSource> make();
    ~QVLocationPickerMKMapViewDataSource() override;

    pf::ViewPtr mapView() override { return map; }
    pf::ViewPtr annotationLayer() override { return pin; }
    std::optional<std::string> titleOfPlaceMark(const QVPlaceMark& place) override;
    pf::Coordinate locationCoordinate2DOfPlaceMark(const QVPlaceMark& place) override;
    void setMapViewCenter(pf::Coordinate center, bool animated) override;
    void setMapViewCoordinateRegion(pf::CoordinateRegion region, bool animated) override;
    pf::Coordinate mapViewCenter() override { return map->centerCoordinate(); }
    bool setOnPoiSearchResult(QVPoiSearchResult result) override;
    pf::ImagePtr mapViewScreenShot() override;

    void mapViewRegionDidChange(pf::MapView&, bool animated) override;
    // A new user position: the map follows it during the first 1.5 seconds.
    void userLocationDidChange(const std::optional<pf::Location>& location);

    std::shared_ptr<pf::MapView> map;
    std::shared_ptr<pf::ImageView> pin;
    QVPoiSearchResult completion;
    std::optional<pf::TimePoint> firstTimeLocationChanged;
    std::optional<pf::Coordinate> lastPoiLocation;
    bool userLocationUpdated = false;

  private:
    QVLocationPickerMKMapViewDataSource() = default;
    std::shared_ptr<pf::Geocoder> geocoder_;
};

class QVLocationPickerViewController : public QVBaseViewController,
                                       public pf::LocationManagerDelegate,
                                       public pf::TableViewDataSource,
                                       public pf::TableViewDelegate {
  public:
    // With the default data source (made on first use), or with the given one.
    static std::shared_ptr<QVLocationPickerViewController> make(
        std::shared_ptr<QVLocationPickerViewControllerDataSource> dataSource = nullptr);
    ~QVLocationPickerViewController() override;

    std::weak_ptr<QVLocationPickerViewControllerDelegate> delegate;
    std::shared_ptr<QVLocationPickerViewControllerDataSource> dataSource();
    void setOnPoiSearchResult(QVPoiSearchResult result);
    void onPoiSearchResult(const std::vector<QVPlaceMark>& places, bool clearPreviousResult,
                           bool hasMore, std::optional<int> error);

    pf::Coordinate currentLocationCoordinate2D();
    std::string currentLocationName();
    pf::ImagePtr currentMapScreenShot();

    void loadMorePoi();
    void setBusyIndicator(bool busy, bool hidden);
    void startStandardUpdates();
    void startTrackingLocation();
    void stopTrackingLocation();
    void appSuspend();
    void appResume();
    void configureNavigationBar();
    void loadMapViewContainer();
    // The right bar item.
    void done();

    std::shared_ptr<pf::View> mapViewContainer;
    pf::ViewPtr mapView;
    pf::ViewPtr annotationLayer;
    std::shared_ptr<pf::TableView> tableView;
    std::shared_ptr<pf::View> tableViewFooterView;
    std::shared_ptr<pf::Label> moreLabel;
    std::shared_ptr<pf::ActivityIndicatorView> busyIndicator;
    std::shared_ptr<pf::LocationManager> locationManager;
    std::optional<std::vector<QVPlaceMark>> pois;
    int currentSelectedPoi = 0;
    bool hasMore = false;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    void locationManagerDidUpdateToLocation(pf::LocationManager&, const pf::Location& newLocation,
                                            const std::optional<pf::Location>&) override;
    void authorizationChanged(pf::LocationAuthorizationStatus status);

    int tableViewNumberOfRows(pf::TableView&, int section) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView&, pf::IndexPath) override;
    void tableViewDidSelectRow(pf::TableView&, pf::IndexPath) override;
    void scrollViewDidEndScrollingAnimation(pf::ScrollView&) override;
    void scrollViewDidEndDecelerating(pf::ScrollView&) override;

  private:
    QVLocationPickerViewController() = default;
    void placeSubviews();
    void fetchWhenNearBottom(pf::ScrollView& scroll, bool showBusy);
    std::shared_ptr<QVLocationPickerViewControllerDataSource> dataSource_;
};
