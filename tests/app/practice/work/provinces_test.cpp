// The province and city picker, the property-list reader under it, and the
// list the application ships.
#include <gmock/gmock.h>

#include <fstream>
#include <set>
#include <sstream>

#include "app/practice/work/ld_provinces_view_controller.h"
#include "platform/device/property_list.h"
#include "platform/ui/act.h"
#include "tests/app/practice/profile/profile_fixture.h"

namespace profiletest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A property list of provinces: each entry a State with its cities.
std::string provinces(const std::vector<std::pair<std::string, std::vector<std::string>>>& list) {
    // Names are written into the XML as they are, so they must not contain characters such as & or
    // <.
    std::ostringstream out;
    out << R"(<?xml version="1.0" encoding="UTF-8"?>)"
        << R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" )"
        << R"("http://www.apple.com/DTDs/PropertyList-1.0.dtd">)"
        << "\n<plist version=\"1.0\"><array>\n";
    for (const auto& [state, cities] : list) {
        out << "<dict><key>Cities</key><array>";
        for (const auto& c : cities)
            out << "<dict><key>city</key><string>" << c << "</string></dict>";
        out << "</array><key>State</key><string>" << state << "</string></dict>\n";
    }
    out << "</array></plist>\n";
    return out.str();
}

// One province appears twice with different cities, to show which entry a lookup takes, and one
// has no cities at all.
const std::string kList = provinces({
    {"广东省", {"广州市", "深圳市", "珠海市"}},
    {"北京市", {"东城区", "海淀区"}},
    {"广东省", {"别的市"}},
    {"空省", {}},
});

// Records each choice as a key and value pair, in order, so a test can also tell that nothing was
// handed back.
class Picked : public LDProvincesViewDelete {
  public:
    void provinceSelectedWithKey(const std::string& key, const std::string& value) override {
        picks.emplace_back(key, value);
    }
    std::vector<std::pair<std::string, std::string>> picks;
};

class ProvincesTest : public ProfileScreenTest {
  protected:
    // The base fixture is set up first, and the list is written before any picker opens, so each
    // test starts from the same file unless it replaces it.
    void SetUp() override {
        ProfileScreenTest::SetUp();
        writeProvinces(kList);
    }
    // Without a province the picker offers the provinces; with a name it offers that province's
    // cities. The fields are filled in before the push, so they are in place when the view
    // appears.
    std::shared_ptr<LDProvincesViewController> open(std::optional<std::string> province,
                                                    std::string key = "province") {
        auto picker = std::make_shared<LDProvincesViewController>();
        picker->provinceName = std::move(province);
        picker->provinceKey = std::move(key);
        picker->delegate = picked_;
        return push(picker);
    }
    static std::string header(LDProvincesViewController& p) {
        auto view = p.mainTableView->headerViewForSection(0);
        return view && !view->subviews().empty()
                   ? std::dynamic_pointer_cast<pf::Label>(view->subviews().front())->text()
                   : "<none>";
    }
    std::shared_ptr<Picked> picked_ = std::make_shared<Picked>();
};

TEST_F(ProvincesTest, ListsTheProvincesOrTheCitiesOfTheFirstMatch) {
    struct Case {
        std::optional<std::string> province;
        const char* header;
        std::vector<std::string> items;
    };
    // No name and an empty name differ: the first lists the provinces with the repeated one kept,
    // the second is looked up and matches nothing. "广东" matches nothing either, so the whole name
    // has to be equal. For the repeated province the cities come from its first entry, so "别的市"
    // does not appear.
    const Case cases[] = {
        {std::nullopt, "全国", {"广东省", "北京市", "广东省", "空省"}},
        {"广东省", "城市", {"广州市", "深圳市", "珠海市"}},
        {"北京市", "城市", {"东城区", "海淀区"}},
        {"空省", "城市", {}},
        {"", "城市", {}},
        {"广东", "城市", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.province.value_or("<none>"));
        auto p = open(c.province);
        EXPECT_EQ(p->headTitle, c.header);
        EXPECT_EQ(p->items, c.items);
        EXPECT_EQ(p->mainTableView->numberOfRows(0), static_cast<int>(c.items.size()));
        EXPECT_EQ(header(*p), c.header);
        // Cells are compared for the first three rows at most; the full contents are already
        // covered by the comparison of items.
        for (size_t i = 0; i < c.items.size() && i < 3; ++i) {
            auto cell = std::dynamic_pointer_cast<LDProvincesTabelViewCell>(
                p->mainTableView->cellForRow({0, static_cast<int>(i)}));
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->titleLabel->text(), c.items[i]);
        }
        EXPECT_FALSE(p->navigationItem().title().has_value());
        pf::act::goBack(*nav_);
    }
    EXPECT_THAT(picked_->picks, IsEmpty());  // going back hands nothing back
}

TEST_F(ProvincesTest, RowsAndHeaderLookAsDrawn) {
    auto p = open(std::nullopt);
    pf::TableView& table = *p->mainTableView;
    EXPECT_EQ(table.frame(), p->view()->bounds());
    EXPECT_EQ(table.rectForRow({0, 0}).height(), 50);
    EXPECT_EQ(table.rectForHeader(0).height(), 30);
    auto headerView = table.headerViewForSection(0);
    EXPECT_EQ(headerView->backgroundColor(), pf::Color::rgb255(199, 199, 199));
    auto cell = std::dynamic_pointer_cast<LDProvincesTabelViewCell>(table.cellForRow({0, 1}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "identifier");
    EXPECT_EQ(cell->titleLabel->font().size, 16);
    cell->contentView().layoutIfNeeded();
    // The label starts 15 points in and runs to the right edge, hence the width less 15.
    // Vertically 10 + 30 leaves 10 points below it in the 50-point row.
    EXPECT_EQ(cell->titleLabel->frame(),
              pf::Rect(15, 10, cell->contentView().bounds().width() - 15, 30));
}

TEST_F(ProvincesTest, ATapHandsTheNameBackWithTheKeyAndGoesBack) {
    auto p = open("广东省", "city");
    // Row 1 is the second city of the first matching entry, and it comes back under the key given
    // to the picker, here "city".
    pf::act::tapRow(*p->mainTableView, {0, 1});
    EXPECT_THAT(picked_->picks, ElementsAre(std::pair<std::string, std::string>("city", "深圳市")));
    // Only the root controller is left, so the picker has closed itself.
    EXPECT_EQ(nav_->viewControllers().size(), 1u);

    // Without a delegate the picker still goes back.
    auto alone = std::make_shared<LDProvincesViewController>();
    push(alone);
    pf::act::tapRow(*alone->mainTableView, {0, 0});
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
}

TEST_F(ProvincesTest, AMissingOrUnreadableListGivesAnEmptyListWithoutHeaderText) {
    // Three ways to have no usable list: no file at all, for which the empty text stands, a key
    // without a value, and a readable property list whose top value is a dictionary instead of an
    // array.
    for (const char* content : {"", "<plist><array><dict><key>State</key></dict></array></plist>",
                                "<plist><dict/></plist>"}) {
        SCOPED_TRACE(content);
        if (*content) {
            writeProvinces(content);
        } else {
            // The fixture has already written a good list, so it has to be removed to test a
            // missing file.
            std::filesystem::remove(resourcesDir() / "ProvincesAndCities.plist");
        }
        auto p = open(std::nullopt);
        EXPECT_FALSE(p->headTitle.has_value());
        EXPECT_THAT(p->items, IsEmpty());
        // The header view and its label still exist, but the text is empty.
        EXPECT_EQ(header(*p), "");
        pf::act::goBack(*nav_);
    }
}

TEST(PropertyListTest, ReadsEveryKindOfValue) {
    auto value = pf::parsePropertyList(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>text</key><string>a &amp; b</string>
  <key>blank</key><string> </string>
  <key>empty</key><string/>
  <key>n</key><integer>-42</integer>
  <key>x</key><real>2.5</real>
  <key>yes</key><true/>
  <key>no</key><false/>
  <key>when</key><date>2020-01-02T03:04:05Z</date>
  <key>bytes</key><data>
    AAEC
    Aw==
  </data>
  <key>list</key><array><string>x</string><array/><dict/></array>
</dict></plist>)");
    ASSERT_TRUE(value);
    // Dates and data stay strings. The data loses its line breaks and indentation, so the two
    // lines join to "AAECAw==", while the single space in the blank string is kept. Entities are
    // decoded, and empty containers keep their kind.
    EXPECT_EQ(*value, (json{{"text", "a & b"},
                            {"blank", " "},
                            {"empty", ""},
                            {"n", -42},
                            {"x", 2.5},
                            {"yes", true},
                            {"no", false},
                            {"when", "2020-01-02T03:04:05Z"},
                            {"bytes", "AAECAw=="},
                            {"list", json::array({"x", json::array(), json::object()})}}));
}

TEST(PropertyListTest, RefusesWhatIsNoPropertyList) {
    for (const char* text :
         {"", "not xml", "<array/>", "<plist></plist>", "<plist><array/><array/></plist>",
          "<plist><integer>x</integer></plist>",
          "<plist><dict><string>no key</string></dict></plist>",
          "<plist><dict><key>k</key></dict></plist>", "<plist><unknown/></plist>",
          "<plist><array><string>x</array></plist>"}) {
        // Each text breaks the format in its own way: no plist root, no value or two values in the
        // root, an integer that is no number, a dictionary entry without a key or without a value,
        // an unknown element, or a tag left open. A refusal is an empty result.
        EXPECT_FALSE(pf::parsePropertyList(text)) << text;
    }
}

// The list the application ships: readable, every province with cities,
// names unique within their level.
TEST(ShippedProvincesTest, EveryProvinceHasCities) {
    std::filesystem::path file;
    for (const char* where :
         {"resources/ProvincesAndCities.plist", "app/practice/work/ProvincesAndCities.plist"}) {
        // The first of the two places that exists is used, and the other is then not looked at.
        if (std::filesystem::exists(pf::test::sourceDir() / where)) {
            file = pf::test::sourceDir() / where;
            break;
        }
    }
    ASSERT_FALSE(file.empty()) << "no ProvincesAndCities.plist in the tree";
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    auto list = pf::parsePropertyList(content.str());
    // The pointer-like test comes first, so an unreadable list fails here before it is
    // dereferenced.
    ASSERT_TRUE(list && list->is_array());
    EXPECT_EQ(list->size(), 34u);
    std::set<std::string> states;
    for (const auto& province : *list) {
        // The type is checked before the conversion below, which would throw for a value that is
        // not a string.
        ASSERT_TRUE(province["State"].is_string());
        std::string state = province["State"];
        // insert reports false in `second` when the name is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(states.insert(state).second) << state;
        ASSERT_TRUE(province["Cities"].is_array()) << state;
        EXPECT_FALSE(province["Cities"].empty()) << state;
        // The set starts empty for each province, so a city name may occur in two provinces but
        // not twice in one.
        std::set<std::string> cities;
        for (const auto& city : province["Cities"]) {
            ASSERT_TRUE(city["city"].is_string()) << state;
            EXPECT_TRUE(cities.insert(city["city"].get<std::string>()).second) << state;
        }
    }
    EXPECT_TRUE(states.count("广东省"));
    EXPECT_TRUE(states.count("北京市"));
}

}  // namespace
}  // namespace profiletest
