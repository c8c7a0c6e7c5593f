/*
 * Declares a map screen for one place and the annotation that feeds its pin. The caller fills in
 * the coordinate and name, and the controller turns them into an annotation when its view loads.
 */
#pragma once
// The place of a location message on a full-screen map, with a pin whose
// callout carries the place's name.
#include <memory>
#include <optional>
#include <string>

#include "messaging/kit/base/qv_base_view_controller.h"
#include "platform/map/map_view.h"

class QVLocationViewControllerAnnotation : public pf::MapAnnotation {
  public:
    static std::shared_ptr<QVLocationViewControllerAnnotation> initWithLocation(
        pf::Coordinate location, std::optional<std::string> locationName);
    pf::Coordinate coordinate() const override { return coordinate_; }
    std::optional<std::string> title() const override { return title_; }
    std::optional<std::string> subTitle;

  private:
    pf::Coordinate coordinate_;
    std::optional<std::string> title_;
};

class QVLocationViewController : public QVBaseViewController, public pf::MapViewDelegate {
  public:
    QVLocationViewController() = default;

    // Set before the view loads. A later change moves the region on the next appearance, but the
    // pin keeps the coordinate it was made with.
    pf::Coordinate location;
    std::optional<std::string> locationName;
    std::shared_ptr<pf::MapView> mapView;
    std::shared_ptr<QVLocationViewControllerAnnotation> annotation;

    void leftBarButtonItemPressed();
    std::shared_ptr<pf::PinAnnotationView> mapViewViewForAnnotation(
        pf::MapView&, const pf::MapAnnotation&) override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
};
