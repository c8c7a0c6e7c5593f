#pragma once
// A pushed screen that edits one value of a record: free text in a field,
// or "男" / "女" with two radio buttons. It has no buttons of its own: when
// it goes away (the back button) it hands the key and the value back.
#include <memory>
#include <string>

#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/widgets/radio_button.h"

class LDEditorPropertyDelegate {
  public:
    virtual ~LDEditorPropertyDelegate() = default;
    // Optional: the editor is going away with this value (empty when nothing
    // was typed).
    virtual void editorPropertyFinishedWithKey(const std::string& /*key*/,
                                               const std::string& /*value*/) {}
};

// The two text input types (both give the one-line field) and the radio type.
inline constexpr const char* kLDInputTypeTextField = "UITextField";
inline constexpr const char* kLDInputTypeTextView = "UITextView";
inline constexpr const char* kLDInputTypeRadio = "RadioButton";

class LDEditorPropertyViewController : public pf::ViewController {
  public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void radioFirstclick();
    void radioSecondclick();

    bool isRadioMode() const;

    std::string propertyType;
    std::string inputType;
    std::string value;
    std::weak_ptr<LDEditorPropertyDelegate> delegate;

    std::shared_ptr<pf::TextField> _propertyTextField;
    std::shared_ptr<pf::RadioButton> radioFirst;
    std::shared_ptr<pf::RadioButton> radioSecond;
};
