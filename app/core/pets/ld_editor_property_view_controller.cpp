/*
 * Edits one value and hands it back on leaving. inputType chooses the widgets when the view loads,
 * and the same test chooses the source of the result when the view disappears: `value`, kept up to
 * date by the radio handlers, or the text field's content. The owner of the screen sets
 * propertyType, inputType and delegate beforehand and gets the result through the delegate, with
 * propertyType as the key.
 */
#include "app/core/pets/ld_editor_property_view_controller.h"

#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "platform/ui/label.h"

namespace {

std::shared_ptr<pf::RadioButton> radio(const std::shared_ptr<pf::RadioGroup>& group, pf::Rect frame,
                                       const char* title) {
    auto b = std::make_shared<pf::RadioButton>(group, frame);
    b->setTitle(title);
    b->setTitleColor(pf::Color::black());
    b->titleLabel().setFont(pf::Font::boldSystem(13));
    return b;
}

}  // namespace

bool LDEditorPropertyViewController::isRadioMode() const {
    // Any type other than the two text ones counts as radio, an inputType left empty included.
    return inputType != kLDInputTypeTextField && inputType != kLDInputTypeTextView;
}

void LDEditorPropertyViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    view()->setBackgroundColor(pf::Color::white());
    const double w = view()->bounds().width();
    // inputType has to be final by now, since only the widgets of one mode are created.
    if (isRadioMode()) {
        auto group = std::make_shared<pf::RadioGroup>();
        // The controller holds the buttons and the buttons hold their handlers; a strong pointer
        // in a handler would close that ring and keep the screen alive.
        std::weak_ptr<LDEditorPropertyViewController> weak =
            std::static_pointer_cast<LDEditorPropertyViewController>(shared_from_this());
        radioFirst = radio(group, pf::Rect(w / 2 - 50, 80, 50, 30), "男");
        radioFirst->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
            if (auto self = weak.lock()) self->radioFirstclick();
        });
        radioSecond = radio(group, pf::Rect(w / 2 + 50, 80, 50, 30), "女");
        radioSecond->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
            if (auto self = weak.lock()) self->radioSecondclick();
        });
        view()->addSubview(radioFirst);
        view()->addSubview(radioSecond);
        radioFirst->setChecked(true);
        // Matches the button checked above, so leaving without a tap returns "男". It also replaces
        // any `value` set before the view loaded.
        value = "男";
    } else {
        _propertyTextField = std::make_shared<pf::TextField>(pf::Rect(20, 84, w - 40, 40));
        _propertyTextField->setAutoresizingMask(pf::kAutoresizingFlexibleWidth);
        _propertyTextField->layer().cornerRadius = 5;
        _propertyTextField->layer().borderWidth = 1;
        _propertyTextField->layer().borderColor = pf::Color::rgb255(198, 198, 198);
        view()->addSubview(_propertyTextField);
    }
    setTitle("填写资料");
}

void LDEditorPropertyViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDEditorPropertyViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
    // The field is null in text mode when the view never loaded; the result is then empty text.
    std::string result = isRadioMode()        ? value
                         : _propertyTextField ? _propertyTextField->text()
                                              : std::string();
    // The delegate is held weakly, so a result for one that is already gone is dropped.
    if (auto d = delegate.lock()) d->editorPropertyFinishedWithKey(propertyType, result);
}

void LDEditorPropertyViewController::radioFirstclick() {
    value = "男";
}

void LDEditorPropertyViewController::radioSecondclick() {
    value = "女";
}
