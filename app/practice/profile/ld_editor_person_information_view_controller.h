#pragma once
// Edits one text of the doctor's profile (display name, phone or e-mail) in
// one text field. There is no save control: leaving the screen reports the
// field's text, whatever it is, to the delegate.
#include <any>
#include <memory>
#include <string>

#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"

class LDEditorPersonInformationDelegate {
  public:
    virtual ~LDEditorPersonInformationDelegate() = default;
    // The editor is being left; `value` is the field's text then.
    virtual void editorFinishedWithKey(const std::string& /*key*/, const std::any& /*value*/,
                                       const std::string& /*type*/) {}
};

class LDEditorPersonInformationViewController : public pf::ViewController {
  public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    std::shared_ptr<pf::TextField> _mainTextField;
    // Handed back unchanged.
    std::string key;
    std::string type;
    // The value shown at the start (a text shows; anything else leaves the
    // field empty); the field's text once the screen is left.
    std::any value;
    // Not owned: the opener lies below this screen on the navigation stack.
    std::weak_ptr<LDEditorPersonInformationDelegate> delegate;
};
