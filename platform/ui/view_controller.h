#pragma once
// View controllers: a screen's view, loaded on first use, and its life
// cycle. Containers (navigation, tab bar) and presentation call the
// appearance operations in the platform's order: the one leaving gets
// "will disappear", the one arriving "will appear", then the leaving one
// "did disappear" and the arriving one "did appear". Controllers are owned
// by shared_ptr; parents own their children, a presenter owns what it
// presents. Main thread only.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace pf {

class Button;
class NavigationController;
class TabBarController;
class Storyboard;
class StoryboardSegue;
class ViewController;

using ViewControllerPtr = std::shared_ptr<ViewController>;

enum class BarButtonStyle { Plain, Done };

// An item of a navigation bar: a title or picture button, or a view of the
// screen's own.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
  public:
    using Action = std::function<void()>;
    static std::shared_ptr<BarButtonItem> withTitle(std::string title,
                                                    BarButtonStyle style = BarButtonStyle::Plain,
                                                    Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(ImagePtr image, Action action = {});
    static std::shared_ptr<BarButtonItem> withCustomView(ViewPtr view);

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> t);
    ImagePtr image() const { return image_; }
    BarButtonStyle style() const { return style_; }
    ViewPtr customView() const { return customView_; }
    void setAction(Action a) { action_ = std::move(a); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> c);
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }

    // Runs the action (a tap on the item's button does this).
    void trigger();
    // What the bar shows: the custom view, or a button made for the item.
    ViewPtr view();

  private:
    void updateButton();

    std::optional<std::string> title_;
    ImagePtr image_;
    BarButtonStyle style_ = BarButtonStyle::Plain;
    ViewPtr customView_;
    std::shared_ptr<Button> button_;
    Action action_;
    bool enabled_ = true;
    std::optional<Color> tint_;
    int tag_ = 0;
};
using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

// What a screen shows in the navigation bar while it is on top.
class NavigationItem {
  public:
    NavigationItem() = default;
    ~NavigationItem();
    NavigationItem(const NavigationItem&) = delete;
    NavigationItem& operator=(const NavigationItem&) = delete;
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> t);
    ViewPtr titleView() const { return titleView_; }
    void setTitleView(ViewPtr v);
    BarButtonItemPtr leftBarButtonItem() const;
    void setLeftBarButtonItem(BarButtonItemPtr item);
    const std::vector<BarButtonItemPtr>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<BarButtonItemPtr> items);
    BarButtonItemPtr rightBarButtonItem() const;
    void setRightBarButtonItem(BarButtonItemPtr item);
    const std::vector<BarButtonItemPtr>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<BarButtonItemPtr> items);
    // The back button shown on the screen pushed above this one.
    BarButtonItemPtr backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(BarButtonItemPtr item);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool on);

  private:
    friend class NavigationBar;
    friend class ViewController;
    void changed();

    std::optional<std::string> title_;
    ViewPtr titleView_;
    std::vector<BarButtonItemPtr> left_;
    std::vector<BarButtonItemPtr> right_;
    BarButtonItemPtr back_;
    bool hidesBack_ = false;
    View* bar_ = nullptr;  // the bar showing this item, told of changes
};

struct TabBarItem {
    std::optional<std::string> title;
    ImagePtr image;
    ImagePtr selectedImage;
    std::optional<std::string> badgeValue;
    int tag = 0;
    bool enabled = true;
};

enum RectEdge : unsigned {
    kRectEdgeNone = 0,
    kRectEdgeTop = 1,
    kRectEdgeLeft = 2,
    kRectEdgeBottom = 4,
    kRectEdgeRight = 8,
    kRectEdgeAll = 15,
};

enum class ModalPresentationStyle {
    FullScreen,      // the screen below disappears
    OverFullScreen,  // the screen below stays (alerts)
};

enum class AppearanceEvent { WillAppear, DidAppear, WillDisappear, DidDisappear };

class ViewController : public std::enable_shared_from_this<ViewController> {
  public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The same object as another interface it implements (a delegate).
    template <class I>
    std::shared_ptr<I> as() {
        return std::dynamic_pointer_cast<I>(shared_from_this());
    }

    // ---- the view ----
    // Loads the view on first use: loadView(), then viewDidLoad().
    ViewPtr view();
    View* viewIfLoaded() const { return view_.get(); }
    bool isViewLoaded() const { return view_ != nullptr; }
    // For loadView overrides: the view this controller manages.
    void setView(ViewPtr view);

    // ---- life cycle (override; the defaults do nothing) ----
    // The default makes a plain view as large as the screen.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    // ---- what the screen shows around its view ----
    const std::optional<std::string>& title() const { return title_; }
    // Also the navigation bar's and the tab's title unless they have their own.
    virtual void setTitle(std::optional<std::string> title);
    NavigationItem& navigationItem() { return navigationItem_; }
    TabBarItem& tabBarItem() { return tabBarItem_; }
    void setTabBarItem(TabBarItem item);
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool on) { hidesBottomBar_ = on; }
    unsigned edgesForExtendedLayout() const { return edges_; }
    void setEdgesForExtendedLayout(unsigned edges) { edges_ = edges; }
    // When set (the default), a scroll view that is the screen's view or its
    // first subview gets content insets that keep its content clear of the
    // bars it extends under.
    bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool on) { adjustsInsets_ = on; }
    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { modalStyle_ = s; }
    // The class name (the page statistics key on it).
    virtual std::string className() const;

    // ---- containment ----
    ViewController* parentViewController() const { return parent_; }
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;
    const std::vector<ViewControllerPtr>& childViewControllers() const { return children_; }
    void addChildViewController(ViewControllerPtr child);
    void removeFromParentViewController();

    // ---- modal presentation ----
    // Shows `vc` above everything of this controller's window. A controller
    // that already presents one refuses (logged) and nothing happens.
    void presentViewController(ViewControllerPtr vc, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller (or the chain it belongs to) presents,
    // or this controller itself when it was presented.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const { return presenting_; }
    // The outermost container of this controller.
    ViewController* rootAncestor();

    // ---- appearance ----
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return appearance_; }
    bool isAppeared() const { return appearance_ == Appearance::Appeared; }
    // Containers and presentation call these; they forward to the children
    // that show with this controller.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // Observers of every controller's appearing and disappearing (after the
    // controller's own operation), e.g. page statistics.
    using AppearanceObserver = std::function<void(ViewController&, AppearanceEvent)>;
    static int addAppearanceObserver(AppearanceObserver observer);
    static void removeAppearanceObserver(int id);

    // ---- storyboard ----
    Storyboard* storyboard() const { return storyboard_; }
    const std::string& storyboardIdentifier() const { return sceneId_; }
    // Performs a registered segue of this controller's storyboard; false
    // (logged) when there is none of that name or shouldPerformSegue said no.
    bool performSegue(const std::string& identifier, std::any sender = {});
    virtual bool shouldPerformSegue(const std::string& /*identifier*/, const std::any& /*sender*/) {
        return true;
    }
    virtual void prepareForSegue(StoryboardSegue& /*segue*/, const std::any& /*sender*/) {}

  protected:
    // The children that appear and disappear with this controller; by
    // default those whose views are inside this controller's view.
    virtual std::vector<ViewController*> appearanceChildren() const;
    // Called when the navigation item or title changed while shown.
    void titleChanged();

  private:
    friend class Storyboard;
    friend class NavigationController;
    friend class TabBarController;
    friend class Window;

    void notifyObservers(AppearanceEvent e);
    // Containers tell the screen how much of it the bars cover.
    void adjustScrollViewInsets(double top, double bottom);
    void setParent(ViewController* p) { parent_ = p; }

    ViewPtr view_;
    std::optional<std::string> title_;
    NavigationItem navigationItem_;
    TabBarItem tabBarItem_;
    bool hidesBottomBar_ = false;
    bool adjustsInsets_ = true;
    unsigned edges_ = kRectEdgeAll;
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::FullScreen;
    ViewController* parent_ = nullptr;
    std::vector<ViewControllerPtr> children_;
    ViewControllerPtr presented_;
    ViewController* presenting_ = nullptr;
    // Set on a presented controller that covers its presenter's view.
    std::weak_ptr<View> coveredView_;
    std::weak_ptr<View> coveredParent_;
    bool coveredAppeared_ = false;
    Appearance appearance_ = Appearance::Disappeared;
    bool transitionAnimated_ = false;
    Storyboard* storyboard_ = nullptr;
    std::string sceneId_;
};

}  // namespace pf
