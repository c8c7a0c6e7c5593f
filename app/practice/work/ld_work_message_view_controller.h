#pragma once
// The work information of the signed-in doctor: province, city, hospital,
// department and title, one row each. Province and city come from the
// picker or from the phone's position (the "自动定位" button: location, then
// reverse geocoding). The screen edits a working copy; when it disappears
// it hands the copy to its delegate and, when the opener asked for it,
// writes it into the shared account and sends the account.
#include <memory>
#include <string>

#include "app/core/models/ld_record_models.h"
#include "app/practice/work/ld_editor_work_message_view_controller.h"
#include "app/practice/work/ld_provinces_view_controller.h"
#include "app/practice/work/ld_work_message_item_view.h"
#include "platform/device/location.h"
#include "platform/ui/view_controller.h"

class LDWorkMessageDelegate {
  public:
    virtual ~LDWorkMessageDelegate() = default;
    // The screen is closing, with its working copy.
    virtual void findEditorWithData(LDWorkMessageModel& /*data*/) {}
};

class LDWorkMessageViewController : public pf::ViewController,
                                    public pf::LocationManagerDelegate,
                                    public LDEditorWorkMessageDelegate,
                                    public LDProvincesViewDelete {
  public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The navigation-bar button's action.
    void startLocation();
    // The rows' tap actions.
    void provinceTapped();
    void cityTapped();
    void hospitalTapped();
    void sectionsTapped();
    void jobTitleVTapped();
    void getEditorControllerWithType(const std::string& type, const std::string& value);

    void editorFinishedWithType(const std::string& type, const std::string& value) override;
    void provinceSelectedWithKey(const std::string& key, const std::string& value) override;
    void locationManagerDidUpdateToLocation(
        pf::LocationManager& manager, const pf::Location& newLocation,
        const std::optional<pf::Location>& oldLocation) override;
    void locationManagerDidFailWithError(pf::LocationManager& manager, int errorCode) override;

    std::shared_ptr<LDWorkMessageItemView> provinceView;
    std::shared_ptr<LDWorkMessageItemView> cityView;
    std::shared_ptr<LDWorkMessageItemView> hospitalView;
    std::shared_ptr<LDWorkMessageItemView> sectionsView;
    std::shared_ptr<LDWorkMessageItemView> jobTitleView;
    // The working copy, made when the view loads.
    std::shared_ptr<LDWorkMessageModel> workMessageModel;
    // Set by the opener before the push: save to the account on disappearance.
    bool isUpdata = false;
    // Made anew for each location request.
    std::shared_ptr<pf::LocationManager> locationManager;
    // Not owned.
    std::weak_ptr<LDWorkMessageDelegate> delegate;

  private:
    void openPicker(const std::string& key, std::optional<std::string> province);
    void reverseGeocode(const pf::Location& location);
};
