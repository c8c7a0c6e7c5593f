/*
 * Shows the followed public-service accounts in a table and opens the chat of the one picked.
 * viewDidLoad builds the table and calls getAllData, which reads the accounts, groups them on a
 * background queue and installs the sections on the main queue before reloading the table. The
 * table methods then take sections from allKeys and rows from allFriends, so these two must match
 * and change on the main thread. The cell lays out one account and colours the parts of its texts
 * that match a search key.
 */
#include "messaging/kit/publicservice/qv_public_service_list_view_controller.h"

#include "messaging/kit/chat/qv_public_service_chat_view_controller.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/navigation_controller.h"

namespace {

const pf::Color kHighlight = pf::Color::rgb255(83, 213, 105);

// Bytes of the UTF-8 character that starts with `lead`.
size_t characterLength(unsigned char lead) {
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so 2 bytes; 0xE4 >> 4 is
    // 0xE, so 3; 0xF0 >> 3 is 0x1E, so 4.
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    // A continuation byte or a broken lead counts as 1, so the search in highlightRuns still moves
    // forward.
    return 1;
}

}  // namespace

// ---- row

QVPublicServiceListViewCell::QVPublicServiceListViewCell(const std::string& reuseIdentifier)
    : pf::TableViewCell(pf::TableViewCellStyle::Default, reuseIdentifier) {
    headerImageView = std::make_shared<pf::RemoteImageView>();
    headerImageView->setPlaceholderImage(QVKitUtility::imageNamed("default_portrait"));
    headerImageView->setClipsToBounds(true);
    if (portraitStyle == 0) headerImageView->layer().cornerRadius = 4;
    if (portraitStyle == 1) headerImageView->layer().cornerRadius = 25;
    nameLabel = std::make_shared<pf::Label>();
    nameLabel->setFont(pf::Font::system(18));
    nameLabel->setTextColor(pf::Color::black());
    describeLabel = std::make_shared<pf::Label>();
    describeLabel->setFont(pf::Font::system(14));
    describeLabel->setTextColor(pf::Color::gray());
    describeLabel->setNumberOfLines(2);
    describeLabel->setLineBreakMode(pf::LineBreakMode::TruncateTail);
    contentView().addSubview(headerImageView);
    contentView().addSubview(nameLabel);
    contentView().addSubview(describeLabel);
}

// Key "aa" in text "aaa" gives runs at 0 and 1, each 2 long. An empty key returns early, because
// find would match it at each position and yield runs of length 0.
std::vector<pf::TextRun> QVPublicServiceListViewCell::highlightRuns(const std::string& text,
                                                                    const std::string& key) {
    std::vector<pf::TextRun> runs;
    if (key.empty()) return runs;
    size_t from = 0;
    while (from < text.size()) {
        size_t at = text.find(key, from);
        if (at == std::string::npos) break;
        pf::TextRun run;
        run.start = at;
        run.length = key.size();
        run.color = kHighlight;
        runs.push_back(run);
        // Stepping by a whole character keeps the next search from starting inside a multi-byte
        // one: after a match at 6 on a 3-byte character it goes on at 9.
        from = at + characterLength(static_cast<unsigned char>(text[at]));
    }
    return runs;
}

// The runs are worked out from the searchKey of this moment, so the key must be set before the
// name and the description.
void QVPublicServiceListViewCell::setHighlighted(pf::Label& label, const std::string& text) {
    label.setAttributedText(
        text, searchKey ? highlightRuns(text, *searchKey) : std::vector<pf::TextRun>{});
}

void QVPublicServiceListViewCell::setName(const std::optional<std::string>& name) {
    if (name) setHighlighted(*nameLabel, *name);
}

void QVPublicServiceListViewCell::setPortraitUrl(const std::optional<std::string>& url) {
    portraitUrl = url.value_or("");
    headerImageView->setImageURL(url);
}

void QVPublicServiceListViewCell::setDescription(const std::optional<std::string>& description) {
    if (description) setHighlighted(*describeLabel, *description);
}

void QVPublicServiceListViewCell::layoutSubviews() {
    pf::TableViewCell::layoutSubviews();
    const double w = contentView().bounds().width(), h = contentView().bounds().height();
    headerImageView->setFrame({8, 10, 50, 50});
    const double textX = 8 + 50 + 8;
    double nameH = std::ceil(nameLabel->sizeThatFits({1000, 1000}).height);
    nameLabel->setFrame({textX, 10, std::max(0.0, w - textX - 8), nameH});
    double descY = 10 + nameH + 4;
    pf::Size desc = describeLabel->sizeThatFits({std::max(0.0, w - textX - 8), 1000});
    // The description gets its own height or the room left above a margin of 4, whichever is less.
    // With a name 22 high in a cell of 72 it starts at 36 and gets at most 32.
    describeLabel->setFrame({textX, descY, std::max(0.0, w - textX - 8),
                             std::min(std::ceil(desc.height), std::max(0.0, h - descY - 4))});
}

// Uses the content view's present width, so the cell must have its frame and be laid out first. A
// name of 22 and a description of 34 give 10 + 22 + 4 + 34 - 4 = 66, unless the picture is higher.
double QVPublicServiceListViewCell::fittingContentHeight() {
    pf::ImagePtr picture = headerImageView->image();
    const double pictureHeight = picture ? picture->size().height : 0;
    const double textX = 8 + 50 + 8;
    const double textWidth = std::max(0.0, contentView().bounds().width() - textX - 8);
    double nameH = std::ceil(nameLabel->sizeThatFits({1000, 1000}).height);
    double descH = std::ceil(describeLabel->sizeThatFits({textWidth, 1000}).height);
    return std::max(pictureHeight + 4 - 4, 10 + nameH + 4 + descH - 4);
}

// ---- screen

void QVPublicServiceListViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());
    navigationItem().setTitle(QVKitLocalizedString("OfficialAccounts"));
    // The screen's title replaces the item's: the bar shows it.
    setTitle(QVKitLocalizedString("PublicService"));
    navigationItem().setTitle(title());
    pf::ViewPtr root = view();
    tableView = std::make_shared<pf::TableView>(root->bounds(), pf::TableViewStyle::Plain);
    tableView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                   pf::kAutoresizingFlexibleHeight);
    tableView->setDataSource(as<pf::TableViewDataSource>());
    tableView->setDelegate(as<pf::TableViewDelegate>());
    tableView->setTableFooterView(std::make_shared<pf::View>());
    root->addSubview(tableView);
    getAllData();
}

void QVPublicServiceListViewController::getAllData() {
    auto client = QVIM::sharedQVIM().imClient();
    friends.clear();
    if (client) {
        if (auto list = client->getPublicServiceList()) friends = *list;
    }
    // Up to 9 accounts show as a plain list; from 10 on the headers and the letter index appear.
    hideSectionHeader = friends.size() <= 9;
    keys = publicServiceSectionKeys();
    // Emptied at once, so the table methods report no sections until the new grouping is
    // installed.
    allFriends.clear();
    allKeys.clear();
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    // The block has its own copy of the list and only a weak pointer to the screen, so it neither
    // reads the screen's fields off the main thread nor keeps a closed screen alive.
    pf::globalQueue().async([weak, accounts = friends] {
        // Grouping runs off the main thread; only the main thread installs it.
        auto sections = groupPublicServices(accounts);
        pf::mainQueue().async([weak, sections = std::move(sections)]() mutable {
            auto screen = std::static_pointer_cast<QVPublicServiceListViewController>(weak.lock());
            if (!screen) return;
            screen->allFriends = std::move(sections.allFriends);
            screen->allKeys = std::move(sections.allKeys);
            screen->tempOtherArr = std::move(sections.tempOtherArr);
            if (screen->tableView) screen->tableView->reloadData();
        });
    });
}

// Groups on the calling thread. The map is only returned, so a caller that wants it shown must
// store it in allFriends itself, where the row methods look up the titles of allKeys.
std::map<std::string, std::vector<QVPublicServiceProfilePtr>>
QVPublicServiceListViewController::sortedArrayWithPinYinDic(
    const std::vector<QVPublicServiceProfilePtr>& accounts) {
    auto sections = groupPublicServices(accounts);
    allKeys = sections.allKeys;
    tempOtherArr = sections.tempOtherArr;
    return sections.allFriends;
}

int QVPublicServiceListViewController::numberOfSectionsInTableView(pf::TableView&) {
    return static_cast<int>(allKeys.size());
}

int QVPublicServiceListViewController::tableViewNumberOfRows(pf::TableView&, int section) {
    if (section < 0 || static_cast<size_t>(section) >= allKeys.size()) return 0;
    auto it = allFriends.find(allKeys[static_cast<size_t>(section)]);
    return it == allFriends.end() ? 0 : static_cast<int>(it->second.size());
}

pf::TableViewCellPtr QVPublicServiceListViewController::tableViewCellForRow(pf::TableView& table,
                                                                            pf::IndexPath p) {
    auto cell = std::dynamic_pointer_cast<QVPublicServiceListViewCell>(
        table.dequeueReusableCell(kQVPublicServiceListCellIdentifier));
    if (!cell)
        cell = std::make_shared<QVPublicServiceListViewCell>(kQVPublicServiceListCellIdentifier);
    const auto& profile =
        allFriends.at(allKeys.at(static_cast<size_t>(p.section))).at(static_cast<size_t>(p.row));
    cell->setName(profile->name);
    cell->setDescription(profile->introduction);
    cell->setPortraitUrl(profile->portraitUrl);
    return cell;
}

std::optional<std::string> QVPublicServiceListViewController::tableViewTitleForHeader(
    pf::TableView&, int section) {
    if (hideSectionHeader || section < 0 || static_cast<size_t>(section) >= allKeys.size())
        return std::nullopt;
    return allKeys[static_cast<size_t>(section)];
}

// The index holds the same titles in the same order as the sections, so entry n belongs to section
// n.
std::vector<std::string> QVPublicServiceListViewController::sectionIndexTitlesForTableView(
    pf::TableView&) {
    if (hideSectionHeader) return {};
    return allKeys;
}

std::optional<double> QVPublicServiceListViewController::tableViewHeightForRow(pf::TableView&,
                                                                               pf::IndexPath) {
    // The portrait ends at 10 + 50 = 60, which leaves 12 below it.
    return 72;
}

void QVPublicServiceListViewController::tableViewDidSelectRow(pf::TableView&, pf::IndexPath p) {
    const auto& profile =
        allFriends.at(allKeys.at(static_cast<size_t>(p.section))).at(static_cast<size_t>(p.row));
    didSelectPublicService(profile);
}

// Does nothing without a profile or a navigation controller. The chat gets its type and target
// before it is pushed; an account without an id gives an empty target.
void QVPublicServiceListViewController::didSelectPublicService(
    const QVPublicServiceProfilePtr& profile) {
    auto* nav = navigationController();
    if (!profile || !nav) return;
    auto chat = std::make_shared<QVPublicServiceChatViewController>();
    chat->setConversationType(profile->publicServiceType);
    chat->setTargetId(profile->publicServiceId.value_or(""));
    chat->userName = profile->name;
    chat->setTitle(profile->name);
    nav->pushViewController(chat, true);
}
