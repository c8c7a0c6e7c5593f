#pragma once
// The kit's list of stored conversations: loaded from the library on the
// kit's serial queue, folded by collection type, kept current as messages
// arrive (a burst is applied as one reload once its last message is in),
// deleted by swiping, with a bar while there is no connection and a picture
// while there is nothing to show. What a tap or a custom row means is left
// to subclasses through the hooks below.
//
// Threads: the rows and the table change on the main queue only; loads run
// on "com.vessiq.refreshConversationList"; received messages are looked at
// on the library's receiving thread.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "messaging/kit/lists/qv_conversation_cell.h"
#include "messaging/kit/lists/qv_conversation_model.h"
#include "messaging/lib/qv_message.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/image_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

inline constexpr const char* kQVConversationListCellReuseIdentifier =
    "qv.conversationList.cellReuseIndex";

class QVConversationListViewController : public pf::ViewController,
                                         public pf::TableViewDataSource,
                                         public pf::TableViewDelegate,
                                         public QVConversationCellDelegate {
  public:
    QVConversationListViewController();
    QVConversationListViewController(std::vector<uint32_t> displayConversationTypes,
                                     std::vector<uint32_t> collectionConversationTypes);
    ~QVConversationListViewController() override;

    void setDisplayConversationTypes(std::vector<uint32_t> types);
    void setCollectionConversationType(std::vector<uint32_t> types);
    std::optional<std::vector<uint32_t>> displayConversationTypeArray() const;
    std::optional<std::vector<uint32_t>> collectionConversationTypeArray() const;
    // Kit-wide: every conversation list.
    static void setConversationAvatarStyle(int32_t style);
    static void setConversationPortraitSize(pf::Size size);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ---- loading
    void refreshConversationTableViewIfNeeded();
    void getConversationListFromDataBase();
    void sortConversationListDataSource();
    void showEmptyConversationView();
    void resetConversationListBackgroundViewIfNeeded();
    void updateNetworkIndicator(bool reload);
    void onConnectionStatusChangedNotification(const pf::Notification& notification);
    void updateConnectionStatusOnNavigatorBar();
    void showConnectingView();
    void hideConnectingView();

    // ---- live updates
    void didReceiveMessageNotification(const pf::Notification& notification);
    void updateTableCellWithReceivedMessage(const QVMessagePtr& message);
    void refreshConversationTableViewWithConversationModel(const QVConversationModelPtr& model);
    uint64_t getUnreadMsgCountFromDataBaseWithConversationType(uint32_t conversationType);
    void reloadRowsForReceivedMessage(size_t index, const QVConversationModelPtr& model);
    void insertRowsForReceivedMessageWithConversationModel(const QVConversationModelPtr& model);

    // ---- hooks for subclasses (the defaults do nothing)
    virtual void setNavigationItemTitleView() {}
    virtual void didDeleteConversationCell(const QVConversationModelPtr& model) { (void)model; }
    virtual void qvConversationListTableView(pf::TableView& table,
                                             pf::TableViewCellEditingStyle style,
                                             pf::IndexPath indexPath) {
        (void)table, (void)style, (void)indexPath;
    }
    virtual void onSelectedTableRow(uint32_t conversationModelType,
                                    const QVConversationModelPtr& model, pf::IndexPath indexPath) {
        (void)conversationModelType, (void)model, (void)indexPath;
    }
    // On the kit queue, after every load.
    virtual std::vector<QVConversationModelPtr> willReloadTableData(
        std::vector<QVConversationModelPtr> dataSource) {
        return dataSource;
    }
    virtual void willDisplayConversationTableCell(pf::TableViewCell& cell,
                                                  pf::IndexPath indexPath) {
        (void)cell, (void)indexPath;
    }
    virtual pf::TableViewCellPtr qvConversationListTableViewCellForRow(pf::TableView& table,
                                                                       pf::IndexPath indexPath) {
        (void)table, (void)indexPath;
        return nullptr;
    }
    virtual double qvConversationListTableViewHeightForRow(pf::TableView& table,
                                                           pf::IndexPath indexPath) {
        (void)table, (void)indexPath;
        return 64.5;
    }
    void didTapCellPortrait(const QVConversationModelPtr& model) override { (void)model; }
    void didLongPressCellPortrait(const QVConversationModelPtr& model) override { (void)model; }
    // May run on the receiving thread.
    virtual void notifyUpdateUnreadMessageCount() {}

    // ---- table
    int tableViewNumberOfRows(pf::TableView& table, int section) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView& table, pf::IndexPath p) override;
    void tableViewCommitEditing(pf::TableView& table, pf::TableViewCellEditingStyle style,
                                pf::IndexPath p) override;
    std::optional<double> tableViewHeightForRow(pf::TableView& table, pf::IndexPath p) override;
    std::optional<double> tableViewHeightForHeader(pf::TableView& table, int section) override;
    pf::ViewPtr tableViewViewForHeader(pf::TableView& table, int section) override;
    void tableViewDidSelectRow(pf::TableView& table, pf::IndexPath p) override;

    // ---- state (main thread unless said otherwise)
    std::vector<QVConversationModelPtr> conversationListDataSource;
    std::shared_ptr<pf::TableView> conversationListTableView;
    std::shared_ptr<QVNetworkIndicatorView> networkIndicatorView;
    bool isEnteredToCollectionViewController = false;
    bool isShowNetworkIndicatorView = true;
    pf::ViewPtr emptyConversationView;
    bool showConnectingStatusOnNavigatorBar = false;
    pf::Color cellBackgroundColor = pf::Color::white();
    pf::Color topCellBackgroundColor = pf::Color::rgb255(242, 250, 255);
    std::shared_ptr<pf::ImageView> blankImageView;
    // Read on the receiving thread.
    std::atomic<bool> isConverstaionListAppear{false};
    bool isDisplayNetworkIndicatorView = false;
    std::atomic<bool> needRefreshAfterAllMessageReceived{false};

  private:
    void qvinit();
    std::shared_ptr<QVConversationListViewController> self();
    size_t targetPlace(const QVConversationModelPtr& model) const;
    void tableCatchUp();
    void applyReceivedModel(const QVConversationModelPtr& model, std::optional<uint64_t> total);

    mutable std::mutex typesMu_;
    std::optional<std::vector<uint32_t>> displayTypes_;
    std::optional<std::vector<uint32_t>> collectionTypes_;
    // Set once the view has made the row list: before that, received
    // messages change nothing.
    bool rowListMade_ = false;
    std::vector<pf::ObserverToken> observations_;
};
