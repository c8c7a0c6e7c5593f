#pragma once
// The kit's chat screen: one conversation as a list of message rows, oldest
// first, above the bottom area (input bar, keyboard, emoji and plug-in
// boards). It loads the latest rows when it loads, pages back through
// history when pulled down, appends what is sent and received, keeps the
// draft, shows the unread indicators and the copy-and-delete menu, and hands
// taps on rows to hooks. Subclasses (the application's chat screen) replace
// the hooks marked virtual.
//
// Threads: everything on the main queue, except the received-message
// notification and the library's send callbacks, which arrive on the
// messaging core's threads and hand their work to the main queue.
//
// The definitions stand in files by concern: the life cycle in
// qv_conversation_view_controller.cpp, the rest in its _views, _list, _send,
// _taps, _receive and _media companions.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messaging/kit/base/qv_base_view_controller.h"
#include "messaging/kit/base/qv_message_model.h"
#include "messaging/kit/cells/qv_message_cell.h"
#include "messaging/kit/input/qv_chat_session_input_bar_control.h"
#include "messaging/kit/input/qv_emoji_board_view.h"
#include "messaging/kit/input/qv_plugin_board_view.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/qv_group.h"
#include "messaging/lib/qv_im_client.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/indicators.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"

// kNotificationStopVoicePlayer, posted when the screen leaves the view.
#include "messaging/kit/chat/qv_conversation_view_controller_media.h"
#include "messaging/kit/media/qv_voice_player.h"

// Reuse identifiers of the built-in rows.
inline constexpr const char* kQVTextCellIdentifier = "qvtextCellIndentifier";
inline constexpr const char* kQVImageCellIdentifier = "qvimageCellIndentifier";
inline constexpr const char* kQVRichCellIdentifier = "qvrichCellIndentifier";
inline constexpr const char* kQVLocationCellIdentifier = "qvlocationCellIndentifier";
inline constexpr const char* kQVTipMessageCellIdentifier = "qvTipMessageCellIndentifier";
inline constexpr const char* kQVUnknownMessageCellIdentifier = "qvUnknownMessageCellIndentifier";
inline constexpr const char* kQVOldMessageNotificationMessageCellIdentifier =
    "qvOldMessageNotificationMessageCellIndentifier";

// The pull-down activity indicator above the first row.
namespace pf {
class AlertView;
class Timer;
}  // namespace pf

class QVConversationCollectionViewHeader : public pf::View {
  public:
    explicit QVConversationCollectionViewHeader(pf::Rect frame);
    void startAnimating();
    void stopAnimating();
    pf::ActivityIndicatorView& indicator() { return *indicator_; }

  private:
    std::shared_ptr<pf::ActivityIndicatorView> indicator_;
};

class QVConversationViewController;

// The input bar's text view, whichever the bar holds now (a public-service
// chat rebuilds the bar's controls); none before the view loads.
class QVInputTextViewRef {
  public:
    explicit QVInputTextViewRef(const QVConversationViewController& screen) : screen_(screen) {}
    QVTextView* get() const;
    QVTextView* operator->() const { return get(); }
    QVTextView& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

  private:
    const QVConversationViewController& screen_;
};

class QVConversationViewController : public QVBaseViewController,
                                     public pf::CollectionViewDataSource,
                                     public pf::CollectionViewDelegateFlowLayout,
                                     public QVMessageCellDelegate {
  public:
    QVConversationViewController();
    QVConversationViewController(uint64_t conversationType, std::string targetId);
    ~QVConversationViewController() override;

    void setTargetId(std::string targetId) { targetId_ = std::move(targetId); }
    const std::string& targetId() const { return targetId_; }
    // 1 private, 2 discussion, 3 group, 4 chat room, 5 customer service,
    // 6 system, 7 and 8 public services.
    void setConversationType(uint64_t type) { conversationType_ = type; }
    uint64_t conversationType() const { return conversationType_; }

    // ---- life cycle
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ---- the list
    void loadLatestHistoryMessage();
    void loadMoreHistoryMessage();
    bool appendMessageModel(const std::shared_ptr<QVMessageModel>& model);
    void pushOldMessageModel(const std::shared_ptr<QVMessageModel>& model);
    void figureOutAllConversationDataRepository();
    void figureOutLatestModel(const std::shared_ptr<QVMessageModel>& model);
    void appendAndDisplayMessage(const QVMessagePtr& message);
    void scrollToBottomAnimated(bool animated);
    bool isAtTheBottomOfTableView();
    std::optional<pf::IndexPath> getLastIndexPathForVisibleItems();
    void loadErrorAlert(const std::string& title);
    void cancelAlertAndGoBack();
    // Grows the input bar to a draft just put into it.
    void changeTextViewHeight(const std::string& text);
    // The leave actions of the conversation type; leaving is the caller's.
    virtual void leftBarButtonItemPressed();
    // The conversation's settings, or a public service's profile.
    virtual void rightBarButtonItemClicked();

    // ---- views
    virtual void initializedSubViews();
    // A further row kind: cells made by `factory` under `identifier` show
    // contents of exactly `contentClass`; before the view loads too.
    void registerClass(const QVMessageContentClass& contentClass, const std::string& identifier,
                       pf::CollectionView::CellFactory factory);
    // The size of the built-in row kinds.
    pf::Size sizeForItem(pf::CollectionView& collectionView, pf::IndexPath indexPath);

    // ---- the bottom area
    // States: 0 plain, 1 keyboard shown, 2 plug-in board, 3 emoji board,
    // 4 boards hidden (the bar stays). Every move ends with the list
    // scrolled to the bottom.
    void layoutBottomBarWithStatus(int64_t status);
    void animationLayoutBottomBarWithStatus(int64_t status);
    // 0 text, 1 voice, 2 plug-in board; applied again when the views are built.
    void setDefaultInputType(int64_t type);
    int64_t defaultInputType() const { return defaultInputType_; }
    // A tap on the list: the menu's popup closes and the bottom goes back to 0.
    void tap4ResetDefaultBottomBarStatus();
    // The input bar's reports (the input bar's delegate calls them).
    virtual void keyboardWillShowWithFrame(pf::Rect keyboardFrame);
    virtual void keyboardWillHide();
    virtual void chatSessionInputBarControlContentSizeChanged(pf::Rect frame);
    virtual void didTouchSwitchButton(bool voice);
    virtual void didTouchPubSwitchButton(bool menuShown);
    virtual void didTouchEmojiButton(pf::Button& button);
    virtual void didTouchAddtionalButton(pf::Button& button);
    // A public-service menu item was chosen; nothing here.
    virtual void onPublicServiceMenuItemSelected(const QVPublicServiceMenuItemPtr& item);
    // The boards' reports: an emoji key (none: the delete key), a plug-in item.
    void didTouchEmojiView(const std::optional<std::string>& emoji);
    void pluginBoardViewClickedItemWithTag(int tag);

    // ---- hooks for contents the kit has no row for
    virtual pf::CollectionViewCellPtr qvConversationCollectionViewCellForItem(
        pf::CollectionView& collectionView, pf::IndexPath indexPath);
    virtual pf::Size qvConversationCollectionViewSizeForItem(pf::CollectionView& collectionView,
                                                             pf::CollectionViewFlowLayout& layout,
                                                             pf::IndexPath indexPath);
    virtual void willDisplayConversationTableCell(QVMessageBaseCell& cell, pf::IndexPath indexPath);

    // ---- sending
    void sendMessage(const QVMessageContentPtr& content,
                     const std::optional<std::string>& pushContent);
    void resendMessage(const QVMessageContentPtr& content);
    // The row holding `model` (or a copy of it); a history marker's borrowed
    // id never finds the marker for the message below it.
    std::optional<size_t> findDataIndexFromMessageList(
        const std::shared_ptr<QVMessageModel>& model);
    std::string getPushContent(const QVMessageContentPtr& content);
    // The send key and the return key of the bottom bar.
    void didSendButtonEvent();
    void didTouchKeyboardReturnKey(const std::string& text);
    // Hooks: the content to send (none cancels), the message to show (none
    // shows nothing), and the outcome (0, or the error code) on the
    // messaging core's thread.
    virtual QVMessageContentPtr willSendMessage(const QVMessageContentPtr& content);
    virtual QVMessagePtr willAppendAndDisplayMessage(const QVMessagePtr& message);
    virtual void didSendMessage(int32_t status, const QVMessageContentPtr& content);

    // ---- media sources and media screens (qv_conversation_view_controller_media.cpp)
    virtual void openSystemAlbum();
    virtual void openSystemCamera();
    virtual void openLocationPicker();
    void presentImagePreviewController(const std::shared_ptr<QVMessageModel>& model);
    void presentLocationViewController(const std::shared_ptr<QVLocationMessage>& content);
    // The input bar's record button with its touch code.
    void didTouchRecordButon(pf::Button& button, unsigned event);

    // ---- media sending (qv_conversation_view_controller_media.cpp)
    // Path B: the library uploads the picture. Path C (appUpload true): the
    // application uploads it in uploadImage; false is path B.
    void sendImageMessage(const std::shared_ptr<QVImageMessage>& content,
                          const std::optional<std::string>& pushContent);
    void sendImageMessage(const std::shared_ptr<QVImageMessage>& content,
                          const std::optional<std::string>& pushContent, bool appUpload);
    // Hooks: the application's own upload, reporting through the listener
    // [fails with -1]; a camera photo once sent, when enabled [nothing].
    // Both run on the messaging core's thread.
    virtual void uploadImage(const QVMessagePtr& message,
                             const std::shared_ptr<QVUploadImageStatusListener>& uploadListener);
    virtual void saveNewPhotoToLocalSystemAfterSendingSuccess(const pf::ImagePtr& image);
    // What the pickers and the recording overlay hand back.
    virtual void albumListViewController(QVAlbumListViewController& list,
                                         const std::vector<pf::ImagePtr>& selectedImages);
    virtual void imagePickerController(pf::ImagePickerController& picker, const pf::ImagePtr& image,
                                       const pf::ImagePickerResult& editingInfo);
    virtual void imagePickerControllerDidCancel(pf::ImagePickerController& picker);
    virtual void locationPicker(QVLocationPickerViewController& picker, pf::Coordinate location,
                                const std::string& locationName, pf::ImagePtr mapScreenShot);
    virtual void QVVoiceCaptureControlTimeout(bool finished, double duration,
                                              const std::optional<pf::Bytes>& wavData);
    // The record button's touches.
    void onBeginRecordEvent();
    void onEndRecordEvent();
    void onCancelRecordEvent();
    void dragEnterRecordEvent();
    void dragExitRecordEvent();
    void destoryVoiceCaptureControl();
    bool enableSaveNewPhotoToLocalSystem = false;
    bool isTakeNewPhoto = false;
    bool isAudioRecoderTimeOut = false;
    std::shared_ptr<pf::ImagePickerController> curPicker;
    std::shared_ptr<QVVoiceCaptureControl> voiceCaptureControl;

  private:
    std::shared_ptr<QVConversationMediaDelegates> mediaDelegates();
    void sendImageThrough(const std::shared_ptr<QVImageMessage>& content,
                          const std::optional<std::string>& pushContent, bool appUpload);
    std::shared_ptr<QVConversationMediaDelegates> mediaDelegates_;

  public:
    // ---- receiving and the unread indicators
    void didReceiveMessageNotification(const pf::Notification& notification);
    void updateUnreadMsgCountLabel();
    void checkVisiableCell();
    void tabRightBottomMsgCountIcon();
    void p_setupUnReadMessageView();
    void labelAdaptive(pf::Label& label);
    void didTipUnReadButton();
    void notifyUpdateUnreadMessageCount();

    // ---- cells' reports, the edit menu and the hooks for taps
    bool didTapmessageFailedStatusViewForResend(
        const std::shared_ptr<QVMessageModel>& model) override;
    // Images open the preview, locations the map; voice rows mark their
    // message listened to.
    bool didTapMessageCell(const std::shared_ptr<QVMessageModel>& model) override;
    bool didTapUrlInMessageCell(const std::string& url,
                                const std::shared_ptr<QVMessageModel>& model) override;
    bool didTapPhoneNumberInMessageCell(const std::string& url,
                                        const std::shared_ptr<QVMessageModel>& model) override;
    // Hooks for a subclass: nothing here.
    bool didTapCellPortrait(const std::string& userId) override;
    bool didLongPressCellPortrait(const std::string& userId) override;
    // The copy-and-delete menu over the pressed view.
    bool didLongTouchMessageCell(const std::shared_ptr<QVMessageModel>& model,
                                 pf::View& view) override;
    void onCopyMessage();
    void onDeleteMessage();
    void deleteMessage(const std::shared_ptr<QVMessageModel>& model);
    // Kit-wide: every chat screen's portraits take this style (0 rounded
    // rectangle, 1 circle) and size.
    void setMessageAvatarStyle(int32_t style);
    void setMessagePortraitSize(pf::Size size);
    // A hook the kit never calls itself.
    virtual void notifyUnReadMessageCount(int64_t count);

    // ---- collection view
    int collectionViewNumberOfItems(pf::CollectionView&, int section) override;
    pf::CollectionViewCellPtr collectionViewCellForItem(pf::CollectionView& cv,
                                                        pf::IndexPath p) override;
    std::optional<pf::Size> collectionViewSizeForItem(pf::CollectionView& cv,
                                                      pf::CollectionViewFlowLayout& layout,
                                                      pf::IndexPath p) override;
    std::optional<pf::Size> collectionViewReferenceSizeForHeader(pf::CollectionView&,
                                                                 pf::CollectionViewFlowLayout&,
                                                                 int) override {
        return pf::Size{0, 0};
    }
    void scrollViewWillBeginDragging(pf::ScrollView& scrollView) override;
    void scrollViewDidScroll(pf::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(pf::ScrollView& scrollView, bool willDecelerate) override;

    // ---- state (read and set by subclasses and tests)
    std::optional<std::string> userName;
    std::vector<std::shared_ptr<QVMessageModel>> conversationDataRepository;
    int32_t defaultHistoryMessageCountOfChatRoom = 10;
    int64_t unReadMessage = 0;
    bool isLoading = false;
    bool isConversationAppear = false;
    int64_t scrollNum = 0;
    int64_t sendOrReciveMessageNum = 0;
    bool isNeedScrollToButtom = false;
    std::shared_ptr<QVDiscussion> currentDiscussion;
    bool displayUserNameInCell = true;
    bool enableUnreadMessageIcon = false;
    bool enableNewComingMessageIcon = false;
    int64_t unreadNewMsgCount = 0;
    std::optional<std::vector<uint32_t>> displayConversationTypeArray;
    QVMessagePtr tempMessage;
    int64_t currentBottomBarStatus = 0;
    // The keyboard's last frame.
    pf::Rect KeyboardFrame;
    // The row of the open edit menu.
    std::shared_ptr<QVMessageModel> longPressSelectedModel;

    // ---- views (made when the view loads unless a subclass supplied them)
    std::shared_ptr<pf::CollectionViewFlowLayout> customFlowLayout;
    std::shared_ptr<pf::CollectionView> conversationMessageCollectionView;
    std::shared_ptr<QVConversationCollectionViewHeader> collectionViewHeader;
    std::shared_ptr<QVChatSessionInputBarControl> chatSessionInputBarControl;
    QVInputTextViewRef inputTextView{*this};
    std::shared_ptr<QVEmojiBoardView> emojiBoardView;
    std::shared_ptr<QVPluginBoardView> pluginBoardView;
    std::shared_ptr<pf::ImageView> unreadRightBottomIcon;
    std::shared_ptr<pf::Label> unReadNewMessageLabel;
    std::shared_ptr<pf::Button> unReadButton;

  protected:
    std::shared_ptr<QVIMClient> client() const;

  private:
    class BottomEvents;
    void qvinit();
    void registerNotification();
    // The row that shows the message itself, not a marker borrowing its id.
    std::optional<size_t> messageRowIndex(int64_t messageId) const;
    void setSentStatus(int64_t messageId, uint64_t status, const char* action);
    // The library's answer to a send, on the main queue: onto the row of the
    // screen that sent it, or, that screen gone, onto whichever shows the
    // message now.
    static void answerSend(const std::weak_ptr<QVConversationViewController>& weak,
                           int64_t messageId, uint64_t status, const char* action);
    void takeSendingStatus(const pf::Notification& notification);
    // Tells the rows of the message how its sending goes.
    static void postSendingStatus(int64_t messageId, const char* action, int64_t progress = 0);
    // The message a send call returned, through the hook, onto the list.
    void showSentMessage(const QVMessagePtr& message);
    // Runs `hook` on the calling thread (the library's) if the screen is
    // still there; should the screen have left meanwhile, its last reference
    // goes on the main queue, where its views may go with it.
    static void onScreenOffMain(const std::weak_ptr<QVConversationViewController>& weak,
                                const std::function<void(QVConversationViewController&)>& hook);
    // The grey notice of a refusal, stored in the conversation by the send
    // (on the main queue), and shown on the screen that sent, if it is there.
    static void storeRefusalNotice(const std::weak_ptr<QVConversationViewController>& weak,
                                   uint32_t conversationType, const std::string& targetId,
                                   int32_t code);
    std::string identifierForContent(const QVMessageContentPtr& content) const;
    std::weak_ptr<QVConversationViewController> weakSelf();

    std::string targetId_;
    uint64_t conversationType_ = 0;
    pf::ObserverToken receiveObserver_;
    pf::ObserverToken sendingObserver_;
    void registerBuiltInCells();
    std::map<const QVMessageContentClass*, std::string> cellIdentifiers_;
    std::map<std::string, pf::CollectionView::CellFactory> cellFactories_;
    // Send outcomes that arrived before their rows, by message id.
    std::map<int64_t, uint64_t> earlyStatuses_;
    // Text rows sized by their first lines while their long texts are laid
    // out elsewhere, by their models; sized again when those are ready.
    std::set<const QVMessageModel*> textRowsWaiting_;
    void textRowLaidOut(const QVMessageModel* row);
    std::shared_ptr<pf::AlertView> errorAlert_;
    std::shared_ptr<pf::Timer> errorAlertTimer_;
    int64_t defaultInputType_ = 0;
    // Hears the input bar and the boards for the screen.
    std::shared_ptr<BottomEvents> bottomEvents_;
};
