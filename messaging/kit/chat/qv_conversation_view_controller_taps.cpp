// Taps on the chat screen's rows: the failed mark that sends again, what a
// row, a link or a phone number opens, the portraits' hooks, and the
// copy-and-delete menu of a long press.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "messaging/kit/chat/qv_conversation_view_controller.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "platform/foundation/application.h"
#include "platform/foundation/text.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/navigation_controller.h"

// ---- the failed mark

bool QVConversationViewController::didTapmessageFailedStatusViewForResend(
    const std::shared_ptr<QVMessageModel>& model) {
    if (!model) return true;
    // A row that is gone (deleted meanwhile) is not removed again, and its
    // content not sent twice.
    if (!findDataIndexFromMessageList(model)) return true;
    // The new row sends the same message: it keeps the failed one's id, so
    // that a receiver whose first copy did arrive gets no second.
    if (auto c = client()) {
        c->keepIdentityForResend(static_cast<uint32_t>(conversationType_), targetId_,
                                 model->messageId);
    }
    deleteMessage(model);
    isNeedScrollToButtom = true;
    // The failed attempt's picture file is the library's, named after the row
    // just deleted; once the new send has written its own, nothing reads it.
    auto image = std::dynamic_pointer_cast<QVImageMessage>(model->content);
    std::optional<std::string> attemptFile;
    if (image && model->senderUserId) {
        std::string own = QVIMClient::localImagePath(*model->senderUserId, model->messageId);
        if (image->imageUrl() == own) attemptFile = std::move(own);
    }
    resendMessage(model->content);
    if (attemptFile && image->imageUrl() != attemptFile) {
        std::error_code ec;
        std::filesystem::remove(*attemptFile, ec);
    }
    return true;
}

// ---- rows, links, numbers, portraits and the edit menu

bool QVConversationViewController::didTapMessageCell(const std::shared_ptr<QVMessageModel>& model) {
    if (!model || !model->content) return true;
    const QVMessageContentClass& cls = model->content->getClass();
    if (&cls == &QVImageMessage::contentClass()) {
        presentImagePreviewController(model);
    } else if (&cls == &QVVoiceMessage::contentClass()) {
        // The cell plays the voice itself; the row remembers it was heard.
        if (auto index = findDataIndexFromMessageList(model))
            conversationDataRepository[*index]->receivedStatus = 2;
    } else if (&cls == &QVLocationMessage::contentClass()) {
        presentLocationViewController(std::static_pointer_cast<QVLocationMessage>(model->content));
    }
    return true;
}

bool QVConversationViewController::didTapUrlInMessageCell(const std::string& url,
                                                          const std::shared_ptr<QVMessageModel>&) {
    // A web page opens in the page screen; the system answers a number or a
    // mail address, as on a phone.
    pf::Application::shared().openURL(url, [this](const std::string& address) {
        auto c = client();
        if (!c) return;
        // Characters a link may not carry (spaces, other scripts) are escaped;
        // the ones that give it its shape, and escapes already made, stay.
        auto page = c->getPublicServiceWebViewController(
            pf::percentEscape(address, "!#$%&'()*+,-./:;=?@_~"));
        if (page && navigationController()) navigationController()->pushViewController(page, true);
    });
    return true;
}

bool QVConversationViewController::didTapPhoneNumberInMessageCell(
    const std::string& url, const std::shared_ptr<QVMessageModel>&) {
    pf::Application::shared().openURL(url);
    return true;
}

bool QVConversationViewController::didTapCellPortrait(const std::string&) {
    return true;
}

bool QVConversationViewController::didLongPressCellPortrait(const std::string&) {
    return true;
}

bool QVConversationViewController::didLongTouchMessageCell(
    const std::shared_ptr<QVMessageModel>& model, pf::View& pressed) {
    if (!model) return true;
    // The text view's own menu would compete with this one.
    if (inputTextView) inputTextView->disableActionMenu = true;
    longPressSelectedModel = model;
    pf::Rect rect = pressed.superview()
                        ? pressed.superview()->convertRect(pressed.frame(), view().get())
                        : pressed.frame();
    auto weak = weakSelf();
    std::vector<pf::MenuItem> items;
    if (model->content && &model->content->getClass() == &QVTextMessage::contentClass()) {
        items.push_back({QVKitLocalizedString("Copy"), [weak] {
                             if (auto self = weak.lock()) self->onCopyMessage();
                         }});
    }
    items.push_back({QVKitLocalizedString("Delete"), [weak] {
                         if (auto self = weak.lock()) self->onDeleteMessage();
                     }});
    auto& menu = pf::MenuController::sharedMenuController();
    menu.setMenuItems(std::move(items));
    menu.setTargetRect(rect, view().get());
    menu.setMenuVisible(true, true);
    return true;
}

void QVConversationViewController::onCopyMessage() {
    if (inputTextView) inputTextView->disableActionMenu = false;
    auto model = longPressSelectedModel;
    if (!model) return;
    if (auto* text = dynamic_cast<QVTextMessage*>(model->content.get());
        text && &model->content->getClass() == &QVTextMessage::contentClass()) {
        pf::Pasteboard::generalPasteboard().setString(text->content.value_or(""));
    }
}

void QVConversationViewController::onDeleteMessage() {
    if (inputTextView) inputTextView->disableActionMenu = false;
    auto model = longPressSelectedModel;
    if (!model) return;
    auto& player = QVVoicePlayer::defaultPlayer();
    if (player.isPlaying && player.messageId == std::to_string(model->messageId))
        player.stopPlayVoice();
    deleteMessage(model);
}
