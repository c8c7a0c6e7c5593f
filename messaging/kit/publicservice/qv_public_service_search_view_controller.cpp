/*
 * Runs a key-word search for accounts and shows either a hint with the key or the accounts found.
 * Typing stores searchKey; the keyboard or a tap on the hint leads to startSearch, whose answer
 * returns on the main queue through setSearchResults and reloads the table. hasResults picks the
 * state for the table methods: without results there is a 50-high header and one row of height 0,
 * with results one row per account. An empty answer therefore looks like no search at all.
 * viewDidLoad must have run before a search starts, as startSearch uses the search bar unchecked.
 */
#include "messaging/kit/publicservice/qv_public_service_search_view_controller.h"

#include <cmath>

#include "messaging/kit/chat/qv_public_service_profile_view_controller.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/kit/publicservice/qv_public_service_list_view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/media/text.h"
#include "platform/media/text_styles.h"
#include "platform/ui/gesture.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"

namespace {

// The same green as the highlight in the list cell; change both together so that hint and results
// match.
const pf::Color kKeyColor = pf::Color::rgb255(83, 213, 105);
constexpr const char* kResultIdentifier = "public account list view cell";

}  // namespace

// ---- the "搜索: " row

QVSearchItemView::QVSearchItemView(pf::Rect frame) : pf::View(frame) {
    auto image = std::make_shared<pf::ImageView>(QVKitUtility::imageNamed("default_portrait"));
    image->setFrame({8, 10, 40, 40});
    const pf::Font font = pf::preferredFont(pf::FontTextStyle::Subheadline);
    auto prefix = std::make_shared<pf::Label>();
    prefix->setFont(font);
    prefix->setText("搜索: ");
    std::string search = QVKitLocalizedString("Search");
    pf::Size s = search.empty() ? pf::Size{} : pf::measureText(search, font, {115, 2000});
    prefix->setFrame({60, 30 - s.height / 2, s.width, s.height});
    keyLabel = std::make_shared<pf::Label>();
    keyLabel->setFont(font);
    // Both labels are centred on y = 30, the middle of the image. With a prefix 30 wide the key
    // starts at 60 + 30 + 5 = 95 and, in a view 320 wide, gets 320 - 95 - 8 = 217.
    double x = 60 + s.width + 5;
    keyLabel->setFrame({x, 30 - s.height / 2, frame.width() - x - 8, s.height});
    addSubview(image);
    addSubview(prefix);
    addSubview(keyLabel);
    addGestureRecognizer(
        std::make_shared<pf::TapGestureRecognizer>([this](pf::GestureRecognizer&) { tap(); }));
}

void QVSearchItemView::setKeyContent(const std::string& key) {
    pf::TextRun run;
    run.start = 0;
    run.length = key.size();
    run.color = kKeyColor;
    keyLabel->setAttributedText(key, {run});
}

// The delegate is the screen that owns this view, held weakly so that the two don't keep each
// other alive.
void QVSearchItemView::tap() {
    if (auto d = delegate.lock()) d->onSearchItemTapped();
}

// ---- screen

void QVPublicServiceSearchViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    pf::ViewPtr root = view();
    resultsTableView = std::make_shared<pf::TableView>(root->bounds(), pf::TableViewStyle::Plain);
    resultsTableView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                          pf::kAutoresizingFlexibleHeight);
    resultsTableView->setSeparatorStyle(pf::TableViewSeparatorStyle::None);
    resultsTableView->setDataSource(as<pf::TableViewDataSource>());
    resultsTableView->setDelegate(as<pf::TableViewDelegate>());
    resultsTableView->setTableFooterView(std::make_shared<pf::View>());
    mySearchBar = std::make_shared<pf::SearchBar>(pf::Rect{0, 0, root->bounds().width(), 44});
    mySearchBar->setDelegate(as<pf::SearchBarDelegate>());
    resultsTableView->setTableHeaderView(mySearchBar);
    root->addSubview(resultsTableView);
    setTitle(QVKitLocalizedString("SearchPublicService"));
}

// Made on first use and then kept, so the hidden state and the key text set on it last across
// table reloads.
std::shared_ptr<QVSearchItemView> QVPublicServiceSearchViewController::searchItem() {
    if (!searchItem_) {
        searchItem_ = std::make_shared<QVSearchItemView>(pf::Rect{0, 0, 320, 50});
        searchItem_->delegate = as<QVSearchItemDelegate>();
    }
    return searchItem_;
}

// None and an empty list both bring the hint back. Results may be set before the view is loaded;
// the table then isn't there to reload.
void QVPublicServiceSearchViewController::setSearchResults(
    std::optional<std::vector<QVPublicServiceProfilePtr>> results) {
    searchResults = std::move(results);
    if (resultsTableView) resultsTableView->reloadData();
}

void QVPublicServiceSearchViewController::searchBarTextDidBeginEditing(pf::SearchBar&) {
    setSearchResults(std::nullopt);
    searchItem()->setHidden(false);
}

// A cleared text is stored as "" and not as none, so the hint section stays. Results already on
// show are recoloured with the new key, not searched again.
void QVPublicServiceSearchViewController::searchBarTextDidChange(pf::SearchBar&,
                                                                 const std::string& text) {
    searchKey = text;
    searchItem()->setKeyContent(text);
    resultsTableView->reloadData();
}

void QVPublicServiceSearchViewController::searchBarSearchButtonClicked(pf::SearchBar&) {
    startSearch();
}

void QVPublicServiceSearchViewController::onSearchItemTapped() {
    pf::logLine("taped");
    startSearch();
}

void QVPublicServiceSearchViewController::startSearch() {
    if (auto* field = &mySearchBar->searchField(); field->isFirstResponder())
        field->resignFirstResponder();
    // Each way out below has to dismiss this: no client, an answer, or an error.
    pf::ProgressHUD::show(QVKitLocalizedString("Searching"));
    searchItem()->setHidden(true);
    auto client = QVIM::sharedQVIM().imClient();
    if (!client) {
        pf::ProgressHUD::dismiss();
        return;
    }
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    client->searchPublicService(
        1, searchKey.value_or(""),
        [weak](const std::vector<std::shared_ptr<QVPublicServiceProfile>>& found) {
            pf::mainQueue().async([weak, found] {
                // Dismissed before the screen is looked up, so the progress display goes away even
                // if the screen was closed during the search.
                pf::ProgressHUD::dismiss();
                if (auto s =
                        std::static_pointer_cast<QVPublicServiceSearchViewController>(weak.lock()))
                    s->setSearchResults(found);
            });
        },
        [](int32_t) { pf::mainQueue().async([] { pf::ProgressHUD::dismiss(); }); });
}

int QVPublicServiceSearchViewController::numberOfSectionsInTableView(pf::TableView&) {
    return searchKey ? 1 : 0;
}

int QVPublicServiceSearchViewController::tableViewNumberOfRows(pf::TableView&, int) {
    if (!searchKey) return 0;
    return hasResults() ? static_cast<int>(searchResults->size()) : 1;
}

pf::TableViewCellPtr QVPublicServiceSearchViewController::tableViewCellForRow(pf::TableView& table,
                                                                              pf::IndexPath p) {
    if (!hasResults()) {
        // The hint row: present but 0 high.
        auto hint = std::make_shared<pf::TableViewCell>();
        hint->setFrame({0, 0, table.bounds().width(), 50});
        return hint;
    }
    auto cell = std::dynamic_pointer_cast<QVPublicServiceListViewCell>(
        table.dequeueReusableCell(kResultIdentifier));
    if (!cell) cell = std::make_shared<QVPublicServiceListViewCell>(kResultIdentifier);
    const auto& profile = searchResults->at(static_cast<size_t>(p.row));
    // Set before the texts, since the cell works out its highlights while they are set.
    cell->searchKey = searchKey;
    cell->setName(profile->name);
    cell->setDescription(profile->introduction);
    cell->setPortraitUrl(profile->portraitUrl);
    return cell;
}

// Fills a cell that is never shown with the row's texts and measures it, so it must get the same
// key, name and description as the visible row.
std::optional<double> QVPublicServiceSearchViewController::tableViewHeightForRow(
    pf::TableView& table, pf::IndexPath p) {
    if (!hasResults()) return 0;
    auto& cell = offscreenCells[kResultIdentifier];
    if (!cell) cell = std::make_shared<QVPublicServiceListViewCell>(kResultIdentifier);
    const auto& profile = searchResults->at(static_cast<size_t>(p.row));
    // A fixed picture gives the measured height, so it doesn't depend on whether the portrait has
    // loaded.
    cell->headerImageView->setImage(pf::Image::named("searchItem"));
    cell->searchKey = searchKey;
    cell->setName(profile->name);
    cell->setDescription(profile->introduction);
    // The description wraps at the content view's width, so the table's width has to be applied
    // and laid out before measuring.
    cell->setFrame({0, 0, table.bounds().width(), cell->frame().height()});
    cell->layoutIfNeeded();
    // A fitted height of 66 gives a row of 85. There a description starting at 36 has 85 - 36 - 4
    // = 45 of room, enough for its 34.
    return cell->fittingContentHeight() + 19;
}

std::optional<double> QVPublicServiceSearchViewController::tableViewHeightForHeader(pf::TableView&,
                                                                                    int) {
    return hasResults() ? 0 : 50;
}

pf::ViewPtr QVPublicServiceSearchViewController::tableViewViewForHeader(pf::TableView&,
                                                                        int section) {
    if (section != 0 || hasResults()) return nullptr;
    searchItem()->setKeyContent(searchKey.value_or(""));
    return searchItem();
}

void QVPublicServiceSearchViewController::tableViewDidSelectRow(pf::TableView&, pf::IndexPath p) {
    if (!hasResults()) return;
    auto profile = std::make_shared<QVPublicServiceProfileViewController>();
    profile->setServiceProfile(searchResults->at(static_cast<size_t>(p.row)));
    if (auto* nav = navigationController()) nav->pushViewController(profile, true);
}
