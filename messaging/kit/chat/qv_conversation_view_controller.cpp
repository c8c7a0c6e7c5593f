#include "messaging/kit/chat/qv_conversation_view_controller.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "messaging/kit/base/qv_old_message_notification_message.h"
#include "messaging/kit/cells/qv_cell_metrics.h"
#include "messaging/kit/cells/qv_image_message_cell.h"
#include "messaging/kit/cells/qv_location_rich_message_cells.h"
#include "messaging/kit/cells/qv_public_service_article_cells.h"
#include "messaging/kit/cells/qv_text_message_cell.h"
#include "messaging/kit/cells/qv_tip_message_cells.h"
#include "messaging/kit/cells/qv_voice_message_cell.h"
#include "messaging/kit/chat/qv_public_service_chat_view_controller.h"
#include "messaging/kit/chat/qv_public_service_profile_view_controller.h"
#include "messaging/kit/entry/qv_info_loaders.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qv_system_sound_player.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/kit/lists/qv_conversation_setting.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "platform/foundation/application.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/gesture.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

using namespace std::chrono_literals;

namespace {

pf::ImagePtr bundleImage(const std::string& name) {
    return QVKitUtility::imageNamed(name, "Vessiq.bundle");
}

bool isStored(const QVMessageContentPtr& content) {
    return content && (content->getClass().persistentFlag() & 1) != 0;
}

// The time a row is ordered by: sent rows by their sending, received ones
// by their arrival.
int64_t rowTime(const QVMessageModel& m) {
    return m.messageDirection == QVMessageDirection_SEND ? m.sentTime : m.receivedTime;
}

constexpr int64_t kTimeLabelGapMs = 60999;

// Spaces and tabs off both ends.
std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

std::string formatted(const std::string& format, long long value) {
    std::string out;
    size_t at = format.find_first_of('%');
    if (at == std::string::npos) return format;
    size_t end = format.find_first_of("dli@", at + 1);
    if (end == std::string::npos) return format;
    while (end < format.size() && format[end] == 'l') ++end;
    return format.substr(0, at) + std::to_string(value) + format.substr(end + 1);
}

// Length in UTF-16 units, as the push text is limited.
size_t utf16Length(const std::string& s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        n += len == 4 ? 2 : 1;
        i += len;
    }
    return n;
}

// The longest start of `s` of at most `units` UTF-16 units, never cutting a
// character.
std::string utf16Prefix(const std::string& s, size_t units) {
    size_t n = 0, i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        size_t u = len == 4 ? 2 : 1;
        if (n + u > units || i + len > s.size()) break;
        n += u;
        i += len;
    }
    return s.substr(0, i);
}

}  // namespace

// ---- header

QVConversationCollectionViewHeader::QVConversationCollectionViewHeader(pf::Rect frame)
    : pf::View(frame) {
    indicator_ = std::make_shared<pf::ActivityIndicatorView>(pf::ActivityIndicatorStyle::Gray);
    indicator_->setFrame(pf::Rect((frame.width() - 20) / 2, (frame.height() - 20) / 2, 20, 20));
    indicator_->setAutoresizingMask(pf::kAutoresizingFlexibleLeftMargin |
                                    pf::kAutoresizingFlexibleRightMargin);
    addSubview(indicator_);
}

void QVConversationCollectionViewHeader::startAnimating() {
    if (!indicator_->isAnimating()) indicator_->startAnimating();
}

void QVConversationCollectionViewHeader::stopAnimating() {
    if (indicator_->isAnimating()) indicator_->stopAnimating();
}

// ---- the bottom area's reports

class QVConversationViewController::BottomEvents : public QVChatSessionInputBarControlDelegate,
                                                   public QVEmojiViewDelegate,
                                                   public QVPluginBoardViewDelegate {
  public:
    // The screen owns this object; the bar and the boards hold it weakly.
    explicit BottomEvents(QVConversationViewController& screen) : screen_(screen) {}

    void keyboardWillShowWithFrame(pf::Rect f) override { screen_.keyboardWillShowWithFrame(f); }
    void keyboardWillHide() override { screen_.keyboardWillHide(); }
    void chatSessionInputBarControlContentSizeChanged(pf::Rect f) override {
        screen_.chatSessionInputBarControlContentSizeChanged(f);
    }
    void didTouchKeyboardReturnKey(QVChatSessionInputBarControl&, const std::string& t) override {
        screen_.didTouchKeyboardReturnKey(t);
    }
    void didTouchEmojiButton(pf::Button& b) override { screen_.didTouchEmojiButton(b); }
    void didTouchAddtionalButton(pf::Button& b) override { screen_.didTouchAddtionalButton(b); }
    void didTouchSwitchButton(bool voice) override { screen_.didTouchSwitchButton(voice); }
    void didTouchPubSwitchButton(bool menu) override { screen_.didTouchPubSwitchButton(menu); }
    void didTouchRecordButon(pf::Button& b, unsigned e) override {
        screen_.didTouchRecordButon(b, e);
    }
    void onPublicServiceMenuItemSelected(const QVPublicServiceMenuItemPtr& item) override {
        screen_.onPublicServiceMenuItemSelected(item);
    }
    void didTouchEmojiView(QVEmojiBoardView&, const std::optional<std::string>& e) override {
        screen_.didTouchEmojiView(e);
    }
    void didSendButtonEvent(QVEmojiBoardView&, pf::Button&) override {
        screen_.didSendButtonEvent();
    }
    void pluginBoardViewClickedItemWithTag(QVPluginBoardView&, int tag) override {
        screen_.pluginBoardViewClickedItemWithTag(tag);
    }

  private:
    QVConversationViewController& screen_;
};

QVTextView* QVInputTextViewRef::get() const {
    return screen_.chatSessionInputBarControl ? screen_.chatSessionInputBarControl->inputTextView()
                                              : nullptr;
}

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
    if (conversationMessageCollectionView) {
        conversationMessageCollectionView->setDataSource({});
        conversationMessageCollectionView->setDelegate({});
    }
}

void QVConversationViewController::qvinit() {
    bottomEvents_ = std::make_shared<BottomEvents>(*this);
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
        pf::BarButtonItem::withImage(bundleImage("Setting"), [weak] {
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

void QVConversationViewController::changeTextViewHeight(const std::string& text) {
    auto* bar = chatSessionInputBarControl.get();
    if (!bar || !inputTextView) return;
    if (bar->menuContainerView() && !bar->menuContainerView()->isHidden()) return;
    if (text.empty()) return;
    if (inputTextView->window()) inputTextView->becomeFirstResponder();
    if (auto d = inputTextView->delegate()) d->textViewDidChange(*inputTextView);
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
                                trimmed(inputTextView->text()));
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

// ---- views

void QVConversationViewController::initializedSubViews() {
    pf::ViewPtr root = view();
    pf::Rect vb = root->bounds();
    double W = vb.width(), H = vb.height();
    auto* nav = navigationController();
    double T = (!nav || nav->isNavigationBarHidden()) ? 20 : 64;
    if (!conversationMessageCollectionView) {
        if (!customFlowLayout) {
            customFlowLayout = std::make_shared<pf::CollectionViewFlowLayout>();
            customFlowLayout->minimumLineSpacing = 0;
            customFlowLayout->sectionInset = {};
        }
        root->setBackgroundColor(pf::Color::white());
        conversationMessageCollectionView =
            std::make_shared<pf::CollectionView>(pf::Rect(0, T, W, H - 50 - T), customFlowLayout);
        auto& cv = *conversationMessageCollectionView;
        cv.setBackgroundColor(pf::Color::rgb255(230, 230, 230));
        cv.setShowsHorizontalScrollIndicator(false);
        cv.setAlwaysBounceVertical(true);
        cv.setAutoresizingMask(pf::kAutoresizingFlexibleWidth | pf::kAutoresizingFlexibleHeight);
        collectionViewHeader =
            std::make_shared<QVConversationCollectionViewHeader>(pf::Rect(0, -40, W, 40));
        collectionViewHeader->setTag(1999);
        cv.addSubview(collectionViewHeader);
        registerClass(QVTextMessage::contentClass(), kQVTextCellIdentifier,
                      [] { return std::make_shared<QVTextMessageCell>(); });
        registerClass(QVImageMessage::contentClass(), kQVImageCellIdentifier,
                      [] { return std::make_shared<QVImageMessageCell>(); });
        registerClass(QVRichContentMessage::contentClass(), kQVRichCellIdentifier,
                      [] { return std::make_shared<QVRichContentMessageCell>(); });
        registerClass(QVLocationMessage::contentClass(), kQVLocationCellIdentifier,
                      [] { return std::make_shared<QVLocationMessageCell>(); });
        registerClass(QVInformationNotificationMessage::contentClass(), kQVTipMessageCellIdentifier,
                      [] { return std::make_shared<QVTipMessageCell>(); });
        registerClass(QVDiscussionNotificationMessage::contentClass(), kQVTipMessageCellIdentifier,
                      [] { return std::make_shared<QVTipMessageCell>(); });
        registerClass(QVOldMessageNotificationMessage::contentClass(),
                      kQVOldMessageNotificationMessageCellIdentifier,
                      [] { return std::make_shared<QVOldMessageNotificationMessageCell>(); });
        cv.registerCell(kQVUnknownMessageCellIdentifier,
                        [] { return std::make_shared<QVUnknownMessageCell>(); });
        registerClass(QVVoiceMessage::contentClass(), kQVVoiceMessageCellIdentifier,
                      [] { return std::make_shared<QVVoiceMessageCell>(); });
        registerClass(QVPublicServiceMultiRichContentMessage::contentClass(),
                      kQVPublicServiceMultiMsgCellIdentifier,
                      [] { return std::make_shared<QVPublicServiceMultiImgTxtCell>(); });
        registerClass(QVPublicServiceRichContentMessage::contentClass(),
                      kQVPublicServiceSingleMsgCellIdentifier,
                      [] { return std::make_shared<QVPublicServiceImgTxtMsgCell>(); });
        auto self = std::static_pointer_cast<QVConversationViewController>(shared_from_this());
        cv.setDataSource(std::static_pointer_cast<pf::CollectionViewDataSource>(self));
        cv.setDelegate(std::static_pointer_cast<pf::CollectionViewDelegateFlowLayout>(self));
        auto weakScreen = weakSelf();
        cv.addGestureRecognizer(
            std::make_shared<pf::TapGestureRecognizer>([weakScreen](pf::GestureRecognizer& g) {
                if (g.state() != pf::GestureState::Ended) return;
                if (auto screen = weakScreen.lock()) screen->tap4ResetDefaultBottomBarStatus();
            }));
        root->addSubview(conversationMessageCollectionView);
    }
    if (!chatSessionInputBarControl) {
        chatSessionInputBarControl =
            std::make_shared<QVChatSessionInputBarControl>(pf::Rect(0, H - 50, W, 50), root, 0, 0);
        chatSessionInputBarControl->setDelegate(bottomEvents_);
        chatSessionInputBarControl->setClientView(root);
        root->addSubview(chatSessionInputBarControl);
    }
    setDefaultInputType(defaultInputType_);
    if (!unreadRightBottomIcon) {
        pf::ImagePtr icon = bundleImage("conversation_item_unreadcount_icon");
        pf::Size is = icon ? icon->size() : pf::Size{35, 35};
        unreadRightBottomIcon = std::make_shared<pf::ImageView>(icon);
        unreadRightBottomIcon->setFrame(pf::Rect(0, 0, is.width, is.height));
        unreadRightBottomIcon->setUserInteractionEnabled(true);
        unreadRightBottomIcon->setHidden(true);
        unreadRightBottomIcon->setCenter({W - 25 - is.width / 2, H - 50 - is.height / 2 - 8});
        unReadNewMessageLabel = std::make_shared<pf::Label>(pf::Rect(0, 0, is.width, is.height));
        unReadNewMessageLabel->setBackgroundColor(pf::Color::clear());
        unReadNewMessageLabel->setFont(pf::Font::system(12));
        unReadNewMessageLabel->setTextAlignment(pf::TextAlignment::Center);
        unReadNewMessageLabel->setTextColor(pf::Color::white());
        unReadNewMessageLabel->setCenter({is.width / 2, is.height / 2 - 2});
        unreadRightBottomIcon->addSubview(unReadNewMessageLabel);
        auto weak = weakSelf();
        unreadRightBottomIcon->addGestureRecognizer(
            std::make_shared<pf::TapGestureRecognizer>([weak](pf::GestureRecognizer& g) {
                if (g.state() != pf::GestureState::Ended) return;
                if (auto self = weak.lock()) self->tabRightBottomMsgCountIcon();
            }));
        root->addSubview(unreadRightBottomIcon);
    }
    if (!emojiBoardView) {
        emojiBoardView = std::make_shared<QVEmojiBoardView>(pf::Rect(0, H - 220, W, 220));
        emojiBoardView->setDelegate(bottomEvents_);
        root->addSubview(emojiBoardView);
    }
    if (!pluginBoardView) {
        pluginBoardView = std::make_shared<QVPluginBoardView>(pf::Rect(0, H - 190, W, 190));
        pluginBoardView->setPluginBoardDelegate(bottomEvents_);
        pluginBoardView->insertItemWithImage(bundleImage("actionbar_picture_icon"),
                                             QVKitLocalizedString("Album"), 1001);
        pluginBoardView->insertItemWithImage(bundleImage("actionbar_camera_icon"),
                                             QVKitLocalizedString("Photo"), 1002);
        pluginBoardView->insertItemWithImage(bundleImage("actionbar_location_icon"),
                                             QVKitLocalizedString("Location"), 1003);
        root->addSubview(pluginBoardView);
    }
}

// ---- the bottom area

void QVConversationViewController::setDefaultInputType(int64_t type) {
    defaultInputType_ = type;
    auto* bar = chatSessionInputBarControl.get();
    if (!bar || !bar->inputTextView()) return;
    if (type == 1) {
        bar->showVoiceInput();
    } else if (type == 2) {
        layoutBottomBarWithStatus(2);
    }
}

void QVConversationViewController::layoutBottomBarWithStatus(int64_t status) {
    auto* bar = chatSessionInputBarControl.get();
    if (!bar) return;
    if (status != 1 && inputTextView && inputTextView->isFirstResponder())
        inputTextView->resignFirstResponder();
    const double H = pf::Screen::bounds().height();
    const double viewH = view()->bounds().height();
    auto moveTo = [](pf::View* v, double y) {
        if (!v) return;
        pf::Rect f = v->frame();
        v->setFrame(pf::Rect(f.x(), y, f.width(), f.height()));
    };
    pf::View* plugin = pluginBoardView.get();
    pf::View* emoji = emojiBoardView.get();
    const double barH = bar->bounds().height();
    switch (status) {
        case 0:
            moveTo(bar, H - barH);
            moveTo(plugin, H);
            moveTo(emoji, H);
            bar->originalPositionY = static_cast<float>(viewH - 50);
            break;
        case 1:
            moveTo(plugin, H);
            moveTo(emoji, H);
            bar->originalPositionY = static_cast<float>(viewH - 50 - KeyboardFrame.height());
            break;
        case 2:
            moveTo(bar, H - barH - (plugin ? plugin->bounds().height() : 0));
            moveTo(plugin, H - 190);
            moveTo(emoji, H);
            bar->originalPositionY = static_cast<float>(viewH - 50 - 190);
            break;
        case 3:
            moveTo(bar, H - barH - (emoji ? emoji->bounds().height() : 0));
            moveTo(plugin, H);
            moveTo(emoji, H - 220);
            bar->originalPositionY = static_cast<float>(viewH - 50 - 220);
            break;
        case 4:
            moveTo(plugin, H);
            moveTo(emoji, H);
            break;
        default:
            break;
    }
    if (conversationMessageCollectionView) {
        pf::Rect cf = conversationMessageCollectionView->frame();
        conversationMessageCollectionView->setFrame(
            pf::Rect(cf.x(), cf.y(), cf.width(), bar->frame().y() - cf.y()));
    }
    bar->currentPositionY = static_cast<float>(bar->frame().y());
    currentBottomBarStatus = status;
    if (conversationMessageCollectionView) scrollToBottomAnimated(true);
}

void QVConversationViewController::animationLayoutBottomBarWithStatus(int64_t status) {
    pf::animate(0.2, 0, pf::AnimationCurve::EaseIn,
                [this, status] { layoutBottomBarWithStatus(status); });
}

void QVConversationViewController::keyboardWillShowWithFrame(pf::Rect keyboardFrame) {
    auto* bar = chatSessionInputBarControl.get();
    if (!bar) return;
    pf::Rect f = bar->frame();
    double y =
        view()->bounds().height() - (bar->inputTextview_height + 50 - 36) - keyboardFrame.height();
    bar->setFrame(pf::Rect(f.x(), y, f.width(), f.height()));
    KeyboardFrame = keyboardFrame;
    layoutBottomBarWithStatus(1);
}

void QVConversationViewController::keyboardWillHide() {
    if (inputTextView && inputTextView->isFirstResponder()) inputTextView->resignFirstResponder();
    layoutBottomBarWithStatus(0);
}

void QVConversationViewController::chatSessionInputBarControlContentSizeChanged(pf::Rect frame) {
    if (!conversationMessageCollectionView) return;
    pf::Rect cf = conversationMessageCollectionView->frame();
    conversationMessageCollectionView->setFrame(
        pf::Rect(cf.x(), cf.y(), cf.width(), frame.y() - cf.y()));
    scrollToBottomAnimated(false);
}

void QVConversationViewController::didTouchSwitchButton(bool voice) {
    if (voice && currentBottomBarStatus != 0) animationLayoutBottomBarWithStatus(0);
}

void QVConversationViewController::didTouchPubSwitchButton(bool) {
    if (currentBottomBarStatus != 0) animationLayoutBottomBarWithStatus(0);
}

void QVConversationViewController::didTouchEmojiButton(pf::Button&) {
    if (currentBottomBarStatus != 3) animationLayoutBottomBarWithStatus(3);
}

void QVConversationViewController::didTouchAddtionalButton(pf::Button&) {
    if (currentBottomBarStatus != 2) animationLayoutBottomBarWithStatus(2);
}

void QVConversationViewController::onPublicServiceMenuItemSelected(
    const QVPublicServiceMenuItemPtr&) {}

void QVConversationViewController::tap4ResetDefaultBottomBarStatus() {
    if (chatSessionInputBarControl) chatSessionInputBarControl->dismissPublicServiceMenuPopupView();
    if (currentBottomBarStatus != 0) animationLayoutBottomBarWithStatus(0);
}

void QVConversationViewController::scrollViewWillBeginDragging(pf::ScrollView&) {
    if (currentBottomBarStatus != 0) layoutBottomBarWithStatus(0);
}

void QVConversationViewController::didTouchEmojiView(const std::optional<std::string>& emoji) {
    auto* bar = chatSessionInputBarControl.get();
    QVTextView* tv = inputTextView.get();
    if (!bar || !tv) return;
    if (!emoji) {
        // The delete key takes one whole character as the person sees it,
        // through the text view's delegate so the bar shrinks with it.
        const std::string old = tv->text();
        std::string now = QVRemoveLastCharacter(old);
        if (now != old) {
            auto d = tv->delegate();
            pf::TextRange range{now.size(), old.size() - now.size()};
            if (!d || d->textViewShouldChangeText(*tv, range, "")) {
                tv->setText(std::move(now));
                if (d) d->textViewDidChange(*tv);
            }
        }
    } else {
        tv->setText(tv->text() + *emoji);
        float c = static_cast<float>(tv->contentSize().height);
        float h = c <= QVChatSessionInputBarControl::kLineHeight
                      ? QVChatSessionInputBarControl::kLineHeight
                  : c >= QVChatSessionInputBarControl::kMaxHeight
                      ? QVChatSessionInputBarControl::kMaxHeight
                      : c;
        bar->setInputTextViewHeight(h);
    }
    bar->scrollCaretIntoView();
}

void QVConversationViewController::pluginBoardViewClickedItemWithTag(int tag) {
    switch (tag) {
        case 1001:
            openSystemAlbum();
            break;
        case 1002:
            openSystemCamera();
            break;
        case 1003:
            openLocationPicker();
            break;
        default:
            break;
    }
}

void QVConversationViewController::registerClass(const QVMessageContentClass& contentClass,
                                                 const std::string& identifier,
                                                 pf::CollectionView::CellFactory factory) {
    cellIdentifiers_[&contentClass] = identifier;
    if (conversationMessageCollectionView) {
        conversationMessageCollectionView->registerCell(identifier, std::move(factory));
    }
}

std::string QVConversationViewController::identifierForContent(
    const QVMessageContentPtr& content) const {
    if (!content) return {};
    auto it = cellIdentifiers_.find(&content->getClass());
    return it == cellIdentifiers_.end() ? std::string() : it->second;
}

int QVConversationViewController::collectionViewNumberOfItems(pf::CollectionView&, int) {
    return static_cast<int>(conversationDataRepository.size());
}

pf::CollectionViewCellPtr QVConversationViewController::collectionViewCellForItem(
    pf::CollectionView& cv, pf::IndexPath p) {
    auto model = conversationDataRepository.at(static_cast<size_t>(p.item()));
    if (!displayUserNameInCell && model->messageDirection == QVMessageDirection_RECEIVE) {
        model->isDisplayNickname = false;
    }
    std::string identifier = identifierForContent(model->content);
    pf::CollectionViewCellPtr cell;
    if (identifier.empty() || !cv.hasRegisteredCell(identifier)) {
        cell = qvConversationCollectionViewCellForItem(cv, p);
    } else {
        cell = cv.dequeueReusableCell(identifier, p);
        auto* base = dynamic_cast<QVMessageBaseCell*>(cell.get());
        if (base) base->setDataModel(model);
        if (auto* messageCell = dynamic_cast<QVMessageCell*>(cell.get())) {
            messageCell->setDelegate(std::static_pointer_cast<QVMessageCellDelegate>(
                std::static_pointer_cast<QVConversationViewController>(shared_from_this())));
        } else if (dynamic_cast<QVPublicServiceChatViewController*>(this)) {
            // Articles report their links to an account's own chat only.
            std::weak_ptr<QVPublicServiceMessageCellDelegate> delegate =
                std::static_pointer_cast<QVPublicServiceChatViewController>(shared_from_this());
            if (auto* one = dynamic_cast<QVPublicServiceImgTxtMsgCell*>(cell.get()))
                one->publicServiceDelegate = delegate;
            else if (auto* many = dynamic_cast<QVPublicServiceMultiImgTxtCell*>(cell.get()))
                many->publicServiceDelegate = delegate;
        }
    }
    if (auto* base = dynamic_cast<QVMessageBaseCell*>(cell.get())) {
        willDisplayConversationTableCell(*base, p);
    }
    return cell;
}

pf::CollectionViewCellPtr QVConversationViewController::qvConversationCollectionViewCellForItem(
    pf::CollectionView& cv, pf::IndexPath p) {
    auto cell = std::static_pointer_cast<QVMessageBaseCell>(
        cv.dequeueReusableCell(kQVUnknownMessageCellIdentifier, p));
    cell->setDataModel(conversationDataRepository.at(static_cast<size_t>(p.item())));
    return cell;
}

pf::Size QVConversationViewController::qvConversationCollectionViewSizeForItem(
    pf::CollectionView& cv, pf::CollectionViewFlowLayout&, pf::IndexPath) {
    return {cv.bounds().width(), 65};
}

void QVConversationViewController::willDisplayConversationTableCell(QVMessageBaseCell&,
                                                                    pf::IndexPath) {}

std::optional<pf::Size> QVConversationViewController::collectionViewSizeForItem(
    pf::CollectionView& cv, pf::CollectionViewFlowLayout& layout, pf::IndexPath p) {
    const auto& model = conversationDataRepository.at(static_cast<size_t>(p.item()));
    if (identifierForContent(model->content).empty()) {
        pf::Size s = qvConversationCollectionViewSizeForItem(cv, layout, p);
        if (model->isDisplayMessageTime) s.height += 30;
        return s;
    }
    return sizeForItem(cv, p);
}

pf::Size QVConversationViewController::sizeForItem(pf::CollectionView& cv, pf::IndexPath p) {
    const auto& model = conversationDataRepository.at(static_cast<size_t>(p.item()));
    const double W = cv.frame().width();
    const pf::Size P = QVIM::sharedQVIM().globalMessagePortraitSize();
    const bool time = model->isDisplayMessageTime;
    const QVMessageContentClass* cls = model->content ? &model->content->getClass() : nullptr;
    if (cls == &QVOldMessageNotificationMessage::contentClass()) return {W, 40};
    if (cls == &QVInformationNotificationMessage::contentClass() ||
        cls == &QVDiscussionNotificationMessage::contentClass()) {
        std::string digest = QVKitUtility::formatMessage(model->content).value_or("");
        double h = QVCeil(QVMeasureText(digest, 12.5, {W - 60, kQVUnlimitedHeight}).height) + 5;
        return {W, h + (time ? 40 : 10) + 10};
    }
    double B = 0;
    if (cls == &QVTextMessage::contentClass()) {
        std::string text = static_cast<QVTextMessage&>(*model->content).content.value_or("");
        double width = W - 2 * (P.width + 20) - 40;
        B = std::max(QVCeil(QVMeasureText(text, 16, {width, 8000}).height) + 15, 35.0);
    } else if (cls == &QVImageMessage::contentClass()) {
        B = QVImageMessageCell::thumbnailDisplaySize(
                static_cast<QVImageMessage&>(*model->content)).height;
    } else if (cls == &QVVoiceMessage::contentClass()) {
        B = 36;
    } else if (cls == &QVLocationMessage::contentClass()) {
        B = 103.5;
    } else if (cls == &QVRichContentMessage::contentClass()) {
        std::string title = static_cast<QVRichContentMessage&>(*model->content).title.value_or("");
        B = QVMeasureText(title, 16, {200, kQVUnlimitedHeight}).height + 90;
    } else if (cls == &QVPublicServiceMultiRichContentMessage::contentClass()) {
        return {W, QVPublicServiceMultiImgTxtCell::getCellHeight(
                       static_cast<QVPublicServiceMultiRichContentMessage&>(*model->content), W) +
                       (time ? 30 : 0)};
    } else if (cls == &QVPublicServiceRichContentMessage::contentClass()) {
        return {W, QVPublicServiceImgTxtMsgCell::getCellHeight(*model, W) + (time ? 30 : 0)};
    } else {
        pf::Size s = qvConversationCollectionViewSizeForItem(cv, *customFlowLayout, p);
        return {s.width, s.height + (time ? 30 : 0)};
    }
    if (model->isDisplayNickname && model->messageDirection == QVMessageDirection_RECEIVE) B += 20;
    B = std::max(B, P.height);
    return {W, B + 10 + (time ? 30 : 0) + 10};
}

// ---- the list

void QVConversationViewController::loadLatestHistoryMessage() {
    auto c = client();
    auto messages =
        c ? c->getLatestMessages(static_cast<uint32_t>(conversationType_), targetId_, 10)
          : std::nullopt;
    if (messages) {
        for (auto& m : *messages) pushOldMessageModel(QVMessageModel::initWithMessage(m));
    }
    figureOutAllConversationDataRepository();
    if (conversationMessageCollectionView) conversationMessageCollectionView->reloadData();
}

void QVConversationViewController::loadMoreHistoryMessage() {
    int64_t oldest =
        conversationDataRepository.empty() ? -1 : conversationDataRepository[0]->messageId;
    auto c = client();
    auto messages =
        c ? c->getHistoryMessages(static_cast<uint32_t>(conversationType_), targetId_, oldest, 10)
          : std::nullopt;
    size_t returned = messages ? messages->size() : 0;
    if (messages) {
        for (auto& m : *messages) pushOldMessageModel(QVMessageModel::initWithMessage(m));
    }
    ++scrollNum;
    if (unReadMessage < scrollNum * 10 + 10) {
        if (unReadButton && enableUnreadMessageIcon) {
            int64_t rows = static_cast<int64_t>(conversationDataRepository.size());
            int64_t index = rows - sendOrReciveMessageNum - unReadMessage;
            if (index >= 0 && index < rows) {
                auto marker = std::make_shared<QVMessageModel>();
                marker->messageId =
                    conversationDataRepository[static_cast<size_t>(index)]->messageId;
                marker->content = std::make_shared<QVOldMessageNotificationMessage>();
                conversationDataRepository.insert(
                    conversationDataRepository.begin() + static_cast<long>(index), marker);
            }
            unReadButton->removeFromSuperview();
            unReadButton.reset();
        }
        unReadMessage = 0;
    }
    figureOutAllConversationDataRepository();
    auto& cv = *conversationMessageCollectionView;
    cv.reloadData();
    if (!conversationDataRepository.empty() && returned > 0) {
        cv.scrollToItem({0, static_cast<int>(returned) - 1}, pf::CollectionViewScrollPosition::Top,
                        false);
    }
}

bool QVConversationViewController::appendMessageModel(
    const std::shared_ptr<QVMessageModel>& model) {
    if (model->messageId != -1) {
        for (auto& row : conversationDataRepository) {
            if (row->messageId == model->messageId) return false;
        }
        if (!isStored(model->content)) return false;
    }
    model->isDisplayNickname =
        model->messageDirection == QVMessageDirection_RECEIVE && displayUserNameInCell;
    conversationDataRepository.push_back(model);
    return true;
}

void QVConversationViewController::pushOldMessageModel(
    const std::shared_ptr<QVMessageModel>& model) {
    if (!isStored(model->content)) return;
    for (auto& row : conversationDataRepository) {
        if (row->messageId == model->messageId) return;
    }
    model->isDisplayNickname =
        model->messageDirection == QVMessageDirection_RECEIVE && displayUserNameInCell;
    conversationDataRepository.insert(conversationDataRepository.begin(), model);
}

void QVConversationViewController::figureOutAllConversationDataRepository() {
    if (conversationDataRepository.empty()) return;
    for (size_t i = 0; i < conversationDataRepository.size(); ++i) {
        auto& row = *conversationDataRepository[i];
        if (i == 0) {
            row.isDisplayMessageTime = true;
        } else {
            int64_t gap = rowTime(row) - rowTime(*conversationDataRepository[i - 1]);
            row.isDisplayMessageTime = std::llabs(gap) > kTimeLabelGapMs;
        }
    }
    for (auto& row : conversationDataRepository) {
        if (row->content &&
            &row->content->getClass() == &QVOldMessageNotificationMessage::contentClass()) {
            row->isDisplayMessageTime = false;
        }
    }
}

void QVConversationViewController::figureOutLatestModel(
    const std::shared_ptr<QVMessageModel>& model) {
    if (conversationDataRepository.empty()) {
        model->isDisplayMessageTime = true;
        return;
    }
    int64_t gap = rowTime(*model) - rowTime(*conversationDataRepository.back());
    model->isDisplayMessageTime = std::llabs(gap) > kTimeLabelGapMs;
}

void QVConversationViewController::appendAndDisplayMessage(const QVMessagePtr& message) {
    if (!message) return;
    ++sendOrReciveMessageNum;
    auto model = QVMessageModel::initWithMessage(message);
    if (auto it = earlyStatuses_.find(model->messageId); it != earlyStatuses_.end()) {
        model->sentStatus = it->second;
        earlyStatuses_.erase(it);
    }
    figureOutLatestModel(model);
    if (!appendMessageModel(model)) return;
    auto& cv = *conversationMessageCollectionView;
    int rows = static_cast<int>(conversationDataRepository.size());
    if (rows == cv.numberOfItemsInSection(0) + 1) {
        cv.insertItems({{0, rows - 1}});
        cv.collectionViewLayout().invalidateLayout();
        if (isAtTheBottomOfTableView() || isNeedScrollToButtom) {
            scrollToBottomAnimated(true);
            isNeedScrollToButtom = false;
        }
    } else {
        pf::log("Error, datasource and collectionview are inconsistent!!");
        cv.reloadData();
    }
}

void QVConversationViewController::scrollToBottomAnimated(bool animated) {
    if (!conversationMessageCollectionView) return;
    auto& cv = *conversationMessageCollectionView;
    if (cv.numberOfSections() == 0) return;
    int n = cv.numberOfItemsInSection(0);
    if (n < 2) return;
    cv.scrollToItem({0, n - 1}, pf::CollectionViewScrollPosition::Bottom, animated);
}

bool QVConversationViewController::isAtTheBottomOfTableView() {
    auto& cv = *conversationMessageCollectionView;
    cv.layoutIfNeeded();
    if (cv.contentSize().height <= cv.frame().height()) return true;
    auto last = getLastIndexPathForVisibleItems();
    return last && last->item() >= static_cast<int>(conversationDataRepository.size()) - 2;
}

std::optional<pf::IndexPath> QVConversationViewController::getLastIndexPathForVisibleItems() {
    auto visible = conversationMessageCollectionView->indexPathsForVisibleItems();
    if (visible.empty()) return std::nullopt;
    return *std::max_element(visible.begin(), visible.end());
}

// ---- sending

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
    bool found = false;
    for (auto& row : conversationDataRepository) {
        if (row->messageId == messageId) {
            row->sentStatus = status;
            found = true;
            break;
        }
    }
    // The library may answer before the row of its message is shown; the
    // row takes the answer when it comes.
    if (!found) earlyStatuses_[messageId] = status;
    postSendingStatus(messageId, action);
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

void QVConversationViewController::addNoticeRow(int32_t code) {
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
    auto c = client();
    if (!c) return;
    auto notice = QVInformationNotificationMessage::notificationWithMessage(
        QVKitLocalizedString(key), std::nullopt);
    auto stored = c->insertMessage(static_cast<uint32_t>(conversationType_), targetId_,
                                   std::nullopt, 30, notice);
    auto weak = weakSelf();
    pf::DispatchQueue::main().async([weak, stored] {
        if (auto self = weak.lock()) self->appendAndDisplayMessage(stored);
    });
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
    auto message = c->sendMessage(
        static_cast<uint32_t>(conversationType_), targetId_, content, pushContent,
        [weak, content](int64_t messageId) {
            pf::DispatchQueue::main().async([weak, messageId] {
                if (auto self = weak.lock())
                    self->setSentStatus(messageId, 30, kQVCellStatusSendSuccess);
            });
            onScreenOffMain(weak, [&](auto& self) { self.didSendMessage(0, content); });
        },
        [weak, content](int32_t code, int64_t messageId) {
            pf::DispatchQueue::main().after(100ms, [weak, messageId] {
                if (auto self = weak.lock())
                    self->setSentStatus(messageId, 20, kQVCellStatusSendFailed);
            });
            onScreenOffMain(weak, [&](auto& self) { self.didSendMessage(code, content); });
            // The notice belongs below the message's row, which the main queue
            // shows once this send has returned; a refusal answered sooner
            // than that waits for it there.
            pf::DispatchQueue::main().async([weak, code] {
                if (auto self = weak.lock()) self->addNoticeRow(code);
            });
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

std::optional<size_t> QVConversationViewController::findDataIndexFromMessageList(
    const std::shared_ptr<QVMessageModel>& model) {
    for (size_t i = 0; i < conversationDataRepository.size(); ++i) {
        if (conversationDataRepository[i]->messageId == model->messageId) return i;
    }
    return std::nullopt;
}

bool QVConversationViewController::didTapmessageFailedStatusViewForResend(
    const std::shared_ptr<QVMessageModel>& model) {
    if (!model) return true;
    // A row that is gone (deleted meanwhile) is not removed again, and its
    // content not sent twice.
    if (!findDataIndexFromMessageList(model)) return true;
    deleteMessage(model);
    isNeedScrollToButtom = true;
    resendMessage(model->content);
    return true;
}

// ---- taps on rows and the edit menu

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
    auto c = client();
    if (!c) return true;
    // Characters a link may not carry (spaces, other scripts) are escaped;
    // the ones that give it its shape, and escapes already made, stay.
    auto page =
        c->getPublicServiceWebViewController(pf::percentEscape(url, "!#$%&'()*+,-./:;=?@_~"));
    if (page && navigationController()) navigationController()->pushViewController(page, true);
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

void QVConversationViewController::deleteMessage(const std::shared_ptr<QVMessageModel>& model) {
    if (!model) return;
    // A row already gone (deleted meanwhile) is not deleted twice.
    auto index = findDataIndexFromMessageList(model);
    if (!index) return;
    if (auto c = client()) c->deleteMessages({model->messageId});
    conversationDataRepository.erase(conversationDataRepository.begin() +
                                     static_cast<long>(*index));
    conversationMessageCollectionView->deleteItems({{0, static_cast<int>(*index)}});
}

void QVConversationViewController::setMessageAvatarStyle(int32_t style) {
    QVIM::sharedQVIM().globalMessageAvatarStyle = style;
}

void QVConversationViewController::setMessagePortraitSize(pf::Size size) {
    QVIM::sharedQVIM().setGlobalMessagePortraitSize(size);
}

void QVConversationViewController::notifyUnReadMessageCount(int64_t) {}

void QVConversationViewController::didSendButtonEvent() {
    std::string text = inputTextView->text();
    if (trimmed(text).empty()) {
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
    long J = payload ? static_cast<long>(utf16Length(payload->dump())) : 0;
    long B = 167 - J;
    long N = static_cast<long>(utf16Length(*name));
    long D = static_cast<long>(utf16Length(digest));
    if (N + D + 1 <= B) return *name + ":" + digest;
    if (B - N >= 12)
        return *name + ":" + utf16Prefix(digest, static_cast<size_t>(B - 4 - N)) + "...";
    if (B >= 8) return "你有一条新消息";
    return "";
}

// ---- receiving

void QVConversationViewController::didReceiveMessageNotification(
    const pf::Notification& notification) {
    auto* message = notification.objectAs<QVMessagePtr>();
    if (!message || !*message) return;
    auto model = QVMessageModel::initWithMessage(*message);
    if (model->conversationType == conversationType_ && model->targetId == targetId_) {
        if (isConversationAppear) {
            if (auto c = client()) {
                c->clearMessagesUnreadStatus(static_cast<uint32_t>(conversationType_), targetId_);
            }
        }
        auto weak = weakSelf();
        QVMessagePtr received = *message;
        pf::DispatchQueue::main().async([weak, received] {
            auto self = weak.lock();
            if (!self || !self->conversationMessageCollectionView) return;
            self->appendAndDisplayMessage(received);
            auto& menu = pf::MenuController::sharedMenuController();
            if (menu.isMenuVisible()) menu.setMenuVisible(false);
            if (self->enableNewComingMessageIcon && !self->isAtTheBottomOfTableView()) {
                ++self->unreadNewMsgCount;
                self->updateUnreadMsgCountLabel();
            }
        });
    } else {
        notifyUpdateUnreadMessageCount();
    }
}

void QVConversationViewController::updateUnreadMsgCountLabel() {
    if (unreadNewMsgCount == 0) {
        unreadRightBottomIcon->setHidden(true);
        return;
    }
    unreadRightBottomIcon->setHidden(false);
    unReadNewMessageLabel->setText(unreadNewMsgCount < 100 ? std::to_string(unreadNewMsgCount)
                                                           : std::string("99+"));
}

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

void QVConversationViewController::scrollViewDidScroll(pf::ScrollView& scrollView) {
    if (scrollView.contentOffset().y < -5) {
        collectionViewHeader->startAnimating();
    } else {
        collectionViewHeader->stopAnimating();
        isLoading = false;
    }
    if (enableNewComingMessageIcon || unreadNewMsgCount != 0) checkVisiableCell();
}

void QVConversationViewController::scrollViewDidEndDragging(pf::ScrollView& scrollView, bool) {
    if (scrollView.contentOffset().y < -15 && !isLoading) {
        isLoading = true;
        auto weak = weakSelf();
        pf::DispatchQueue::main().after(400ms, [weak] {
            if (auto self = weak.lock()) self->loadMoreHistoryMessage();
        });
    }
}

void QVConversationViewController::p_setupUnReadMessageView() {
    if (unReadButton) unReadButton->removeFromSuperview();
    double W = pf::Screen::bounds().width();
    unReadButton = std::make_shared<pf::Button>(pf::Rect(W - 124, 70, 124, 36));
    unReadButton->setBackgroundImage(bundleImage("up"));
    auto label = std::make_shared<pf::Label>(pf::Rect(10, 0, 0, 36));
    label->setText(formatted(QVKitLocalizedString("Right_unReadMessage"), unReadMessage));
    label->setFont(pf::Font::system(12));
    label->setTextColor(pf::Color{1.0 / 255, 149.0 / 255, 1, 1});
    label->setTextAlignment(pf::TextAlignment::Center);
    unReadButton->addSubview(label);
    auto weak = weakSelf();
    unReadButton->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->didTipUnReadButton();
    });
    view()->addSubview(unReadButton);
    labelAdaptive(*label);
}

void QVConversationViewController::labelAdaptive(pf::Label& label) {
    double h = label.frame().height();
    double w =
        pf::measureText(label.text(), pf::Font::system(12), {2000, h}, pf::kMeasureStandard).width;
    pf::Rect lf = label.frame();
    label.setFrame(pf::Rect(lf.x(), lf.y(), w, h));
    pf::Rect bf = unReadButton->frame();
    unReadButton->setFrame(
        pf::Rect(view()->bounds().width() - 23 - w - 10, bf.y(), w + 5 + 10 + 23, bf.height()));
    auto arrow = std::make_shared<pf::ImageView>(bundleImage("arrow"));
    arrow->setFrame(pf::Rect(unReadButton->frame().width() - 23, 13, 11, bf.height() - 26));
    unReadButton->addSubview(arrow);
}

void QVConversationViewController::didTipUnReadButton() {
    if (unReadButton) unReadButton->removeFromSuperview();
    int64_t oldest =
        conversationDataRepository.empty() ? -1 : conversationDataRepository[0]->messageId;
    auto c = client();
    if (c && unReadMessage > 10) {
        auto messages = c->getHistoryMessages(static_cast<uint32_t>(conversationType_), targetId_,
                                              oldest, static_cast<int32_t>(unReadMessage - 10));
        if (messages) {
            for (auto& m : *messages) pushOldMessageModel(QVMessageModel::initWithMessage(m));
        }
    }
    unReadMessage = 0;
    if (unReadButton && enableUnreadMessageIcon && !conversationDataRepository.empty()) {
        auto marker = std::make_shared<QVMessageModel>();
        marker->messageId = conversationDataRepository[0]->messageId;
        marker->content = std::make_shared<QVOldMessageNotificationMessage>();
        conversationDataRepository.insert(conversationDataRepository.begin(), marker);
        unReadButton.reset();
    }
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
        auto button = std::make_shared<pf::Button>(pf::Rect(0, 6, 72, 23));
        auto arrow = std::make_shared<pf::ImageView>(bundleImage("navigator_btn_back"));
        arrow->setFrame(pf::Rect(-10, 0, 22, 22));
        button->addSubview(arrow);
        auto label = std::make_shared<pf::Label>(pf::Rect(12, 0, 70, 22));
        label->setText(title);
        label->setFont(pf::Font::system(15));
        label->setBackgroundColor(pf::Color::clear());
        label->setTextColor(pf::Color::white());
        button->addSubview(label);
        std::weak_ptr<QVConversationViewController> again = self;
        button->addTarget(pf::kTouchUpInside, [again](pf::Control&) {
            if (auto s = again.lock()) s->leftBarButtonItemPressed();
        });
        self->navigationItem().setLeftBarButtonItem(pf::BarButtonItem::withCustomView(button));
    });
}
