/*
 * Shows the opener's text in one text area and reports the result as the screen goes away, so
 * value must be set before the view loads and the delegate before it disappears.
 */
#include "app/practice/work/ld_editor_work_message_view_controller.h"

#include "app/core/common/ld_common.h"
#include "platform/ui/layout.h"

void LDEditorWorkMessageViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    pf::View& root = *view();
    root.setBackgroundColor(pf::Color::white());

    mainTextField = std::make_shared<pf::TextView>();
    mainTextField->setFont(pf::Font::system(16));
    mainTextField->layer().borderWidth = 0.5;
    mainTextField->layer().cornerRadius = 5;
    mainTextField->setClipsToBounds(true);
    root.addSubview(mainTextField);
    mainTextField->addConstraints(
        {mainTextField->left() == root.left() + 20, mainTextField->right() == root.right() - 20,
         mainTextField->top() == root.top() + 84, mainTextField->height() == 120});
    // From iOS 7 on, the system may inset scroll views under the bars, which would push the text
    // down inside its box.
    if (LDCommon::systemVersionNumber() >= 7) setAutomaticallyAdjustsScrollViewInsets(false);
    mainTextField->setText(value);
}

void LDEditorWorkMessageViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    auto d = delegate.lock();
    // The text goes back even when unedited; nothing is sent if the delegate is gone or the view
    // never loaded.
    if (d && mainTextField) d->editorFinishedWithType(type, mainTextField->text());
}
