// The chat screen's list: the row kinds and their sizes (the collection
// view's data source and layout), the rows loaded from history and appended
// as messages come, their time labels, the pull down for older messages and
// scrolling to the bottom.
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "messaging/kit/base/qv_old_message_notification_message.h"
#include "messaging/kit/cells/qv_cell_metrics.h"
#include "messaging/kit/cells/qv_image_message_cell.h"
#include "messaging/kit/cells/qv_public_service_article_cells.h"
#include "messaging/kit/chat/qv_conversation_view_controller.h"
#include "messaging/kit/chat/qv_public_service_chat_view_controller.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"

using namespace std::chrono_literals;

namespace {

// Null content counts as not stored, otherwise the lowest bit of the class's persistent flag
// decides. Both ways into the row list, appendMessageModel and pushOldMessageModel, ask this
// before they take a row.
bool isStored(const QVMessageContentPtr& content) {
    return content && (content->getClass().persistentFlag() & 1) != 0;
}

// The time a row is ordered by: sent rows by their sending, received ones
// by their arrival. The history marker is a sent row made when the screen
// put it there.
int64_t rowTime(const QVMessageModel& m) {
    return m.messageDirection == QVMessageDirection_SEND ? m.sentTime : m.receivedTime;
}

// A label needs a gap strictly above this many milliseconds: two rows 60999 ms apart share a
// label, and at 61000 ms the later one gets its own.
constexpr int64_t kTimeLabelGapMs = 60999;

}  // namespace

// ---- row kinds and sizes

void QVConversationViewController::registerClass(const QVMessageContentClass& contentClass,
                                                 const std::string& identifier,
                                                 pf::CollectionView::CellFactory factory) {
    // The key is the address of the class object, so a lookup succeeds only when a content's
    // getClass() returns that very object. Registering a class again replaces its identifier.
    cellIdentifiers_[&contentClass] = identifier;
    // Kept for a list made later.
    cellFactories_[identifier] = factory;
    // The factory is copied into the map above before it is moved here. The other order would
    // leave an empty one in the map.
    if (conversationMessageCollectionView) {
        conversationMessageCollectionView->registerCell(identifier, std::move(factory));
    }
}

// Null content and an unregistered class both give an empty string, which the callers take as the
// sign to use the fallback cell or size.
std::string QVConversationViewController::identifierForContent(
    const QVMessageContentPtr& content) const {
    if (!content) return {};
    auto it = cellIdentifiers_.find(&content->getClass());
    return it == cellIdentifiers_.end() ? std::string() : it->second;
}

// The rows are counted straight from the repository, so a change to it has to be followed by the
// matching insert, delete or reload in the view, or the two counts drift apart.
int QVConversationViewController::collectionViewNumberOfItems(pf::CollectionView&, int) {
    return static_cast<int>(conversationDataRepository.size());
}

pf::CollectionViewCellPtr QVConversationViewController::collectionViewCellForItem(
    pf::CollectionView& cv, pf::IndexPath p) {
    auto model = conversationDataRepository.at(static_cast<size_t>(p.item()));
    // Only turns names off: the flag was set when the row was added, and it is cleared here if
    // names have been switched off since. It does not turn a name back on.
    if (!displayUserNameInCell && model->messageDirection == QVMessageDirection_RECEIVE) {
        model->isDisplayNickname = false;
    }
    std::string identifier = identifierForContent(model->content);
    pf::CollectionViewCellPtr cell;
    // The second test covers a class whose identifier is known while this view has no factory for
    // it. Such a row gets the fallback cell as well.
    if (identifier.empty() || !cv.hasRegisteredCell(identifier)) {
        cell = qvConversationCollectionViewCellForItem(cv, p);
    } else {
        cell = cv.dequeueReusableCell(identifier, p);
        auto* base = dynamic_cast<QVMessageBaseCell*>(cell.get());
        if (base) base->setDataModel(model);
        // A cell that is not a QVMessageCell gets no delegate here, unless this screen is a public
        // service chat and the cell is one of the two article kinds below.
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
    // The hook runs for fallback cells too, and after the model is set, so it sees a filled cell
    // and can still change it before it is returned.
    if (auto* base = dynamic_cast<QVMessageBaseCell*>(cell.get())) {
        willDisplayConversationTableCell(*base, p);
    }
    return cell;
}

// The fallback for rows without a usable registered cell. The cast is unchecked, so whatever is
// registered under the unknown-message identifier must derive from QVMessageBaseCell.
pf::CollectionViewCellPtr QVConversationViewController::qvConversationCollectionViewCellForItem(
    pf::CollectionView& cv, pf::IndexPath p) {
    auto cell = std::static_pointer_cast<QVMessageBaseCell>(
        cv.dequeueReusableCell(kQVUnknownMessageCellIdentifier, p));
    cell->setDataModel(conversationDataRepository.at(static_cast<size_t>(p.item())));
    return cell;
}

// The height is without the time label; both callers add 30 when the row shows one.
pf::Size QVConversationViewController::qvConversationCollectionViewSizeForItem(
    pf::CollectionView& cv, pf::CollectionViewFlowLayout&, pf::IndexPath) {
    return {cv.bounds().width(), 65};
}

// Does nothing by default. collectionViewCellForItem calls it once the cell has its model.
void QVConversationViewController::willDisplayConversationTableCell(QVMessageBaseCell&,
                                                                    pf::IndexPath) {}

std::optional<pf::Size> QVConversationViewController::collectionViewSizeForItem(
    pf::CollectionView& cv, pf::CollectionViewFlowLayout& layout, pf::IndexPath p) {
    const auto& model = conversationDataRepository.at(static_cast<size_t>(p.item()));
    // Chooses by the same lookup as the cell does, so a row drawn by the fallback cell for want of
    // an identifier also gets the fallback size.
    if (identifierForContent(model->content).empty()) {
        pf::Size s = qvConversationCollectionViewSizeForItem(cv, layout, p);
        if (model->isDisplayMessageTime) s.height += 30;
        return s;
    }
    return sizeForItem(cv, p);
}

// Notices, articles and unlisted kinds return their full height early. The others leave the height
// of their bubble in B, and the end of the method adds the name, the portrait's minimum, the
// margins and the time label. Kinds are told apart by the address of the class object, so a class
// derived from a listed one, with a class object of its own, does not match that branch.
pf::Size QVConversationViewController::sizeForItem(pf::CollectionView& cv, pf::IndexPath p) {
    const auto& model = conversationDataRepository.at(static_cast<size_t>(p.item()));
    const double W = cv.frame().width();
    const pf::Size P = QVIM::sharedQVIM().globalMessagePortraitSize();
    const bool time = model->isDisplayMessageTime;
    const QVMessageContentClass* cls = model->content ? &model->content->getClass() : nullptr;
    // This height is fixed and leaves out the time label, whatever the row's flag says.
    if (cls == &QVOldMessageNotificationMessage::contentClass()) return {W, 40};
    if (cls == &QVInformationNotificationMessage::contentClass() ||
        cls == &QVDiscussionNotificationMessage::contentClass()) {
        // The text wraps at the list's width less 60. If its rounded height is 15, h is 20 and the
        // row is 20 + 10 + 10 = 40 high, or 20 + 40 + 10 = 70 with a time label.
        std::string digest = QVKitUtility::formatMessage(model->content).value_or("");
        double h = QVCeil(QVMeasureText(digest, 12.5, {W - 60, kQVUnlimitedHeight}).height) + 5;
        return {W, h + (time ? 40 : 10) + 10};
    }
    double B = 0;
    if (cls == &QVTextMessage::contentClass()) {
        const auto& text = static_cast<QVTextMessage&>(*model->content).content;
        // Keeps a portrait and 20 points free on both sides, and 40 more. For a list 375 wide and
        // a portrait 46 wide that is 375 - 132 - 40 = 203. The cell has to wrap its text at the
        // same width, or the row will not fit it.
        double width = W - 2 * (P.width + 20) - 40;
        // The whole text: the row is as tall as it, however long. A long
        // one is laid out on a worker; until it is ready the row holds its
        // first lines.
        double h = 0;
        if (text) {
            std::function<void()> ready;
            // The insert succeeds only for a row not yet waiting. Layout may ask for the same size
            // many times before the worker is done, and only the first request hands over a
            // callback.
            if (textRowsWaiting_.insert(model.get()).second) {
                std::weak_ptr<pf::ViewController> weak = weak_from_this();
                // The callback holds the screen weakly and the row as a bare address, so a long
                // layout keeps neither alive.
                ready = [weak, row = model.get()] {
                    if (auto self =
                            std::dynamic_pointer_cast<QVConversationViewController>(weak.lock())) {
                        self->textRowLaidOut(row);
                    }
                };
            }
            auto whole = QVMeasureWholeText(*text, 16, width, std::move(ready));
            // The height was there at once, so the row is not waiting. Left in the set, it could
            // not hand over a callback the next time it has to wait.
            if (whole) textRowsWaiting_.erase(model.get());
            h = whole ? whole->height
                      : QVMeasureText(*text, 16, {width, kQVFirstLinesHeight}).height;
        }
        // Adds 15 around the text, and one short line still gets a bubble 35 high.
        B = std::max(QVCeil(h) + 15, 35.0);
    } else if (cls == &QVImageMessage::contentClass()) {
        B = QVImageMessageCell::thumbnailDisplaySize(static_cast<QVImageMessage&>(*model->content))
                .height;
    } else if (cls == &QVVoiceMessage::contentClass()) {
        B = 36;
    } else if (cls == &QVLocationMessage::contentClass()) {
        B = 103.5;
    } else if (cls == &QVRichContentMessage::contentClass()) {
        std::string title = static_cast<QVRichContentMessage&>(*model->content).title.value_or("");
        // The card shows three lines of title.
        B = QVMeasureText(title, 16, {200, kQVUnlimitedHeight}, 3).height + 90;
    } else if (cls == &QVPublicServiceMultiRichContentMessage::contentClass()) {
        return {W, QVPublicServiceMultiImgTxtCell::getCellHeight(
                       static_cast<QVPublicServiceMultiRichContentMessage&>(*model->content), W) +
                       (time ? 30 : 0)};
    } else if (cls == &QVPublicServiceRichContentMessage::contentClass()) {
        return {W, QVPublicServiceImgTxtMsgCell::getCellHeight(*model, W) + (time ? 30 : 0)};
    } else {
        // Reached by registered classes that have no branch above. Their size comes from the same
        // method as the fallback's, with the time label added here.
        pf::Size s = qvConversationCollectionViewSizeForItem(cv, cv.collectionViewLayout(), p);
        return {s.width, s.height + (time ? 30 : 0)};
    }
    if (model->isDisplayNickname && model->messageDirection == QVMessageDirection_RECEIVE) B += 20;
    // The row is never lower than the portrait. A voice row of 36 with a portrait of 46 becomes
    // 46; with a name it is 56 already and stays so.
    B = std::max(B, P.height);
    // Ten points above and ten below, and 30 for the time label: a B of 56 gives 76, or 106 with
    // the label.
    return {W, B + 10 + (time ? 30 : 0) + 10};
}

void QVConversationViewController::textRowLaidOut(const QVMessageModel* row) {
    // Comes before the early returns, so that a row that has gone does not stay in the set, and
    // before the reload, which measures the row again and may have to wait once more.
    textRowsWaiting_.erase(row);
    if (!conversationMessageCollectionView) return;
    auto& cv = *conversationMessageCollectionView;
    // Only compared: the row may have gone meanwhile.
    auto& rows = conversationDataRepository;
    auto it =
        std::find_if(rows.begin(), rows.end(), [row](const auto& m) { return m.get() == row; });
    if (it == rows.end()) return;
    const auto index = static_cast<int>(it - rows.begin());
    // The offsets are compared only after pending layout is done, and before the reload changes
    // the row's height. One point of slack absorbs rounding: an offset of 1200 in a view 600 high
    // counts as the end of content 1800.5 high.
    cv.layoutIfNeeded();
    const bool atEnd = cv.contentOffset().y + cv.bounds().height() >= cv.contentSize().height - 1;
    cv.reloadItems({{0, index}});
    cv.collectionViewLayout().invalidateLayout();
    // Who read the end of the list reads the end of the whole text.
    if (atEnd) scrollToBottomAnimated(false);
}

// ---- the rows

void QVConversationViewController::loadLatestHistoryMessage() {
    // Without a client nothing is fetched, but the rows already there are still labelled and
    // shown.
    auto c = client();
    auto messages =
        c ? c->getLatestMessages(static_cast<uint32_t>(conversationType_), targetId_, 10)
          : std::nullopt;
    if (messages) {
        // Each message goes in at the front, so the list must come newest first: ids 9, 8, 7 end
        // up as rows 7, 8, 9, with the newest at the bottom.
        for (auto& m : *messages) pushOldMessageModel(QVMessageModel::initWithMessage(m));
    }
    figureOutAllConversationDataRepository();
    if (conversationMessageCollectionView) conversationMessageCollectionView->reloadData();
}

void QVConversationViewController::loadMoreHistoryMessage() {
    // The page is fetched from the top row's id, or from -1 when there are no rows. A marker at
    // the top serves as well, since it carries the id of the message below it.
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
    // Counts the ten rows of the first load and ten for each pull, this one included. With 25
    // unread the first pull gives 25 < 20 and changes nothing; the second gives 25 < 30, and the
    // marker is placed.
    if (unReadMessage < scrollNum * 10 + 10) {
        if (unReadButton && enableUnreadMessageIcon) {
            int64_t rows = static_cast<int64_t>(conversationDataRepository.size());
            // Rows sent or received since the screen opened stand below the unread ones and are
            // left out. With 33 rows, 3 of them new and 25 unread, the index is 5, and the marker
            // goes in above that row. An index outside the list places no marker.
            int64_t index = rows - sendOrReciveMessageNum - unReadMessage;
            if (index >= 0 && index < rows) {
                auto marker = QVHistoryMarkerRow(
                    conversationType_, targetId_,
                    conversationDataRepository[static_cast<size_t>(index)]->messageId);
                conversationDataRepository.insert(
                    conversationDataRepository.begin() + static_cast<long>(index), marker);
            }
            // With the button gone, later pulls skip this block, so the marker is placed once.
            unReadButton->removeFromSuperview();
            unReadButton.reset();
        }
        unReadMessage = 0;
    }
    // Has to follow the insertions: the old first row now has a row above it, and a marker must
    // lose its label.
    figureOutAllConversationDataRepository();
    auto& cv = *conversationMessageCollectionView;
    cv.reloadData();
    // When nothing was fetched the list stays where it is; the target row would otherwise be -1.
    if (!conversationDataRepository.empty() && returned > 0) {
        cv.scrollToItem({0, static_cast<int>(returned) - 1}, pf::CollectionViewScrollPosition::Top,
                        false);
    }
}

// Returns whether the row was added, and the caller touches the view only then. A model with id -1
// skips both the duplicate check and the stored check, so several such rows can stand in the list
// together.
bool QVConversationViewController::appendMessageModel(
    const std::shared_ptr<QVMessageModel>& model) {
    if (model->messageId != -1) {
        if (messageRowIndex(model->messageId)) return false;
        if (!isStored(model->content)) return false;
    }
    model->isDisplayNickname =
        model->messageDirection == QVMessageDirection_RECEIVE && displayUserNameInCell;
    conversationDataRepository.push_back(model);
    return true;
}

void QVConversationViewController::pushOldMessageModel(
    const std::shared_ptr<QVMessageModel>& model) {
    // Unlike appendMessageModel, this makes no exception for id -1. It leaves the view alone, so
    // the caller reloads once after the whole batch.
    if (!isStored(model->content) || messageRowIndex(model->messageId)) return;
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
            // The gap is measured to the row directly above, not to the last labelled one. Rows at
            // 0, 50000 and 100000 ms show only the first label, as each step is 50000. The
            // absolute value is needed because sent and received times are mixed and can run
            // backwards.
            int64_t gap = rowTime(row) - rowTime(*conversationDataRepository[i - 1]);
            row.isDisplayMessageTime = std::llabs(gap) > kTimeLabelGapMs;
        }
    }
    // A separate pass, because the first one labels row 0 even if it is a marker.
    for (auto& row : conversationDataRepository) {
        if (QVIsHistoryMarker(*row)) row->isDisplayMessageTime = false;
    }
}

// Must run before the model is appended. Afterwards the last row would be the model itself, the
// gap would be 0 and no label would show.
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
    // A status already kept under this message's id goes onto the new model and leaves the map, so
    // it is applied once.
    if (auto it = earlyStatuses_.find(model->messageId); it != earlyStatuses_.end()) {
        model->sentStatus = it->second;
        earlyStatuses_.erase(it);
    }
    figureOutLatestModel(model);
    if (!appendMessageModel(model)) return;
    auto& cv = *conversationMessageCollectionView;
    int rows = static_cast<int>(conversationDataRepository.size());
    // The view has not heard of the new row yet, so it should be exactly one behind: 8 rows here
    // against 7 there. Inserting at any other difference would break the view's count, so the
    // whole list is reloaded instead.
    if (rows == cv.numberOfItemsInSection(0) + 1) {
        cv.insertItems({{0, rows - 1}});
        cv.collectionViewLayout().invalidateLayout();
        // Asked after the insertion, which isAtTheBottomOfTableView allows for. The flag forces
        // one scroll and is then cleared.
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
    // A single row needs no scrolling, and with no rows n - 1 would be no valid index.
    if (n < 2) return;
    cv.scrollToItem({0, n - 1}, pf::CollectionViewScrollPosition::Bottom, animated);
}

bool QVConversationViewController::isAtTheBottomOfTableView() {
    auto& cv = *conversationMessageCollectionView;
    cv.layoutIfNeeded();
    if (cv.contentSize().height <= cv.frame().height()) return true;
    auto last = getLastIndexPathForVisibleItems();
    // Allows for a row just added below the screen: with 10 rows the last index is 9, and seeing
    // row 8, the last one before it came, still counts as the bottom. If no row is visible the
    // answer is false.
    return last && last->item() >= static_cast<int>(conversationDataRepository.size()) - 2;
}

std::optional<pf::IndexPath> QVConversationViewController::getLastIndexPathForVisibleItems() {
    auto visible = conversationMessageCollectionView->indexPathsForVisibleItems();
    if (visible.empty()) return std::nullopt;
    // Takes the largest path, so the order in which the view lists its visible rows does not
    // matter.
    return *std::max_element(visible.begin(), visible.end());
}

// ---- pulling down for older rows

void QVConversationViewController::scrollViewDidScroll(pf::ScrollView& scrollView) {
    // Scrolling back to within 5 points of the top stops the spinner and clears isLoading, which
    // lets the next pull load again.
    if (scrollView.contentOffset().y < -5) {
        collectionViewHeader->startAnimating();
    } else {
        collectionViewHeader->stopAnimating();
        isLoading = false;
    }
    // With the icon switched off the check still runs for as long as the count is not zero.
    if (enableNewComingMessageIcon || unreadNewMsgCount != 0) checkVisiableCell();
}

void QVConversationViewController::scrollViewDidEndDragging(pf::ScrollView& scrollView, bool) {
    // isLoading keeps a second pull during the 400 ms wait from loading another page.
    // scrollViewDidScroll clears it.
    if (scrollView.contentOffset().y < -15 && !isLoading) {
        isLoading = true;
        auto weak = weakSelf();
        pf::DispatchQueue::main().after(400ms, [weak] {
            if (auto self = weak.lock()) self->loadMoreHistoryMessage();
        });
    }
}

// ---- finding and deleting a row

// A history marker carries the id of the message below it: a row is found by
// its model, and by id only among the rows that show messages.
std::optional<size_t> QVConversationViewController::findDataIndexFromMessageList(
    const std::shared_ptr<QVMessageModel>& model) {
    if (!model) return std::nullopt;
    auto& rows = conversationDataRepository;
    auto same = std::find(rows.begin(), rows.end(), model);
    if (same != rows.end()) return static_cast<size_t>(same - rows.begin());
    // A copy of a row's model made elsewhere stands for that message's row.
    if (QVIsHistoryMarker(*model)) return std::nullopt;
    return messageRowIndex(model->messageId);
}

// Skipping markers matters to the duplicate checks as well: a marker with id 7 does not keep
// message 7 itself from being added.
std::optional<size_t> QVConversationViewController::messageRowIndex(int64_t messageId) const {
    for (size_t i = 0; i < conversationDataRepository.size(); ++i) {
        const auto& row = *conversationDataRepository[i];
        if (row.messageId == messageId && !QVIsHistoryMarker(row)) return i;
    }
    return std::nullopt;
}

void QVConversationViewController::deleteMessage(const std::shared_ptr<QVMessageModel>& model) {
    if (!model) return;
    // A row already gone (deleted meanwhile) is not deleted twice.
    auto index = findDataIndexFromMessageList(model);
    if (!index) return;
    // A marker has no stored message of its own.
    const auto& row = *conversationDataRepository[*index];
    // The row is read before the erase below, which may release the last hold on its model.
    if (auto c = client(); c && !QVIsHistoryMarker(row)) c->deleteMessages({row.messageId});
    conversationDataRepository.erase(conversationDataRepository.begin() +
                                     static_cast<long>(*index));
    // Follows the erase, so the view already finds one row fewer when it counts again.
    conversationMessageCollectionView->deleteItems({{0, static_cast<int>(*index)}});
}
