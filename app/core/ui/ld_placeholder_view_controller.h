#pragma once
// A plain screen with a title, standing in for a screen that is not built
// yet: a tab's root (it shows the main tab bar) or a pushed screen (it hides
// the main tab bar while it shows).
#include <string>

#include "platform/ui/view_controller.h"

class LDPlaceholderViewController : public pf::ViewController {
  public:
    enum class Place { TabRoot, Pushed };
    explicit LDPlaceholderViewController(std::string title, Place place = Place::TabRoot)
        : place_(place) {
        setTitle(std::move(title));
    }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

  private:
    Place place_;
};
