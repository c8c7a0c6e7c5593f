#pragma once
// The pull-to-refresh header of a table: a band that sits just above the
// table's content. Pulled down far enough it invites the person to let go;
// released there it tells its delegate to refresh and holds a gap open at
// the top until the delegate says the data has loaded. Its second line
// shows the time of the last refresh, kept in the user defaults so that it
// survives a restart.
//
//   header = std::make_shared<pf::RefreshTableHeaderView>(
//       pf::Rect(0, -80, table->bounds().width(), 80));
//   header->setDelegate(screen);
//   table->addSubview(header);
//   // forward scrollViewDidScroll / scrollViewDidEndDragging of the table
//
// Distances are measured from where the content rests (its top inset), so
// a table whose insets keep it clear of the bars pulls the same way.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/view.h"

namespace pf {

class ActivityIndicatorView;
class Label;
class RefreshTableHeaderView;
class ScrollView;

enum class RefreshState { Normal, Pulling, Loading };

class RefreshTableHeaderDelegate {
  public:
    virtual ~RefreshTableHeaderDelegate() = default;
    // The person released the table far enough down: refresh now.
    virtual void refreshTableHeaderDidTriggerRefresh(RefreshTableHeaderView&) = 0;
    // While true, a pull does not trigger another refresh.
    virtual bool refreshTableHeaderDataSourceIsLoading(RefreshTableHeaderView&) = 0;
    // Seconds since 1970 of the last update; none leaves the line empty.
    virtual std::optional<double> refreshTableHeaderDataSourceLastUpdated(RefreshTableHeaderView&) {
        return std::nullopt;
    }
};

class RefreshTableHeaderView : public View {
  public:
    // How far the content must be pulled down to trigger, and the gap held
    // open while loading.
    static constexpr double kTriggerDistance = 65;
    static constexpr double kLoadingGap = 60;
    // The user default that keeps the last line.
    static constexpr const char* kLastRefreshKey = "RefreshTableHeader.lastRefresh";
    // The texts the person reads.
    static constexpr const char* kPullText = "下拉可以刷新...";
    static constexpr const char* kReleaseText = "松开即可刷新...";
    static constexpr const char* kLoadingText = "载入中...";
    static constexpr const char* kLastUpdatedPrefix = "上次刷新: ";
    static constexpr const char* kDatePattern = "MM/dd/yyyy HH:mm";

    explicit RefreshTableHeaderView(Rect frame);
    ~RefreshTableHeaderView() override;

    // Not owned.
    void setDelegate(std::weak_ptr<RefreshTableHeaderDelegate> d) { delegate_ = std::move(d); }

    RefreshState state() const { return state_; }
    Label& statusLabel() { return *statusLabel_; }
    Label& lastUpdatedLabel() { return *lastUpdatedLabel_; }
    ActivityIndicatorView& activityView() { return *activity_; }

    // Asks the delegate for the time of the last update, shows it and keeps
    // the line in the user defaults.
    void refreshLastUpdatedDate();

    // The table's events, forwarded by its delegate.
    void refreshScrollViewDidScroll(ScrollView& scrollView);
    void refreshScrollViewDidEndDragging(ScrollView& scrollView);
    // The delegate's data has loaded: the gap closes and the header rests.
    void refreshScrollViewDataSourceDidFinishedLoading(ScrollView& scrollView);

    void layoutSubviews() override;

  private:
    void setState(RefreshState state);
    bool delegateIsLoading();
    // How far the content is pulled below where it rests.
    double pullDistance(const ScrollView& scrollView) const;

    std::weak_ptr<RefreshTableHeaderDelegate> delegate_;
    RefreshState state_ = RefreshState::Normal;
    // The table's top inset while the header rests.
    double restingInsetTop_ = 0;
    std::shared_ptr<Label> statusLabel_;
    std::shared_ptr<Label> lastUpdatedLabel_;
    std::shared_ptr<ActivityIndicatorView> activity_;
    std::shared_ptr<View> arrow_;
};

}  // namespace pf
