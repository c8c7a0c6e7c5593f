/*
 * Shows one text for editing and reports it when the screen goes away. The opener fills key, type,
 * value and delegate before the view loads; key and type come back unchanged, so the opener can
 * tell which text was edited.
 */
#include "app/practice/profile/ld_editor_person_information_view_controller.h"

#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/practice/profile/ld_profile_values.h"
#include "platform/ui/layout.h"

void LDEditorPersonInformationViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    pf::View& root = *view();
    root.setBackgroundColor(pf::Color::white());

    _mainTextField = std::make_shared<pf::TextField>();
    _mainTextField->layer().borderWidth = 0.5;
    _mainTextField->layer().cornerRadius = 5;
    _mainTextField->setClipsToBounds(true);
    root.addSubview(_mainTextField);
    // Added to the root first, as the constraints refer to both views. A root 320 wide gives a
    // field from 20 to 300.
    _mainTextField->addConstraints(
        {_mainTextField->left() == root.left() + 20, _mainTextField->right() == root.right() - 20,
         _mainTextField->top() == root.top() + 84, _mainTextField->height() == 40});
    if (auto text = ldprofile::textOf(value)) _mainTextField->setText(*text);
}

void LDEditorPersonInformationViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDEditorPersonInformationViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
    // With the delegate gone or the view never loaded there is nothing to report, and value keeps
    // what the opener set.
    auto d = delegate.lock();
    if (!d || !_mainTextField) return;
    value = _mainTextField->text();
    d->editorFinishedWithKey(key, value, type);
}
