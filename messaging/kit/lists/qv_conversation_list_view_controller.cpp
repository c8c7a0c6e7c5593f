/*
 * Keeps the rows of a conversation list in step with the message store and shows them in a table.
 * A full load reads the store on the refresh queue, then swaps in, folds and reloads the rows on
 * the main queue. A single received message takes a shorter path: its conversation is read again
 * and one row is moved, replaced or inserted. Both paths meet in conversationListDataSource, which
 * is changed on the main queue so that the table and its rows agree. Connection changes drive the
 * bar in the table header and the title view.
 */
#include "messaging/kit/lists/qv_conversation_list_view_controller.h"

#include <algorithm>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/reachability.h"
#include "platform/media/text.h"
#include "platform/ui/indicators.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"

namespace {

// An unset list holds no type, so callers need no check of their own before asking.
bool contains(const std::optional<std::vector<uint32_t>>& types, uint32_t type) {
    return types && std::find(types->begin(), types->end(), type) != types->end();
}

// Status 10 is not here because the bar then stays as it was; status 12 is not here either, so the
// bar is taken down for it.
bool isUnconnected(int32_t status) {
    return status == -1 || status == 1 || status == 11;
}

constexpr int32_t kStatusConnecting = 10;
// Also used when there is no client, so a missing client gives an empty list and no bar, just like
// this status.
constexpr int32_t kStatusSignedOut = 12;

}  // namespace

QVConversationListViewController::QVConversationListViewController() {
    qvinit();
}

QVConversationListViewController::QVConversationListViewController(
    std::vector<uint32_t> displayConversationTypes,
    std::vector<uint32_t> collectionConversationTypes) {
    // Observers are in place before the types are set. A post that comes in this early finds
    // weak_from_this() empty, as no shared_ptr owns the object yet, and is dropped.
    qvinit();
    setDisplayConversationTypes(std::move(displayConversationTypes));
    setCollectionConversationType(std::move(collectionConversationTypes));
}

QVConversationListViewController::~QVConversationListViewController() {
    auto& center = pf::NotificationCenter::defaultCenter();
    for (auto token : observations_) center.removeObserver(token);
}

void QVConversationListViewController::qvinit() {
    auto& center = pf::NotificationCenter::defaultCenter();
    // Old tokens go first, so a second call does not leave two observers that would handle each
    // message twice.
    for (auto token : observations_) center.removeObserver(token);
    observations_.clear();
    // Removal waits for posts in flight, so `this` outlives every callback.
    observations_.push_back(center.addObserver(
        kQVKitDispatchMessageNotification, nullptr,
        [this](const pf::Notification& n) { didReceiveMessageNotification(n); }));
    observations_.push_back(center.addObserver(
        kQVKitDispatchConnectionStatusChangedNotification, nullptr,
        [this](const pf::Notification& n) { onConnectionStatusChangedNotification(n); }));
}

// Throws std::bad_weak_ptr unless a shared_ptr owns the screen, so it must not be called from a
// constructor or the destructor.
std::shared_ptr<QVConversationListViewController> QVConversationListViewController::self() {
    return std::static_pointer_cast<QVConversationListViewController>(shared_from_this());
}

// Takes effect at the next load or message; the rows already shown are not touched. The lock is
// needed because loads read the types on the refresh queue.
void QVConversationListViewController::setDisplayConversationTypes(std::vector<uint32_t> types) {
    std::lock_guard hold(typesMu_);
    displayTypes_ = std::move(types);
}

void QVConversationListViewController::setCollectionConversationType(std::vector<uint32_t> types) {
    std::lock_guard hold(typesMu_);
    collectionTypes_ = std::move(types);
}

// Hands out a copy made under the lock, so callers can walk it while another thread sets new
// types.
std::optional<std::vector<uint32_t>>
QVConversationListViewController::displayConversationTypeArray() const {
    std::lock_guard hold(typesMu_);
    return displayTypes_;
}

std::optional<std::vector<uint32_t>>
QVConversationListViewController::collectionConversationTypeArray() const {
    std::lock_guard hold(typesMu_);
    return collectionTypes_;
}

// Changes the shared setting, so it is not limited to this screen.
void QVConversationListViewController::setConversationAvatarStyle(int32_t style) {
    QVIM::sharedQVIM().globalConversationAvatarStyle = style;
}

// Shared in the same way as the avatar style. The height of ordinary rows is worked out from it,
// so a table already on screen needs a reload to follow.
void QVConversationListViewController::setConversationPortraitSize(pf::Size size) {
    QVIM::sharedQVIM().setGlobalConversationPortraitSize(size);
}

// ---- view

void QVConversationListViewController::viewDidLoad() {
    setEdgesForExtendedLayout(pf::kRectEdgeAll);
    conversationListDataSource.clear();
    // From here on applyReceivedModel may change rows. Messages that come earlier are left out,
    // and the load started by viewWillAppear picks their conversations up from the store.
    rowListMade_ = true;
    pf::ViewPtr root = view();
    conversationListTableView =
        std::make_shared<pf::TableView>(root->bounds(), pf::TableViewStyle::Plain);
    conversationListTableView->setDataSource(as<pf::TableViewDataSource>());
    conversationListTableView->setDelegate(as<pf::TableViewDelegate>());
    conversationListTableView->setAutoresizingMask(pf::kAutoresizingFlexibleHeight);
    root->addSubview(conversationListTableView);

    networkIndicatorView =
        std::make_shared<QVNetworkIndicatorView>(QVKitLocalizedString("ConnectionIsNotReachable"));
    networkIndicatorView->setBackgroundColor(pf::Color::rgb255(251, 232, 232));
    // The height of 40 has to match the one tableViewHeightForHeader returns.
    networkIndicatorView->setFrame({0, 0, root->bounds().width(), 40});

    auto client = QVIM::sharedQVIM().imClient();
    // This first value comes from the network state. viewWillAppear replaces it with one taken
    // from the connection status, unless that status is 10, in which case this value stands.
    isDisplayNetworkIndicatorView =
        client && client->getCurrentNetworkStatus() == pf::NetworkStatus::NotReachable;
}

void QVConversationListViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    isConverstaionListAppear = true;
    // No reload is asked for here, since the load started next ends in one. Setting the flag first
    // lets that reload show the right header.
    updateNetworkIndicator(false);
    refreshConversationTableViewIfNeeded();
}

void QVConversationListViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    // From now on received messages leave the rows alone; the load at the next appearance catches
    // up with them.
    isConverstaionListAppear = false;
    if (conversationListTableView) conversationListTableView->setEditing(false);
    resetConversationListBackgroundViewIfNeeded();
}

// ---- loading

void QVConversationListViewController::refreshConversationTableViewIfNeeded() {
    needRefreshAfterAllMessageReceived = false;
    // The queued block holds the screen weakly, so a waiting refresh does not keep a closed screen
    // alive.
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    QVIM::sharedQVIM().refreshConversationListQueue().async([weak] {
        auto screen = std::static_pointer_cast<QVConversationListViewController>(weak.lock());
        if (!screen) return;
        screen->getConversationListFromDataBase();
        // Let go of the screen on the main queue, where screens end.
        pf::mainQueue().async([screen = std::move(screen)] {});
    });
}

// Runs on the caller's thread, normally the refresh queue, because reading the store may take
// time. Only the finished rows cross over to the main queue.
void QVConversationListViewController::getConversationListFromDataBase() {
    auto client = QVIM::sharedQVIM().imClient();
    int32_t status = client ? client->getConnectionStatus() : kStatusSignedOut;
    needRefreshAfterAllMessageReceived = false;
    auto types = displayConversationTypeArray();
    // With no types to show, the rows and the table stay exactly as they are. This differs from
    // status 12 below, which goes on with no rows and so clears the list.
    if (!types || types->empty()) return;

    std::vector<QVConversationModelPtr> rows;
    if (status != kStatusSignedOut && client) {
        if (auto conversations = client->getConversationList(*types)) {
            for (const auto& conversation : *conversations) {
                rows.push_back(QVConversationModel::init(
                    QVConversationModel::kindForLoad(conversation), conversation, {}));
            }
        }
    }
    // Subclasses can add, drop or change rows here. The hook runs on the loading thread, before
    // the rows reach the list, so it should not touch views.
    auto shown = willReloadTableData(std::move(rows));
    pf::mainQueue().async([screen = self(), shown = std::move(shown)]() mutable {
        screen->conversationListDataSource = std::move(shown);
        // Folding must come before the reload, or the table would show each conversation of a
        // collection type as its own row.
        screen->sortConversationListDataSource();
        if (screen->conversationListDataSource.empty())
            screen->showEmptyConversationView();
        else
            screen->resetConversationListBackgroundViewIfNeeded();
        if (screen->conversationListTableView) screen->conversationListTableView->reloadData();
    });
}

// Folds the conversations of each collection type into one row and leaves the order of the others
// alone. For example, type A rows with 2, 1 and 4 unread at places 0, 2 and 3 become one row with
// 7 unread at place 0.
void QVConversationListViewController::sortConversationListDataSource() {
    auto collections = collectionConversationTypeArray();
    if (!collections) return;
    auto& rows = conversationListDataSource;
    for (uint32_t type : *collections) {
        int64_t unread = 0;
        bool pinned = false;
        std::optional<size_t> topIndex;
        QVConversationModelPtr top;
        // Walking from the end means an erase shifts only rows already visited. The last match
        // found is the one nearest the top, so its model stands for the collection and its index
        // is still valid for the insert below.
        for (size_t i = rows.size(); i-- > 0;) {
            if (rows[i]->conversationType != type) continue;
            unread += rows[i]->unreadMessageCount;
            // One pinned conversation is enough to make the whole collection pinned.
            pinned = pinned || rows[i]->isTop;
            topIndex = i;
            top = rows[i];
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (!top) continue;
        top->conversationModelType = QV_CONVERSATION_MODEL_TYPE_COLLECTION;
        top->unreadMessageCount = unread;
        top->isTop = pinned;
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(*topIndex), top);
    }
}

void QVConversationListViewController::showEmptyConversationView() {
    pf::ViewPtr root = view();
    auto image = QVKitUtility::imageNamed("no_message_img");
    blankImageView = std::make_shared<pf::ImageView>(image);
    // An earlier empty view is taken out first, so repeated calls do not stack views on each
    // other.
    if (emptyConversationView) emptyConversationView->removeFromSuperview();
    emptyConversationView = std::make_shared<pf::View>(root->bounds());
    // If the image is missing its size is zero, and the frame shrinks to a point at the centre.
    // With a root 320 wide and an image 100 wide, x is 110.
    pf::Size size = image ? image->size() : pf::Size{};
    blankImageView->setFrame({(root->bounds().width() - size.width) * 0.5,
                              (root->bounds().height() - size.height) * 0.5, size.width,
                              size.height});
    emptyConversationView->addSubview(blankImageView);
    root->addSubview(emptyConversationView);
}

// Always posts to the main queue, so it may be called from the thread a message arrives on. The
// view is therefore still there when this returns.
void QVConversationListViewController::resetConversationListBackgroundViewIfNeeded() {
    pf::mainQueue().async([screen = self()] {
        if (!screen->emptyConversationView) return;
        screen->emptyConversationView->removeFromSuperview();
        screen->emptyConversationView = nullptr;
    });
}

void QVConversationListViewController::updateNetworkIndicator(bool reload) {
    auto client = QVIM::sharedQVIM().imClient();
    int32_t status = client ? client->getConnectionStatus() : kStatusSignedOut;
    // While connecting, the flag keeps its last value, so the bar neither appears nor goes until
    // the attempt has a result.
    if (status == kStatusConnecting) return;
    if (isUnconnected(status)) {
        isDisplayNetworkIndicatorView = true;
    } else {
        if (networkIndicatorView) networkIndicatorView->removeFromSuperview();
        isDisplayNetworkIndicatorView = false;
    }
    // The table asks for its header again on a reload, which is how a changed flag becomes
    // visible.
    if (reload && conversationListTableView) conversationListTableView->reloadData();
}

void QVConversationListViewController::onConnectionStatusChangedNotification(
    const pf::Notification&) {
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    // The status is read when the block runs, not taken from the notification, so several quick
    // changes all end in the latest one. The view must be loaded, as the title and the bar belong
    // to it.
    pf::mainQueue().async([weak] {
        auto screen = std::static_pointer_cast<QVConversationListViewController>(weak.lock());
        if (!screen || !screen->isViewLoaded()) return;
        screen->updateConnectionStatusOnNavigatorBar();
        screen->updateNetworkIndicator(true);
    });
}

void QVConversationListViewController::updateConnectionStatusOnNavigatorBar() {
    // A screen opened for a collection keeps its own title whatever the connection does.
    if (isEnteredToCollectionViewController || !showConnectingStatusOnNavigatorBar) return;
    auto client = QVIM::sharedQVIM().imClient();
    if (client && client->getConnectionStatus() == kStatusConnecting)
        showConnectingView();
    else
        hideConnectingView();
}

void QVConversationListViewController::showConnectingView() {
    auto holder = std::make_shared<pf::View>(pf::Rect{0, 0, 200, 44});
    auto indicator = std::make_shared<pf::ActivityIndicatorView>();
    indicator->startAnimating();
    auto label = std::make_shared<pf::Label>();
    label->setText(QVKitLocalizedString("Connecting..."));
    label->setFont(pf::Font::system(16));
    label->setTextColor(pf::Color::white());
    // The text is measured first because the frames below are set by hand: x depends on the widths
    // of both the spinner and the label.
    pf::Size text = pf::measureText(label->text(), label->font(), {200, 2000});
    pf::Size spin = indicator->sizeThatFits({});
    double x = (200 - (text.width + spin.width + 3)) * 0.5;
    indicator->setFrame({x, (44 - spin.height) * 0.5, spin.width, spin.height});
    label->setFrame({x + spin.width + 14, (44 - text.height) * 0.5, text.width, text.height});
    holder->addSubview(indicator);
    holder->addSubview(label);
    // Within a tab bar controller the title goes on that controller's navigation item rather than
    // on the screen's own.
    if (auto* tabs = tabBarController())
        tabs->navigationItem().setTitleView(holder);
    else
        navigationItem().setTitleView(holder);
}

void QVConversationListViewController::hideConnectingView() {
    setNavigationItemTitleView();
}

// ---- live updates

void QVConversationListViewController::didReceiveMessageNotification(
    const pf::Notification& notification) {
    // A screen on its way out takes no more messages; one that stays is let
    // go on the main queue, where screens end.
    auto keep = weak_from_this().lock();
    if (!keep) return;
    // Being a destructor, this runs on each return below, the early ones included.
    struct ReleaseOnMain {
        std::shared_ptr<pf::ViewController> screen;
        ~ReleaseOnMain() {
            pf::mainQueue().async([s = std::move(screen)] {});
        }
    } release{keep};
    const auto* message = notification.objectAs<QVMessagePtr>();
    // How many messages of the same batch are still to come; a notification without the value
    // counts as the last one.
    int left = notification.userInfo.is_object() ? notification.userInfo.value("left", 0) : 0;
    if (!isConverstaionListAppear) {
        // An unseen screen reports the unread count once per batch, at its last message, and
        // leaves the rows to the next load.
        if (left == 0) notifyUpdateUnreadMessageCount();
        return;
    }
    if (!message || !*message) return;
    auto types = displayConversationTypeArray();
    if (!types) return;
    for (uint32_t type : *types) {
        if (type != (*message)->conversationType) continue;
        if (left > 0) {
            // Within a batch the rows wait. With left at 2, 1 and 0, the first two messages only
            // set this flag and the third starts one full load in place of three row updates.
            needRefreshAfterAllMessageReceived = true;
            continue;
        }
        if (needRefreshAfterAllMessageReceived) {
            refreshConversationTableViewIfNeeded();
        } else {
            const auto& content = (*message)->content;
            // Only content whose flag has its lowest bit set may change a row; other messages, and
            // those without content, still report the unread count below.
            if (content && (content->getClass().persistentFlag() & 1)) {
                updateTableCellWithReceivedMessage(*message);
                resetConversationListBackgroundViewIfNeeded();
            }
        }
        notifyUpdateUnreadMessageCount();
    }
}

void QVConversationListViewController::updateTableCellWithReceivedMessage(
    const QVMessagePtr& message) {
    auto client = QVIM::sharedQVIM().imClient();
    if (!client || !message->targetId) return;
    // The row is built from the stored conversation, not from the message alone, so it carries the
    // store's own unread count and pinned state.
    auto conversation = client->getConversation(message->conversationType, *message->targetId);
    // A conversation the store does not hold would only make a blank row.
    if (!conversation) return;
    refreshConversationTableViewWithConversationModel(QVConversationModel::init(
        QVConversationModel::kindForReceipt(message->conversationType), conversation, {}));
}

void QVConversationListViewController::refreshConversationTableViewWithConversationModel(
    const QVConversationModelPtr& model) {
    // A value here also marks the type as a collection, so a total of 0 still leads to the folded
    // row. It is counted before the hop to the main queue, which keeps the store read out of the
    // row update.
    std::optional<uint64_t> total;
    if (contains(collectionConversationTypeArray(), model->conversationType))
        total = getUnreadMsgCountFromDataBaseWithConversationType(model->conversationType);
    // The rows are looked at on the main queue, where they change.
    pf::mainQueue().async(
        [screen = self(), model, total] { screen->applyReceivedModel(model, total); });
}

void QVConversationListViewController::applyReceivedModel(const QVConversationModelPtr& model,
                                                          std::optional<uint64_t> total) {
    if (!rowListMade_) return;
    auto& rows = conversationListDataSource;
    if (total) {
        // The folded row is kept and only its latest-message fields and count are overwritten, so
        // it stays a collection and keeps its pinned state.
        for (size_t i = 0; i < rows.size(); ++i) {
            auto& row = rows[i];
            if (row->conversationModelType != QV_CONVERSATION_MODEL_TYPE_COLLECTION ||
                row->conversationType != model->conversationType)
                continue;
            row->targetId = model->targetId;
            row->lastestMessage = model->lastestMessage;
            row->lastestMessageId = model->lastestMessageId;
            row->objectName = model->objectName;
            row->senderUserId = model->senderUserId;
            row->sentTime = model->sentTime;
            row->unreadMessageCount = static_cast<int64_t>(*total);
            reloadRowsForReceivedMessage(i, row);
            return;
        }
        // No folded row exists for this type yet, so the new model becomes it.
        model->conversationModelType = QV_CONVERSATION_MODEL_TYPE_COLLECTION;
        insertRowsForReceivedMessageWithConversationModel(model);
        return;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        // Both type and target must match, since the same id may occur under two types. The new
        // model then replaces the old row as a whole.
        if (rows[i]->conversationType == model->conversationType &&
            rows[i]->targetId == model->targetId) {
            reloadRowsForReceivedMessage(i, model);
            return;
        }
    }
    insertRowsForReceivedMessageWithConversationModel(model);
}

uint64_t QVConversationListViewController::getUnreadMsgCountFromDataBaseWithConversationType(
    uint32_t conversationType) {
    auto client = QVIM::sharedQVIM().imClient();
    if (!client) return 0;
    uint64_t total = 0;
    if (auto conversations = client->getConversationList({conversationType})) {
        // Counts of zero or less are skipped, so the cast to unsigned cannot turn a negative count
        // into a huge one.
        for (const auto& c : *conversations)
            if (c && c->unreadMessageCount > 0)
                total += static_cast<uint64_t>(c->unreadMessageCount);
    }
    return total;
}

// A table that has not yet read the rows of the last reload would count the
// change below twice: let it read them first.
void QVConversationListViewController::tableCatchUp() {
    if (conversationListTableView) conversationListTableView->numberOfRows(0);
}

// Gives the place for a row that is not in the list: a pinned one goes to the top, any other just
// below the leading pinned rows. With two pinned rows first, an ordinary row gets place 2.
size_t QVConversationListViewController::targetPlace(const QVConversationModelPtr& model) const {
    if (model->isTop) return 0;
    size_t place = 0;
    while (place < conversationListDataSource.size() && conversationListDataSource[place]->isTop)
        ++place;
    return place;
}

void QVConversationListViewController::reloadRowsForReceivedMessage(
    size_t index, const QVConversationModelPtr& given) {
    // `given` may be the very row taken out below.
    QVConversationModelPtr model = given;
    auto& rows = conversationListDataSource;
    if (index >= rows.size()) return;
    tableCatchUp();
    // The row is taken out before its new place is worked out, so it does not count itself. In [P,
    // a, b] with P pinned, a message for b leaves [P, a], gives target 1 and ends as [P, b, a].
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
    size_t target = std::min(targetPlace(model), rows.size());
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(target), model);
    if (!conversationListTableView) return;
    const int from = static_cast<int>(index), to = static_cast<int>(target);
    // When the row keeps its place it is only redrawn, without animation.
    if (from == to) {
        conversationListTableView->reloadRows({{0, to}}, pf::TableViewRowAnimation::None);
        return;
    }
    // Both changes go in one batch, so the row count is the same before and after. The delete uses
    // the old index and the insert the new one; in the example above, row 2 goes and row 1 comes.
    conversationListTableView->beginUpdates();
    conversationListTableView->deleteRows({{0, from}}, pf::TableViewRowAnimation::Automatic);
    conversationListTableView->insertRows({{0, to}}, pf::TableViewRowAnimation::Automatic);
    conversationListTableView->endUpdates();
}

void QVConversationListViewController::insertRowsForReceivedMessageWithConversationModel(
    const QVConversationModelPtr& model) {
    auto& rows = conversationListDataSource;
    // Must come before the insert. A table that knows of 5 rows expects 6 afterwards; one that
    // first counted after the insert would read 6 and then expect 7.
    tableCatchUp();
    size_t target = std::min(targetPlace(model), rows.size());
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(target), model);
    if (!conversationListTableView) return;
    conversationListTableView->beginUpdates();
    conversationListTableView->insertRows({{0, static_cast<int>(target)}},
                                          pf::TableViewRowAnimation::Automatic);
    conversationListTableView->endUpdates();
}

// ---- table

int QVConversationListViewController::tableViewNumberOfRows(pf::TableView&, int) {
    return static_cast<int>(conversationListDataSource.size());
}

std::optional<double> QVConversationListViewController::tableViewHeightForRow(pf::TableView& table,
                                                                              pf::IndexPath p) {
    // at() throws on a row outside the list, so the list must not shrink without the table being
    // told.
    const auto& row = conversationListDataSource.at(static_cast<size_t>(p.row));
    if (row->conversationModelType == QV_CONVERSATION_MODEL_TYPE_CUSTOMIZATION)
        return qvConversationListTableViewHeightForRow(table, p);
    // Leaves 21 beyond the portrait, so a portrait 46 high gives a row of 67.
    return QVIM::sharedQVIM().globalConversationPortraitSize().height + 21;
}

std::optional<double> QVConversationListViewController::tableViewHeightForHeader(pf::TableView&,
                                                                                 int) {
    // Uses the same two flags as tableViewViewForHeader; the two must agree, or the table would
    // leave a gap or have a bar without room.
    return isShowNetworkIndicatorView && isDisplayNetworkIndicatorView ? 40 : 0;
}

pf::ViewPtr QVConversationListViewController::tableViewViewForHeader(pf::TableView&, int) {
    if (isShowNetworkIndicatorView && isDisplayNetworkIndicatorView) return networkIndicatorView;
    return nullptr;
}

pf::TableViewCellPtr QVConversationListViewController::tableViewCellForRow(pf::TableView& table,
                                                                           pf::IndexPath p) {
    const auto& row = conversationListDataSource.at(static_cast<size_t>(p.row));
    if (row->conversationModelType == QV_CONVERSATION_MODEL_TYPE_CUSTOMIZATION) {
        auto cell = qvConversationListTableViewCellForRow(table, p);
        // A subclass that adds custom rows without cells gets blank rows.
        if (!cell) cell = std::make_shared<pf::TableViewCell>();
        willDisplayConversationTableCell(*cell, p);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<QVConversationCell>(
        table.dequeueReusableCell(kQVConversationListCellReuseIdentifier));
    // Reached when there is no cell to reuse, or when the reused one is of another class and the
    // cast gives null.
    if (!cell) cell = std::make_shared<QVConversationCell>(kQVConversationListCellReuseIdentifier);
    cell->delegate = as<QVConversationCellDelegate>();
    if (auto client = QVIM::sharedQVIM().imClient()) {
        // The answer may come after the cell has gone, so the callback must not keep it alive or
        // rely on it.
        std::weak_ptr<QVConversationCell> weakCell = cell;
        client->getConversationNotificationStatus(
            row->conversationType, row->targetId,
            [weakCell](int32_t status) {
                // Any other answer leaves enableNotification as it was.
                if (status != 0 && status != 1) return;
                auto apply = [weakCell, status] {
                    if (auto c = weakCell.lock()) c->enableNotification = status == 1;
                };
                // A stored answer comes at once and counts for this configuration.
                if (pf::isMainThread())
                    apply();
                else
                    pf::mainQueue().async(apply);
            },
            nullptr);
    }
    cell->cellBackgroundColor = cellBackgroundColor;
    cell->topCellBackgroundColor = topCellBackgroundColor;
    cell->setDataModel(row);
    cell->setSelectionStyle(pf::TableViewCellSelectionStyle::Default);
    // Called last, so what a subclass changes on the cell is not overwritten by the setup above.
    willDisplayConversationTableCell(*cell, p);
    return cell;
}

void QVConversationListViewController::tableViewDidSelectRow(pf::TableView&, pf::IndexPath p) {
    if (conversationListDataSource.empty()) return;
    // A copy of the pointer, so the model lives on even if the handler changes the rows.
    auto model = conversationListDataSource.at(static_cast<size_t>(p.row));
    if (model->conversationModelType == QV_CONVERSATION_MODEL_TYPE_PUBLIC_SERVICE)
        pf::logLine("公众号会话点击处理交由应用处理，请参考onSelectedTableRow函数");
    // Called for public services too; for them the branch above only logs.
    onSelectedTableRow(model->conversationModelType, model, p);
}

void QVConversationListViewController::tableViewCommitEditing(pf::TableView& table,
                                                              pf::TableViewCellEditingStyle style,
                                                              pf::IndexPath p) {
    if (style != pf::TableViewCellEditingStyle::Delete) return;
    auto& rows = conversationListDataSource;
    // A negative row becomes a very large number in the cast, so this check stops it as well.
    if (static_cast<size_t>(p.row) >= rows.size()) return;
    // Held by value because didDeleteConversationCell needs the model after its row has been
    // erased.
    auto model = rows[static_cast<size_t>(p.row)];
    auto client = QVIM::sharedQVIM().imClient();
    if (model->conversationModelType == QV_CONVERSATION_MODEL_TYPE_CUSTOMIZATION) {
        // For custom rows the subclass does the removal, from the row list and from the table;
        // nothing is erased here for them.
        qvConversationListTableView(table, style, p);
    } else {
        bool removed = false;
        if (client) {
            // Deleting a folded row clears all conversations of its type, not just the latest one
            // it shows. Without a client nothing is removed and the row stays.
            removed = model->conversationModelType == QV_CONVERSATION_MODEL_TYPE_COLLECTION
                          ? client->clearConversations({model->conversationType})
                          : client->removeConversation(model->conversationType, model->targetId);
        }
        // A conversation the store kept stays on screen.
        if (!removed) {
            table.setEditing(false);
            return;
        }
        // The row leaves the list before the table is told, because the table checks its new count
        // against the list.
        rows.erase(rows.begin() + p.row);
        table.deleteRows({p}, pf::TableViewRowAnimation::Fade);
    }
    didDeleteConversationCell(model);
    if (rows.empty()) {
        // An emptied collection screen closes itself, while the main list stays and shows the
        // empty view.
        if (isEnteredToCollectionViewController) {
            if (auto* nav = navigationController()) nav->popViewController(true);
        } else {
            showEmptyConversationView();
        }
    }
    notifyUpdateUnreadMessageCount();
}
