/*
 * Builds a custom back item for the navigation bar: a button that carries an arrow and a title as
 * subviews, wrapped in a bar item whose tap runs the caller's action. The map screens' variant
 * fills in title, width and tint and passes the action on.
 */
#include "messaging/kit/media/qv_media_support.h"

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

pf::BarButtonItemPtr QVBackBarButtonItem(const std::string& title, double width,
                                         pf::Color textColor, std::function<void()> action) {
    auto back = std::make_shared<pf::Button>(pf::Rect(0, 6, width, 23), pf::ButtonType::Custom);
    // The arrow covers -10 to 12 across, so it ends exactly where the title begins.
    auto arrow = std::make_shared<pf::ImageView>(pf::Rect(-10, 0, 22, 22));
    arrow->setImage(QVKitUtility::imageNamed("navigator_btn_back"));
    back->addSubview(arrow);
    auto label = std::make_shared<pf::Label>(pf::Rect(12, 0, width - 2, 22));
    label->setText(title);
    label->setFont(pf::Font::system(15));
    label->setBackgroundColor(pf::Color::clear());
    label->setTextColor(textColor);
    back->addSubview(label);
    back->addTarget(pf::kTouchUpInside, [action = std::move(action)](pf::Control&) {
        // Calling an empty std::function throws, so a missing action makes the tap do nothing.
        if (action) action();
    });
    return pf::BarButtonItem::withCustomView(back);
}

pf::BarButtonItemPtr QVMediaBackBarButtonItem(std::function<void()> action) {
    return QVBackBarButtonItem(QVKitLocalizedString("Back"), 42,
                               QVIM::sharedQVIM().globalNavigationBarTintColor, std::move(action));
}
