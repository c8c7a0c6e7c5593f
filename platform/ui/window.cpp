/*
 * Keeps the stack of views a person sees and remembers which window is key. The root controller's
 * view lies at the bottom, presented views above it and overlays on top, and each adding method
 * keeps that order. Appearance calls go to the root only once the window is shown, either from
 * makeKeyAndVisible() or around a later change of root. Overlays are tracked by weak references
 * that are pruned before a view is added, and layout uses the same list to decide which views fill
 * the window.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>

namespace pf {

namespace {
Rect gScreen(0, 0, 375, 667);
Window* gKeyWindow = nullptr;
}  // namespace

Rect Screen::bounds() {
    return gScreen;
}

void Screen::setBounds(Rect r) {
    gScreen = r;
}

DecodeBound Screen::pictureBound() {
    // Rounded up, so a fractional size is not a pixel short: a width of 375.5 gives 376.
    Rect r = bounds();
    return {static_cast<int>(std::ceil(r.width() * scale())),
            static_cast<int>(std::ceil(r.height() * scale())), true};
}

Window::Window() : Window(Screen::bounds()) {}

Window::Window(Rect frame) : View(frame) {
    window_ = this;
    setBackgroundColor(Color::white());
}

Window::~Window() {
    // The global is a plain pointer and would dangle once its window is gone.
    if (gKeyWindow == this) gKeyWindow = nullptr;
}

Window* Window::keyWindow() {
    return gKeyWindow;
}

bool Window::isKeyWindow() const {
    return gKeyWindow == this;
}

void Window::setRootViewController(ViewControllerPtr vc) {
    if (vc == root_) return;
    ViewControllerPtr old = root_;
    // What the old root presents goes with it.
    if (old && old->presentedViewController()) old->dismissViewController(false);
    // Replaced before the appearance calls, so code they run already sees the new root.
    root_ = vc;
    if (vc) {
        ViewPtr v = vc->view();
        v->setFrame(bounds());
    }
    // The begin calls come before the views are swapped and the end calls after. In a window not
    // yet shown they are left out, and makeKeyAndVisible() sends them for whichever root is set by
    // then.
    if (shown_ && old) old->beginAppearanceTransition(false, false);
    if (shown_ && vc) vc->beginAppearanceTransition(true, false);
    if (old && old->isViewLoaded() && old->viewIfLoaded()->superview() == this) {
        old->viewIfLoaded()->removeFromSuperview();
    }
    // Index 0 puts the root's view beneath presented views and overlays that are already there.
    if (vc) insertSubview(vc->view(), 0);
    if (shown_ && old) old->endAppearanceTransition();
    if (shown_ && vc) vc->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
    // An already shown window can become key again without its root appearing twice.
    gKeyWindow = this;
    if (shown_) return;
    shown_ = true;
    setHidden(false);
    if (root_) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

ViewController* Window::topmostViewController() const {
    ViewController* vc = root_.get();
    while (vc && vc->presentedViewController()) vc = vc->presentedViewController();
    return vc;
}

void Window::pruneOverlays() {
    // An entry goes when its view is destroyed or no longer sits directly in this window. The
    // second test matters because a removed view may still be held elsewhere.
    overlays_.erase(std::remove_if(overlays_.begin(), overlays_.end(),
                                   [this](const Overlay& o) {
                                       auto v = o.view.lock();
                                       return !v || v->superview() != this;
                                   }),
                    overlays_.end());
}

void Window::addPresentedView(ViewPtr view) {
    pruneOverlays();
    if (overlays_.empty()) {
        addSubview(std::move(view));
    } else {
        // The pruning above ensures that the first overlay is alive and a subview here. With root,
        // A and an alert in place, adding B gives root, A, B, alert.
        insertSubviewBelow(std::move(view), overlays_.front().view.lock().get());
    }
}

void Window::addOverlay(ViewPtr view, OverlayFit fit) {
    // Overlays come and go (each display of the menu is a new bar).
    pruneOverlays();
    overlays_.push_back({view, fit});
    addSubview(std::move(view));
}

void Window::layoutSubviews() {
    View::layoutSubviews();
    for (auto& s : subviews()) {
        // Screens and overlays fill the window, save those that keep their frame.
        auto overlay = std::find_if(overlays_.begin(), overlays_.end(),
                                    [&s](const Overlay& o) { return o.view.lock() == s; });
        // A subview that is no overlay is stretched only if a controller owns it; other plain
        // subviews keep their frames.
        bool fills = overlay == overlays_.end() ? s->owningViewController() != nullptr
                                                : overlay->fit == OverlayFit::FillsWindow;
        if (fills && s->frame() != bounds()) s->setFrame(bounds());
    }
}

}  // namespace pf
