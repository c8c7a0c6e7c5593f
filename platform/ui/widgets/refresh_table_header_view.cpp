/*
 * Drives a pull-to-refresh band from the scroll events its owner forwards. The scroll handler
 * moves the header between Normal and Pulling while a finger drags. The end-of-drag handler enters
 * Loading, widens the table's top inset and tells the delegate, and the finished-loading call
 * narrows the inset again and returns to Normal. The three share state_ and restingInsetTop_, the
 * inset without the loading gap, from which pull distances are measured. Texts, arrow, spinner and
 * date line change together in setState().
 */
#include "platform/ui/widgets/refresh_table_header_view.h"

#include <algorithm>

#include "platform/foundation/date_format.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/canvas.h"
#include "platform/ui/indicators.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"

namespace pf {

namespace {

const Color kTextColor = Color::rgb255(87, 108, 137);

// The arrow beside the texts: down while pulling is not yet enough, up once
// letting go would refresh.
class RefreshArrowView : public View {
  public:
    explicit RefreshArrowView(Rect frame) : View(frame) { setUserInteractionEnabled(false); }
    void setPointsUp(bool up) { up_ = up; }
    bool pointsUp() const { return up_; }
    void draw(Canvas& canvas) const override {
        // Worked in the arrow's own coordinates. In the 30 by 55 frame that layoutSubviews()
        // gives, the shaft runs from (15, 2) to (15, 53). Pointing down, the tip is at y 53 and
        // both barbs end at y 43.
        Rect b({0, 0}, bounds().size);
        double mid = b.midX();
        double top = b.minY() + 2, bottom = b.maxY() - 2;
        double tip = up_ ? top : bottom;
        double back = up_ ? tip + 10 : tip - 10;
        canvas.strokeLine({mid, top}, {mid, bottom}, kTextColor, 2);
        canvas.strokeLine({mid, tip}, {mid - 7, back}, kTextColor, 2);
        canvas.strokeLine({mid, tip}, {mid + 7, back}, kTextColor, 2);
    }
    std::string dumpText() const override { return up_ ? "↑" : "↓"; }

  private:
    bool up_ = false;
};

}  // namespace

RefreshTableHeaderView::RefreshTableHeaderView(Rect frame) : View(frame) {
    setAutoresizingMask(kAutoresizingFlexibleWidth);
    setBackgroundColor(Color::white());

    lastUpdatedLabel_ = std::make_shared<Label>();
    lastUpdatedLabel_->setFont(Font::system(12));
    lastUpdatedLabel_->setTextColor(kTextColor);
    lastUpdatedLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(lastUpdatedLabel_);

    statusLabel_ = std::make_shared<Label>();
    statusLabel_->setFont(Font::boldSystem(13));
    statusLabel_->setTextColor(kTextColor);
    statusLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(statusLabel_);

    // The frame is empty until layoutSubviews() places the arrow.
    arrow_ = std::make_shared<RefreshArrowView>(Rect());
    addSubview(arrow_);

    activity_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    addSubview(activity_);

    // What the last refresh was, as the previous run left it.
    if (auto stored = UserDefaults::standard().stringForKey(kLastRefreshKey)) {
        lastUpdatedLabel_->setText(*stored);
    }
    statusLabel_->setText(kPullText);
}

RefreshTableHeaderView::~RefreshTableHeaderView() = default;

void RefreshTableHeaderView::layoutSubviews() {
    View::layoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    lastUpdatedLabel_->setFrame(Rect(0, h - 30, w, 20));
    statusLabel_->setFrame(Rect(0, h - 48, w, 20));
    arrow_->setFrame(Rect(25, h - 65, 30, 55));
    activity_->setFrame(Rect(25, h - 38, 20, 20));
}

void RefreshTableHeaderView::refreshLastUpdatedDate() {
    auto d = delegate_.lock();
    std::optional<double> date =
        d ? d->refreshTableHeaderDataSourceLastUpdated(*this) : std::nullopt;
    // Without a date only the label is cleared; the line stored earlier stays in the user
    // defaults.
    if (!date) {
        lastUpdatedLabel_->setText("");
        return;
    }
    DateFormatter formatter(kDatePattern, {}, "en_US_POSIX");
    std::string line = std::string(kLastUpdatedPrefix) + formatter.format(*date);
    lastUpdatedLabel_->setText(line);
    // The whole line is stored, prefix included, because the constructor shows it as it stands.
    UserDefaults::standard().setString(kLastRefreshKey, line);
}

void RefreshTableHeaderView::setState(RefreshState state) {
    // The member is declared as a plain View because the arrow's class is local to this source;
    // the constructor puts nothing else there, so the cast holds.
    auto* arrow = static_cast<RefreshArrowView*>(arrow_.get());
    switch (state) {
        case RefreshState::Pulling:
            statusLabel_->setText(kReleaseText);
            arrow->setPointsUp(true);
            arrow->setHidden(false);
            activity_->stopAnimating();
            break;
        case RefreshState::Normal:
            statusLabel_->setText(kPullText);
            arrow->setPointsUp(false);
            arrow->setHidden(false);
            activity_->stopAnimating();
            // state_ still has the old value here, as it is assigned after the switch. The date is
            // therefore asked for when coming back from Pulling or Loading, but not on Normal to
            // Normal.
            if (state_ != RefreshState::Normal) refreshLastUpdatedDate();
            break;
        case RefreshState::Loading:
            statusLabel_->setText(kLoadingText);
            arrow->setHidden(true);
            activity_->startAnimating();
            break;
    }
    state_ = state;
}

bool RefreshTableHeaderView::delegateIsLoading() {
    auto d = delegate_.lock();
    return d && d->refreshTableHeaderDataSourceIsLoading(*this);
}

double RefreshTableHeaderView::pullDistance(const ScrollView& scrollView) const {
    // With a resting inset of 64 an offset of -64 gives 0, and an offset of -130 gives 66, just
    // past the trigger distance. Content scrolled up gives a negative distance.
    return -(scrollView.contentOffset().y + restingInsetTop_);
}

void RefreshTableHeaderView::refreshScrollViewDidScroll(ScrollView& scrollView) {
    if (state_ == RefreshState::Loading) {
        // Scrolling up while loading narrows the gap; it never grows past its size.
        double gap = std::clamp(pullDistance(scrollView), 0.0, kLoadingGap);
        // With a resting inset of 64 and an offset of -100 the gap is 36 and the inset becomes
        // 100.
        EdgeInsets in = scrollView.contentInset();
        in.top = restingInsetTop_ + gap;
        scrollView.setContentInset(in);
        return;
    }
    // Read again on each scroll outside Loading, so a changed inset is followed. In Loading the
    // inset includes the gap and must not be taken for the resting one.
    restingInsetTop_ = scrollView.contentInset().top;
    // Movement without a finger down, such as a bounce, does not change the state.
    if (!scrollView.isDragging()) return;
    bool loading = delegateIsLoading();
    double pull = pullDistance(scrollView);
    if (state_ == RefreshState::Pulling && pull < kTriggerDistance && !loading) {
        setState(RefreshState::Normal);
    } else if (state_ == RefreshState::Normal && pull >= kTriggerDistance && !loading) {
        setState(RefreshState::Pulling);
    }
}

void RefreshTableHeaderView::refreshScrollViewDidEndDragging(ScrollView& scrollView) {
    if (state_ == RefreshState::Loading) return;
    restingInsetTop_ = scrollView.contentInset().top;
    // The distance at release decides, not the Pulling state, so a quick pull that is still Normal
    // can trigger too.
    if (pullDistance(scrollView) < kTriggerDistance || delegateIsLoading()) {
        if (state_ == RefreshState::Pulling) setState(RefreshState::Normal);
        return;
    }
    // Loading is set before the inset widens, so a scroll event from here on takes the loading
    // branch and cannot record the widened inset as the resting one.
    setState(RefreshState::Loading);
    EdgeInsets in = scrollView.contentInset();
    in.top = restingInsetTop_ + kLoadingGap;
    scrollView.setContentInset(in);
    // Told last, so a delegate that finishes at once finds the state and the gap ready to be
    // undone.
    if (auto d = delegate_.lock()) d->refreshTableHeaderDidTriggerRefresh(*this);
}

void RefreshTableHeaderView::refreshScrollViewDataSourceDidFinishedLoading(ScrollView& scrollView) {
    // A load this header did not start has no gap to close, so the inset and offset are left
    // alone.
    if (state_ != RefreshState::Loading) {
        setState(RefreshState::Normal);
        return;
    }
    EdgeInsets in = scrollView.contentInset();
    in.top = restingInsetTop_;
    scrollView.setContentInset(in);
    // The gap closes: content held below its resting place goes back up.
    if (scrollView.contentOffset().y < -restingInsetTop_) {
        // With a resting inset of 64 an offset of -124 goes to -64; a table already scrolled into
        // its content keeps its place.
        scrollView.setContentOffset({scrollView.contentOffset().x, -restingInsetTop_});
    }
    setState(RefreshState::Normal);
}

}  // namespace pf
