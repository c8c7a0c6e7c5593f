#pragma once
// The base of every kit screen: its view is a plain view as large as the
// main screen.
#include "platform/ui/view_controller.h"

class QVBaseViewController : public pf::ViewController {
  public:
    void loadView() override;
};
