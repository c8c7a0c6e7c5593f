#pragma once
// The main screen after sign-in: four tabs (home, pet owners, information,
// the doctor's page). Loading it signs the doctor in to the messaging kit
// and to the communications cloud.
#include <string>

#include "platform/media/image.h"
#include "platform/ui/tab_bar_controller.h"

class LDTabBarController : public pf::TabBarController {
  public:
    void viewDidLoad() override;

    pf::TabBarItem createTabBarWithTitle(const std::string& title, pf::ImagePtr image,
                                         pf::ImagePtr selectedImage);
    // Fetches the messaging token and connects the kit with it; a failure
    // changes nothing.
    void getImToken();
    // Signs in to the communications cloud; the outcome is only logged.
    void loginTindaro();
};
