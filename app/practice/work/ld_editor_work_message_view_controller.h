#pragma once
// Edits one text of the work information (hospital, department or title)
// in a text area. There are no buttons: leaving the screen hands the text
// back to the delegate.
#include <memory>
#include <string>

#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"

class LDEditorWorkMessageDelegate {
  public:
    virtual ~LDEditorWorkMessageDelegate() = default;
    virtual void editorFinishedWithType(const std::string& /*type*/, const std::string& /*value*/) {
    }
};

class LDEditorWorkMessageViewController : public pf::ViewController {
  public:
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    // A text area, despite its name.
    std::shared_ptr<pf::TextView> mainTextField;
    // Handed back unchanged.
    std::string type;
    // The starting text.
    std::string value;
    // Not owned.
    std::weak_ptr<LDEditorWorkMessageDelegate> delegate;
};
