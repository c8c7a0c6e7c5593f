#pragma once
// The screen and the window: the root of what the person sees. The window
// holds its root controller's view, the views of presented controllers
// above it and, on top, the overlays of alerts and the progress indicator.
#include <memory>

#include "platform/media/image.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace pf {

class Screen {
  public:
    // 375 x 667 points unless a test sets another size.
    static Rect bounds();
    static void setBounds(Rect r);
    static double scale() { return 1; }
    // The most a picture needs that the screen shows at most whole (a page's,
    // the preview's): the screen's pixels, its size in points kept.
    static DecodeBound pictureBound();
    static constexpr double kStatusBarHeight = 20;
};

class Window : public View {
  public:
    Window();
    explicit Window(Rect frame);
    ~Window() override;

    ViewControllerPtr rootViewController() const { return root_; }
    // Replaces the root; when the window is shown, the old root disappears
    // and the new one appears.
    void setRootViewController(ViewControllerPtr vc);
    // Shows the window (the root appears) and makes it the key window.
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    bool isShown() const { return shown_; }
    static Window* keyWindow();

    // The controller on top: the last one presented from the root chain.
    ViewController* topmostViewController() const;

    // Presented views go above the root and below the overlays; overlays
    // (alerts, progress indicator, edit menu) stay on top in the order added.
    // An overlay fills the window unless it keeps its own frame (a bar that
    // points at something).
    enum class OverlayFit { FillsWindow, OwnFrame };
    void addPresentedView(ViewPtr view);
    void addOverlay(ViewPtr view, OverlayFit fit = OverlayFit::FillsWindow);

    void layoutSubviews() override;

  private:
    void pruneOverlays();

    ViewControllerPtr root_;
    bool shown_ = false;
    struct Overlay {
        std::weak_ptr<View> view;
        OverlayFit fit;
    };
    std::vector<Overlay> overlays_;
};

}  // namespace pf
