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
    root_ = vc;
    if (vc) {
        ViewPtr v = vc->view();
        v->setFrame(bounds());
    }
    if (shown_ && old) old->beginAppearanceTransition(false, false);
    if (shown_ && vc) vc->beginAppearanceTransition(true, false);
    if (old && old->isViewLoaded() && old->viewIfLoaded()->superview() == this) {
        old->viewIfLoaded()->removeFromSuperview();
    }
    if (vc) insertSubview(vc->view(), 0);
    if (shown_ && old) old->endAppearanceTransition();
    if (shown_ && vc) vc->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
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

void Window::addPresentedView(ViewPtr view) {
    overlays_.erase(std::remove_if(overlays_.begin(), overlays_.end(),
                                   [this](const std::weak_ptr<View>& w) {
                                       auto v = w.lock();
                                       return !v || v->superview() != this;
                                   }),
                    overlays_.end());
    if (overlays_.empty()) {
        addSubview(std::move(view));
    } else {
        insertSubviewBelow(std::move(view), overlays_.front().lock().get());
    }
}

void Window::addOverlay(ViewPtr view) {
    overlays_.push_back(view);
    addSubview(std::move(view));
}

void Window::layoutSubviews() {
    View::layoutSubviews();
    for (auto& s : subviews()) {
        // Screens and overlays fill the window.
        bool overlay = std::any_of(overlays_.begin(), overlays_.end(),
                                   [&s](const std::weak_ptr<View>& w) { return w.lock() == s; });
        if ((overlay || s->owningViewController()) && s->frame() != bounds()) s->setFrame(bounds());
    }
}

}  // namespace pf
