// The chat screen's life cycle: making it, what it does as it loads,
// appears and leaves (history, chat-room joining, the draft, the unread
// status), the navigation bar's buttons and the error alert that leaves the
// screen. The other concerns of the same class stand in the files beside it:
// views and bottom area (_views), list (_list), sending (_send), taps on rows
// (_taps), receiving and the unread indicators (_receive), media (_media).
#include "messaging/kit/chat/qv_conversation_view_controller.h"

#include <chrono>

#include "messaging/kit/chat/qv_public_service_profile_view_controller.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qv_system_sound_player.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/kit/lists/qv_conversation_setting.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/text.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigation_controller.h"

using namespace std::chrono_literals;

// ---- creation

QVConversationViewController::QVConversationViewController() {
    qvinit();
}

QVConversationViewController::QVConversationViewController(uint64_t conversationType,
                                                           std::string targetId) {
    qvinit();
    conversationType_ = conversationType;
    targetId_ = std::move(targetId);
}

QVConversationViewController::~QVConversationViewController() {
    pf::NotificationCenter::defaultCenter().removeObserver(receiveObserver_);
    pf::NotificationCenter::defaultCenter().removeObserver(sendingObserver_);
    if (conversationMessageCollectionView) {
        conversationMessageCollectionView->setDataSource({});
        conversationMessageCollectionView->setDelegate({});
    }
}

void QVConversationViewController::qvinit() {
    isLoading = false;
    isConversationAppear = false;
    conversationDataRepository.clear();
    displayUserNameInCell = true;
    defaultHistoryMessageCountOfChatRoom = 10;
    registerNotification();
}

void QVConversationViewController::registerNotification() {
    // The screen is not yet shared while it is being made: the observer
    // reaches it through `this` and goes with it (see the destructor).
    receiveObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        kQVKitDispatchMessageNotification, nullptr,
        [this](const pf::Notification& n) { didReceiveMessageNotification(n); });
    // A message sent from an earlier opening of this chat may end while this
    // one shows it: its row takes the outcome, cell or no cell.
    sendingObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        kQVMessageCellUpdateSendingStatusNotification, nullptr,
        [this](const pf::Notification& n) { takeSendingStatus(n); });
}

void QVConversationViewController::takeSendingStatus(const pf::Notification& notification) {
    if (!pf::isMainThread()) return;
    auto* note = notification.objectAs<std::shared_ptr<QVMessageCellNotificationModel>>();
    if (!note || !*note) return;
    uint64_t status = 0;
    if ((*note)->actionName == kQVCellStatusSendSuccess) {
        status = 30;
    } else if ((*note)->actionName == kQVCellStatusSendFailed) {
        status = 20;
    } else {
        return;
    }
    if (auto index = messageRowIndex((*note)->messageId))
        conversationDataRepository[*index]->sentStatus = status;
}

std::shared_ptr<QVIMClient> QVConversationViewController::client() const {
    return QVIM::sharedQVIM().imClient();
}

std::weak_ptr<QVConversationViewController> QVConversationViewController::weakSelf() {
    return std::static_pointer_cast<QVConversationViewController>(shared_from_this());
}

// ---- life cycle

void QVConversationViewController::viewDidLoad() {
    QVBaseViewController::viewDidLoad();
    // The list is placed below the bars by its own frame; an automatic inset
    // on top of that would leave a gap and show the pull indicator.
    setAutomaticallyAdjustsScrollViewInsets(false);
    initializedSubViews();
    auto c = client();
    if (conversationType_ != 4) loadLatestHistoryMessage();
    if (conversationType_ == 4 && c) {
        auto weak = weakSelf();
        c->joinChatRoom(
            targetId_, defaultHistoryMessageCountOfChatRoom, [] {},
            [weak](int32_t) {
                pf::DispatchQueue::main().async([weak] {
                    if (auto self = weak.lock())
                        self->loadErrorAlert(QVKitLocalizedString("JoinChatRoomFailed"));
                });
            });
    }
    if (conversationType_ == 5 && c) {
        c->sendMessage(
            static_cast<uint32_t>(conversationType_), targetId_,
            std::make_shared<QVHandShakeMessage>(), std::nullopt, [](int64_t) {},
            [](int32_t, int64_t) {});
    }
    auto weak = weakSelf();
    // The kit carries its own "Setting" picture: a host need not have one.
    navigationItem().setRightBarButtonItem(
        pf::BarButtonItem::withImage(QVKitUtility::imageNamed("Setting"), [weak] {
            if (auto self = weak.lock()) self->rightBarButtonItemClicked();
        }));
    // A plug-in board asked for before the view loaded stays open.
    layoutBottomBarWithStatus(defaultInputType_ == 2 ? 2 : 0);
    if (c) c->clearMessagesUnreadStatus(static_cast<uint32_t>(conversationType_), targetId_);
    if (conversationType_ == 2 && c) {
        c->getDiscussion(
            targetId_,
            [weak](const std::shared_ptr<QVDiscussion>& d) {
                if (auto self = weak.lock()) self->currentDiscussion = d;
            },
            [](int32_t) {});
    }
}

void QVConversationViewController::rightBarButtonItemClicked() {
    auto* nav = navigationController();
    if (!nav) return;
    const auto type = static_cast<uint32_t>(conversationType_);
    if (type == 7 || type == 8) {
        auto profile = std::make_shared<QVPublicServiceProfileViewController>();
        auto c = client();
        profile->setServiceProfile(c ? c->getPublicServiceProfile(type, targetId_) : nullptr);
        profile->fromConversation = true;
        nav->pushViewController(profile, true);
        return;
    }
    auto settings = std::make_shared<QVSettingViewController>();
    settings->conversationType = type;
    settings->targetId = targetId_;
    nav->pushViewController(settings, true);
}

void QVConversationViewController::viewWillAppear(bool animated) {
    QVBaseViewController::viewWillAppear(animated);
    QVSystemSoundPlayer::defaultPlayer().setIgnoreConversationType(
        static_cast<uint32_t>(conversationType_), targetId_);
    if (conversationDataRepository.empty() && unReadButton) {
        unReadButton->removeFromSuperview();
        unReadButton.reset();
        unReadMessage = 0;
    }
    scrollNum = 0;
    if (unReadMessage >= 11 && unReadMessage <= 150 && enableUnreadMessageIcon) {
        p_setupUnReadMessageView();
    }
    auto c = client();
    if (!c) return;
    auto draft = c->getTextMessageDraft(static_cast<uint32_t>(conversationType_), targetId_);
    if (draft && !draft->empty()) {
        inputTextView->setText(*draft);
        changeTextViewHeight(*draft);
        c->saveTextMessageDraft(static_cast<uint32_t>(conversationType_), targetId_, std::nullopt);
    }
}

void QVConversationViewController::viewDidAppear(bool animated) {
    QVBaseViewController::viewDidAppear(animated);
    isConversationAppear = true;
    if (auto c = client()) {
        c->clearMessagesUnreadStatus(static_cast<uint32_t>(conversationType_), targetId_);
    }
}

void QVConversationViewController::viewWillDisappear(bool animated) {
    QVBaseViewController::viewWillDisappear(animated);
    QVSystemSoundPlayer::defaultPlayer().resetIgnoreConversation();
    auto c = client();
    if (c) c->clearMessagesUnreadStatus(static_cast<uint32_t>(conversationType_), targetId_);
    pf::NotificationCenter::defaultCenter().post(kNotificationStopVoicePlayer);
    isConversationAppear = false;
    if (c && inputTextView) {
        c->saveTextMessageDraft(static_cast<uint32_t>(conversationType_), targetId_,
                                pf::trimmed(inputTextView->text(), " \t"));
    }
}

void QVConversationViewController::leftBarButtonItemPressed() {
    auto c = client();
    if (!c) return;
    if (conversationType_ == 4) {
        c->quitChatRoom(
            targetId_, [] {}, [](int32_t) {});
    } else if (conversationType_ == 5) {
        c->sendMessage(
            static_cast<uint32_t>(conversationType_), targetId_,
            std::make_shared<QVSuspendMessage>(), std::nullopt, [](int64_t) {},
            [](int32_t, int64_t) {});
    }
}

void QVConversationViewController::loadErrorAlert(const std::string& title) {
    errorAlert_ = pf::AlertView::make(title, std::nullopt, {}, std::nullopt, {});
    errorAlert_->show();
    auto weak = weakSelf();
    errorAlertTimer_ = pf::Timer::schedule(1s, false, pf::DispatchQueue::main(), [weak] {
        if (auto self = weak.lock()) self->cancelAlertAndGoBack();
    });
}

void QVConversationViewController::cancelAlertAndGoBack() {
    if (errorAlert_) errorAlert_->dismissWithClickedButtonIndex(0, false);
    errorAlert_.reset();
    if (auto* nav = navigationController()) nav->popViewController(true);
}

// ---- kit-wide portrait settings

void QVConversationViewController::setMessageAvatarStyle(int32_t style) {
    QVIM::sharedQVIM().globalMessageAvatarStyle = style;
}

void QVConversationViewController::setMessagePortraitSize(pf::Size size) {
    QVIM::sharedQVIM().setGlobalMessagePortraitSize(size);
}
