// The pull-to-refresh header: its states and texts as the person pulls and
// lets go, the gap held while loading, and the last-refresh line that
// survives a restart.
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/date_format.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/act.h"
#include "platform/ui/indicators.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/widgets/refresh_table_header_view.h"
#include "tests/platform/ui/ui_test.h"

namespace {

using ::testing::Contains;
using ::testing::Not;

// Stands in for a screen: it forwards the table's scroll events to the header and answers the
// header's questions about loading. Through it a drag on the table reaches the header, which may
// call back to start a refresh.
class Source : public pf::RefreshTableHeaderDelegate, public pf::ScrollViewDelegate {
  public:
    void refreshTableHeaderDidTriggerRefresh(pf::RefreshTableHeaderView&) override {
        ++triggers;
        // The header asks for this flag through the next method; a test sets it back to false to
        // end the load.
        loading = true;
    }
    bool refreshTableHeaderDataSourceIsLoading(pf::RefreshTableHeaderView&) override {
        return loading;
    }
    std::optional<double> refreshTableHeaderDataSourceLastUpdated(
        pf::RefreshTableHeaderView&) override {
        return lastUpdated;
    }
    // The table's events go to the header, as a screen forwards them.
    void scrollViewDidScroll(pf::ScrollView& sv) override {
        header->refreshScrollViewDidScroll(sv);
        // Taken after the header has handled the event, so texts lists what the person saw at each
        // step, including texts gone again by the end of a drag.
        texts.push_back(header->statusLabel().text());
    }
    void scrollViewDidEndDragging(pf::ScrollView& sv, bool) override {
        header->refreshScrollViewDidEndDragging(sv);
    }

    int triggers = 0;
    bool loading = false;
    // Empty until a test gives a time, in seconds since 1970.
    std::optional<double> lastUpdated;
    std::vector<std::string> texts;
    std::shared_ptr<pf::RefreshTableHeaderView> header;
};

class RefreshHeaderTest : public pf::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        zone_ = pf::defaultTimeZoneId();
        pf::setDefaultTimeZone("Asia/Shanghai");
        // Before build(), because a new header reads its last-refresh line from these defaults.
        pf::UserDefaults::resetStandard();
        build(0);
    }
    void TearDown() override {
        pf::setDefaultTimeZone(zone_);
        UiTest::TearDown();
    }

    // Makes a fresh table, source and header, so a test may call it again for another inset. The
    // table starts at rest, which is an offset of -insetTop.
    void build(double insetTop) {
        table_ = std::make_shared<pf::ScrollView>(pf::Rect(0, 0, 320, 480));
        table_->setContentSize({320, 1000});
        table_->setContentInset({insetTop, 0, 0, 0});
        table_->setContentOffset({0, -insetTop});
        source_ = std::make_shared<Source>();
        // Sits right above the content, from -80 to 0, so it shows only when the table is pulled
        // down.
        source_->header = std::make_shared<pf::RefreshTableHeaderView>(pf::Rect(0, -80, 320, 80));
        source_->header->setDelegate(source_);
        table_->addSubview(source_->header);
        table_->setDelegate(source_);
    }
    pf::RefreshTableHeaderView& header() { return *source_->header; }

    std::shared_ptr<pf::ScrollView> table_;
    std::shared_ptr<Source> source_;
    std::string zone_;
};

TEST_F(RefreshHeaderTest, APullPastTheThresholdRefreshesOnceAndHoldsTheGapUntilLoaded) {
    EXPECT_EQ(header().statusLabel().text(), "下拉可以刷新...");
    EXPECT_EQ(header().backgroundColor(), pf::Color::white());

    // 64 points is not far enough: no invitation, no refresh.
    pf::act::drag(*table_, 0, -64);
    // The threshold lies just past 64: a later test shows that 65 is enough.
    EXPECT_EQ(source_->triggers, 0);
    EXPECT_THAT(source_->texts, Not(Contains("松开即可刷新...")));
    EXPECT_EQ(table_->contentOffset().y, 0);

    // Otherwise the next check would also see the texts of the first pull.
    source_->texts.clear();
    pf::act::drag(*table_, 0, -70);
    // By the end of the drag the label has moved on to loading, so the invitation is found only in
    // the record.
    EXPECT_THAT(source_->texts, Contains("松开即可刷新..."));
    EXPECT_EQ(source_->triggers, 1);
    EXPECT_EQ(header().state(), pf::RefreshState::Loading);
    EXPECT_EQ(header().statusLabel().text(), "载入中...");
    EXPECT_TRUE(header().activityView().isAnimating());
    // The inset of 60 keeps the header in view during the load; without it the table would come to
    // rest at 0.
    EXPECT_EQ(table_->contentInset().top, 60);
    EXPECT_EQ(table_->contentOffset().y, -60);

    // Another pull while loading starts nothing.
    pf::act::drag(*table_, 0, -90);
    EXPECT_EQ(source_->triggers, 1);
    EXPECT_EQ(header().state(), pf::RefreshState::Loading);

    // 2016-03-01 09:30 in Beijing.
    source_->lastUpdated = 1456795800;
    // The header does not clear the source's flag, so the source ends its load first and then
    // tells the header.
    source_->loading = false;
    header().refreshScrollViewDataSourceDidFinishedLoading(*table_);
    EXPECT_EQ(header().state(), pf::RefreshState::Normal);
    EXPECT_EQ(header().statusLabel().text(), "下拉可以刷新...");
    EXPECT_FALSE(header().activityView().isAnimating());
    EXPECT_EQ(table_->contentInset().top, 0);
    EXPECT_EQ(table_->contentOffset().y, 0);
    // The finish call asks the source for its time and writes it in the default zone.
    EXPECT_EQ(header().lastUpdatedLabel().text(), "上次刷新: 03/01/2016 09:30");
}

TEST_F(RefreshHeaderTest, WhileHeldTheHeaderSaysWhatLettingGoWouldDo) {
    table_->beginDragging();
    // Offsets add up while the finger is down: -40 here, then -70, -60 and -80.
    table_->dragBy(0, -40);
    EXPECT_EQ(header().state(), pf::RefreshState::Normal);
    table_->dragBy(0, -30);
    EXPECT_EQ(header().state(), pf::RefreshState::Pulling);
    EXPECT_EQ(header().statusLabel().text(), "松开即可刷新...");
    // Back under the threshold before letting go: the invitation goes.
    table_->dragBy(0, 10);
    // At -60 the pull is under the threshold again, so letting go now would refresh nothing.
    EXPECT_EQ(header().statusLabel().text(), "下拉可以刷新...");
    EXPECT_EQ(source_->triggers, 0);
    table_->dragBy(0, -20);
    EXPECT_EQ(header().statusLabel().text(), "松开即可刷新...");
    // Even past the threshold, only letting go triggers.
    EXPECT_EQ(source_->triggers, 0);
    table_->endDragging();
    EXPECT_EQ(source_->triggers, 1);
    EXPECT_EQ(header().statusLabel().text(), "载入中...");
    EXPECT_EQ(table_->contentOffset().y, -60);
}

TEST_F(RefreshHeaderTest, TheLastRefreshLineIsKeptForTheNextRun) {
    // 09:30 and 13 hours make 22:30, which a 12-hour clock would show as 10:30.
    source_->lastUpdated = 1456795800 + 13 * 3600;  // 22:30: the 24-hour clock
    pf::act::drag(*table_, 0, -80);
    source_->loading = false;
    header().refreshScrollViewDataSourceDidFinishedLoading(*table_);
    EXPECT_EQ(header().lastUpdatedLabel().text(), "上次刷新: 03/01/2016 22:30");

    // A restarted program reads the line back before any refresh.
    pf::UserDefaults::resetStandard();
    EXPECT_EQ(
        pf::UserDefaults::standard().stringForKey(pf::RefreshTableHeaderView::kLastRefreshKey),
        "上次刷新: 03/01/2016 22:30");
    // This header has no delegate to ask, so its text can only be the stored one.
    pf::RefreshTableHeaderView fresh(pf::Rect(0, -80, 320, 80));
    EXPECT_EQ(fresh.lastUpdatedLabel().text(), "上次刷新: 03/01/2016 22:30");
}

TEST_F(RefreshHeaderTest, DistancesCountFromWhereTheContentRests) {
    // A table kept clear of the bars rests at -64.
    build(64);
    pf::act::drag(*table_, 0, -64);
    // The offset reached -128, but only 64 of that is pull beyond the resting place.
    EXPECT_EQ(source_->triggers, 0);
    EXPECT_EQ(table_->contentOffset().y, -64);
    pf::act::drag(*table_, 0, -65);
    EXPECT_EQ(source_->triggers, 1);
    // The gap of 60 is added to the table's own inset: 64 + 60 = 124.
    EXPECT_EQ(table_->contentInset().top, 124);
    EXPECT_EQ(table_->contentOffset().y, -124);
    source_->loading = false;
    header().refreshScrollViewDataSourceDidFinishedLoading(*table_);
    // Finishing takes off just the added 60 and leaves the 64 that were there before.
    EXPECT_EQ(table_->contentInset().top, 64);
    EXPECT_EQ(table_->contentOffset().y, -64);
}

TEST_F(RefreshHeaderTest, NothingHappensWhileTheDataSourceIsAlreadyLoading) {
    // Set without a trigger, as when a screen loads for its own reasons.
    source_->loading = true;
    pf::act::drag(*table_, 0, -120);
    EXPECT_EQ(source_->triggers, 0);
    EXPECT_THAT(source_->texts, Not(Contains("松开即可刷新...")));
    // A load the header did not start does not put it into Loading, and no gap is opened for it.
    EXPECT_EQ(header().state(), pf::RefreshState::Normal);
    EXPECT_EQ(table_->contentInset().top, 0);
}

}  // namespace
