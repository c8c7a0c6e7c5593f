#pragma once
// Tabs: one child screen shown at a time, chosen in the tab bar.
#include <memory>
#include <optional>
#include <vector>

#include "platform/media/text.h"
#include "platform/ui/view_controller.h"

namespace pf {

class TabBarController;

// Settings shared by every tab bar.
struct TabBarAppearance {
    std::optional<Font> titleFont;
    std::optional<Color> titleColor;
    std::optional<Font> selectedTitleFont;
    std::optional<Color> selectedTitleColor;
    std::optional<Color> barTintColor;
    std::optional<Color> tintColor;
};

class TabBar : public View {
  public:
    static constexpr double kHeight = 49;
    static TabBarAppearance& appearance();

    std::optional<Color> barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> c) { barTint_ = c; }
    ImagePtr backgroundImage() const { return background_; }
    void setBackgroundImage(ImagePtr image) { background_ = std::move(image); }
    // One view per tab, in order (a control; tapping it selects the tab).
    const std::vector<ViewPtr>& itemViews() const { return itemViews_; }

    void layoutSubviews() override;
    void draw(Canvas& canvas) const override;

  protected:
    void hiddenChanged() override;

  private:
    friend class TabBarController;
    TabBarController* owner_ = nullptr;
    std::optional<Color> barTint_;
    ImagePtr background_;
    std::vector<ViewPtr> itemViews_;
};

// Optional operations; the defaults allow every choice and do nothing.
class TabBarControllerDelegate {
  public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool tabBarControllerShouldSelect(TabBarController&, ViewController&) { return true; }
    virtual void tabBarControllerDidSelect(TabBarController&, ViewController&) {}
};

class TabBarController : public ViewController {
  public:
    TabBarController();
    ~TabBarController() override;

    void setViewControllers(std::vector<ViewControllerPtr> vcs, bool animated = false);
    const std::vector<ViewControllerPtr>& viewControllers() const { return tabs_; }
    size_t selectedIndex() const { return selected_; }
    // Switches tabs by code (no delegate question).
    void setSelectedIndex(size_t index);
    ViewController* selectedViewController() const;
    void setSelectedViewController(const ViewController* vc);

    TabBar& tabBar();
    // False while the bar is hidden, or a screen that hides it is pushed in
    // the selected tab.
    bool isTabBarShown() const;

    // Not owned.
    void setDelegate(std::weak_ptr<TabBarControllerDelegate> d) { delegate_ = std::move(d); }

    // The person's tap on a tab: asks the delegate, selects, tells it.
    void tapTab(size_t index);

    void loadView() override;
    void viewWillLayoutSubviews() override;

  protected:
    std::vector<ViewController*> appearanceChildren() const override;

  private:
    void install();
    bool hiddenByPush() const;

    std::vector<ViewControllerPtr> tabs_;
    size_t selected_ = 0;
    std::shared_ptr<TabBar> tabBar_;
    std::weak_ptr<TabBarControllerDelegate> delegate_;
    ViewController* installed_ = nullptr;
};

}  // namespace pf
