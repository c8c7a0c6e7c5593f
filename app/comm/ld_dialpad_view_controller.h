#pragma once
// The dial pad, titled "拨号", built in code. So far the screen itself; the
// key pad and the call it opens come with the communication screens.
#include "platform/ui/view_controller.h"

class LDDialpadViewController : public pf::ViewController {
  public:
    LDDialpadViewController() = default;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
};
