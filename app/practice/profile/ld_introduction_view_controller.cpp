/*
 * Edits the introduction held by the shared account. The text is read from the account when the
 * view loads; on leaving, it is written back and an update is started in the background. The
 * delegate hears of it only if that update does not answer "failed".
 */
#include "app/practice/profile/ld_introduction_view_controller.h"

#include "app/core/common/ld_common.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"

void LDIntroductionViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    pf::View& root = *view();
    root.setBackgroundColor(pf::Color::white());
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());

    contentTextView = std::make_shared<pf::TextView>();
    contentTextView->setBackgroundColor(pf::Color::rgb255(233, 233, 233));
    contentTextView->setFont(pf::Font::system(18));
    root.addSubview(contentTextView);
    contentTextView->addConstraints(
        {contentTextView->left() == root.left() + 20, contentTextView->right() == root.right() - 20,
         contentTextView->top() == root.top() + 75, contentTextView->height() == 120});
    const LDText& introduction = LDAccountModel::sharedInstance().introduction;
    // A null introduction leaves the text area empty.
    if (!introduction.isNull()) contentTextView->setText(introduction.str());
    if (LDCommon::systemVersionNumber() >= 7) setAutomaticallyAdjustsScrollViewInsets(false);
}

void LDIntroductionViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDIntroductionViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    pf::ProgressHUD::show("正在更新...");
    LDAccountModel& account = LDAccountModel::sharedInstance();
    // Stored before the update starts, because updateWithBlock is given only a callback and no
    // text.
    account.introduction = contentTextView->text();
    // The completion holds the screen until the update has answered.
    auto self = std::static_pointer_cast<LDIntroductionViewController>(shared_from_this());
    pf::DispatchQueue::global().async([self] {
        LDAccountModel::sharedInstance().updateWithBlock([self](const std::string& text) {
            // Only the exact answer "failed" counts as failure; every other text is taken as
            // success.
            if (text == "failed") {
                pf::ProgressHUD::showError("更新失败");
            } else {
                pf::ProgressHUD::showSuccess("更新成功");
                // The delegate is held weakly, so the opener may be gone by the time the answer
                // comes; the result message is shown either way.
                if (auto d = self->delegate.lock())
                    d->editorFinishedWithMessage(self->contentTextView->text());
            }
            // Runs after failure and success alike.
            LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
        });
    });
}
