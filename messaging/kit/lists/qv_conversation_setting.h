#pragma once
// The settings of one conversation: an optional grid of member portraits
// over three rows (pin to top, new-message notification, clear history).
// QVConversationSettingTableViewController only shows them; the kit's own
// QVSettingViewController reads and writes them through the library.
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messaging/lib/qv_user_info.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/remote_image_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

class QVConversationSettingTableViewHeader;
class QVConversationSettingTableViewHeaderItem;

class QVConversationSettingTableViewHeaderDelegate {
  public:
    virtual ~QVConversationSettingTableViewHeaderDelegate() = default;
    virtual void settingTableViewHeader(QVConversationSettingTableViewHeader& header,
                                        pf::IndexPath indexPath,
                                        const std::vector<std::shared_ptr<QVUserInfo>>& users) {
        (void)header, (void)indexPath, (void)users;
    }
    virtual void deleteTipButtonClicked(pf::IndexPath indexPath) { (void)indexPath; }
    virtual void didTipHeaderClicked(const std::string& userId) { (void)userId; }
};

// One member of the grid (or its add or delete button).
class QVConversationSettingTableViewHeaderItem : public pf::View {
  public:
    QVConversationSettingTableViewHeaderItem();
    void layoutSubviews() override;

    std::shared_ptr<pf::RemoteImageView> ivAva;
    std::shared_ptr<pf::Label> titleLabel;
    std::shared_ptr<pf::Button> btnImg;
    std::string userId;
    std::string portraitUri;
    int index = 0;
    std::function<void(QVConversationSettingTableViewHeaderItem&)> onDelete;
};

// The member grid: 56 x 76 items, 10 inside its edges, 5 apart.
class QVConversationSettingTableViewHeader : public pf::View {
  public:
    QVConversationSettingTableViewHeader();

    // Members, then the add button while inviting is allowed, then the
    // delete button while deleting is allowed (which brings the add button).
    int numberOfItems() const;
    void reloadData();
    // The grid's content height for its width.
    double contentHeight() const;
    const std::vector<std::shared_ptr<QVConversationSettingTableViewHeaderItem>>& items() const {
        return items_;
    }

    // The person's actions on an item: a tap on a member leaves delete mode
    // or reports the member, a tap on the add or delete button chooses it,
    // and a long press on a member or the delete button enters delete mode.
    void selectItem(int index);
    void showDeleteTip();
    void hidesDeleteTip(int index);
    void deleteTipButtonClicked(QVConversationSettingTableViewHeaderItem& item);

    void layoutSubviews() override;

    bool showDeleteTipMode = false;
    bool isAllowedDeleteMember = false;
    bool isAllowedInviteMember = true;
    std::weak_ptr<QVConversationSettingTableViewHeaderDelegate> settingTableViewHeaderDelegate;
    std::vector<std::shared_ptr<QVUserInfo>> users;

  private:
    std::vector<std::shared_ptr<QVConversationSettingTableViewHeaderItem>> items_;
};

// A row with a label and a switch.
class QVConversationSettingTableViewCell : public pf::TableViewCell {
  public:
    QVConversationSettingTableViewCell();
    void layoutSubviews() override;
    std::shared_ptr<pf::Switch> swich;
    std::shared_ptr<pf::Label> label;
};

// A row with a label and a button over the whole row.
class QVConversationSettingClearMessageCell : public pf::TableViewCell {
  public:
    QVConversationSettingClearMessageCell();
    void layoutSubviews() override;
    std::shared_ptr<pf::Label> nameLabel;
    std::shared_ptr<pf::Button> touchBtn;
};

class QVConversationSettingTableViewController
    : public pf::ViewController,
      public pf::TableViewDataSource,
      public pf::TableViewDelegate,
      public QVConversationSettingTableViewHeaderDelegate {
  public:
    QVConversationSettingTableViewController() = default;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void addUsers(const std::optional<std::vector<std::shared_ptr<QVUserInfo>>>& users);
    void disableDeleteMemberEvent(bool disable);
    void disableInviteMemberEvent(bool disable);
    void setSwitch_isTop(bool on);
    void setSwitch_newMessageNotify(bool on);
    bool switch_isTop() const { return switchIsTop_; }
    bool switch_newMessageNotify() const { return switchNewMessageNotify_; }
    // The three rows, made anew on every read: pin, notification, clear.
    std::vector<pf::TableViewCellPtr> defaultCells();

    // Actions for subclasses; empty here.
    virtual void onClickIsTopSwitch(pf::Switch& sender) { (void)sender; }
    virtual void onClickNewMessageNotificationSwitch(pf::Switch& sender) { (void)sender; }
    virtual void onClickClearMessageHistory(pf::Button& sender) { (void)sender; }
    void orientChange();

    int tableViewNumberOfRows(pf::TableView& table, int section) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView& table, pf::IndexPath p) override;
    std::optional<double> tableViewHeightForRow(pf::TableView& table, pf::IndexPath p) override;
    std::optional<double> tableViewHeightForHeader(pf::TableView& table, int section) override;

    bool headerHidden = false;
    std::vector<std::shared_ptr<QVUserInfo>> users;
    std::shared_ptr<QVConversationSettingTableViewHeader> header;
    pf::ViewPtr headerView;
    std::shared_ptr<QVConversationSettingTableViewCell> cell_isTop;
    std::shared_ptr<QVConversationSettingTableViewCell> cell_newMessageNotify;
    std::shared_ptr<pf::TableView> tableView;

  private:
    void sizeHeader();
    std::vector<pf::TableViewCellPtr> rows_;
    bool switchIsTop_ = false;
    bool switchNewMessageNotify_ = false;
};

// The kit's settings of one conversation.
class QVSettingViewController : public QVConversationSettingTableViewController {
  public:
    void viewDidLoad() override;
    void setSwitchState();
    void onClickIsTopSwitch(pf::Switch& sender) override;
    void onClickNewMessageNotificationSwitch(pf::Switch& sender) override;
    void onClickClearMessageHistory(pf::Button& sender) override;
    void clearHistoryMessage();
    void backBarButtonItemClicked();

    std::string targetId;
    uint32_t conversationType = 0;
    std::function<void(bool)> clearHistoryCompletion;
};
