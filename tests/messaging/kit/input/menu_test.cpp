// The public-service menu bar and its sub-menu popup: item areas, what a
// touch reports or opens, the popup's size, buttons and focus, and its
// picture at several heights.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/input/qv_public_service_menu.h"
#include "platform/ui/animation.h"
#include "platform/ui/render.h"
#include "tests/support/snapshot.h"

namespace {

// The id doubles as the name, so one string both labels an item and identifies it in what Reported
// collects. Leaving out the children gives an empty sub-menu list, as the directly reporting items
// need.
QVPublicServiceMenuItemPtr item(const std::string& id, uint32_t type,
                                std::vector<QVPublicServiceMenuItemPtr> children = {}) {
    auto i = std::make_shared<QVPublicServiceMenuItem>();
    i->id = id;
    i->name = id;
    i->type = type;
    i->subMenuItems = std::move(children);
    return i;
}

class Reported : public QVPublicServicePopupMenuItemSelectedDelegate {
  public:
    void onPublicServiceMenuItemSelected(const QVPublicServiceMenuItemPtr& i) override {
        // An item without an id is kept as an empty string, so ids still grows by one for each
        // report and its size can be used to count them.
        ids.push_back(i->id.value_or(""));
    }
    std::vector<std::string> ids;
};

class MenuBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        client = std::make_shared<pf::View>(pf::Rect{0, 0, 320, 500});
        // The bar ends flush with the client's right and bottom edges: 40 + 280 = 320 and 456 + 44
        // = 500. The popup therefore has the space above y 456 to open into.
        bar = std::make_shared<QVPublicServiceMenuBar>(pf::Rect{40, 456, 280, 44});
        bar->setClientView(client.get());
        client->addSubview(bar);
        bar->delegate = reported;
        auto menu = std::make_shared<QVPublicServiceMenu>();
        // The tests address items by position: 0 and 1 have no children and report at once, while
        // 2 carries three children and opens the popup.
        menu->menuItems = {item("click", 2), item("page", 1),
                           item("group", 0, {item("s1", 2), item("s2", 1), item("s3", 2)})};
        bar->setPublicServiceMenu(menu);
    }
    std::shared_ptr<pf::View> client;
    std::shared_ptr<QVPublicServiceMenuBar> bar;
    // Built with the fixture object, so it exists before SetUp hands it to the bar, and it is held
    // here for the whole test.
    std::shared_ptr<Reported> reported = std::make_shared<Reported>();
};

TEST_F(MenuBarTest, ThreeItemsShareTheBarWithSeparatorsBetween) {
    const auto& areas = bar->subviews();
    ASSERT_EQ(areas.size(), 3u);
    // Two separators of one point come off the width before it is split: (280 - 2) / 3 = 92.67.
    // Each area is one point wider than that share, so area i starts at i * 93.67, which puts the
    // third at 187.33.
    const double e = (280.0 - 2) / 3;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(areas[i]->frame().x(), static_cast<double>(i) * (e + 1), 1e-9);
        EXPECT_NEAR(areas[i]->frame().width(), e + 1, 1e-9);
    }
    EXPECT_NEAR(areas[0]->frame().width(), 93.67, 0.01);
    EXPECT_NEAR(areas[2]->frame().x(), 187.33, 0.01);
    // Label and separator in the first two; the group also has its icon.
    EXPECT_EQ(areas[0]->subviews().size(), 2u);
    EXPECT_EQ(areas[2]->subviews().size(), 2u);
}

TEST_F(MenuBarTest, ActionAndPageItemsReportAtOnceAndAGroupOpensItsSubItems) {
    bar->onMenuGroupPushed(0);
    bar->onMenuGroupPushed(1);
    EXPECT_THAT(reported->ids, ::testing::ElementsAre("click", "page"));

    bar->onMenuGroupPushed(2);
    auto popup = bar->publicServicePopupMenu();
    ASSERT_TRUE(popup->isOpen());
    // The height is 38 points per item plus 11, so three items give 114 + 11 = 125.
    EXPECT_EQ(popup->frame().height(), 125);
    // The area's frame is in the bar's coordinates and the popup's in the client's, so it is
    // converted before comparing. The popup is inset 6 points on either side, hence the 12 off the
    // width, and its bottom edge stays 5 points above the area.
    pf::Rect area = bar->convertRect(bar->subviews()[2]->frame(), client.get());
    EXPECT_NEAR(popup->frame().x(), area.x() + 6, 1e-9);
    EXPECT_NEAR(popup->frame().width(), area.width() - 12, 1e-9);
    EXPECT_NEAR(popup->frame().y() + popup->frame().height(), area.y() - 5, 1e-9);
    ASSERT_EQ(popup->itemViews.size(), 3u);
    // The first button starts 5 points down and the next ones follow in steps of 37: 5, 42, 79.
    EXPECT_EQ(popup->itemViews[0]->frame().y(), 5);
    EXPECT_EQ(popup->itemViews[1]->frame().y(), 42);
    EXPECT_EQ(popup->itemViews[2]->frame().y(), 79);

    bar->onMenuGroupPushed(0);
    // Closed once it has slid back behind the bar.
    pf::finishAnimations();
    EXPECT_FALSE(popup->isOpen()) << "a touch while open only closes";
    // Item 0 reported when it was pushed with the popup closed. The count staying at two shows
    // that the closing touch is not passed on as a selection.
    EXPECT_EQ(reported->ids.size(), 2u);

    // The popup pointer was fetched before the first closing and is used again here, so the bar
    // has to keep one popup object across openings.
    bar->onMenuGroupPushed(2);
    // The button acts on touch down, without waiting for a release. Index 1 is "s2", and its
    // report reaches the same delegate as those of the bar's own items.
    popup->itemViews[1]->sendActions(pf::kTouchDown);
    pf::finishAnimations();
    EXPECT_FALSE(popup->isOpen());
    EXPECT_THAT(reported->ids, ::testing::ElementsAre("click", "page", "s2"));
}

TEST(PublicServicePopup, FiveItemsMake201PointsAndNoneOpensNothing) {
    QVPublicServicePopupMenuView popup;
    popup.displayMenuItems({}, {10, 300}, 100);
    EXPECT_FALSE(popup.isOpen());
    // The same popup that stayed closed for an empty list now opens: 5 * 38 + 11 = 201.
    popup.displayMenuItems({item("a", 2), item("b", 2), item("c", 2), item("d", 2), item("e", 2)},
                           {10, 300}, 100);
    EXPECT_EQ(popup.frame().height(), 201);
}

// Any other view that takes the focus.
class Focusable : public pf::View {
  public:
    Focusable() : pf::View(pf::Rect{0, 0, 10, 10}) {}
    bool canBecomeFirstResponder() const override { return true; }
};

TEST(PublicServicePopup, IsOpenWhileItHoldsTheFocusSoWhatTakesTheFocusClosesIt) {
    auto popup = std::make_shared<QVPublicServicePopupMenuView>();
    popup->displayMenuItems({item("a", 2), item("b", 2)}, {10, 300}, 100);
    EXPECT_TRUE(popup->isFirstResponder());
    EXPECT_TRUE(popup->isOpen());
    auto other = std::make_shared<Focusable>();
    ASSERT_TRUE(other->becomeFirstResponder());
    // Checked before the animations run, because being open follows the focus. The zero height and
    // the emptied itemViews are checked only once the closing animation has finished.
    EXPECT_FALSE(popup->isOpen());
    pf::finishAnimations();
    EXPECT_EQ(popup->frame().height(), 0);
    EXPECT_TRUE(popup->itemViews.empty());
    other->resignFirstResponder();
}

struct PopupPictureCase {
    const char* name;
    int items;
};

class PopupPictureTest : public ::testing::TestWithParam<PopupPictureCase> {};

// Its background stretches between its caps: at every height the pointer in
// the bottom-left corner is the picture's own, pixel for pixel, and the
// whole popup matches its reference picture.
TEST_P(PopupPictureTest, CornersAndPointerKeepTheirShapeAtEveryHeight) {
    auto client = std::make_shared<pf::View>(pf::Rect{0, 0, 160, 260});
    client->setBackgroundColor(pf::Color::rgb255(235, 235, 235));
    auto popup = std::make_shared<QVPublicServicePopupMenuView>();
    client->addSubview(popup);
    std::vector<QVPublicServiceMenuItemPtr> items;
    for (int i = 0; i < GetParam().items; ++i) items.push_back(item("项目" + std::to_string(i), 2));
    popup->displayMenuItems(items, {20, 250}, 120);
    pf::finishAnimations();
    // One, three and five items give 49, 125 and 201. The popup's bottom edge lies 5 points above
    // the given y of 250, so its top is at 196, 120 or 44, inside the client each time.
    const double h = GetParam().items * 38 + 11;
    ASSERT_EQ(popup->frame(), pf::Rect(20, 245 - h, 120, h));

    auto background = QVKitUtility::imageNamed("public_service_submenu_bg");
    ASSERT_TRUE(background);
    ASSERT_EQ(background->size(), (pf::Size{40, 40}));
    // Scale 1 draws one pixel per point, so pixels of the popup and of the 40 by 40 picture can be
    // matched by index.
    auto drawn = pf::renderView(*popup, 1);
    ASSERT_TRUE(drawn);
    int worst = 0;
    for (int y = 34; y < 40; ++y) {
        for (int x = 0; x < 13; ++x) {
            pf::Color want = background->pixelAt(x, y);
            // Rows are aligned from the bottom edge: with h = 125, picture row 34 is popup row 119
            // and row 39 is row 124, the last one.
            pf::Color got = drawn->pixelAt(x, static_cast<int>(h) - 40 + y);
            // Where the picture is clear, the popup shows nothing either.
            for (double d : {want.r * want.a - got.r * got.a, want.g * want.a - got.g * got.a,
                             want.b * want.a - got.b * got.a, want.a - got.a}) {
                // Channels are compared after multiplying by alpha, so a colour stored in a fully
                // clear pixel does not count. A difference of 0.01 becomes 2.55 and rounds to 3
                // steps of 255; the largest one decides.
                worst = std::max(worst, static_cast<int>(std::abs(d) * 255 + 0.5));
            }
        }
    }
    EXPECT_LE(worst, pf::test::kSnapshotTolerance);
    EXPECT_TRUE(
        pf::test::matchesSnapshot(*client, std::string("public-service-popup-") + GetParam().name));
    popup->resignFirstResponder();
}

INSTANTIATE_TEST_SUITE_P(Heights, PopupPictureTest,
                         ::testing::Values(PopupPictureCase{"one-item", 1},
                                           PopupPictureCase{"three-items", 3},
                                           PopupPictureCase{"five-items", 5}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores here, so
                             // "one-item" becomes "one_item". The snapshot name keeps the dash.
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
