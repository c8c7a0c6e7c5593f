/*
 * Drives screens, navigation stacks, tab bars, windows and storyboards through whole scenarios and
 * checks callback order, ownership and geometry. The screens write entries such as "A.viewDidLoad"
 * into one shared journal, so an expected list fixes the order across screens as well as within
 * one. A typical test shows a root in a key window, drains the journal of what showing it wrote,
 * performs one step and drains again to see that step alone. Tests that compare bar or tab frames
 * run layoutIfNeeded first, because a change only takes its place at the next layout.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/act.h"
#include "platform/ui/dump.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"

#include <utility>
#include "tests/platform/ui/sample_screens.h"
#include "tests/platform/ui/ui_test.h"

namespace pf {
namespace {

using sample::Journal;
using sample::JournalScreen;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test gets its own fixture object from GoogleTest, and with it a new journal, so entries
// don't carry over from one test to the next.
class ControllerTest : public test::UiTest {
  protected:
    std::shared_ptr<JournalScreen> screen(const std::string& name) {
        return std::make_shared<JournalScreen>(name, journal_);
    }
    // Copies the entries out and then empties the same vector. Putting a new vector in journal_
    // instead would leave the screens already made writing into the old one.
    std::vector<std::string> take() {
        auto out = *journal_;
        journal_->clear();
        return out;
    }
    // The caller has to hold the returned window for as long as the screens should stay on show.
    // Releasing it takes the root's view out of the hierarchy, so tests keep it in a local even
    // when they never read it.
    std::shared_ptr<Window> show(ViewControllerPtr root) {
        auto w = std::make_shared<Window>();
        w->setRootViewController(std::move(root));
        w->makeKeyAndVisible();
        return w;
    }
    Journal journal_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(ControllerTest, TheViewLoadsOnceOnFirstUse) {
    auto a = screen("A");
    // Asking whether the view is loaded must not load it, which the empty journal on the next line
    // confirms.
    EXPECT_FALSE(a->isViewLoaded());
    EXPECT_TRUE(take().empty());
    ViewPtr v = a->view();
    EXPECT_EQ(a->view(), v);
    EXPECT_EQ(v->frame(), Screen::bounds());
    EXPECT_EQ(v->owningViewController(), a.get());
    // One entry after two calls of view() shows that the second call returned the stored view
    // without loading again.
    EXPECT_THAT(take(), ElementsAre("A.viewDidLoad"));
    EXPECT_EQ(a->className(), "JournalScreen");
}

TEST_F(ControllerTest, PresentingAndDismissingCoverAndUncoverTheScreen) {
    auto a = screen("A");
    auto w = show(a);
    take();
    auto m = screen("M");
    bool presented = false;
    // The completion has run by the time the call returns, although the presentation is animated,
    // so the test needs no waiting.
    a->presentViewController(m, true, [&] { presented = true; });
    EXPECT_TRUE(presented);
    // The new view loads before the old screen hears anything. Then both "will" calls come before
    // both "did" calls, with the leaving screen first in each pair.
    EXPECT_THAT(take(), ElementsAre("M.viewDidLoad", "A.viewWillDisappear", "M.viewWillAppear",
                                    "A.viewDidDisappear", "M.viewDidAppear"));
    EXPECT_EQ(m->presentingViewController(), a.get());
    EXPECT_EQ(w->topmostViewController(), m.get());
    // The covered screen is out of the window while covered.
    EXPECT_EQ(a->view()->window(), nullptr);

    // One at a time: a second presentation from A is refused.
    auto other = screen("O");
    // The refusal is quiet: nothing is thrown, M stays presented, and the refused screen's view
    // isn't even loaded.
    a->presentViewController(other, false);
    EXPECT_EQ(a->presentedViewController(), m.get());
    EXPECT_FALSE(other->isViewLoaded());

    // Dismissing from the presented screen itself.
    m->dismissViewController(true);
    // The same pattern with the roles swapped. There is no second A.viewDidLoad, because A kept
    // its view while it was covered.
    EXPECT_THAT(take(), ElementsAre("M.viewWillDisappear", "A.viewWillAppear", "M.viewDidDisappear",
                                    "A.viewDidAppear"));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(a->view()->window(), w.get());
}

TEST_F(ControllerTest, EveryAppearanceReachesTheObservers) {
    std::vector<std::string> pages;
    // The observer is registered on the class, not on one screen, and its lambda refers to the
    // local vector. It therefore has to be removed before that vector goes away.
    int id = ViewController::addAppearanceObserver([&](ViewController& vc, AppearanceEvent e) {
        if (e == AppearanceEvent::DidAppear) pages.push_back("begin " + vc.className());
        if (e == AppearanceEvent::WillDisappear) pages.push_back("end " + vc.className());
    });
    auto nav = std::make_shared<NavigationController>(screen("A"));
    auto w = show(nav);
    nav->pushViewController(screen("B"), true);
    // Removed before the pop, so the pop must leave no trace in the list below.
    ViewController::removeAppearanceObserver(id);
    nav->popViewController(true);
    // Showing the window reports the container first and then A. The push ends A and begins B,
    // which share a class name. The container stays on show during the push and so gets no entry
    // of its own.
    EXPECT_THAT(pages, ElementsAre("begin NavigationController", "begin JournalScreen",
                                   "end JournalScreen", "begin JournalScreen"));
}

TEST_F(ControllerTest, TheNavigationBarShowsTitlesBackButtonsAndItems) {
    auto a = screen("A");
    a->setTitle("首页");
    auto b = screen("B");
    // A's title is set on the controller and B's on the navigation item. The bar has to read both,
    // the first for the back button and the second for the title label.
    b->navigationItem().setTitle("详情");
    auto nav = std::make_shared<NavigationController>(a);
    auto w = show(nav);
    nav->pushViewController(b, true);
    NavigationBar& bar = nav->navigationBar();
    ASSERT_TRUE(bar.backButton());
    EXPECT_EQ(bar.backButton()->currentTitle(), "首页");
    EXPECT_EQ(bar.titleLabel().text(), "详情");
    // The previous screen's back item names the back button.
    a->navigationItem().setBackBarButtonItem(BarButtonItem::withTitle("返回"));
    EXPECT_EQ(bar.backButton()->currentTitle(), "返回");

    // A screen's own left item replaces the back button; going back taps it.
    int leftTaps = 0;
    b->navigationItem().setLeftBarButtonItem(
        BarButtonItem::withTitle("关闭", BarButtonStyle::Plain, [&] { ++leftTaps; }));
    EXPECT_EQ(bar.backButton(), nullptr);
    // Going back here only taps the left item. Its action counts and does not pop, so B stays on
    // top.
    act::goBack();
    EXPECT_EQ(leftTaps, 1);
    EXPECT_EQ(nav->topViewController(), b.get());
    // Clearing the left item brings the back button back, so the next goBack pops to A.
    b->navigationItem().setLeftBarButtonItem(nullptr);
    act::goBack();
    EXPECT_EQ(nav->topViewController(), a.get());
    EXPECT_THROW(act::goBack(), ActError);  // no back button at the root

    // A view the screen adds to the bar stays there.
    auto segment = std::make_shared<View>(Rect(112.5, 10, 150, 25));
    bar.addSubview(segment);
    // Changing the title makes the bar update its own parts. That update must leave subviews it
    // did not create in place.
    a->setTitle("改名");
    bar.layoutIfNeeded();
    EXPECT_EQ(segment->superview(), &bar);
    EXPECT_EQ(bar.titleLabel().text(), "改名");
}

TEST_F(ControllerTest, TitlesFitTheirScreenAndBarButtonsTakeTheBarsTint) {
    auto a = screen("A");
    a->setTitle("Pemo");
    auto nav = std::make_shared<NavigationController>(a);
    auto w = show(nav);
    NavigationBar& bar = nav->navigationBar();
    bar.layoutIfNeeded();
    double shortWidth = bar.titleLabel().frame().width();

    // A longer title after a short one is measured afresh, not cut to the
    // old width.
    auto b = screen("B");
    b->setTitle("微信二维码");
    int saves = 0;
    b->navigationItem().setRightBarButtonItem(
        BarButtonItem::withTitle("保存", BarButtonStyle::Plain, [&] { ++saves; }));
    nav->pushViewController(b, false);
    // Set after the push, when the back button and the right item already belong to the bar, so
    // the colour has to reach existing buttons.
    bar.setTintColor(Color::white());
    bar.layoutIfNeeded();
    EXPECT_GT(bar.titleLabel().frame().width(), shortWidth);
    // A size of {0, 0} asks for the natural width. Equality means the label has neither been
    // squeezed nor kept at the width of "Pemo".
    EXPECT_EQ(bar.titleLabel().frame().width(), bar.titleLabel().sizeThatFits({0, 0}).width);

    // The bar's tint reaches its buttons, also ones placed before it was set.
    ASSERT_TRUE(bar.backButton());
    EXPECT_EQ(bar.backButton()->currentTitleColor(), Color::white());
    // The pointer form of dynamic_cast gives null for another type, so the assertion below can
    // stop the test before the button is used.
    auto* save = dynamic_cast<Button*>(b->navigationItem().rightBarButtonItem()->view().get());
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->currentTitleColor(), Color::white());
    EXPECT_EQ(save->titleLabel().textColor(), Color::white());

    // Under a screen without a title the back button reads 返回.
    a->setTitle("");
    bar.layoutIfNeeded();
    EXPECT_EQ(bar.backButton()->currentTitle(), "返回");
}

TEST_F(ControllerTest, PoppingSeveralScreensTellsOnlyTheTopAndReleasesThem) {
    auto a = screen("A");
    auto nav = std::make_shared<NavigationController>(a);
    auto w = show(nav);
    nav->pushViewController(screen("B"), false);
    nav->pushViewController(screen("C"), false);
    // Index 1 is B, the middle one of A, B and C. A weak pointer watches it without keeping it
    // alive.
    std::weak_ptr<ViewController> b = nav->viewControllers()[1];
    take();
    auto popped = nav->popToRootViewController(true);
    EXPECT_EQ(popped.size(), 2u);
    // B was covered by C and never came into view, so it gets no appearance calls at all.
    EXPECT_THAT(take(), ElementsAre("C.viewWillDisappear", "A.viewWillAppear", "C.viewDidDisappear",
                                    "A.viewDidAppear"));
    // The returned list was the last owner of B and C. Once it is empty B must be gone, which
    // would fail if the stack or the bar still held it.
    popped.clear();
    EXPECT_TRUE(b.expired());
    // The root can't be popped: the call returns null and leaves the stack alone.
    EXPECT_EQ(nav->popViewController(true), nullptr);
}

// Pushes another screen as soon as it has appeared.
class Forwarding : public JournalScreen {
  public:
    Forwarding(Journal j, ViewControllerPtr next)
        : JournalScreen("F", std::move(j)), next_(std::move(next)) {}
    // The base call comes first so that F.viewDidAppear is in the journal before the push adds
    // entries of its own.
    void viewDidAppear(bool a) override {
        JournalScreen::viewDidAppear(a);
        // The exchange empties next_ before the push begins. When F appears again after a pop,
        // there is nothing left to push.
        if (next_) navigationController()->pushViewController(std::exchange(next_, nullptr), true);
    }

  private:
    // Null once the screen has been handed over, or when none was given.
    ViewControllerPtr next_;
};

TEST_F(ControllerTest, APushFromInsideATransitionWaitsForItsEnd) {
    auto nav = std::make_shared<NavigationController>(screen("A"));
    auto w = show(nav);
    take();
    nav->pushViewController(std::make_shared<Forwarding>(journal_, screen("B")), true);
    // The push is asked for inside F.viewDidAppear, the last call of the first transition. B loads
    // only after that entry, and A hears nothing of the second transition.
    EXPECT_THAT(take(), ElementsAre("F.viewDidLoad", "A.viewWillDisappear", "F.viewWillAppear",
                                    "A.viewDidDisappear", "F.viewDidAppear", "B.viewDidLoad",
                                    "F.viewWillDisappear", "B.viewWillAppear", "F.viewDidDisappear",
                                    "B.viewDidAppear"));
    EXPECT_EQ(nav->viewControllers().size(), 3u);
}

TEST_F(ControllerTest, ScreensUnderTheBarsKeepTheirContentClear) {
    auto list = screen("List");
    auto table = std::make_shared<TableView>(Screen::bounds());
    list->view()->addSubview(table);
    auto plain = screen("Plain");
    // Leaving out the top edge makes the view start below the navigation bar, while its bottom
    // still runs under the tab bar.
    plain->setEdgesForExtendedLayout(kRectEdgeBottom);
    auto nav = std::make_shared<NavigationController>(list);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav});
    auto w = show(tabs);
    w->layoutIfNeeded();
    // Extended under both bars: the table's insets keep its rows clear.
    EXPECT_EQ(list->view()->frame(), Rect(0, 0, 375, 667));
    // 64 points keep clear of the navigation bar at the top and 49 of the tab bar at the bottom.
    // The offset of -64 puts the first row just under the navigation bar instead of behind it.
    EXPECT_EQ(table->contentInset(), (EdgeInsets{64, 0, 49, 0}));
    EXPECT_EQ(table->contentOffset().y, -64);
    nav->pushViewController(plain, false);
    w->layoutIfNeeded();
    // Starts at 64 and reaches the screen's bottom edge: 667 - 64 = 603.
    EXPECT_EQ(plain->view()->frame(), Rect(0, 64, 375, 603));
    // Hiding the tab bar by code, as the application's screens do.
    tabs->tabBar().setHidden(true);
    EXPECT_FALSE(tabs->isTabBarShown());
    w->layoutIfNeeded();
    // The search includes the opening parenthesis so that a longer name beginning with TabBar
    // doesn't count as a match.
    EXPECT_EQ(dumpScreen().find("TabBar ("), std::string::npos);
    nav->popViewController(false);
    tabs->tabBar().setHidden(false);
    EXPECT_NE(dumpScreen().find("TabBar ("), std::string::npos);
}

TEST_F(ControllerTest, TabsLayTheirPicturesAndTitlesInsideTheBar) {
    // A large title for the selected tab, as the application asks for.
    TabBar::appearance().selectedTitleFont = Font::system(24);
    auto tabs = std::make_shared<TabBarController>();
    std::vector<ViewControllerPtr> roots;
    for (const char* title : {"Pemo", "宠物", "讯息", "我"}) {
        auto root = screen(title);
        root->tabBarItem().title = title;
        root->tabBarItem().image = Image::filled({25, 25}, Color::gray());
        roots.push_back(root);
    }
    tabs->setViewControllers(roots);
    auto w = show(tabs);
    // Two rounds, so that tabs 0 and 1 are each measured both selected and unselected, and a tab
    // has to return to its normal layout after losing the selection.
    for (size_t selected : {0, 1}) {
        tabs->setSelectedIndex(selected);
        w->layoutIfNeeded();
        const TabBar& bar = tabs->tabBar();
        // The bar sits on the screen's bottom edge: 667 - 49 = 618.
        EXPECT_EQ(bar.frame(), Rect(0, 618, 375, 49));
        for (size_t i = 0; i < bar.itemViews().size(); ++i) {
            SCOPED_TRACE(std::to_string(selected) + " selected, tab " + std::to_string(i));
            const View& item = *bar.itemViews()[i];
            // Four tabs share the width evenly: 375 / 4 = 93.75, so tab 2 begins at 187.5.
            EXPECT_EQ(item.frame(), Rect(93.75 * static_cast<double>(i), 0, 93.75, 49));
            ASSERT_EQ(item.subviews().size(), 3u);  // picture, title, badge
            Rect picture = item.subviews()[0]->frame();
            Rect title = item.subviews()[1]->frame();
            EXPECT_EQ(picture.size, (Size{25, 25}));
            EXPECT_GE(picture.minY(), 1);
            // The title stands on the bar's bottom edge, 1 point in.
            EXPECT_EQ(title.maxY(), 48);
            if (i == selected) {
                // A title over 24 points high that ends at 48 begins above 24, while a 25-point
                // picture at 1 ends at 26. The two overlap even with the picture at its highest,
                // so no gap is checked in this branch.
                EXPECT_GT(title.height(), 24);
                EXPECT_EQ(picture.minY(), 1);  // lifted up to the edge
            } else {
                // Without the selection the picture spans 4 to 29, which leaves room for a title
                // of up to 19 points above 48.
                EXPECT_EQ(picture.minY(), 4);
                EXPECT_LE(picture.maxY(), title.minY());
            }
        }
    }
}

TEST_F(ControllerTest, AScreenThatOutlivesItsWindowIsOutOfIt) {
    auto a = screen("A");
    auto w = show(a);
    EXPECT_EQ(a->view()->window(), w.get());
    // Drops the only owner of the window while the test still holds the screen. The view's links
    // to its window and superview must be cleared, and the window must stop being the key one.
    w.reset();
    EXPECT_EQ(a->view()->window(), nullptr);
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_EQ(Window::keyWindow(), nullptr);
}

TEST_F(ControllerTest, ReplacingTheWindowsRootSwapsTheScreens) {
    auto login = screen("Login");
    auto w = show(login);
    take();
    w->setRootViewController(screen("Main"));
    // The swap follows the same order as a presentation, with the old root in the leaving role.
    // The window stays key without being made key again.
    EXPECT_THAT(take(),
                ElementsAre("Main.viewDidLoad", "Login.viewWillDisappear", "Main.viewWillAppear",
                            "Login.viewDidDisappear", "Main.viewDidAppear"));
    EXPECT_EQ(login->view()->window(), nullptr);
    EXPECT_EQ(Window::keyWindow(), w.get());
}

// A list that hands the tapped entry to the editor it opens.
class ScheduleList : public JournalScreen {
  public:
    explicit ScheduleList(Journal j) : JournalScreen("Schedules", std::move(j)) {}
    void prepareForSegue(StoryboardSegue& segue, const std::any& sender) override {
        if (segue.identifier() != "navToEditorSchedule") return;
        // The pointer form of any_cast gives null for an empty sender or another type instead of
        // throwing. The type must match exactly: a plain string literal would arrive as a const
        // char* and count as none, which is why the test wraps its text in std::string.
        auto* entry = std::any_cast<std::string>(&sender);
        handedOver = entry ? *entry : "(none)";
        // The destination already exists at this point but is not yet on show, so its title is set
        // before it appears.
        segue.destination()->setTitle(handedOver);
    }
    std::string handedOver;
};

TEST_F(ControllerTest, StoryboardScenesAndSeguesHandOverTheSender) {
    auto& main = Storyboard::named("Main");
    main.registerScene("scheduleList", [this] { return std::make_shared<ScheduleList>(journal_); });
    main.registerScene("scheduleEditor", [this] { return screen("Editor"); });
    main.registerSegue("navToEditorSchedule", "scheduleEditor");
    main.registerSegue(
        "navToQRCode", [this] { return screen("QR"); }, SegueKind::Modal, "scheduleList");

    // The cast is unchecked. It holds because the factory registered for this scene makes a
    // ScheduleList.
    auto list =
        std::static_pointer_cast<ScheduleList>(main.instantiateViewController("scheduleList"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->storyboard(), &main);
    EXPECT_EQ(list->storyboardIdentifier(), "scheduleList");
    EXPECT_EQ(main.instantiateViewController("nothing"), nullptr);
    auto nav = std::make_shared<NavigationController>(list);
    auto w = show(nav);

    // Runs prepareForSegue with the text and then pushes, so the editor is on top and bears the
    // handed-over title.
    EXPECT_TRUE(list->performSegue("navToEditorSchedule", std::string("周一查房")));
    EXPECT_EQ(list->handedOver, "周一查房");
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController()->title(), "周一查房");
    nav->popViewController(false);
    // Without a sender the any is empty. Reading "(none)" also shows that the text of the first
    // run was replaced.
    EXPECT_TRUE(list->performSegue("navToEditorSchedule"));
    EXPECT_EQ(list->handedOver, "(none)");
    nav->popViewController(false);

    EXPECT_TRUE(list->performSegue("navToQRCode"));
    // The list performed the modal segue, but the presentation is recorded on the navigation
    // controller that contains it.
    EXPECT_NE(nav->presentedViewController(), nullptr);
    EXPECT_FALSE(list->performSegue("navToNowhere"));
    auto stray = screen("Stray");
    // The segue name is known, but this screen was built directly and not by the storyboard, so it
    // has no segues to perform.
    EXPECT_FALSE(stray->performSegue("navToEditorSchedule"));
}

}  // namespace
}  // namespace pf
