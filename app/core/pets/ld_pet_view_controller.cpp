/*
 * Loads the doctor's owner list from the server on a background queue and shows it in a table of
 * reusable rows, from which a chat, a call or the QR code screen can be opened through
 * LDPetRoutes. The persons vector is the table's only source, and the rows share its record
 * objects, so a picture downloaded by one row is kept on the record for later ones. The refresh
 * button loads at once, while the pull gesture loads after a delay. A generation counter makes
 * sure that only the newest load fills the list.
 */
#include "app/core/pets/ld_pet_view_controller.h"

#include "app/core/common/ld_common.h"
#include "app/core/common/ld_tally_helper.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/pets/ld_pet_common.h"
#include "app/core/pets/ld_pet_routes.h"
#include "app/core/server/ld_client_server.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/gesture.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/window.h"

namespace {

// Demands both a text value and some content, so callers may use str() after it without showing a
// blank or non-text field.
bool hasText(const LDText& t) {
    return t.isText() && !t.empty();
}

}  // namespace

// ---- LDPetTableViewCell ----

LDPetTableViewCell::LDPetTableViewCell(pf::TableViewCellStyle style, std::string reuseIdentifier)
    : pf::TableViewCell(style, std::move(reuseIdentifier)) {
    _headImageView = std::make_shared<pf::ImageView>(pf::Rect(15, 5, 50, 50));
    // Half of the 50-point side, which makes the picture a circle; the clipping below is needed
    // for the image to follow it.
    _headImageView->layer().cornerRadius = 25;
    _headImageView->setClipsToBounds(true);
    contentView().addSubview(_headImageView);

    _titleLabel = std::make_shared<pf::Label>();
    _titleLabel->setText("");
    contentView().addSubview(_titleLabel);

    _icon = std::make_shared<pf::Button>(pf::Rect(0, 0, 23.5, 26));
    _icon->addGestureRecognizer(
        std::make_shared<pf::TapGestureRecognizer>([this](pf::GestureRecognizer& g) {
            // Acts only when the tap has ended, so other gesture states do not start a call.
            if (g.state() == pf::GestureState::Ended) callClick();
        }));
    contentView().addSubview(_icon);
}

void LDPetTableViewCell::layoutSubviews() {
    pf::TableViewCell::layoutSubviews();
    const double w = contentView().bounds().width(), h = contentView().bounds().height();
    _headImageView->setFrame(pf::Rect(15, (h - 50) / 2, 50, 50));
    double left = _headImageView->frame().maxX() + 10;
    // With a width of 375, left is 15 + 50 + 10 = 75 and the title gets 290. In a content view
    // narrower than 85 the result would be negative, so it is held at 0.
    _titleLabel->setFrame(pf::Rect(left, (h - 30) / 2, std::max(0.0, w - 10 - left), 30));
    _icon->setFrame(pf::Rect(w - 15 - 23.5, (h - 26) / 2, 23.5, 26));
}

void LDPetTableViewCell::setPetDataModel(std::shared_ptr<LDPetModel> owner) {
    dataModel = std::move(owner);
    if (!dataModel) return;
    // A reused row never keeps the previous owner's face or name.
    _headImageView->setImage(dataModel->headImage ? dataModel->headImage
                                                  : pf::Image::named("default_headimage"));
    // Runs on every binding, even if a stored picture is already showing, and replaces that
    // picture once the download succeeds.
    if (hasText(dataModel->avatar)) downloadImage(dataModel->avatar.str());
    // The icon depends on the same test that callClick makes, so its look tells whether a tap will
    // do anything.
    _icon->setBackgroundImage(
        pf::Image::named(hasText(dataModel->contact_number) ? "zarv_icon_46" : "zarv_icon_63"));
    _titleLabel->setText(hasText(dataModel->name) ? dataModel->name.str() : "");
}

LDImage LDPetTableViewCell::getImageFromURL(const std::string& url) {
    return ldImageFromURL(url);
}

void LDPetTableViewCell::downloadImage(const std::string& url) {
    // The row is held weakly because it may be gone before the download ends. The record is held
    // strongly, so the picture can still be stored on it.
    std::weak_ptr<LDPetTableViewCell> weakSelf =
        std::static_pointer_cast<LDPetTableViewCell>(shared_from_this());
    std::shared_ptr<LDPetModel> owner = dataModel;
    if (!owner) return;
    pf::DispatchQueue::global().async([weakSelf, owner, url] {
        // Fetched on the background queue to keep scrolling smooth. A failed fetch ends here and
        // leaves the current picture in place.
        LDImage image = getImageFromURL(url);
        if (!image) return;
        pf::DispatchQueue::main().async([weakSelf, owner, url, image] {
            // The picture is the owner's only while the owner still has that address.
            if (owner->avatar != url) return;
            // Stored even if the row has vanished, so setPetDataModel can show it at once the next
            // time this owner appears.
            owner->headImage = image;
            auto self = weakSelf.lock();
            // The row may have been reused for another owner during the download; comparing
            // records keeps this face off the wrong row.
            if (self && self->dataModel == owner) self->_headImageView->setImage(image);
        });
    });
}

void LDPetTableViewCell::callClick() {
    if (!dataModel || !hasText(dataModel->contact_number)) return;
    auto d = delegate.lock();
    if (!d) return;
    d->callClickWithPhoneNumber(dataModel->contact_number.str());
}

// ---- LDPetViewController ----

LDPetViewController::LDPetViewController() {
    setTitle("宠物");
    // The list lies between the bars, so the pull-to-refresh header alone
    // decides the table's top inset.
    setEdgesForExtendedLayout(pf::kRectEdgeNone);
    setAutomaticallyAdjustsScrollViewInsets(false);
}

void LDPetViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    // The bar buttons are owned by this controller, so their handlers hold it weakly to avoid a
    // cycle.
    std::weak_ptr<LDPetViewController> weak =
        std::static_pointer_cast<LDPetViewController>(shared_from_this());
    navigationItem().setLeftBarButtonItem(
        pf::BarButtonItem::withTitle("添加", pf::BarButtonStyle::Plain, [weak] {
            if (auto self = weak.lock()) self->doctorClick();
        }));
    navigationItem().setRightBarButtonItem(
        pf::BarButtonItem::withTitle("刷新", pf::BarButtonStyle::Plain, [weak] {
            if (auto self = weak.lock()) self->refreshClick();
        }));

    // The bar's background: the theme colour, 64 pt high (status bar included).
    auto barBackground =
        std::make_shared<pf::View>(pf::Rect(0, 0, pf::Screen::bounds().width(), 64));
    barBackground->setBackgroundColor(LDCommon::topBarBackgroundColor());
    setNavigationControllerBackgroundWithImage(LDCommon::convertViewToImage(*barBackground));

    persons.clear();
    mainTableView = std::make_shared<pf::TableView>(view()->bounds());
    mainTableView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                       pf::kAutoresizingFlexibleHeight);
    view()->addSubview(mainTableView);
    if (!_refreshHeaderView) {
        double w = mainTableView->bounds().width();
        // Placed from -80 to 0, directly above the first row, so the header comes into view only
        // when the table is pulled down.
        _refreshHeaderView = std::make_shared<pf::RefreshTableHeaderView>(pf::Rect(0, -80, w, 80));
        _refreshHeaderView->setBackgroundColor(pf::Color::white());
        _refreshHeaderView->setDelegate(as<pf::RefreshTableHeaderDelegate>());
        mainTableView->addSubview(_refreshHeaderView);
    }
    mainTableView->setDelegate(as<pf::TableViewDelegate>());
    mainTableView->setDataSource(as<pf::TableViewDataSource>());
    // Comes last because the table must exist with its data source set before rows can appear.
    loadData();
}

void LDPetViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    // Undoes the hiding done by screens such as the owner editor whenever the list comes back.
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}

void LDPetViewController::setNavigationControllerBackgroundWithImage(const LDImage& image) {
    // Without a navigation controller there is no bar to paint and the image is dropped.
    if (pf::NavigationController* nav = navigationController()) {
        nav->navigationBar().setBackgroundImage(image);
    }
}

void LDPetViewController::loadData() {
    // The table always shows what the array holds: emptied together.
    persons.clear();
    if (mainTableView) mainTableView->reloadData();
    // Each load takes the next number, and its reply counts only while that number is the latest.
    // If load 2 starts before load 1 has answered, reply 1 finds 2 in loadGeneration_ and is
    // dropped, so the owners are not added twice.
    uint64_t generation = ++loadGeneration_;
    // Read before the switch to the background queue and passed by value, so the request uses the
    // account that was current when the load began.
    int64_t doctorId = LDAccountModel::sharedInstance().userId;
    std::weak_ptr<LDPetViewController> weak =
        std::static_pointer_cast<LDPetViewController>(shared_from_this());
    pf::DispatchQueue::global().async([weak, generation, doctorId] {
        LDClientServer::sharedInstance().getOwnerListsWithDoctorId(
            doctorId, [weak, generation](std::shared_ptr<LDResultModel> result) {
                auto self = weak.lock();
                // A newer load is under way: its reply decides what shows.
                if (!self || generation != self->loadGeneration_) return;
                // Any non-zero result is a failure. The list was emptied at the start, so it stays
                // empty beside the error message.
                if (result->resultType != 0) {
                    pf::ProgressHUD::showError("加载失败");
                    return;
                }
                // A reply without a list of this type adds nothing, and the table is then reloaded
                // empty.
                if (const auto* owners = result->dataAs<LDPetModelList>()) {
                    self->persons.insert(self->persons.end(), owners->begin(), owners->end());
                }
                if (self->mainTableView) self->mainTableView->reloadData();
            });
    });
}

int LDPetViewController::tableViewNumberOfRows(pf::TableView&, int) {
    return static_cast<int>(persons.size());
}

pf::TableViewCellPtr LDPetViewController::tableViewCellForRow(pf::TableView& table,
                                                              pf::IndexPath ip) {
    auto cell =
        std::dynamic_pointer_cast<LDPetTableViewCell>(table.dequeueReusableCell(kCellIdentifier));
    // Reached when nothing is waiting for reuse or the waiting cell has another type.
    if (!cell) {
        cell =
            std::make_shared<LDPetTableViewCell>(pf::TableViewCellStyle::Default, kCellIdentifier);
    }
    // Set on new and reused cells alike, since callClick does nothing without a delegate.
    cell->delegate = as<LDPetTableViewCellDelegate>();
    cell->setPetDataModel(persons.at(static_cast<size_t>(ip.row)));
    return cell;
}

void LDPetViewController::tableViewDidSelectRow(pf::TableView&, pf::IndexPath ip) {
    if (ip.row < 0 || static_cast<size_t>(ip.row) >= persons.size()) return;
    std::shared_ptr<LDPetModel> owner = persons[static_cast<size_t>(ip.row)];
    // An owner without a messaging identifier gets an empty target.
    std::string targetId = owner->wxId.str();
    auto chat = LDPetRoutes::makeConversation(targetId, 1, owner->name.str(), owner);
    // Outside a navigation controller the new screen is simply released again.
    if (pf::NavigationController* nav = navigationController()) {
        nav->pushViewController(chat, true);
    }
}

void LDPetViewController::callClickWithPhoneNumber(const std::string& phoneNumber) {
    if (phoneNumber.empty()) return;
    auto call = LDPetRoutes::makeCallStatus(phoneNumber);
    if (pf::NavigationController* nav = navigationController()) {
        nav->pushViewController(call, true);
    }
}

void LDPetViewController::doctorClick() {
    // The event is recorded before the screen is made, so it counts the tap whether or not a
    // screen can be pushed.
    LDTallyHelper::sharedInstance().eventWithAttributes(
        {{"lumidorf_pet_master_add_pet_master", "添加宠主"}});
    auto qrCode = LDPetRoutes::makeQRCode();
    if (pf::NavigationController* nav = navigationController()) {
        nav->pushViewController(qrCode, true);
    }
}

void LDPetViewController::refreshClick() {
    loadData();
}

// ---- pull-to-refresh ----

void LDPetViewController::scrollViewDidScroll(pf::ScrollView& scrollView) {
    // Scroll events from any other view are ignored; the header follows this table alone.
    if (_refreshHeaderView && &scrollView == mainTableView.get()) {
        _refreshHeaderView->refreshScrollViewDidScroll(scrollView);
    }
}

void LDPetViewController::scrollViewDidEndDragging(pf::ScrollView& scrollView, bool) {
    if (_refreshHeaderView && &scrollView == mainTableView.get()) {
        _refreshHeaderView->refreshScrollViewDidEndDragging(scrollView);
    }
}

// A pull does not fetch straight away. It marks the list as reloading and, after kRefreshSeconds,
// one task ends the header's loading state and the other calls loadData. Both hold the screen
// weakly, so nothing happens if it has closed in the meantime.
void LDPetViewController::refreshTableHeaderDidTriggerRefresh(pf::RefreshTableHeaderView&) {
    reloadTableViewDataSource();
    std::weak_ptr<LDPetViewController> weak =
        std::static_pointer_cast<LDPetViewController>(shared_from_this());
    // Goes through a double so that a fractional number of seconds is converted to the queue's
    // duration type.
    auto delay =
        std::chrono::duration_cast<pf::Duration>(std::chrono::duration<double>(kRefreshSeconds));
    pf::DispatchQueue::main().after(delay, [weak] {
        if (auto self = weak.lock()) self->doneLoadingTableViewData();
    });
    pf::DispatchQueue::main().after(delay, [weak] {
        if (auto self = weak.lock()) self->updateUI();
    });
}

std::optional<double> LDPetViewController::refreshTableHeaderDataSourceLastUpdated(
    pf::RefreshTableHeaderView&) {
    return pf::nowSecondsSince1970();
}

void LDPetViewController::reloadTableViewDataSource() {
    _reloading = true;
}

void LDPetViewController::doneLoadingTableViewData() {
    _reloading = false;
    // The header needs the table passed in to finish its loading state, so both must exist.
    if (_refreshHeaderView && mainTableView) {
        _refreshHeaderView->refreshScrollViewDataSourceDidFinishedLoading(*mainTableView);
    }
}

void LDPetViewController::updateUI() {
    loadData();
}
