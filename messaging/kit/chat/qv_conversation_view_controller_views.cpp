// The chat screen's views and bottom area: the list, the input bar, the
// emoji and plug-in boards and the unread icon as the view makes them, the
// bottom area's states and moves, and what the bar and the boards report.
#include <optional>
#include <string>

#include "messaging/kit/base/qv_old_message_notification_message.h"
#include "messaging/kit/cells/qv_image_message_cell.h"
#include "messaging/kit/cells/qv_location_rich_message_cells.h"
#include "messaging/kit/cells/qv_public_service_article_cells.h"
#include "messaging/kit/cells/qv_text_message_cell.h"
#include "messaging/kit/cells/qv_tip_message_cells.h"
#include "messaging/kit/cells/qv_voice_message_cell.h"
#include "messaging/kit/chat/qv_conversation_view_controller.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "platform/ui/animation.h"
#include "platform/ui/gesture.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

// Each instantiation has the same signature and returns the base cell pointer, so it can be handed
// over directly as a cell factory.
template <class Cell>
pf::CollectionViewCellPtr makeCell() {
    return std::make_shared<Cell>();
}

}  // namespace

// ---- the pull-down indicator

QVConversationCollectionViewHeader::QVConversationCollectionViewHeader(pf::Rect frame)
    : pf::View(frame) {
    indicator_ = std::make_shared<pf::ActivityIndicatorView>(pf::ActivityIndicatorStyle::Gray);
    // Centres a 20 by 20 spinner: in a header of 375 by 40 it sits at 177.5, 10. The flexible side
    // margins set next keep it centred when the width changes.
    indicator_->setFrame(pf::Rect((frame.width() - 20) / 2, (frame.height() - 20) / 2, 20, 20));
    indicator_->setAutoresizingMask(pf::kAutoresizingFlexibleLeftMargin |
                                    pf::kAutoresizingFlexibleRightMargin);
    addSubview(indicator_);
}

void QVConversationCollectionViewHeader::startAnimating() {
    // Checked first so that repeated calls while a load is running leave the animation as it is.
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

    // These methods only pass the report on to the screen's method of the same purpose, dropping
    // the sending bar or board, so the behaviour is to be changed in the screen and not here.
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
    // A plain reference, valid only while the screen lives. Whoever keeps this object must hold it
    // weakly, or it could outlast the screen and call into a destroyed one.
    QVConversationViewController& screen_;
};

// Looks the text view up through the bar on each call, so it is null until initializedSubViews has
// made the bar. This is why users of inputTextView test it first.
QVTextView* QVInputTextViewRef::get() const {
    return screen_.chatSessionInputBarControl ? screen_.chatSessionInputBarControl->inputTextView()
                                              : nullptr;
}

// ---- views

void QVConversationViewController::initializedSubViews() {
    // Made where it is first handed out.
    if (!bottomEvents_) bottomEvents_ = std::make_shared<BottomEvents>(*this);
    // Each view below is made only if it is still missing, so calling this again adds no
    // duplicates and views set beforehand are kept.
    pf::ViewPtr root = view();
    pf::Rect vb = root->bounds();
    double W = vb.width(), H = vb.height();
    auto* nav = navigationController();
    // The list starts at 20 without a visible navigation bar and at 64 with one, and ends where
    // the 50-high input bar begins. In a view 667 high with the bar shown, it runs from 64 to 617.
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
        // Placed 40 above the list's content, so it shows only when the list is pulled down past
        // its top.
        collectionViewHeader =
            std::make_shared<QVConversationCollectionViewHeader>(pf::Rect(0, -40, W, 40));
        collectionViewHeader->setTag(1999);
        cv.addSubview(collectionViewHeader);
        // shared_from_this needs the screen to be held by a shared_ptr already, so this method
        // cannot be called from a constructor. The cast to the screen's own type comes first,
        // because the two interfaces are reached from there.
        auto self = std::static_pointer_cast<QVConversationViewController>(shared_from_this());
        cv.setDataSource(std::static_pointer_cast<pf::CollectionViewDataSource>(self));
        cv.setDelegate(std::static_pointer_cast<pf::CollectionViewDelegateFlowLayout>(self));
        cv.addGestureRecognizer(pf::tapCalling(
            weakSelf(), &QVConversationViewController::tap4ResetDefaultBottomBarStatus));
        root->addSubview(conversationMessageCollectionView);
    }
    // Whoever made the list, its rows get their own cells.
    registerBuiltInCells();
    if (!chatSessionInputBarControl) {
        chatSessionInputBarControl =
            std::make_shared<QVChatSessionInputBarControl>(pf::Rect(0, H - 50, W, 50), root, 0, 0);
        chatSessionInputBarControl->setDelegate(bottomEvents_);
        chatSessionInputBarControl->setClientView(root);
        root->addSubview(chatSessionInputBarControl);
    }
    setDefaultInputType(defaultInputType_);
    if (!unreadRightBottomIcon) {
        // If the picture cannot be loaded, 35 by 35 is used, so the icon's frame, its centre and
        // the label still get usable sizes.
        pf::ImagePtr icon = QVKitUtility::imageNamed("conversation_item_unreadcount_icon");
        pf::Size is = icon ? icon->size() : pf::Size{35, 35};
        unreadRightBottomIcon = std::make_shared<pf::ImageView>(icon);
        unreadRightBottomIcon->setFrame(pf::Rect(0, 0, is.width, is.height));
        // The tap that scrolls to the bottom is attached to this image view, so it has to accept
        // touches.
        unreadRightBottomIcon->setUserInteractionEnabled(true);
        unreadRightBottomIcon->setHidden(true);
        // Leaves 25 to the right of the icon and 8 between it and a 50-high bar. In a view of 375
        // by 667 with a 35-wide square icon, the centre is 332.5, 591.5.
        unreadRightBottomIcon->setCenter({W - 25 - is.width / 2, H - 50 - is.height / 2 - 8});
        unReadNewMessageLabel = std::make_shared<pf::Label>(pf::Rect(0, 0, is.width, is.height));
        unReadNewMessageLabel->setBackgroundColor(pf::Color::clear());
        unReadNewMessageLabel->setFont(pf::Font::system(12));
        unReadNewMessageLabel->setTextAlignment(pf::TextAlignment::Center);
        unReadNewMessageLabel->setTextColor(pf::Color::white());
        unReadNewMessageLabel->setCenter({is.width / 2, is.height / 2 - 2});
        unreadRightBottomIcon->addSubview(unReadNewMessageLabel);
        unreadRightBottomIcon->addGestureRecognizer(
            pf::tapCalling(weakSelf(), &QVConversationViewController::tabRightBottomMsgCountIcon));
        root->addSubview(unreadRightBottomIcon);
    }
    if (!emojiBoardView) {
        // Made at its open position, 220 above the view's bottom; layoutBottomBarWithStatus moves
        // it down to the screen's bottom edge in each state that hides it.
        emojiBoardView = std::make_shared<QVEmojiBoardView>(pf::Rect(0, H - 220, W, 220));
        emojiBoardView->setDelegate(bottomEvents_);
        root->addSubview(emojiBoardView);
    }
    if (!pluginBoardView) {
        pluginBoardView = std::make_shared<QVPluginBoardView>(pf::Rect(0, H - 190, W, 190));
        pluginBoardView->setPluginBoardDelegate(bottomEvents_);
        // The tags 1001 to 1003 are the ones pluginBoardViewClickedItemWithTag switches on, so an
        // item added here needs a case there.
        pluginBoardView->insertItemWithImage(QVKitUtility::imageNamed("actionbar_picture_icon"),
                                             QVKitLocalizedString("Album"), 1001);
        pluginBoardView->insertItemWithImage(QVKitUtility::imageNamed("actionbar_camera_icon"),
                                             QVKitLocalizedString("Photo"), 1002);
        pluginBoardView->insertItemWithImage(QVKitUtility::imageNamed("actionbar_location_icon"),
                                             QVKitLocalizedString("Location"), 1003);
        root->addSubview(pluginBoardView);
    }
}

// The built-in row kinds, unless a subclass registered its own for the
// content class or identifier, and every kind registered before the list
// existed, onto the list.
void QVConversationViewController::registerBuiltInCells() {
    // Relies on emplace leaving an existing entry alone: whatever was registered earlier for the
    // content class or the identifier wins, and running this again changes nothing. Plain
    // assignment would overwrite a subclass's cells.
    auto builtIn = [this](const QVMessageContentClass& contentClass, const char* identifier,
                          pf::CollectionView::CellFactory factory) {
        cellIdentifiers_.emplace(&contentClass, identifier);
        cellFactories_.emplace(identifier, std::move(factory));
    };
    builtIn(QVTextMessage::contentClass(), kQVTextCellIdentifier, makeCell<QVTextMessageCell>);
    builtIn(QVImageMessage::contentClass(), kQVImageCellIdentifier, makeCell<QVImageMessageCell>);
    builtIn(QVRichContentMessage::contentClass(), kQVRichCellIdentifier,
            makeCell<QVRichContentMessageCell>);
    builtIn(QVLocationMessage::contentClass(), kQVLocationCellIdentifier,
            makeCell<QVLocationMessageCell>);
    builtIn(QVInformationNotificationMessage::contentClass(), kQVTipMessageCellIdentifier,
            makeCell<QVTipMessageCell>);
    // Shares its identifier with the information notice above. The content class gets its own
    // entry, while the second factory for that identifier is ignored.
    builtIn(QVDiscussionNotificationMessage::contentClass(), kQVTipMessageCellIdentifier,
            makeCell<QVTipMessageCell>);
    builtIn(QVOldMessageNotificationMessage::contentClass(),
            kQVOldMessageNotificationMessageCellIdentifier,
            makeCell<QVOldMessageNotificationMessageCell>);
    builtIn(QVVoiceMessage::contentClass(), kQVVoiceMessageCellIdentifier,
            makeCell<QVVoiceMessageCell>);
    builtIn(QVPublicServiceMultiRichContentMessage::contentClass(),
            kQVPublicServiceMultiMsgCellIdentifier, makeCell<QVPublicServiceMultiImgTxtCell>);
    builtIn(QVPublicServiceRichContentMessage::contentClass(),
            kQVPublicServiceSingleMsgCellIdentifier, makeCell<QVPublicServiceImgTxtMsgCell>);
    // The hook's cell for contents without one.
    cellFactories_.emplace(kQVUnknownMessageCellIdentifier, makeCell<QVUnknownMessageCell>);
    auto& cv = *conversationMessageCollectionView;
    for (const auto& [identifier, factory] : cellFactories_) {
        // Identifiers the list already knows are skipped, so a cell registered directly on the
        // list is not replaced. The list must exist before this method is called.
        if (!cv.hasRegisteredCell(identifier)) cv.registerCell(identifier, factory);
    }
}

// ---- the bottom area

void QVConversationViewController::changeTextViewHeight(const std::string& text) {
    // Makes the bar fit what the text view already holds. The text passed in is only tested for
    // being empty; it is not put into the view.
    auto* bar = chatSessionInputBarControl.get();
    if (!bar || !inputTextView) return;
    // While the bar shows its menu there is no text entry to resize, and taking the focus would
    // bring up the keyboard over the menu.
    if (bar->menuContainerView() && !bar->menuContainerView()->isHidden()) return;
    if (text.empty()) return;
    if (inputTextView->window()) inputTextView->becomeFirstResponder();
    // The delegate is told by hand, as if the person had typed, because the change did not come
    // from the keyboard.
    if (auto d = inputTextView->delegate()) d->textViewDidChange(*inputTextView);
}

void QVConversationViewController::setDefaultInputType(int64_t type) {
    // Stored before the bar is looked for: a type set before the views exist is kept, and
    // initializedSubViews applies it by calling this again. Type 1 opens voice input, 2 the
    // plug-in board, and other values leave the bar as it is.
    defaultInputType_ = type;
    auto* bar = chatSessionInputBarControl.get();
    if (!bar || !bar->inputTextView()) return;
    if (type == 1) {
        bar->showVoiceInput();
    } else if (type == 2) {
        layoutBottomBarWithStatus(2);
    }
}

// Places the bar, the boards and the list for one state: 0 at rest, 1 above the keyboard, 2 with
// the plug-in board, 3 with the emoji board, 4 with both boards away and the bar left where it is.
// An unknown status moves neither the bar nor the boards, but is still recorded and the list still
// fitted.
void QVConversationViewController::layoutBottomBarWithStatus(int64_t status) {
    auto* bar = chatSessionInputBarControl.get();
    if (!bar) return;
    // Every state but the keyboard's gives up the focus. This comes before any frame is set, so if
    // keyboardWillHide lays out state 0 during the call, the placement below still has the last
    // word.
    if (status != 1 && inputTextView && inputTextView->isFirstResponder())
        inputTextView->resignFirstResponder();
    // Frames are worked out from the screen's height and originalPositionY from the view's; the
    // two agree only when the view is as tall as the screen.
    const double H = pf::Screen::bounds().height();
    const double viewH = view()->bounds().height();
    // Changes only the vertical position, and skips a board that has not been made yet.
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
            // Uses 50 and not the bar's present height, so this is where a one-line bar would
            // rest. With 667 for both heights and a bar grown to 80, the bar goes to 587 while
            // this stays 617.
            bar->originalPositionY = static_cast<float>(viewH - 50);
            break;
        case 1:
            // The bar is not moved here because keyboardWillShowWithFrame has just placed it.
            // KeyboardFrame must be current, as the next position is taken from it: 667 - 50 - 216
            // gives 401.
            moveTo(plugin, H);
            moveTo(emoji, H);
            bar->originalPositionY = static_cast<float>(viewH - 50 - KeyboardFrame.height());
            break;
        case 2:
            // The bar goes up by the board's real height while the board itself uses a fixed 190,
            // so the two must match. On a 667-high screen with a 50-high bar, the bar is at 427
            // and the board starts at 477, right below it.
            moveTo(bar, H - barH - (plugin ? plugin->bounds().height() : 0));
            moveTo(plugin, H - 190);
            moveTo(emoji, H);
            bar->originalPositionY = static_cast<float>(viewH - 50 - 190);
            break;
        case 3:
            // The same arrangement with 220: the bar at 397 and the board from 447. A change to
            // the emoji board's height in initializedSubViews has to be made here too.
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
        // The list ends at the bar's top edge, so this has to follow the moves above. With the
        // list at 64 and the bar at 427 it becomes 363 high.
        conversationMessageCollectionView->setFrame(
            pf::Rect(cf.x(), cf.y(), cf.width(), bar->frame().y() - cf.y()));
    }
    bar->currentPositionY = static_cast<float>(bar->frame().y());
    // The touch handlers below compare against this to avoid laying out a state that is already in
    // place, so it is set for every status.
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
    // The height is taken from the text view's, plus the 14 that a 50-high bar has around a
    // 36-high line. In a 667-high view with a 216-high keyboard, one line puts the bar at 401 and
    // a text view of 56 puts it at 381.
    double y =
        view()->bounds().height() - (bar->inputTextview_height + 50 - 36) - keyboardFrame.height();
    bar->setFrame(pf::Rect(f.x(), y, f.width(), f.height()));
    // Stored before the layout, because state 1 reads it for originalPositionY.
    KeyboardFrame = keyboardFrame;
    layoutBottomBarWithStatus(1);
}

void QVConversationViewController::keyboardWillHide() {
    // Also covers a keyboard hidden by other means than the text view giving up the focus, so that
    // focus and layout do not disagree.
    if (inputTextView && inputTextView->isFirstResponder()) inputTextView->resignFirstResponder();
    layoutBottomBarWithStatus(0);
}

// Called as the bar grows or shrinks with its text. Only the list's bottom edge follows; the
// boards and the status stay as they are, and the jump to the last row is not animated.
void QVConversationViewController::chatSessionInputBarControlContentSizeChanged(pf::Rect frame) {
    if (!conversationMessageCollectionView) return;
    pf::Rect cf = conversationMessageCollectionView->frame();
    conversationMessageCollectionView->setFrame(
        pf::Rect(cf.x(), cf.y(), cf.width(), frame.y() - cf.y()));
    scrollToBottomAnimated(false);
}

void QVConversationViewController::didTouchSwitchButton(bool voice) {
    // Only the change to voice closes the keyboard or a board; changing back to text leaves the
    // layout alone.
    if (voice && currentBottomBarStatus != 0) animationLayoutBottomBarWithStatus(0);
}

void QVConversationViewController::didTouchPubSwitchButton(bool) {
    if (currentBottomBarStatus != 0) animationLayoutBottomBarWithStatus(0);
}

void QVConversationViewController::didTouchEmojiButton(pf::Button&) {
    // Pressing again while the emoji board is open does nothing, so the button opens the board but
    // does not close it. The plug-in button below works the same way with state 2.
    if (currentBottomBarStatus != 3) animationLayoutBottomBarWithStatus(3);
}

void QVConversationViewController::didTouchAddtionalButton(pf::Button&) {
    if (currentBottomBarStatus != 2) animationLayoutBottomBarWithStatus(2);
}

void QVConversationViewController::onPublicServiceMenuItemSelected(
    const QVPublicServiceMenuItemPtr&) {}

void QVConversationViewController::tap4ResetDefaultBottomBarStatus() {
    // The menu popup is dismissed whatever the state, since it can be open while the bar is at
    // rest.
    if (chatSessionInputBarControl) chatSessionInputBarControl->dismissPublicServiceMenuPopupView();
    if (currentBottomBarStatus != 0) animationLayoutBottomBarWithStatus(0);
}

void QVConversationViewController::scrollViewWillBeginDragging(pf::ScrollView&) {
    // Laid out at once and not through the animation, as the finger is already moving the list.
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
            // Start and length are counted in bytes of the stored string. For "hi" followed by a
            // four-byte emoji, the old size is 6 and the new one 2, so the range starts at 2 and
            // is 4 long. Empty text comes back unchanged and does not get this far.
            pf::TextRange range{now.size(), old.size() - now.size()};
            // A delegate may refuse the deletion, and the text then stays; with no delegate it
            // goes ahead.
            if (!d || d->textViewShouldChangeText(*tv, range, "")) {
                tv->setText(std::move(now));
                if (d) d->textViewDidChange(*tv);
            }
        }
    } else {
        // The emoji is added at the end of the text, wherever the caret stands. The delegate is
        // not told on this path, so the bar's height is set directly below.
        tv->setText(tv->text() + *emoji);
        float c = static_cast<float>(tv->contentSize().height);
        // Keeps the height between one line and the maximum; longer text no longer makes the bar
        // grow.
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
    // The tags are those given to the items in initializedSubViews. A tag without a case here is
    // ignored, so an added item does nothing until it gets one.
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
