#pragma once
// A stack of screens with a navigation bar: push, pop, back button.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media/text.h"
#include "platform/ui/view_controller.h"

namespace pf {

class Button;
class GestureRecognizer;
class Label;
class NavigationController;

// Settings shared by every navigation bar that does not set its own.
struct NavigationBarAppearance {
    std::optional<Font> titleFont;
    std::optional<Color> titleColor;
    std::optional<Color> barTintColor;
    std::optional<Color> tintColor;
    ImagePtr backgroundImage;
};

class NavigationBar : public View {
  public:
    static constexpr double kHeight = 44;

    static NavigationBarAppearance& appearance();
    ~NavigationBar() override;

    // The background picture (drawn up under the status bar as well).
    ImagePtr backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(ImagePtr image);
    std::optional<Color> barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> c) { barTint_ = c; }
    std::optional<Font> titleFont() const { return titleFont_; }
    void setTitleFont(std::optional<Font> f);
    std::optional<Color> titleColor() const { return titleColor_; }
    void setTitleColor(std::optional<Color> c);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool on) { translucent_ = on; }

    // The title label shown when the top item has no title view.
    Label& titleLabel();
    // The back button, while one shows (lays the bar out first).
    Button* backButton();

    void layoutSubviews() override;
    void draw(Canvas& canvas) const override;

  private:
    friend class NavigationController;
    friend class NavigationItem;
    void setItems(NavigationItem* top, NavigationItem* previous, const std::string& title,
                  std::optional<std::string> backTitle);
    bool isManaged(const View* v) const;

    NavigationController* owner_ = nullptr;
    NavigationItem* top_ = nullptr;
    NavigationItem* previous_ = nullptr;
    bool inLayout_ = false;
    std::string title_;
    std::optional<std::string> backTitle_;
    ImagePtr backgroundImage_;
    std::optional<Color> barTint_;
    std::optional<Font> titleFont_;
    std::optional<Color> titleColor_;
    bool translucent_ = true;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> backButton_;
    std::vector<std::weak_ptr<View>> managed_;
};

// Optional operations; the defaults do nothing.
class NavigationControllerDelegate {
  public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerWillShow(NavigationController&, ViewController&, bool) {}
    virtual void navigationControllerDidShow(NavigationController&, ViewController&, bool) {}
};

class NavigationController : public ViewController {
  public:
    explicit NavigationController(ViewControllerPtr root = nullptr);
    ~NavigationController() override;

    void pushViewController(ViewControllerPtr vc, bool animated);
    // None when only the root is left.
    ViewControllerPtr popViewController(bool animated);
    std::vector<ViewControllerPtr> popToRootViewController(bool animated);
    std::vector<ViewControllerPtr> popToViewController(const ViewController* vc, bool animated);
    void setViewControllers(std::vector<ViewControllerPtr> vcs, bool animated = false);
    const std::vector<ViewControllerPtr>& viewControllers() const { return stack_; }
    ViewController* topViewController() const;
    // What shows: the top screen, or what the navigation controller presents.
    ViewController* visibleViewController() const;

    NavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    GestureRecognizer& interactivePopGestureRecognizer();

    // Not owned.
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }

    // The back button's action: pops the top screen.
    void goBack();

    void loadView() override;
    void viewWillLayoutSubviews() override;

  protected:
    std::vector<ViewController*> appearanceChildren() const override;

  private:
    friend class NavigationBar;
    void transition(ViewControllerPtr from, bool animated);
    void installTop();
    void refreshBar();
    void layoutContent();

    std::vector<ViewControllerPtr> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<GestureRecognizer> popGesture_;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
    bool barHidden_ = false;
    bool inTransition_ = false;
    // Stack changes asked for while a transition runs, done after it.
    std::vector<std::function<void()>> pending_;
    ViewController* installed_ = nullptr;
};

}  // namespace pf
