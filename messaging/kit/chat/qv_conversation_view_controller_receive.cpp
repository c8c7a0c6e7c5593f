// The chat screen's receiving: a message of this conversation onto the list,
// one of another conversation into the back button's unread count, and the
// indicators of unread messages (the new-message icon, the button up to the
// first unread one).
#include <string>

#include "messaging/kit/base/qv_old_message_notification_message.h"
#include "messaging/kit/chat/qv_conversation_view_controller.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/media/qv_media_support.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/window.h"

namespace {

// Puts the value in place of the first conversion only, so "Back(%d)" with 5 gives "Back(5)". A
// format without a percent sign, or with none of the characters d, l, i or @ after it, comes back
// unchanged. The search can stop on the first l of "%ld", and the loop then steps over the l's to
// reach the d.
std::string formatted(const std::string& format, long long value) {
    std::string out;
    size_t at = format.find_first_of('%');
    if (at == std::string::npos) return format;
    size_t end = format.find_first_of("dli@", at + 1);
    if (end == std::string::npos) return format;
    while (end < format.size() && format[end] == 'l') ++end;
    return format.substr(0, at) + std::to_string(value) + format.substr(end + 1);
}

}  // namespace

// ---- receiving

void QVConversationViewController::didReceiveMessageNotification(
    const pf::Notification& notification) {
    auto* message = notification.objectAs<QVMessagePtr>();
    if (!message || !*message) return;
    auto model = QVMessageModel::initWithMessage(*message);
    // Both the type and the id have to match, since the same target id under another type is
    // treated as a different conversation.
    if (model->conversationType == conversationType_ && model->targetId == targetId_) {
        if (isConversationAppear) {
            if (auto c = client()) {
                c->clearMessagesUnreadStatus(static_cast<uint32_t>(conversationType_), targetId_);
            }
        }
        auto weak = weakSelf();
        // The block runs after this call has returned, so it takes its own copy of the message
        // pointer and does not reach back into the notification.
        QVMessagePtr received = *message;
        pf::DispatchQueue::main().async([weak, received] {
            auto self = weak.lock();
            // By the time the main queue gets here the screen may be gone or its list not yet
            // made; either way the message is not shown from here.
            if (!self || !self->conversationMessageCollectionView) return;
            self->appendAndDisplayMessage(received);
            auto& menu = pf::MenuController::sharedMenuController();
            if (menu.isMenuVisible()) menu.setMenuVisible(false);
            // Asked after the row has been added. A reader who is then at the bottom has the new
            // row in view, so it does not count as unread.
            if (self->enableNewComingMessageIcon && !self->isAtTheBottomOfTableView()) {
                ++self->unreadNewMsgCount;
                self->updateUnreadMsgCountLabel();
            }
        });
    } else {
        notifyUpdateUnreadMessageCount();
    }
}

// ---- the unread indicators

void QVConversationViewController::updateUnreadMsgCountLabel() {
    // The label keeps its old text while the icon is hidden; it is rewritten the next time the
    // count is above zero. A count of 99 reads "99" and 100 reads "99+".
    if (unreadNewMsgCount == 0) {
        unreadRightBottomIcon->setHidden(true);
        return;
    }
    unreadRightBottomIcon->setHidden(false);
    unReadNewMessageLabel->setText(unreadNewMsgCount < 100 ? std::to_string(unreadNewMsgCount)
                                                           : std::string("99+"));
}

// Clears the new-message count once the first new row has come into view. With 50 rows of which 3
// are new, that row is item 47: while the last visible item is 46 or less the count stays, and
// from 47 on it drops to zero in one go. It is also cleared at the bottom of the list, or when no
// item is visible.
void QVConversationViewController::checkVisiableCell() {
    auto last = getLastIndexPathForVisibleItems();
    int64_t rows = static_cast<int64_t>(conversationDataRepository.size());
    if (last && last->item() < rows - unreadNewMsgCount && !isAtTheBottomOfTableView()) return;
    unreadNewMsgCount = 0;
    updateUnreadMsgCountLabel();
}

void QVConversationViewController::tabRightBottomMsgCountIcon() {
    scrollToBottomAnimated(true);
}

void QVConversationViewController::p_setupUnReadMessageView() {
    // A button from an earlier call is taken off the view first, or the two would lie on top of
    // each other.
    if (unReadButton) unReadButton->removeFromSuperview();
    double W = pf::Screen::bounds().width();
    // The position and width are provisional, and the label below starts with width zero;
    // labelAdaptive sets both from the measured text.
    unReadButton = std::make_shared<pf::Button>(pf::Rect(W - 124, 70, 124, 36));
    unReadButton->setBackgroundImage(QVKitUtility::imageNamed("up"));
    auto label = std::make_shared<pf::Label>(pf::Rect(10, 0, 0, 36));
    label->setText(formatted(QVKitLocalizedString("Right_unReadMessage"), unReadMessage));
    label->setFont(pf::Font::system(12));
    label->setTextColor(pf::Color{1.0 / 255, 149.0 / 255, 1, 1});
    label->setTextAlignment(pf::TextAlignment::Center);
    unReadButton->addSubview(label);
    // The screen owns the button and the button owns this handler, so a strong pointer here would
    // keep the screen alive for good.
    auto weak = weakSelf();
    unReadButton->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->didTipUnReadButton();
    });
    view()->addSubview(unReadButton);
    labelAdaptive(*label);
}

// Sizes the button around its text and adds the arrow. For text 80 wide in a view 375 wide, the
// button starts at 262 and is 118 wide; the label covers 10 to 90 inside it and the arrow starts
// at 95. unReadButton must already be set, and each call adds another arrow.
void QVConversationViewController::labelAdaptive(pf::Label& label) {
    double h = label.frame().height();
    double w =
        pf::measureText(label.text(), pf::Font::system(12), {2000, h}, pf::kMeasureStandard).width;
    pf::Rect lf = label.frame();
    label.setFrame(pf::Rect(lf.x(), lf.y(), w, h));
    pf::Rect bf = unReadButton->frame();
    unReadButton->setFrame(
        pf::Rect(view()->bounds().width() - 23 - w - 10, bf.y(), w + 5 + 10 + 23, bf.height()));
    auto arrow = std::make_shared<pf::ImageView>(QVKitUtility::imageNamed("arrow"));
    arrow->setFrame(pf::Rect(unReadButton->frame().width() - 23, 13, 11, bf.height() - 26));
    unReadButton->addSubview(arrow);
}

void QVConversationViewController::didTipUnReadButton() {
    if (unReadButton) unReadButton->removeFromSuperview();
    // The front row is the oldest one loaded, and older messages are asked for from its id; -1
    // stands in when the list is empty.
    int64_t oldest =
        conversationDataRepository.empty() ? -1 : conversationDataRepository[0]->messageId;
    auto c = client();
    // Ten of the unread messages are taken to be in the list already, so 25 unread fetch 15 more
    // and 10 or fewer fetch none.
    if (c && unReadMessage > 10) {
        auto messages = c->getHistoryMessages(static_cast<uint32_t>(conversationType_), targetId_,
                                              oldest, static_cast<int32_t>(unReadMessage - 10));
        if (messages) {
            for (auto& m : *messages) pushOldMessageModel(QVMessageModel::initWithMessage(m));
        }
    }
    unReadMessage = 0;
    // The marker goes above the oldest loaded row and carries that row's id. Dropping the button
    // here also keeps a second call from inserting another marker.
    if (unReadButton && enableUnreadMessageIcon && !conversationDataRepository.empty()) {
        conversationDataRepository.insert(
            conversationDataRepository.begin(),
            QVHistoryMarkerRow(conversationType_, targetId_,
                               conversationDataRepository[0]->messageId));
        unReadButton.reset();
    }
    // Runs once the older rows and the marker are in, so that it works on the final order, and
    // before the list reads the rows again.
    figureOutAllConversationDataRepository();
    auto& cv = *conversationMessageCollectionView;
    cv.reloadData();
    if (!conversationDataRepository.empty()) {
        cv.scrollToItem({0, 0}, pf::CollectionViewScrollPosition::Top, true);
    }
}

void QVConversationViewController::notifyUpdateUnreadMessageCount() {
    if (!displayConversationTypeArray) return;
    auto c = client();
    // The count is taken on the calling thread and only the title is set on the main queue.
    // Without a client it is 0, which gives the plain "Back".
    int32_t total = c ? c->getUnreadCount(*displayConversationTypeArray) : 0;
    auto weak = weakSelf();
    pf::DispatchQueue::main().async([weak, total] {
        auto self = weak.lock();
        if (!self) return;
        std::string title;
        if (total >= 1 && total <= 999) {
            title = formatted(QVKitLocalizedString("Back(%d)"), total);
        } else if (total >= 1000) {
            title = QVKitLocalizedString("Back(...)");
        } else {
            title = QVKitLocalizedString("Back");
        }
        // The screen holds the bar item through its navigation item, so the handler gets a weak
        // pointer; capturing self would form a cycle.
        std::weak_ptr<QVConversationViewController> again = self;
        self->navigationItem().setLeftBarButtonItem(
            QVBackBarButtonItem(title, 72, pf::Color::white(), [again] {
                if (auto s = again.lock()) s->leftBarButtonItemPressed();
            }));
    });
}

// A hook the kit never calls itself.
void QVConversationViewController::notifyUnReadMessageCount(int64_t) {}
