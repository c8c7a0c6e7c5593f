/*
 * Lays out two tappable rows and a sign-out button, and carries out what they ask for. A row tap
 * builds an address from the shared configuration and pushes a web page onto the navigation stack.
 * Signing out clears the stored account, ends the messaging and cloud sessions and the reminders,
 * and only then swaps the window's root for the login scene. The tab bar is shared with other
 * screens, so it is hidden and shown again as this screen comes and goes.
 */
#include "app/practice/settings/ld_personal_setting_view_controller.h"

#include "app/core/common/ld_app_configure.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/core/ui/ld_base_table_view_cell.h"
#include "app/core/ui/ld_main_scenes.h"
#include "app/core/web/ld_web_view_view_controller.h"
#include "app/practice/schedule/ld_schedule_reminders.h"
#include "messaging/lib/qv_im_client.h"
#include "platform/foundation/user_defaults.h"
#include "platform/remote/comm_cloud.h"
#include "platform/ui/gesture.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/window.h"

// ---- LDSettingTableViewCell ----

std::shared_ptr<LDSettingTableViewCell> LDSettingTableViewCell::make(pf::TableViewCellStyle style,
                                                                     std::string reuseIdentifier) {
    // The constructor adds the right label but gives it no position; that happens here, so a row
    // is to be built through make() rather than directly.
    auto cell = std::make_shared<LDSettingTableViewCell>(style, std::move(reuseIdentifier));
    pf::View& content = cell->contentView();
    cell->rightLabel->addConstraints({cell->rightLabel->right() == content.right() - 30,
                                      cell->rightLabel->centerY() == content.centerY(),
                                      cell->rightLabel->height() == 30});
    return cell;
}

LDSettingTableViewCell::LDSettingTableViewCell(pf::TableViewCellStyle style,
                                               std::string reuseIdentifier)
    : pf::TableViewCell(style, std::move(reuseIdentifier)) {
    // The title starts empty and is filled by setTitle, which needs the label to exist from
    // construction on.
    label = ldAddRowTitle(contentView(), "");
    rightLabel = std::make_shared<pf::Label>();
    rightLabel->setTextAlignment(pf::TextAlignment::Right);
    contentView().addSubview(rightLabel);
    arrow = ldAddRowArrow(contentView());
}

void LDSettingTableViewCell::setTitle(const std::string& title) {
    label->setText(title);
}

void LDSettingTableViewCell::setRightTitle(const std::string& title) {
    rightLabel->setText(title);
}

// ---- LDPersonalSettingViewController ----

std::string LDPersonalSettingViewController::problemAddress() {
    // Read anew on each call, so a changed server counts from the next tap. The path brings its
    // own slash, so webview_server is expected without one at its end.
    return LDAppConfigure::sharedInstance().webview_server + "/commonproblem";
}

std::string LDPersonalSettingViewController::aboutAddress() {
    return LDAppConfigure::sharedInstance().webview_server + "/aboutus";
}

void LDPersonalSettingViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    // The screen owns the button and the button owns its handler; a strong pointer in the handler
    // would close that circle and keep the screen alive for good.
    std::weak_ptr<LDPersonalSettingViewController> weak = as<LDPersonalSettingViewController>();
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());
    setTitle("设置");
    pf::View& root = *view();
    root.setBackgroundColor(pf::Color::rgb255(239, 239, 239));

    problemRow = LDSettingTableViewCell::make();
    problemRow->setTitle("常见问题");
    problemRow->setRightTitle("");
    problemRow->addGestureRecognizer(
        pf::tapCalling(weak, &LDPersonalSettingViewController::problemTapped));
    root.addSubview(problemRow);
    // Each item hangs from the one above: this row spans 84 to 128, the next 129 to 173, and the
    // button 203 to 243. Moving this row moves them all.
    problemRow->addConstraints({problemRow->left() == root.left(),
                                problemRow->right() == root.right(),
                                problemRow->top() == root.top() + 84, problemRow->height() == 44});

    aboutRow = LDSettingTableViewCell::make();
    aboutRow->setTitle("关于");
    aboutRow->setRightTitle("");
    aboutRow->addGestureRecognizer(
        pf::tapCalling(weak, &LDPersonalSettingViewController::aboutusTapped));
    root.addSubview(aboutRow);
    // The gap of 1 lets the grey root background show through as a dividing line between the rows.
    aboutRow->addConstraints({aboutRow->left() == root.left(), aboutRow->right() == root.right(),
                              aboutRow->top() == problemRow->bottom() + 1,
                              aboutRow->height() == 44});

    loginOutButton = std::make_shared<pf::Button>();
    loginOutButton->setTitle("退出登陆");
    loginOutButton->setTitleColor(pf::Color::white());
    loginOutButton->setBackgroundColor(pf::Color::rgb255(241, 90, 36));
    loginOutButton->layer().cornerRadius = 5;
    loginOutButton->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->loginOut();
    });
    root.addSubview(loginOutButton);
    loginOutButton->addConstraints(
        {loginOutButton->left() == root.left() + 20, loginOutButton->right() == root.right() - 20,
         loginOutButton->top() == aboutRow->bottom() + 30, loginOutButton->height() == 40});
}

void LDPersonalSettingViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDPersonalSettingViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    // Undoes viewWillAppear. The hidden state lives in the shared tab bar configuration, so
    // without this the next screen would be left without its bar.
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}

void LDPersonalSettingViewController::openPage(const std::string& address) {
    auto page = std::make_shared<LDWebViewViewController>();
    // The address is set before the push so that the page has it by the time its view loads.
    // Without a navigation controller the page is simply dropped.
    page->webUrl = address;
    if (auto* nav = navigationController()) nav->pushViewController(page, true);
}

void LDPersonalSettingViewController::problemTapped() {
    openPage(problemAddress());
}

void LDPersonalSettingViewController::aboutusTapped() {
    openPage(aboutAddress());
}

void LDPersonalSettingViewController::loginOut() {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    // The stored account doubles as the signed-in mark: with none stored nothing below runs, so a
    // second tap during the change of screens has no effect.
    if (!defaults.objectForKey(kLDUserAccountKey)) return;
    defaults.removeObject(kLDUserAccountKey);
    defaults.synchronize();

    // Nothing meant for the former doctor may reach the device any more: no
    // message, no call, no reminder.
    QVIMClient::sharedQVIMClient().logout();
    pf::CommCloudClient::sharedDevice().logout();
    // Pending reminders sit on the device rather than in a session, so they are withdrawn in a
    // step of their own.
    LDScheduleReminders::withdrawAll();

    pf::ViewControllerPtr login =
        pf::Storyboard::named(kLDMainStoryboard).instantiateViewController(kLDLoginScene);
    // The window is looked up while this view is still in the hierarchy, with the key window as
    // the fallback when the view is in none.
    pf::Window* window = view()->window();
    if (!window) window = pf::Window::keyWindow();
    // Without a login scene or a window the screens stay as they are, though the account, sessions
    // and reminders above are already gone.
    if (!login || !window) return;
    // Replacing the root lets this screen go; it stays alive until the end.
    auto hold = shared_from_this();
    window->setRootViewController(login);
    window->makeKeyAndVisible();
    // Let go of the former doctor's screens.
    LDAppTabBarConfigure::sharedInstance().setMainTabBarController(nullptr);
}
