#pragma once
// The kit's chat screen: one conversation as a list of message rows, oldest
// first, above the bottom bar. It loads the latest rows when it loads, pages
// back through history when pulled down, appends what is sent and received,
// keeps the draft, and shows the unread indicators. Subclasses (the
// application's chat screen) replace the hooks marked virtual.
//
// Threads: everything on the main queue, except the received-message
// notification and the library's send callbacks, which arrive on the
// messaging core's threads and hand their work to the main queue.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/kit/cells/qv_message_cell.h"
#include "messaging/kit/chat/qv_base_view_controller.h"
#include "messaging/kit/chat/qv_message_model.h"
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
#include "messaging/kit/media/qv_voice_player.h"
#include "messaging/kit/chat/qv_conversation_view_controller_media.h"

// Reuse identifiers of the built-in rows.
inline constexpr const char* kQVTextCellIdentifier = "qvtextCellIndentifier";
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
    void changeTextViewHeight(const std::string& text);
    // The leave actions of the conversation type; leaving is the caller's.
    virtual void leftBarButtonItemPressed();

    // ---- views
    virtual void initializedSubViews();
    // A further row kind: cells made by `factory` under `identifier` show
    // contents of exactly `contentClass`.
    void registerClass(const QVMessageContentClass& contentClass, const std::string& identifier,
                       pf::CollectionView::CellFactory factory);
    // The size of the built-in row kinds.
    pf::Size sizeForItem(pf::CollectionView& collectionView, pf::IndexPath indexPath);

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
    void showSentMessage(const QVMessagePtr& message);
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

    // ---- cells' reports
    bool didTapmessageFailedStatusViewForResend(
        const std::shared_ptr<QVMessageModel>& model) override;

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

    // ---- views (made when the view loads unless a subclass supplied them)
    std::shared_ptr<pf::CollectionViewFlowLayout> customFlowLayout;
    std::shared_ptr<pf::CollectionView> conversationMessageCollectionView;
    std::shared_ptr<QVConversationCollectionViewHeader> collectionViewHeader;
    // The bottom bar's text until the input bar takes its place.
    std::shared_ptr<pf::View> bottomBar;
    std::shared_ptr<pf::TextView> inputTextView;
    std::shared_ptr<pf::ImageView> unreadRightBottomIcon;
    std::shared_ptr<pf::Label> unReadNewMessageLabel;
    std::shared_ptr<pf::Button> unReadButton;

  protected:
    std::shared_ptr<QVIMClient> client() const;

  private:
    void qvinit();
    void registerNotification();
    void setSentStatus(int64_t messageId, uint64_t status, const char* action);
    void addNoticeRow(int32_t code);
    std::string identifierForContent(const QVMessageContentPtr& content) const;
    std::weak_ptr<QVConversationViewController> weakSelf();

    std::string targetId_;
    uint64_t conversationType_ = 0;
    pf::ObserverToken receiveObserver_;
    std::map<const QVMessageContentClass*, std::string> cellIdentifiers_;
    // Send outcomes that arrived before their rows, by message id.
    std::map<int64_t, uint64_t> earlyStatuses_;
    std::shared_ptr<pf::AlertView> errorAlert_;
    std::shared_ptr<pf::Timer> errorAlertTimer_;
};
