#include "messaging/kit/chat/qv_public_service_chat_view_controller.h"

#include "messaging/kit/entry/qvim.h"
#include "messaging/kit/input/qv_public_service_menu.h"
#include "messaging/lib/content/qv_public_service_messages.h"
#include "platform/foundation/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

std::shared_ptr<QVPublicServiceChatViewController> QVPublicServiceChatViewController::self() {
    return std::static_pointer_cast<QVPublicServiceChatViewController>(shared_from_this());
}

void QVPublicServiceChatViewController::viewDidLoad() {
    QVConversationViewController::viewDidLoad();
    notifyUpdateUnreadMessageCount();
    // Read once per load: a menu changed later shows when the screen next loads.
    auto c = client();
    auto profile =
        c ? c->getPublicServiceProfile(static_cast<uint32_t>(conversationType()), targetId())
          : nullptr;
    if (profile && profile->menu && chatSessionInputBarControl) {
        chatSessionInputBarControl->setInputBarType(1, 0);
        chatSessionInputBarControl->setPublicServiceMenu(profile->menu);
    }
    sendMessage(QVPublicServiceCommandMessage::messageWithCommand("entry", std::nullopt),
                std::nullopt);
}

void QVPublicServiceChatViewController::leftBarButtonItemPressed() {
    QVConversationViewController::leftBarButtonItemPressed();
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void QVPublicServiceChatViewController::onPublicServiceMenuItemSelected(
    const QVPublicServiceMenuItemPtr& item) {
    auto c = client();
    if (!item || !c) return;
    sendPublicServiceMenuItem(*c, static_cast<uint32_t>(conversationType()), targetId(), *item,
                              navigationController());
}

void QVPublicServiceChatViewController::didTapUrlInPublicServiceMessageCell(
    const std::string& url, const std::shared_ptr<QVMessageModel>&) {
    auto c = client();
    if (!c) return;
    // Opened as every link is: a page in the page screen, a number or a mail
    // address by the system.
    pf::Application::shared().openURL(url, [&](const std::string& page) {
        didTapImageTxtMsgCell(page, c->getPublicServiceWebViewController(page));
    });
}

void QVPublicServiceChatViewController::didTapImageTxtMsgCell(
    const std::string&, const std::shared_ptr<pf::ViewController>& webViewController) {
    if (!webViewController) return;
    // Pages go on the window's root when it is a navigation controller; a
    // host with another root (the application's tab bar) gets them on this
    // screen's own navigation controller instead of not at all.
    pf::NavigationController* nav = nullptr;
    if (auto* window = pf::Window::keyWindow())
        nav = dynamic_cast<pf::NavigationController*>(window->rootViewController().get());
    if (!nav) nav = navigationController();
    if (nav) nav->pushViewController(webViewController, true);
}
