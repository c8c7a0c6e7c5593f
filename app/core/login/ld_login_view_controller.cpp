/*
 * Builds the sign-in screen in code and runs the sign-in. viewDidLoad stacks the views from top to
 * bottom, each placed from the frame of the one above, and ties the button to loginClick. That
 * shows the progress box, moves it clear of the button and sends the credentials from a global
 * queue. A good result stores the account and replaces the window's root with the main tab bar;
 * any other shows an error and leaves this screen in place. The progress box is shared by the
 * application, so its offset is reset when the screen goes away.
 */
#include "app/core/login/ld_login_view_controller.h"

#include <algorithm>

#include "app/core/models/ld_account_model.h"
#include "app/core/server/ld_client_server.h"
#include "app/core/ui/ld_main_scenes.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/window.h"

namespace {

// A 20 by 20 left view with the picture at its left edge, centred vertically.
pf::ViewPtr leftIcon(const char* name) {
    auto box = std::make_shared<pf::View>(pf::Rect(0, 0, 20, 20));
    auto icon = std::make_shared<pf::ImageView>(pf::Image::named(name));
    // Without a picture the full 20 by 20 is assumed. Larger pictures are cut down per side, and
    // smaller ones keep their size: one 12 high gets y = (20 - 12) / 2 = 4.
    pf::Size size = icon->image() ? icon->image()->size() : pf::Size{20, 20};
    size.width = std::min(size.width, 20.0);
    size.height = std::min(size.height, 20.0);
    icon->setFrame(pf::Rect(0, (20 - size.height) / 2, size.width, size.height));
    box->addSubview(icon);
    return box;
}

std::shared_ptr<pf::TextField> field(pf::Rect frame, const char* placeholder, const char* icon) {
    auto f = std::make_shared<pf::TextField>(frame);
    f->setPlaceholder(placeholder);
    f->setLeftView(leftIcon(icon));
    f->setLeftViewMode(pf::TextFieldViewMode::Always);
    f->setAutoresizingMask(pf::kAutoresizingFlexibleWidth);
    return f;
}

// A half-point white line inside the field's bottom edge. It is placed from the field's frame at
// the time of the call, so the frame must be final: a field from 130 to 160 gets its line at
// 159.5.
std::shared_ptr<pf::View> underline(const pf::TextField& f) {
    pf::Rect r = f.frame();
    auto line = std::make_shared<pf::View>(pf::Rect(r.x(), r.maxY() - 0.5, r.width(), 0.5));
    line->setBackgroundColor(pf::Color::white());
    line->setAutoresizingMask(pf::kAutoresizingFlexibleWidth);
    return line;
}

}  // namespace

void LDLoginViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    pf::View& root = *view();
    root.layer().contents = pf::Image::named("bg_start");
    double width = root.bounds().width();

    headImageView = std::make_shared<pf::ImageView>(pf::Image::named("icon_login_img"));
    // Centred for the current width; the two flexible margins set below keep it centred when the
    // width changes. The radius of 30 is half the side, so with clipping the picture shows as a
    // circle.
    headImageView->setFrame(pf::Rect((width - 60) / 2, 60, 60, 60));
    headImageView->layer().cornerRadius = 30;
    headImageView->setClipsToBounds(true);
    headImageView->setAutoresizingMask(pf::kAutoresizingFlexibleLeftMargin |
                                       pf::kAutoresizingFlexibleRightMargin);
    root.addSubview(headImageView);

    // The vertical positions follow from each other: picture 60 to 120, this field 130 to 160,
    // password 180 to 210, button 240 to 280. Changing one height moves everything below it.
    phoneNumberTextField = field(pf::Rect(30, headImageView->frame().maxY() + 10, width - 60, 30),
                                 "请输入手机号", "icon_phone");
    root.addSubview(phoneNumberTextField);
    root.addSubview(underline(*phoneNumberTextField));

    pwdTextField = field(pf::Rect(30, phoneNumberTextField->frame().maxY() + 20, width - 60, 30),
                         "请输入密码", "icon_pwd");
    pwdTextField->setSecureTextEntry(true);
    root.addSubview(pwdTextField);
    root.addSubview(underline(*pwdTextField));

    loginButton = std::make_shared<pf::Button>(
        pf::Rect(30, pwdTextField->frame().maxY() + 30, width - 60, 40));
    loginButton->setBackgroundColor(pf::Color::rgb255(70, 158, 202));
    loginButton->layer().cornerRadius = 5;
    loginButton->setClipsToBounds(true);
    loginButton->setTitle("登陆");
    loginButton->setTitleColor(pf::Color::white());
    loginButton->setAutoresizingMask(pf::kAutoresizingFlexibleWidth);
    // The screen owns the button and the button owns its handler, so a strong pointer in the
    // handler would keep both alive for good. shared_from_this needs the screen to be held by a
    // shared_ptr already when its view loads.
    std::weak_ptr<LDLoginViewController> weak =
        std::static_pointer_cast<LDLoginViewController>(shared_from_this());
    loginButton->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->loginClick();
    });
    root.addSubview(loginButton);
}

// Centred on the screen, the box would touch the sign-in button: it lies 20
// points below the button instead, for as long as this screen shows.
void LDLoginViewController::keepProgressClearOfButton() {
    auto box = pf::ProgressHUD::boxFrame();
    // There is no frame while no box is up, which is why loginClick shows the box first.
    if (!box) return;
    // The button's bottom edge is converted out of its own coordinates for comparison with the
    // box. With that edge at 280 the limit is 300, so a box starting at 240 is moved down by 60;
    // one already at or below the limit stays.
    double clear = loginButton->convertRect(loginButton->bounds(), nullptr).maxY() + 20;
    if (box->y() < clear) pf::ProgressHUD::setOffsetFromCenter({0, clear - box->y()});
}

void LDLoginViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    pf::ProgressHUD::setOffsetFromCenter({0, 0});
}

void LDLoginViewController::loginClick() {
    pwdTextField->endEditing();
    phoneNumberTextField->endEditing();
    pf::ProgressHUD::show();
    keepProgressClearOfButton();
    // The texts are copied here, before the queue takes over, so the background job touches
    // neither the fields nor this screen, which may be gone when the reply comes.
    std::string phone = phoneNumberTextField->text();
    std::string password = pwdTextField->text();
    pf::DispatchQueue::global().async([phone, password] {
        LDClientServer::sharedInstance().loginWithPhoneNUmber(
            phone, password, [](std::shared_ptr<LDResultModel> result) {
                // A missing result counts as a failure, like any result type other than 0.
                if (!result || result->resultType != 0) {
                    pf::ProgressHUD::showError();
                    return;
                }
                pf::ProgressHUD::dismiss();
                // The account is stored before the tab bar is created, so the new screens start
                // with it in place.
                LDAccountModel::storeSharedAccount();
                pf::ViewControllerPtr tabs = pf::Storyboard::named(kLDMainStoryboard)
                                                 .instantiateViewController(kLDMainTabBarScene);
                pf::Window* window = pf::Window::keyWindow();
                // Without a key window or a tab bar scene there is nothing to switch to: the box
                // is already dismissed, the account stored, and the current screen stays.
                if (!window || !tabs) return;
                window->setRootViewController(tabs);
                window->makeKeyAndVisible();
            });
    });
}
