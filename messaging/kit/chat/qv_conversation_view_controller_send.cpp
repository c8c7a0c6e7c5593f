// The chat screen's sending: the hooks around a send, the message onto the
// list and its outcome onto its row, the stored notice of a refusal, sending
// again, the send and return keys, and the push text.
#include <chrono>

#include "messaging/kit/chat/qv_conversation_view_controller.h"
#include "messaging/kit/entry/qv_info_loaders.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/text.h"
#include "platform/ui/alert.h"

using namespace std::chrono_literals;

// ---- the hooks and the send

QVMessageContentPtr QVConversationViewController::willSendMessage(
    const QVMessageContentPtr& content) {
    return content;
}

QVMessagePtr QVConversationViewController::willAppendAndDisplayMessage(
    const QVMessagePtr& message) {
    return message;
}

void QVConversationViewController::didSendMessage(int32_t, const QVMessageContentPtr&) {}

void QVConversationViewController::setSentStatus(int64_t messageId, uint64_t status,
                                                 const char* action) {
    // The library may answer before the row of its message is shown; the
    // row takes the answer when it comes.
    if (auto index = messageRowIndex(messageId)) {
        conversationDataRepository[*index]->sentStatus = status;
    } else {
        earlyStatuses_[messageId] = status;
    }
    postSendingStatus(messageId, action);
}

void QVConversationViewController::answerSend(
    const std::weak_ptr<QVConversationViewController>& weak, int64_t messageId, uint64_t status,
    const char* action) {
    if (auto self = weak.lock()) {
        self->setSentStatus(messageId, status, action);
    } else {
        postSendingStatus(messageId, action);
    }
}

void QVConversationViewController::postSendingStatus(int64_t messageId, const char* action,
                                                     int64_t progress) {
    auto note = std::make_shared<QVMessageCellNotificationModel>();
    note->messageId = messageId;
    note->actionName = action;
    note->progress = progress;
    pf::NotificationCenter::defaultCenter().post(kQVMessageCellUpdateSendingStatusNotification,
                                                 note);
}

void QVConversationViewController::storeRefusalNotice(
    const std::weak_ptr<QVConversationViewController>& weak, uint32_t conversationType,
    const std::string& targetId, int32_t code) {
    const char* key = nullptr;
    switch (code) {
        case 405:
            key = "Message rejected";
            break;
        case 21406:
            key = "NOT_IN_DISCUSSION";
            break;
        case 22406:
            key = "NOT_IN_GROUP";
            break;
        case 23406:
            key = "NOT_IN_CHATROOM";
            break;
        default:
            return;
    }
    // Stored whether or not the screen is still there: whoever opens the
    // chat later finds the notice in it.
    auto c = QVIM::sharedQVIM().imClient();
    if (!c) return;
    auto notice = QVInformationNotificationMessage::notificationWithMessage(
        QVKitLocalizedString(key), std::nullopt);
    auto stored = c->insertMessage(conversationType, targetId, std::nullopt, 30, notice);
    auto self = weak.lock();
    if (self && self->conversationMessageCollectionView) self->appendAndDisplayMessage(stored);
}

void QVConversationViewController::sendMessage(const QVMessageContentPtr& original,
                                               const std::optional<std::string>& pushContent) {
    if (targetId_.empty()) return;
    QVIM& kit = QVIM::sharedQVIM();
    if (kit.enableMessageAttachUserInfo && original)
        original->senderUserInfo = kit.currentUserInfo();
    QVMessageContentPtr content = willSendMessage(original);
    if (!content) return;
    auto c = client();
    if (!c) return;
    auto weak = weakSelf();
    const auto type = static_cast<uint32_t>(conversationType_);
    auto message = c->sendMessage(
        type, targetId_, content, pushContent,
        [weak, content](int64_t messageId) {
            pf::DispatchQueue::main().async(
                [weak, messageId] { answerSend(weak, messageId, 30, kQVCellStatusSendSuccess); });
            onScreenOffMain(weak, [&](auto& self) { self.didSendMessage(0, content); });
        },
        [weak, content, type, target = targetId_](int32_t code, int64_t messageId) {
            pf::DispatchQueue::main().after(100ms, [weak, messageId] {
                answerSend(weak, messageId, 20, kQVCellStatusSendFailed);
            });
            onScreenOffMain(weak, [&](auto& self) { self.didSendMessage(code, content); });
            // The notice belongs below the message's row, which the main queue
            // shows once this send has returned; a refusal answered sooner
            // than that waits for it there.
            pf::DispatchQueue::main().async(
                [weak, type, target, code] { storeRefusalNotice(weak, type, target, code); });
        });
    showSentMessage(message);
}

void QVConversationViewController::onScreenOffMain(
    const std::weak_ptr<QVConversationViewController>& weak,
    const std::function<void(QVConversationViewController&)>& hook) {
    auto self = weak.lock();
    if (!self) return;
    hook(*self);
    pf::DispatchQueue::main().async([self = std::move(self)] {});
}

void QVConversationViewController::showSentMessage(const QVMessagePtr& message) {
    tempMessage = willAppendAndDisplayMessage(message);
    if (!tempMessage) return;
    // The send is already under way: an answer to it, queued on the main
    // queue by a quick peer while this thread was held up, would otherwise
    // be shown above it.
    if (pf::isMainThread()) {
        appendAndDisplayMessage(tempMessage);
        return;
    }
    auto weak = weakSelf();
    auto shown = tempMessage;
    pf::DispatchQueue::main().async([weak, shown] {
        if (auto self = weak.lock()) self->appendAndDisplayMessage(shown);
    });
}

void QVConversationViewController::resendMessage(const QVMessageContentPtr& content) {
    // A picture is uploaded again from the file its first send wrote; one
    // whose upload already succeeded only needs its message sent.
    auto image = std::dynamic_pointer_cast<QVImageMessage>(content);
    auto url = image ? image->imageUrl() : std::nullopt;
    if (image && !(url && url->starts_with("http"))) {
        if (QVImageMessage::isLocalPath(url)) image->originalImage = pf::Image::fromFile(*url);
        sendImageMessage(image, std::nullopt);
        return;
    }
    sendMessage(content, std::nullopt);
}

// ---- the send and return keys, and the push text

void QVConversationViewController::didSendButtonEvent() {
    std::string text = inputTextView->text();
    if (pf::trimmed(text, " \t").empty()) {
        auto alert = pf::AlertView::make(std::nullopt, QVKitLocalizedString("whiteSpaceMessage"),
                                         {}, QVKitLocalizedString("OK"), {});
        alert->show();
        return;
    }
    sendMessage(QVTextMessage::messageWithContent(text), std::nullopt);
    inputTextView->setText("");
    // One line again, resting where a one-line bar rests.
    chatSessionInputBarControl->setInputTextViewHeight(QVChatSessionInputBarControl::kLineHeight);
}

void QVConversationViewController::didTouchKeyboardReturnKey(const std::string& text) {
    sendMessage(QVTextMessage::messageWithContent(text), std::nullopt);
}

std::string QVConversationViewController::getPushContent(const QVMessageContentPtr& content) {
    std::string digest = QVKitUtility::formatMessage(content).value_or("");
    std::optional<std::string> name;
    auto kitUser = QVIM::sharedQVIM().currentUserInfo();
    std::string me = kitUser && kitUser->userId ? *kitUser->userId : "";
    switch (conversationType_) {
        case 3:
            if (auto g = QVGroupLoader::shareInstance().loadGroupByGroupId(targetId_, nullptr))
                name = g->groupName;
            break;
        case 2:
            if (currentDiscussion) name = currentDiscussion->discussionName;
            break;
        case 1:
        case 5:
        case 6:
        case 7:
        case 8:
            if (auto u = QVUserInfoLoader::sharedUserInfoLoader().loadUserInfo(me, nullptr))
                name = u->name();
            break;
        default:
            break;
    }
    if (!name) return "";
    auto payload = QVKitUtility::getNotificationUserInfoDictionary(
        static_cast<uint32_t>(conversationType_), me, targetId_, content);
    long J = payload ? static_cast<long>(pf::utf16Length(payload->dump())) : 0;
    long B = 167 - J;
    long N = static_cast<long>(pf::utf16Length(*name));
    long D = static_cast<long>(pf::utf16Length(digest));
    if (N + D + 1 <= B) return *name + ":" + digest;
    if (B - N >= 12)
        return *name + ":" + pf::utf16Prefix(digest, static_cast<size_t>(B - 4 - N)) + "...";
    if (B >= 8) return "你有一条新消息";
    return "";
}
