/*
 * Builds a menu bar with a popup list and carries a choice from the touch to the message sent. A
 * touch on the bar closes an open popup, reports a plain item at once, or opens the popup over an
 * item with sub-items. A choice in the popup comes back to the bar, which is the popup's delegate,
 * and the bar passes it to its own delegate. Whether the popup is open is not stored apart: it is
 * the popup's first-responder state. The free function at the end turns a chosen item into a page
 * and a command message.
 */
#include "messaging/kit/input/qv_public_service_menu.h"

#include <cmath>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/lib/content/qv_public_service_messages.h"
#include "messaging/lib/qv_im_client.h"
#include "platform/foundation/application.h"
#include "platform/media/text.h"
#include "platform/ui/animation.h"
#include "platform/ui/gesture.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"

namespace {

const pf::Color kSeparator = pf::Color::white(221.0 / 255);

}  // namespace

// ---- popup

QVPublicServicePopupMenuView::QVPublicServicePopupMenuView(pf::Rect frame) : pf::View(frame) {
    layer().cornerRadius = 5;
    setClipsToBounds(true);
    // Stretched between its caps, so corners and pointer keep their shape at
    // every size.
    auto background = QVKitUtility::imageNamed("public_service_submenu_bg");
    if (background) background = background->resizableImageWithCapInsets({13, 13, 15, 13});
    backgroudImageView = std::make_shared<pf::ImageView>(background);
    backgroudImageView->setFrame(bounds());
    addSubview(backgroudImageView);
}

// The background is sized by hand, so each frame change has to pass through here for it to fill
// the popup, down to the height of 0 when closed.
void QVPublicServicePopupMenuView::setFrame(pf::Rect frame) {
    pf::View::setFrame(frame);
    if (backgroudImageView) backgroudImageView->setFrame(bounds());
}

void QVPublicServicePopupMenuView::displayMenuItems(
    const std::vector<QVPublicServiceMenuItemPtr>& items, pf::Point point, double width) {
    // An empty list is stored, but nothing opens and the focus stays where it was.
    menuItems = items;
    if (items.empty()) return;
    // Three items give 3 * 38 + 11 = 125. Their last button ends at 116, which leaves 9 points of
    // background below it.
    const double h = static_cast<double>(items.size()) * 38 + 11;
    // It rises from behind the bar until its bottom is 5 points above the item.
    setFrame({point.x, point.y - 5, width, h});
    // With point.y 600 and a height of 125 the popup starts at y 595 and ends at 470, its bottom
    // then at 595.
    pf::animate(0.3, [&] { setFrame({point.x, point.y - 5 - h, width, h}); });
    for (const auto& v : itemViews) v->removeFromSuperview();
    itemViews.clear();
    // itemViews lists the buttons alone, so the separator lines of the last opening are cleared by
    // this second walk.
    for (const auto& v : std::vector<pf::ViewPtr>(subviews()))
        if (v != backgroudImageView) v->removeFromSuperview();
    for (size_t i = 0; i < items.size(); ++i) {
        const double y = 37 * static_cast<double>(i);
        if (i > 0) {
            // For the second item the line lies at y 41, over the last point of the first button
            // (5 to 42); being added later, it is drawn on top.
            auto line = std::make_shared<pf::View>(pf::Rect{12, y + 4, width - 24, 1});
            line->setBackgroundColor(kSeparator);
            addSubview(line);
        }
        auto button = std::make_shared<pf::Button>(pf::Rect{7, y + 5, width - 14, 37});
        button->setBackgroundColor(pf::Color::white());
        button->setTitle(items[i]->name.value_or(""));
        button->setTitleColor(pf::Color::black());
        button->titleLabel().setFont(pf::Font::system(16));
        // The tag is the item's place in menuItems, and onMenuButtonPressed looks it up there.
        button->setTag(static_cast<int>(i));
        button->addTarget(pf::kTouchDown, [this](pf::Control& c) { onMenuButtonPressed(c.tag()); });
        addSubview(button);
        itemViews.push_back(button);
    }
    // Taking the focus is what makes isOpen true; without it the next touch on the bar would open
    // the list again instead of closing it.
    becomeFirstResponder();
}

bool QVPublicServicePopupMenuView::resignFirstResponder() {
    pf::View::resignFirstResponder();
    // It slides back behind the bar and empties once there; a slide cut short
    // by a new opening must not empty the new one.
    pf::Rect f = frame();
    // Held weakly, so the pending completion does not keep a released popup alive.
    std::weak_ptr<pf::View> weak = weak_from_this();
    // A closed popup has height 0, so closing it again shifts it by nothing.
    pf::animate(
        0.3, [&] { setFrame(f.offsetBy(0, f.height())); },
        [weak](bool finished) {
            auto self = std::static_pointer_cast<QVPublicServicePopupMenuView>(weak.lock());
            if (self && finished) self->removeAllSubItems();
        });
    return true;
}

void QVPublicServicePopupMenuView::removeAllSubItems() {
    for (const auto& v : std::vector<pf::ViewPtr>(subviews()))
        if (v != backgroudImageView) v->removeFromSuperview();
    itemViews.clear();
    pf::Rect f = frame();
    // Position and width stay and only the height goes to 0, which hides the background as well.
    setFrame({f.x(), f.y(), f.width(), 0});
}

void QVPublicServicePopupMenuView::onMenuButtonPressed(int tag) {
    if (tag < 0 || static_cast<size_t>(tag) >= menuItems.size()) return;
    // Keeps the item alive on its own, as the delegate may open another menu and replace menuItems
    // during the call.
    auto item = menuItems[static_cast<size_t>(tag)];
    resignFirstResponder();
    if (auto d = delegate.lock()) d->onPublicServiceMenuItemSelected(item);
}

// ---- bar

QVPublicServiceMenuBar::QVPublicServiceMenuBar(pf::Rect frame) : pf::View(frame) {}

// Made on first use and not in the constructor: the popup refers weakly to the bar, and no shared
// owner of the bar exists while it is being constructed.
std::shared_ptr<QVPublicServicePopupMenuView> QVPublicServiceMenuBar::publicServicePopupMenu() {
    if (!popup_) {
        popup_ = std::make_shared<QVPublicServicePopupMenuView>(pf::Rect{});
        popup_->delegate = as<QVPublicServicePopupMenuItemSelectedDelegate>();
    }
    return popup_;
}

void QVPublicServiceMenuBar::setClientView(pf::View* view) {
    // A plain pointer that onMenuGroupPushed uses later for converting coordinates, so the view
    // has to outlive that use or be replaced by null.
    clientView = view;
    if (view) view->addSubview(publicServicePopupMenu());
}

void QVPublicServiceMenuBar::dismissPublicServiceMenuPopupView() {
    publicServicePopupMenu()->resignFirstResponder();
}

void QVPublicServiceMenuBar::setPublicServiceMenu(std::shared_ptr<QVPublicServiceMenu> menu) {
    // The bar is emptied completely, so that afterwards its subviews are the touch areas alone, in
    // item order. onMenuGroupPushed finds an area by that position.
    for (const auto& v : std::vector<pf::ViewPtr>(subviews())) v->removeFromSuperview();
    publicServiceMenu = std::move(menu);
    if (!publicServiceMenu || publicServiceMenu->menuItems.empty()) return;
    const auto& items = publicServiceMenu->menuItems;
    const double n = static_cast<double>(items.size());
    const double W = bounds().width(), H = bounds().height();
    // The separators take one point each. A width of 320 with three items gives (320 - 2) / 3 =
    // 106, with areas starting at 0, 107 and 214.
    const double e = (W - (n - 1)) / n;
    const pf::Font font = pf::Font::system(16);
    for (size_t i = 0; i < items.size(); ++i) {
        auto area =
            std::make_shared<pf::View>(pf::Rect{static_cast<double>(i) * (e + 1), 0, e + 1, H});
        area->setTag(static_cast<int>(i));
        int tag = static_cast<int>(i);
        area->addGestureRecognizer(std::make_shared<pf::TapGestureRecognizer>(
            [this, tag](pf::GestureRecognizer&) { onMenuGroupPushed(tag); }));
        auto label = std::make_shared<pf::Label>();
        label->setFont(font);
        label->setTextAlignment(pf::TextAlignment::Center);
        label->setText(items[i]->name.value_or(""));
        // The width limit e makes a long title wrap inside its column. An empty title is not
        // measured and counts as size zero.
        pf::Size s =
            label->text().empty() ? pf::Size{} : pf::measureText(label->text(), font, {e, 2000});
        // A type other than 0 is chosen directly and shows a centred title; type 0 opens sub-items
        // and gets the menu icon in front.
        if (items[i]->type != 0) {
            label->setFrame({(e - s.width) / 2, (H - s.height) / 2, s.width, s.height});
        } else {
            auto icon = std::make_shared<pf::ImageView>(
                QVKitUtility::imageNamed("public_serive_menu_icon"));
            pf::Size is = icon->image() ? icon->image()->size() : pf::Size{};
            // Icon, 3-point gap and title are centred as one block. With e 106, a title 40 wide
            // and an icon 10 wide, the icon starts at 26.5 and the title at 39.5.
            double x0 = (e - s.width - is.width - 3) / 2;
            icon->setFrame({x0, (H - is.height) / 2, is.width, is.height});
            label->setFrame({x0 + is.width + 3, (H - s.height) / 2, s.width, s.height});
            area->addSubview(icon);
        }
        area->addSubview(label);
        if (i + 1 < items.size()) {
            auto line = std::make_shared<pf::View>(pf::Rect{e, 0, 1, H});
            line->setBackgroundColor(kSeparator);
            area->addSubview(line);
        }
        addSubview(area);
    }
}

void QVPublicServiceMenuBar::onMenuGroupPushed(int tag) {
    if (!publicServiceMenu || tag < 0 ||
        static_cast<size_t>(tag) >= publicServiceMenu->menuItems.size())
        return;
    auto item = publicServiceMenu->menuItems[static_cast<size_t>(tag)];
    auto popup = publicServicePopupMenu();
    // While the list is open, a touch on any item only closes it; opening another item's list
    // takes a second touch.
    if (popup->isOpen()) {
        popup->resignFirstResponder();
        return;
    }
    if (item->type != 0) {
        onPublicServiceMenuItemSelected(item);
        return;
    }
    pf::Rect area = subviews().at(static_cast<size_t>(tag))->frame();
    // The popup lives in the client view, so the area is converted to that view's coordinates. Its
    // list is then 6 points narrower on each side: an area 107 wide gives a popup 95 wide.
    pf::Rect frame = clientView ? convertRect(area, clientView) : area;
    popup->displayMenuItems(item->subMenuItems, {frame.x() + 6, frame.y()}, frame.width() - 12);
}

void QVPublicServiceMenuBar::onPublicServiceMenuItemSelected(
    const QVPublicServiceMenuItemPtr& item) {
    // Both paths end here, the bar's direct items and the popup's choices. Without a living
    // delegate the choice is dropped.
    if (auto d = delegate.lock()) d->onPublicServiceMenuItemSelected(item);
}

// ---- choosing an item

void sendPublicServiceMenuItem(QVIMClient& client, uint32_t conversationType,
                               const std::string& targetId, const QVPublicServiceMenuItem& item,
                               pf::NavigationController* nav) {
    // There is no return after this branch: a page item goes on to send its command too.
    if (item.type == 1) {
        // Opened as every link is: a page in the page screen, a number or a
        // mail address by the system.
        pf::Application::shared().openURL(item.url.value_or(""), [&](const std::string& address) {
            // The callback borrows client and nav by reference, so it is valid only while this
            // function runs.
            auto page = client.getPublicServiceWebViewController(address);
            if (page && nav) nav->pushViewController(page, true);
        });
    }
    auto command = QVPublicServiceCommandMessage::messageFromMenuItem(item);
    // An item that yields no command sends nothing.
    if (!command) return;
    client.sendMessage(conversationType, targetId, command, std::nullopt, nullptr, nullptr);
}
