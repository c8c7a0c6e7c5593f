/*
 * Runs the settings screen of one conversation: a grid of members above a table with two switches
 * and a row that clears the history. The grid reports taps and removals to a weakly held delegate,
 * the table's controller, and shows changed users or permissions at its next reloadData. The base
 * controller keeps the switch values and makes the rows. The derived one hides the grid, reads the
 * switches from the library client and writes changes back, turning a switch back when a change is
 * refused. Asynchronous answers go through the main queue before they touch a switch.
 */
#include "messaging/kit/lists/qv_conversation_setting.h"

#include <algorithm>
#include <cmath>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert.h"
#include "platform/ui/gesture.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

// The grid measures its height with these in contentHeight and places its items with them in
// layoutSubviews, so both must go on using the same values or the last line would not fit the
// height.
constexpr double kItemWidth = 56;
constexpr double kItemHeight = 76;
constexpr double kInset = 10;
constexpr double kSpacing = 5;
constexpr double kRowHeight = 44;

}  // namespace

// ---- member grid

QVConversationSettingTableViewHeaderItem::QVConversationSettingTableViewHeaderItem()
    : pf::View(pf::Rect{0, 0, kItemWidth, kItemHeight}) {
    ivAva = std::make_shared<pf::RemoteImageView>();
    ivAva->setPlaceholderImage(QVKitUtility::imageNamed("default_portrait_msg"));
    ivAva->layer().cornerRadius = 6;
    ivAva->setClipsToBounds(true);
    ivAva->setBackgroundColor(pf::Color::gray());
    titleLabel = std::make_shared<pf::Label>();
    titleLabel->setTextColor(pf::Color::darkGray());
    titleLabel->setFont(pf::Font::system(12));
    titleLabel->setTextAlignment(pf::TextAlignment::Center);
    btnImg = std::make_shared<pf::Button>();
    btnImg->setImage(QVKitUtility::imageNamed("delete_member_tip"));
    btnImg->setHidden(true);
    btnImg->addTarget(pf::kTouchUpInside, [this](pf::Control&) {
        // reloadData sets onDelete on member items only; for the add and delete items it stays
        // empty, and calling an empty function would throw.
        if (onDelete) onDelete(*this);
    });
    addSubview(ivAva);
    addSubview(titleLabel);
    // The mark goes in last so that it lies over the corner of the picture it overlaps.
    addSubview(btnImg);
}

void QVConversationSettingTableViewHeaderItem::layoutSubviews() {
    pf::View::layoutSubviews();
    const double w = bounds().width();
    // "V:|[_ivAva(56)]-5-[_titleLabel(==15)]|"; the mark in the top-left corner.
    ivAva->setFrame({0, 0, w, 56});
    // 61 is the picture's 56 plus the gap of 5, and 61 + 15 comes to kItemHeight, 76. A change to
    // one of these needs the others changed too.
    titleLabel->setFrame({0, 61, w, 15});
    btnImg->setFrame({0, 0, 20, 20});
}

QVConversationSettingTableViewHeader::QVConversationSettingTableViewHeader()
    : pf::View(pf::Rect{0, 0, pf::Screen::bounds().width(), 120}) {
    setBackgroundColor(pf::Color::white());
}

// Permission to delete brings both buttons, whatever the invite flag says. With 3 members the grid
// has 5 items if deleting is allowed, 4 if only inviting is, and 3 with neither.
int QVConversationSettingTableViewHeader::numberOfItems() const {
    int members = static_cast<int>(users.size());
    if (isAllowedDeleteMember) return members + 2;
    if (isAllowedInviteMember) return members + 1;
    return members;
}

// Depends on the current width, so the frame must have its width before this is called. Example:
// 320 wide leaves 300 usable, (300 + 5) / 61 gives 5 items a line, 7 items need 2 lines, and the
// height is 20 + 2 * 76 + 5 = 177.
double QVConversationSettingTableViewHeader::contentHeight() const {
    const int n = numberOfItems();
    if (n == 0) return 2 * kInset;
    const double usable = bounds().width() - 2 * kInset;
    // A gap is added to the usable width because the last item of a line needs none after it. The
    // lower bound of 1 keeps the division below from dividing by zero on a very narrow view.
    int perLine = std::max(1, static_cast<int>((usable + kSpacing) / (kItemWidth + kSpacing)));
    int lines = (n + perLine - 1) / perLine;
    return 2 * kInset + lines * kItemHeight + (lines - 1) * kSpacing;
}

void QVConversationSettingTableViewHeader::reloadData() {
    // The old items must leave the view before the list is cleared, or they would stay on screen
    // beneath the new ones. Everything is rebuilt, so an item's index matches its user's place in
    // users again after a removal.
    for (const auto& item : items_) item->removeFromSuperview();
    items_.clear();
    const int members = static_cast<int>(users.size());
    for (int i = 0; i < numberOfItems(); ++i) {
        auto item = std::make_shared<QVConversationSettingTableViewHeaderItem>();
        item->index = i;
        if (i < members) {
            const auto& user = users[static_cast<size_t>(i)];
            item->portraitUri = user->portraitUri.value_or("");
            item->ivAva->setImageURL(item->portraitUri);
            item->titleLabel->setText(user->name());
            item->userId = user->userId.value_or("");
            // The marks follow the mode only when items are built, which is why entering or
            // leaving delete mode ends in a reload.
            item->btnImg->setHidden(!showDeleteTipMode);
            item->onDelete = [this](QVConversationSettingTableViewHeaderItem& it) {
                deleteTipButtonClicked(it);
            };
            item->addGestureRecognizer(std::make_shared<pf::TapGestureRecognizer>(
                [this, i](pf::GestureRecognizer&) { hidesDeleteTip(i); }));
        } else {
            item->ivAva->setPlaceholderImage(
                QVKitUtility::imageNamed(i == members ? "add_members" : "delete_members"));
            // The add and delete buttons are chosen as items.
            item->addGestureRecognizer(std::make_shared<pf::TapGestureRecognizer>(
                [this, i](pf::GestureRecognizer&) { selectItem(i); }));
        }
        // The add button is the one item that a long press does not turn to delete mode.
        if (i != members) {
            auto press =
                std::make_shared<pf::LongPressGestureRecognizer>([this](pf::GestureRecognizer& g) {
                    // The recognizer reports later states of the same press as well; acting on the
                    // first one alone keeps the grid from being rebuilt again when the finger
                    // lifts.
                    if (g.state() == pf::GestureState::Began) showDeleteTip();
                });
            press->minimumPressDuration = 0.28;
            item->addGestureRecognizer(press);
        }
        addSubview(item);
        items_.push_back(item);
    }
    setNeedsLayout();
}

void QVConversationSettingTableViewHeader::layoutSubviews() {
    pf::View::layoutSubviews();
    double x = kInset, y = kInset;
    for (const auto& item : items_) {
        // Wraps when the next item would cross the right inset. At a width of 320 the fifth item
        // starts at 254 and ends at 310, which still fits; the sixth would start at 315 and moves
        // down. The test on x keeps a line from staying empty when even one item is too wide, in
        // step with the lower bound in contentHeight.
        if (x + kItemWidth > bounds().width() - kInset && x > kInset) {
            x = kInset;
            y += kItemHeight + kSpacing;
        }
        item->setFrame({x, y, kItemWidth, kItemHeight});
        x += kItemWidth + kSpacing;
    }
}

void QVConversationSettingTableViewHeader::selectItem(int index) {
    // The row tells the delegate which button was chosen: it equals the number of members for add
    // and one more for delete. With 3 members these are 3 and 4.
    if (auto d = settingTableViewHeaderDelegate.lock())
        d->settingTableViewHeader(*this, {0, index}, users);
}

void QVConversationSettingTableViewHeader::showDeleteTip() {
    if (!isAllowedDeleteMember) return;
    showDeleteTipMode = true;
    reloadData();
}

// A tap on a member has two meanings. In delete mode it only ends the mode, and the delegate hears
// nothing; otherwise the delegate gets the user id of the tapped item.
void QVConversationSettingTableViewHeader::hidesDeleteTip(int index) {
    if (showDeleteTipMode) {
        showDeleteTipMode = false;
        reloadData();
        return;
    }
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return;
    if (auto d = settingTableViewHeaderDelegate.lock())
        d->didTipHeaderClicked(items_[static_cast<size_t>(index)]->userId);
}

void QVConversationSettingTableViewHeader::deleteTipButtonClicked(
    QVConversationSettingTableViewHeaderItem& item) {
    const int index = item.index;
    if (index < 0 || static_cast<size_t>(index) >= users.size()) return;
    auto me = QVIM::sharedQVIM().currentUserInfo();
    // The current user's own entry cannot be removed here: an alert is shown, and list, delegate
    // and delete mode are left as they were.
    if (me && me->userId == users[static_cast<size_t>(index)]->userId) {
        auto alert = pf::AlertView::make(std::nullopt, QVKitLocalizedString("CanNotRemoveSelf"), {},
                                         QVKitLocalizedString("OK"), {});
        alert->show();
        return;
    }
    // The user is gone from the list before the delegate is told, and the index is the place the
    // user had. Removing B from A, B, C reports row 1, where C now stands. The reload comes last
    // and gives the remaining items new indexes; delete mode stays on.
    users.erase(users.begin() + index);
    if (auto d = settingTableViewHeaderDelegate.lock()) d->deleteTipButtonClicked({0, index});
    reloadData();
}

// ---- rows

QVConversationSettingTableViewCell::QVConversationSettingTableViewCell() {
    setSelectionStyle(pf::TableViewCellSelectionStyle::None);
    label = std::make_shared<pf::Label>();
    label->setTextAlignment(pf::TextAlignment::Left);
    swich = std::make_shared<pf::Switch>();
    contentView().addSubview(label);
    contentView().addSubview(swich);
}

void QVConversationSettingTableViewCell::layoutSubviews() {
    pf::TableViewCell::layoutSubviews();
    const double w = contentView().bounds().width(), h = contentView().bounds().height();
    // The label starts at 16 and leaves room for the switch and its margin of 20: a row 320 wide
    // gives it 225. The lower bound of 0 keeps the width from going negative in a row narrower
    // than 95.
    label->setFrame({16, (h - 30) / 2, std::max(0.0, w - 16 - 20 - 51 - 8), 30});
    pf::Size s = swich->sizeThatFits({});
    swich->setFrame({w - 20 - s.width, (h - s.height) / 2, s.width, s.height});
}

QVConversationSettingClearMessageCell::QVConversationSettingClearMessageCell() {
    nameLabel = std::make_shared<pf::Label>();
    nameLabel->setTextAlignment(pf::TextAlignment::Left);
    touchBtn = std::make_shared<pf::Button>();
    contentView().addSubview(nameLabel);
    contentView().addSubview(touchBtn);
}

void QVConversationSettingClearMessageCell::layoutSubviews() {
    pf::TableViewCell::layoutSubviews();
    const double w = contentView().bounds().width(), h = contentView().bounds().height();
    nameLabel->setFrame({16, (h - 30) / 2, std::max(0.0, w - 36), 30});
    // The button covers the full row and was added after the name, so a tap anywhere on the row
    // reaches it. Its height is the constant that the table also uses for its rows.
    touchBtn->setFrame({0, 0, w, kRowHeight});
}

// ---- settings table

void QVConversationSettingTableViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    pf::ViewPtr root = view();
    root->setBackgroundColor(pf::Color::rgb255(239, 239, 244));
    tableView = std::make_shared<pf::TableView>(root->bounds(), pf::TableViewStyle::Grouped);
    tableView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                   pf::kAutoresizingFlexibleHeight);
    tableView->setDataSource(as<pf::TableViewDataSource>());
    tableView->setDelegate(as<pf::TableViewDelegate>());
    root->addSubview(tableView);
    headerView = std::make_shared<pf::View>();
    // addUsers and the two disable methods do nothing while there is no grid, so they have to be
    // called after the view has loaded.
    header = std::make_shared<QVConversationSettingTableViewHeader>();
    header->settingTableViewHeaderDelegate = as<QVConversationSettingTableViewHeaderDelegate>();
    headerView->addSubview(header);
    tableView->setTableFooterView(std::make_shared<pf::View>());
}

void QVConversationSettingTableViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    sizeHeader();
    // This must follow sizeHeader, which puts the holder into the table; the other way round a
    // hidden header would come back.
    if (headerHidden) tableView->setTableHeaderView(nullptr);
}

// Goes through the whole appearance step so that the grid is measured against the new screen
// width; an override of viewWillAppear in a subclass runs here too.
void QVConversationSettingTableViewController::orientChange() {
    viewWillAppear(false);
}

// The holder takes the grid's laid-out height ("V:|-10-[_header]|").
void QVConversationSettingTableViewController::sizeHeader() {
    if (!header || !tableView) return;
    const double width = pf::Screen::bounds().width();
    // The width is set first, with the old height, because contentHeight reads it to count the
    // items of a line. One line of members then gives 96 for the grid and 106 for the holder,
    // which includes the 10 above.
    header->setFrame({0, 10, width, header->bounds().height()});
    double height = header->contentHeight();
    header->setFrame({0, 10, width, height});
    headerView->setFrame({0, 0, width, height + 10});
    tableView->setTableHeaderView(headerView);
}

void QVConversationSettingTableViewController::addUsers(
    const std::optional<std::vector<std::shared_ptr<QVUserInfo>>>& given) {
    // No list at all leaves the present members alone, while an empty list clears them.
    if (!given || !header) return;
    header->users = *given;
    users = *given;
    // The grid must have its new users by now, as its height is worked out from their number.
    sizeHeader();
    header->reloadData();
}

// Sets the flag only. Items already shown follow at the grid's next reloadData, so call this
// before addUsers to have it count at once.
void QVConversationSettingTableViewController::disableDeleteMemberEvent(bool disable) {
    if (header) header->isAllowedDeleteMember = !disable;
}

void QVConversationSettingTableViewController::disableInviteMemberEvent(bool disable) {
    if (header) header->isAllowedInviteMember = !disable;
}

// The value is kept besides being put on the switch, because the row may not exist yet;
// defaultCells reads it when it makes the row.
void QVConversationSettingTableViewController::setSwitch_isTop(bool on) {
    switchIsTop_ = on;
    if (cell_isTop) cell_isTop->swich->setOn(on);
}

void QVConversationSettingTableViewController::setSwitch_newMessageNotify(bool on) {
    switchNewMessageNotify_ = on;
    if (cell_newMessageNotify) cell_newMessageNotify->swich->setOn(on);
}

std::vector<pf::TableViewCellPtr> QVConversationSettingTableViewController::defaultCells() {
    // The screen holds the rows and the rows hold these handlers, so a strong reference here would
    // form a cycle and keep the screen alive for good.
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    auto screen = [weak] {
        return std::static_pointer_cast<QVConversationSettingTableViewController>(weak.lock());
    };
    cell_isTop = std::make_shared<QVConversationSettingTableViewCell>();
    cell_isTop->label->setText(QVKitLocalizedString("SetToTop"));
    cell_isTop->swich->setOn(switchIsTop_);
    cell_isTop->swich->addTarget(pf::kValueChanged, [screen](pf::Control& c) {
        if (auto s = screen()) s->onClickIsTopSwitch(static_cast<pf::Switch&>(c));
    });
    cell_newMessageNotify = std::make_shared<QVConversationSettingTableViewCell>();
    cell_newMessageNotify->label->setText(QVKitLocalizedString("NewMsgNotification"));
    cell_newMessageNotify->swich->setOn(switchNewMessageNotify_);
    cell_newMessageNotify->swich->addTarget(pf::kValueChanged, [screen](pf::Control& c) {
        if (auto s = screen()) s->onClickNewMessageNotificationSwitch(static_cast<pf::Switch&>(c));
    });
    auto clear = std::make_shared<QVConversationSettingClearMessageCell>();
    clear->nameLabel->setText(QVKitLocalizedString("ClearRecord"));
    clear->touchBtn->addTarget(pf::kTouchUpInside, [screen](pf::Control& c) {
        if (auto s = screen()) s->onClickClearMessageHistory(static_cast<pf::Button&>(c));
    });
    return {cell_isTop, cell_newMessageNotify, clear};
}

// Must equal the number of rows defaultCells returns; with fewer rows than this, the at() below
// would throw.
int QVConversationSettingTableViewController::tableViewNumberOfRows(pf::TableView&, int) {
    return 3;
}

pf::TableViewCellPtr QVConversationSettingTableViewController::tableViewCellForRow(
    pf::TableView&, pf::IndexPath p) {
    // One set of rows per screen, so that the switches reached through
    // cell_isTop and cell_newMessageNotify are the ones on screen.
    if (rows_.empty()) rows_ = defaultCells();
    return rows_.at(static_cast<size_t>(p.row));
}

std::optional<double> QVConversationSettingTableViewController::tableViewHeightForRow(
    pf::TableView&, pf::IndexPath) {
    return kRowHeight;
}

std::optional<double> QVConversationSettingTableViewController::tableViewHeightForHeader(
    pf::TableView&, int) {
    return 20;
}

// ---- the kit's settings of one conversation

void QVSettingViewController::viewDidLoad() {
    QVConversationSettingTableViewController::viewDidLoad();
    headerHidden = true;
    // conversationType and targetId must be set before the view loads, since the client is asked
    // with them here. The rows need not exist yet: the setters keep the values for them.
    setSwitchState();
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());
    setTitle(QVKitLocalizedString("Setting"));
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    navigationItem().setLeftBarButtonItem(pf::BarButtonItem::withTitle(
        QVKitLocalizedString("Back"), pf::BarButtonStyle::Plain, [weak] {
            if (auto s = std::static_pointer_cast<QVSettingViewController>(weak.lock()))
                s->backBarButtonItemClicked();
        }));
}

void QVSettingViewController::backBarButtonItemClicked() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void QVSettingViewController::setSwitchState() {
    auto client = QVIM::sharedQVIM().imClient();
    if (!client) return;
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    // The answer may come after the screen has closed, so it holds the screen weakly and looks it
    // up again on the main queue. A status of 1 means the switch is on.
    client->getConversationNotificationStatus(
        conversationType, targetId,
        [weak](int32_t status) {
            pf::mainQueue().async([weak, status] {
                if (auto s = std::static_pointer_cast<QVSettingViewController>(weak.lock()))
                    s->setSwitch_newMessageNotify(status == 1);
            });
        },
        nullptr);
    // A conversation that is not in the store leaves the pin switch as it was.
    if (auto conversation = client->getConversation(conversationType, targetId))
        setSwitch_isTop(conversation->isTop);
}

void QVSettingViewController::onClickIsTopSwitch(pf::Switch& sender) {
    auto client = QVIM::sharedQVIM().imClient();
    // The switch has already moved when this runs, so isOn is the wanted state and its opposite is
    // the one to return to. A missing client counts as a refusal.
    bool on = sender.isOn();
    // The store refusing the pin puts the switch back.
    if (client && client->setConversationToTop(conversationType, targetId, on))
        setSwitch_isTop(on);
    else
        setSwitch_isTop(!on);
}

void QVSettingViewController::onClickNewMessageNotificationSwitch(pf::Switch& sender) {
    auto client = QVIM::sharedQVIM().imClient();
    const bool wanted = sender.isOn();
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    // Success and failure both end here. The screen is captured weakly and the value by copy, so
    // the answer can arrive on another thread or after the screen has gone.
    auto apply = [weak](bool on) {
        pf::mainQueue().async([weak, on] {
            if (auto s = std::static_pointer_cast<QVSettingViewController>(weak.lock()))
                s->setSwitch_newMessageNotify(on);
        });
    };
    if (!client) {
        apply(!wanted);
        return;
    }
    // The flag sent is the reverse of the switch: turning it on sends false, and a returned status
    // of 1 shows it as on. The switch follows the returned status, not the value asked for.
    client->setConversationNotificationStatus(
        conversationType, targetId, !wanted, [apply](int32_t status) { apply(status == 1); },
        // A refused change is not shown as made: the switch goes back.
        [apply, wanted](int32_t code) {
            pf::log("set conversation notification status failed: %d", code);
            apply(!wanted);
        });
}

void QVSettingViewController::onClickClearMessageHistory(pf::Button&) {
    auto sheet = pf::AlertController::make(QVKitLocalizedString("IsDeleteHistoryMsg"), std::nullopt,
                                           pf::AlertStyle::ActionSheet);
    sheet->addAction(
        pf::AlertAction::make(QVKitLocalizedString("Cancel"), pf::AlertActionStyle::Cancel));
    // Nothing is deleted until the destructive action is chosen; if the screen has gone by then,
    // the action does nothing.
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    sheet->addAction(pf::AlertAction::make(
        QVKitLocalizedString("OK"), pf::AlertActionStyle::Destructive, [weak](pf::AlertAction&) {
            if (auto s = std::static_pointer_cast<QVSettingViewController>(weak.lock()))
                s->clearHistoryMessage();
        }));
    presentViewController(sheet, true);
}

void QVSettingViewController::clearHistoryMessage() {
    auto client = QVIM::sharedQVIM().imClient();
    // Without a client the result is false, and the completion, if set, is still called, so the
    // caller hears of a failure as well as a success.
    bool cleared = client && client->clearMessages(conversationType, targetId);
    if (clearHistoryCompletion) clearHistoryCompletion(cleared);
}
