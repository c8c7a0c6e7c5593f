/*
 * Puts a tappable card at the top of the key window for one notification and takes it away after a
 * tap or a fixed time. One static state holds the card on show and a generation number, by which a
 * timer can tell that its own card is no longer the current one. The scheduler's firing handler is
 * set here too: it passes a notification straight to the receiver while the application is active,
 * and otherwise shows a card whose tap leads to the receiver.
 */
#include "platform/device/local_notification_banner.h"

#include <memory>

#include "platform/foundation/application.h"
#include "platform/foundation/dispatch.h"
#include "platform/media/bundle_info.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

constexpr double kMargin = 8;
constexpr double kHeight = 72;

class BannerView : public Control {
  public:
    BannerView() {
        setBackgroundColor(Color::rgb255(248, 248, 250));
        layer().cornerRadius = 12;
        layer().borderWidth = 0.5;
        layer().borderColor = Color::rgb255(200, 200, 205);
        app_ = std::make_shared<Label>();
        app_->setFont(Font::boldSystem(13));
        app_->setTextColor(Color::rgb255(110, 110, 115));
        addSubview(app_);
        action_ = std::make_shared<Label>();
        action_->setFont(Font::system(13));
        action_->setTextColor(Color::rgb255(110, 110, 115));
        action_->setTextAlignment(TextAlignment::Right);
        addSubview(action_);
        body_ = std::make_shared<Label>();
        body_->setFont(Font::system(15));
        body_->setTextColor(Color::black());
        body_->setNumberOfLines(2);
        addSubview(body_);
    }

    void configure(const LocalNotification& n) {
        app_->setText(mainBundleString("CFBundleDisplayName").value_or("pemo"));
        action_->setText(n.alertAction.value_or(""));
        body_->setText(n.alertBody.value_or(""));
    }

    void layoutSubviews() override {
        Control::layoutSubviews();
        double w = bounds().width();
        app_->setFrame({14, 8, w * 0.6, 18});
        // Starts at 0.6 w and is 0.4 w - 14 wide, so it ends 14 before the right edge, matching
        // the left margin.
        action_->setFrame({w * 0.6, 8, w * 0.4 - 14, 18});
        body_->setFrame({14, 28, w - 28, 38});
    }

  private:
    std::shared_ptr<Label> app_, action_, body_;
};

// Overlays fill the window; this one lets every touch but the banner's
// through to the screen below.
class BannerLayer : public View {
  public:
    explicit BannerLayer(std::shared_ptr<BannerView> banner) : banner_(std::move(banner)) {
        setBackgroundColor(Color::clear());
        addSubview(banner_);
    }
    View* hitTest(Point p) override {
        // Where no subview is hit the base can answer with this layer itself, which would swallow
        // the touch; null passes it on.
        View* hit = View::hitTest(p);
        return hit == this ? nullptr : hit;
    }
    BannerView& banner() { return *banner_; }

  private:
    std::shared_ptr<BannerView> banner_;
};

struct BannerState {
    std::shared_ptr<BannerLayer> view;
    uint64_t generation = 0;
};

BannerState& banner() {
    // Never deleted, so a block that runs late still finds it.
    static auto* s = new BannerState;
    return *s;
}

}  // namespace

void LocalNotificationBanner::show(const LocalNotification& notification,
                                   std::function<void(const LocalNotification&)> opened) {
    Window* w = Window::keyWindow();
    if (!w) return;
    // Comes after the window check: without a key window a banner already held is left as it is.
    dismiss();
    BannerState& s = banner();
    // The first banner gets 1. A second one shown over it makes dismiss move to 2 and this line to
    // 3, so the first timer compares 1 with 3 and leaves the new banner alone.
    uint64_t generation = ++s.generation;
    auto card = std::make_shared<BannerView>();
    card->configure(notification);
    double width = Screen::bounds().width() - 2 * kMargin;
    card->setFrame({kMargin, Screen::kStatusBarHeight, width, kHeight});
    auto view = std::make_shared<BannerLayer>(card);
    view->setFrame(w->bounds());
    // The banner goes away under its own action: the rest runs after it.
    card->addTarget(kTouchUpInside, [notification, opened = std::move(opened)](Control&) {
        // The block takes copies of its own, because dismiss lets go of the card that owns this
        // handler and its captures.
        DispatchQueue::main().async([notification, opened] {
            dismiss();
            if (opened) opened(notification);
        });
    });
    w->addOverlay(view);
    s.view = view;
    DispatchQueue::main().after(kShownFor, [generation] {
        if (banner().generation == generation) dismiss();
    });
}

View* LocalNotificationBanner::shown() {
    // The pointer is not owned and is good only until the banner is dismissed.
    return banner().view ? &banner().view->banner() : nullptr;
}

void LocalNotificationBanner::dismiss() {
    BannerState& s = banner();
    if (!s.view) return;
    s.view->removeFromSuperview();
    s.view.reset();
    // Makes the timer of the removed banner outdated, even if no other banner follows.
    ++s.generation;
}

void deliverLocalNotificationsTo(std::function<void(const LocalNotification&)> didReceive) {
    LocalNotifications::setFiringHandler([didReceive](const LocalNotification& n) {
        Application& app = Application::shared();
        // Asked each time a notification fires, not once when the handler is set.
        if (app.applicationState() == Application::State::Active) {
            if (didReceive) didReceive(n);
            return;
        }
        LocalNotificationBanner::show(n, [didReceive](const LocalNotification& opened) {
            // The application comes to the front first, so the receiver runs after that call.
            Application::shared().enterForeground();
            if (didReceive) didReceive(opened);
        });
    });
}

}  // namespace pf
