// The shared edit menu: a bar of its items' size beside what it points at,
// the items it runs, and everything that closes it; and the pasteboard.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "platform/foundation/application.h"
#include "platform/ui/act.h"
#include "platform/ui/control.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/gesture.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test.h"
#include "tests/support/snapshot.h"

namespace pf {

// Readable rectangles in failures.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
}

namespace {

// "Copy" and "Delete" in the menu's font, each with its padding, and the
// line between them.
constexpr double kBarWidth = 55 + 1 + 64;
constexpr double kBarHeight = 36;

class EditMenuTest : public test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        window_ = std::make_shared<Window>(Rect(0, 0, 375, 667));
        window_->makeKeyAndVisible();
    }
    void TearDown() override {
        Application::shared().reset();
        window_.reset();
        UiTest::TearDown();
    }
    static MenuController& menu() { return MenuController::sharedMenuController(); }
    // Opens the menu with "Copy" and "Delete" pointing at `rect` of `view`.
    void open(Rect rect, View* view) {
        menu().setMenuItems({{"Copy", [this] { chosen_.push_back("copy"); }},
                             {"Delete", [this] { chosen_.push_back("delete"); }}});
        menu().setTargetRect(rect, view);
        menu().setMenuVisible(true, true);
        ASSERT_TRUE(menu().isMenuVisible());
    }
    // The bar where the window shows it.
    Rect bar() {
        window_->layoutIfNeeded();
        auto v = menu().menuView();
        return v ? v->convertRect(v->bounds(), nullptr) : Rect();
    }
    template <class V>
    std::shared_ptr<V> add(std::shared_ptr<V> v, View* into = nullptr) {
        (into ? *into : *window_).addSubview(v);
        return v;
    }

    std::shared_ptr<Window> window_;
    std::vector<std::string> chosen_;
};

struct Placement {
    const char* name;
    Rect target;  // in window coordinates
    Rect bar;
};

class EditMenuPlacementTest : public EditMenuTest,
                              public ::testing::WithParamInterface<Placement> {};

TEST_P(EditMenuPlacementTest, IsABarOfItsItemsSizeBesideWhatItPointsAt) {
    const Placement& c = GetParam();
    auto row = add(std::make_shared<View>(c.target));
    open(row->bounds(), row.get());
    EXPECT_EQ(bar(), c.bar);
    // Laying the window out again leaves the bar as it is.
    window_->setNeedsLayout();
    EXPECT_EQ(bar(), c.bar);
    EXPECT_EQ(menu().menuView()->kind(), "EditMenu");
}

INSTANTIATE_TEST_SUITE_P(
    Targets, EditMenuPlacementTest,
    ::testing::Values(
        // Centred over the row, 6 points above it.
        Placement{"AboveARowInTheMiddle", Rect(100, 300, 120, 40),
                  Rect(160 - kBarWidth / 2, 300 - 6 - kBarHeight, kBarWidth, kBarHeight)},
        Placement{"AboveARowNearTheBottom", Rect(0, 600, 375, 60),
                  Rect(187.5 - kBarWidth / 2, 600 - 6 - kBarHeight, kBarWidth, kBarHeight)},
        // No room between the status bar and the row: below it.
        Placement{"BelowARowAtTheTop", Rect(0, 20, 375, 30),
                  Rect(187.5 - kBarWidth / 2, 50 + 6, kBarWidth, kBarHeight)},
        // Kept 5 points inside the window's sides.
        Placement{"InsideTheLeftSide", Rect(0, 300, 40, 40),
                  Rect(5, 300 - 6 - kBarHeight, kBarWidth, kBarHeight)},
        Placement{"InsideTheRightSide", Rect(340, 300, 35, 40),
                  Rect(375 - 5 - kBarWidth, 300 - 6 - kBarHeight, kBarWidth, kBarHeight)},
        // A row taller than the window: at the window's bottom, over the row.
        Placement{"OverARowTallerThanTheWindow", Rect(0, 0, 375, 900),
                  Rect(187.5 - kBarWidth / 2, 667 - kBarHeight, kBarWidth, kBarHeight)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditMenuTest, RunsTheChosenItemAfterClosing) {
    auto bubble = add(std::make_shared<View>(Rect(100, 300, 120, 40)));
    open(bubble->bounds(), bubble.get());
    ASSERT_TRUE(act::tapButton(*window_, "Delete"));
    EXPECT_EQ(chosen_, std::vector<std::string>{"delete"});
    EXPECT_FALSE(menu().isMenuVisible());
    EXPECT_FALSE(menu().performItem("Copy"));  // hidden: nothing to choose

    open(bubble->bounds(), bubble.get());
    EXPECT_TRUE(menu().performItem("Copy"));
    EXPECT_FALSE(menu().performItem("Paste"));
    EXPECT_EQ(chosen_, (std::vector<std::string>{"delete", "copy"}));
    // A touch on the bar beside its items keeps it open.
    open(bubble->bounds(), bubble.get());
    Rect b = bar();
    double line = menu().menuView()->subviews().front()->frame().maxX();
    EXPECT_FALSE(act::tap(*window_, {b.x() + line + 0.5, b.y() + 2}));
    EXPECT_TRUE(menu().isMenuVisible());
}

// A touch on `beneath` with what it sets off counted in `acted`.
struct Touch {
    const char* name;
    std::function<std::shared_ptr<View>(int& acted)> beneath;
    std::function<bool(View&)> touch;
};

class EditMenuTouchTest : public EditMenuTest, public ::testing::WithParamInterface<Touch> {};

TEST_P(EditMenuTouchTest, ATouchBesideItOnlyClosesIt) {
    int acted = 0;
    auto target = add(std::make_shared<View>(Rect(20, 400, 335, 60)));
    auto beneath = add(GetParam().beneath(acted));
    open(target->bounds(), target.get());
    EXPECT_TRUE(GetParam().touch(*beneath)) << "the menu took the touch";
    EXPECT_FALSE(menu().isMenuVisible());
    EXPECT_EQ(acted, 0) << "the touch also reached what lies beneath";
    EXPECT_TRUE(chosen_.empty());
    // With the menu gone the same touch acts.
    EXPECT_TRUE(GetParam().touch(*beneath));
    EXPECT_EQ(acted, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Beneath, EditMenuTouchTest,
    ::testing::Values(
        Touch{"TapOnAButton",
              [](int& acted) {
                  auto b = std::make_shared<Button>(Rect(20, 100, 120, 44));
                  b->setTitle("下一步");
                  b->addTarget(kTouchUpInside, [&acted](Control&) { ++acted; });
                  return b;
              },
              [](View& v) { return act::tap(v); }},
        Touch{"TapOnARowWithATapRecogniser",
              [](int& acted) {
                  auto row = std::make_shared<View>(Rect(0, 200, 375, 50));
                  row->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
                      [&acted](GestureRecognizer&) { ++acted; }));
                  return row;
              },
              [](View& v) { return act::tap(v); }},
        // The row the menu points at, too.
        Touch{"LongPressOnAnotherRow",
              [](int& acted) {
                  auto row = std::make_shared<View>(Rect(20, 400, 335, 60));
                  row->addGestureRecognizer(std::make_shared<LongPressGestureRecognizer>(
                      [&acted](GestureRecognizer& g) {
                          acted += g.state() == GestureState::Began;
                      }));
                  return row;
              },
              [](View& v) { return act::longPress(v); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditMenuTest, ADragBesideItClosesItAndStillScrolls) {
    auto list = add(std::make_shared<ScrollView>(Rect(0, 64, 375, 500)));
    list->setContentSize({375, 2000});
    auto row = add(std::make_shared<View>(Rect(0, 300, 375, 60)), list.get());
    open(row->bounds(), row.get());
    ASSERT_TRUE(act::swipe(*list, {100, 400}, {100, 100}));
    EXPECT_FALSE(menu().isMenuVisible());
    EXPECT_EQ(list->contentOffset(), (Point{0, 300}));
}

// Which view the menu points into, and which list then scrolls.
struct Scroll {
    const char* name;
    bool pointIntoList;    // at a row of the scrolled list, else of another one
    bool givenAsScreen;    // the rectangle given in the screen's view, as the chat does
    bool closes;
};

class EditMenuScrollTest : public EditMenuTest, public ::testing::WithParamInterface<Scroll> {};

TEST_P(EditMenuScrollTest, ScrollingWhatItPointsAtClosesIt) {
    const Scroll& c = GetParam();
    auto screen = add(std::make_shared<View>(window_->bounds()));
    auto list = add(std::make_shared<ScrollView>(Rect(0, 64, 375, 300)), screen.get());
    auto other = add(std::make_shared<ScrollView>(Rect(0, 364, 375, 300)), screen.get());
    for (auto* s : {list.get(), other.get()}) s->setContentSize({375, 2000});
    auto row = add(std::make_shared<View>(Rect(0, 100, 375, 60)),
                   c.pointIntoList ? list.get() : other.get());
    if (c.givenAsScreen) {
        open(row->convertRect(row->bounds(), screen.get()), screen.get());
    } else {
        open(row->bounds(), row.get());
    }
    list->setContentOffset({0, 120});
    EXPECT_EQ(menu().isMenuVisible(), !c.closes);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, EditMenuScrollTest,
    ::testing::Values(Scroll{"ARowOfTheList", true, false, true},
                      Scroll{"TheScreenOfTheList", true, true, true},
                      Scroll{"ARowOfAnotherList", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// How the menu's screen goes away, with the screen shown in a navigation
// stack whose root is `first` and whose top is `second`.
struct Leaving {
    const char* name;
    std::function<void(NavigationController&, Window&)> leave;
    bool menuOnFirst = false;
};

class EditMenuLeavingTest : public EditMenuTest, public ::testing::WithParamInterface<Leaving> {};

TEST_P(EditMenuLeavingTest, ItsScreenGoingAwayClosesIt) {
    auto first = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(first);
    window_->setRootViewController(nav);
    auto second = std::make_shared<ViewController>();
    if (!GetParam().menuOnFirst) nav->pushViewController(second, false);
    auto& screen = GetParam().menuOnFirst ? *first : *second;
    auto row = add(std::make_shared<View>(Rect(0, 200, 375, 60)), screen.view().get());
    window_->layoutIfNeeded();
    open(row->bounds(), row.get());
    GetParam().leave(*nav, *window_);
    EXPECT_FALSE(menu().isMenuVisible());
    EXPECT_EQ(menu().menuView(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EditMenuLeavingTest,
    ::testing::Values(
        Leaving{"PushedOver",
                [](NavigationController& nav, Window&) {
                    nav.pushViewController(std::make_shared<ViewController>(), true);
                },
                true},
        // (The back button's tap would only close the menu.)
        Leaving{"Popped",
                [](NavigationController& nav, Window&) { nav.popViewController(true); }},
        Leaving{"PresentedOver",
                [](NavigationController& nav, Window&) {
                    nav.presentViewController(std::make_shared<ViewController>(), true);
                }},
        Leaving{"PresentedOverWhileStillInSight",
                [](NavigationController& nav, Window&) {
                    auto sheet = std::make_shared<ViewController>();
                    sheet->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
                    nav.presentViewController(sheet, false);
                }},
        Leaving{"ReplacedAsTheWindowsRoot",
                [](NavigationController&, Window& w) {
                    w.setRootViewController(std::make_shared<ViewController>());
                }},
        Leaving{"Home", [](NavigationController&, Window&) {
                    Application::shared().enterBackground();
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditMenuTest, LooksLikeABarOverTheRow) {
    window_ = std::make_shared<Window>(Rect(0, 0, 240, 140));
    window_->makeKeyAndVisible();
    window_->setBackgroundColor(Color::white(0.93));
    auto row = add(std::make_shared<Label>(Rect(10, 76, 150, 40)));
    row->setText("  明天上午复诊");
    row->setBackgroundColor(Color::rgb255(160, 220, 120));
    open(row->bounds(), row.get());
    EXPECT_TRUE(test::matchesSnapshot(*window_, "edit-menu"));
}

TEST(Pasteboard, KeepsTheLastCopiedText) {
    auto& board = Pasteboard::generalPasteboard();
    board.setString("豆豆");
    EXPECT_EQ(board.string(), "豆豆");
    board.setString(std::nullopt);
    EXPECT_FALSE(board.string().has_value());
}

}  // namespace
}  // namespace pf
