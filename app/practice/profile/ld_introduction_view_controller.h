#pragma once
// The doctor's free-text introduction in one text area. There are no
// buttons: whatever the area holds when the screen disappears is written
// into the shared account and sent to the server.
#include <memory>
#include <string>

#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"

class LDIntroductionViewDelete {
  public:
    virtual ~LDIntroductionViewDelete() = default;
    // The introduction was saved.
    virtual void editorFinishedWithMessage(const std::string& /*message*/) {}
};

class LDIntroductionViewController : public pf::ViewController {
  public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    std::shared_ptr<pf::TextView> contentTextView;
    // Not owned.
    std::weak_ptr<LDIntroductionViewDelete> delegate;
};
