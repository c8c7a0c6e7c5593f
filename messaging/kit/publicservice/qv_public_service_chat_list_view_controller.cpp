/*
 * Narrows the general conversation list to two conversation types and dresses its screen. The
 * types are set during construction, the table's header and footer once the base has loaded, and
 * the title and add button at each appearance. The button leads to addPublicService, which pushes
 * the search screen.
 */
#include "messaging/kit/publicservice/qv_public_service_chat_list_view_controller.h"

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/publicservice/qv_public_service_search_view_controller.h"
#include "platform/ui/control.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

QVPublicServiceChatListViewController::QVPublicServiceChatListViewController() {
    setup();
}

void QVPublicServiceChatListViewController::setup() {
    setDisplayConversationTypes({7, 8});
}

void QVPublicServiceChatListViewController::viewDidLoad() {
    // The table belongs to the base class, so the base loads before the table is changed.
    QVConversationListViewController::viewDidLoad();
    conversationListTableView->setTableFooterView(std::make_shared<pf::View>());
    // The empty 12-point header leaves a gap above the first row.
    conversationListTableView->setTableHeaderView(
        std::make_shared<pf::View>(pf::Rect{0, 0, pf::Screen::bounds().width(), 12}));
}

void QVPublicServiceChatListViewController::viewWillAppear(bool animated) {
    QVConversationListViewController::viewWillAppear(animated);
    // The title and the add button belong to the enclosing tab bar screen.
    auto* tabs = tabBarController();
    if (!tabs) return;
    tabs->navigationItem().setTitle(QVKitLocalizedString("OfficialAccounts"));
    auto add = std::make_shared<pf::Button>(pf::Rect{0, 0, 19, 19});
    add->setImage(QVKitUtility::imageNamed("add"));
    add->setTintColor(pf::Color::white());
    // The button lives in the tab bar screen's item, so a strong capture could keep this list
    // alive through it.
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    add->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto s = std::static_pointer_cast<QVPublicServiceChatListViewController>(weak.lock()))
            s->addPublicService();
    });
    tabs->navigationItem().setRightBarButtonItem(pf::BarButtonItem::withCustomView(add));
}

void QVPublicServiceChatListViewController::addPublicService() {
    // Outside a navigation controller the tap has no effect.
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<QVPublicServiceSearchViewController>(), true);
}

// The empty override keeps the base class's own row handling from running.
void QVPublicServiceChatListViewController::onSelectedTableRow(uint32_t,
                                                               const QVConversationModelPtr&,
                                                               pf::IndexPath) {}
