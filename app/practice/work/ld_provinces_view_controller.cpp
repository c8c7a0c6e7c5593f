/*
 * Turns the bundled property list into a flat list of names and shows it in a table under one
 * header. Loading fills items and headTitle together and then reloads the table, whose callbacks
 * read only those two. The same class serves both levels: provinceName decides which one is
 * loaded, and a tap reports the name under provinceKey before the screen is popped.
 */
#include "app/practice/work/ld_provinces_view_controller.h"

#include <nlohmann/json.hpp>

#include "platform/device/property_list.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"

namespace {

const char* const kCellIdentifier = "identifier";

// The texts under `key` of the list's dictionaries, in order; entries that
// are not texts are passed over.
std::vector<std::string> textsOf(const nlohmann::json& list, const char* key) {
    std::vector<std::string> out;
    // Anything but an array gives an empty result, so callers may pass a value straight from the
    // property list.
    if (!list.is_array()) return out;
    for (const auto& element : list) {
        if (!element.is_object()) continue;
        auto it = element.find(key);
        // The type is checked first because get<std::string>() throws on a value that is not a
        // string.
        if (it != element.end() && it->is_string()) out.push_back(it->get<std::string>());
    }
    return out;
}

// A title label 15 from the left edge, centred vertically, 30 high, reaching
// the right edge.
std::shared_ptr<pf::Label> addTitleLabel(pf::View& parent) {
    auto label = std::make_shared<pf::Label>();
    // The label joins its parent before the constraints are added, since they relate the two views
    // and need a common hierarchy.
    parent.addSubview(label);
    label->addConstraints({label->left() == parent.left() + 15, label->right() == parent.right(),
                           label->centerY() == parent.centerY(), label->height() == 30});
    return label;
}

}  // namespace

LDProvincesTabelViewCell::LDProvincesTabelViewCell(pf::TableViewCellStyle style,
                                                   std::string reuseIdentifier)
    : pf::TableViewCell(style, std::move(reuseIdentifier)) {
    titleLabel = addTitleLabel(contentView());
    titleLabel->setFont(pf::Font::system(16));
}

void LDProvincesTabelViewCell::setTitle(const std::string& title) {
    titleLabel->setText(title);
}

void LDProvincesViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    pf::View& root = *view();
    root.setBackgroundColor(pf::Color::white());
    mainTableView = std::make_shared<pf::TableView>(root.bounds());
    mainTableView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                       pf::kAutoresizingFlexibleHeight);
    mainTableView->setDataSource(as<pf::TableViewDataSource>());
    mainTableView->setDelegate(as<pf::TableViewDelegate>());
    // Registered before the first reload, because tableViewCellForRow relies on the table making a
    // cell for this identifier.
    mainTableView->registerCell(kCellIdentifier, [] {
        return std::make_shared<LDProvincesTabelViewCell>(pf::TableViewCellStyle::Default,
                                                          kCellIdentifier);
    });
    root.addSubview(mainTableView);
    // Comes last so that the table exists and the load can refresh it.
    loadDataWithProvinces(provinceName);
}

void LDProvincesViewController::loadDataWithProvinces(const std::optional<std::string>& province) {
    // Cleared first, so an unreadable list or an unknown province leaves an empty table rather
    // than the previous names. If the list cannot be read, headTitle keeps its earlier value.
    items.clear();
    auto list = pf::mainBundlePropertyList("ProvincesAndCities", "plist");
    if (list && list->is_array()) {
        // Only an absent name asks for the provinces. An empty string counts as a name and is
        // looked up like any other.
        if (!province) {
            headTitle = "全国";
            items = textsOf(*list, "State");
        } else {
            headTitle = "城市";
            for (const auto& element : *list) {
                if (!element.is_object()) continue;
                auto state = element.find("State");
                // For province "A", an element with State "A" and Cities holding city "X" and city
                // "Y" gives the items X and Y. Elements without a text under State are passed
                // over.
                if (state == element.end() || !state->is_string() || *state != *province) continue;
                auto cities = element.find("Cities");
                if (cities != element.end()) items = textsOf(*cities, "city");
                // Stops at the first match even when it has no Cities, so a later element of the
                // same name is not looked at.
                break;
            }
        }
    }
    if (mainTableView) mainTableView->reloadData();
}

int LDProvincesViewController::tableViewNumberOfRows(pf::TableView&, int) {
    return static_cast<int>(items.size());
}

pf::TableViewCellPtr LDProvincesViewController::tableViewCellForRow(pf::TableView& table,
                                                                    pf::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<LDProvincesTabelViewCell>(
        table.dequeueReusableCell(kCellIdentifier));
    // The cell is used without a null check, which rests on the registration in viewDidLoad; at()
    // throws if the row is outside items.
    cell->setTitle(items.at(path.row));
    return cell;
}

std::optional<double> LDProvincesViewController::tableViewHeightForRow(pf::TableView&,
                                                                       pf::IndexPath) {
    return 50;
}

std::optional<double> LDProvincesViewController::tableViewHeightForHeader(pf::TableView&, int) {
    return 30;
}

pf::ViewPtr LDProvincesViewController::tableViewViewForHeader(pf::TableView&, int) {
    auto header = std::make_shared<pf::View>();
    header->setBackgroundColor(pf::Color::rgb255(199, 199, 199));
    // Before a successful load headTitle may be unset; the header then shows no text.
    addTitleLabel(*header)->setText(headTitle.value_or(""));
    return header;
}

void LDProvincesViewController::tableViewDidSelectRow(pf::TableView&, pf::IndexPath path) {
    if (path.row < 0 || path.row >= static_cast<int>(items.size())) return;
    // A copy, because the delegate's handler could call loadDataWithProvinces, which clears items
    // and would leave a reference dangling.
    std::string name = items[path.row];
    // The delegate hears of the choice before the pop, so the screen underneath can take it in
    // before it shows again.
    if (auto d = delegate.lock()) d->provinceSelectedWithKey(provinceKey, name);
    if (auto* nav = navigationController()) nav->popViewController(true);
}
