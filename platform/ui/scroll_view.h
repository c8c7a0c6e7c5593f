#pragma once
// A view that shows part of a larger content: its bounds origin is the
// content offset.
#include <memory>

#include "platform/ui/view.h"

namespace pf {

class ScrollView;

// Optional operations; the defaults do nothing.
class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

// Where a rectangle is brought when scrolled into view: the least move
// (Nearest), or its top, middle or bottom at that part of the bounds.
enum class ScrollAlignment { Nearest, Top, Middle, Bottom };

class ScrollView : public View {
  public:
    ScrollView();
    explicit ScrollView(Rect frame);

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s);
    Point contentOffset() const { return bounds().origin; }
    // Moves the visible part and tells the delegate (scrollViewDidScroll).
    // Animated moves also end with scrollViewDidEndScrollingAnimation.
    void setContentOffset(Point offset, bool animated = false);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets i) { contentInset_ = i; }
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool on) { paging_ = on; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on) { scrollEnabled_ = on; }
    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool on) { showsV_ = on; }
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool on) { showsH_ = on; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool on) { scrollsToTop_ = on; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    // Not owned: the delegate must outlive its use, or be held elsewhere.
    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { scrollDelegate_ = std::move(d); }
    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return scrollDelegate_.lock(); }

    // Scrolls the least needed to show `rect` (content coordinates).
    void scrollRectToVisible(Rect rect, bool animated);
    // Scrolls vertically so that `rect` (content coordinates) sits as asked
    // in the part of the bounds the insets leave free, within the limits.
    void scrollRectVertically(Rect rect, ScrollAlignment alignment, bool animated);
    // The offsets the content can take, insets included.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    // The person's finger on the content, as it goes: it goes down
    // (beginDragging), each move shifts the content by (dx, dy) content
    // points (a finger moving up scrolls down: pass positive dy to see
    // further content), it lets go (endDragging). Only an axis the content
    // scrolls on follows (a list taller than the view, or any that cannot
    // scroll sideways, follows up and down); past an edge it follows only
    // when the view bounces. At the release a pull beyond the edges springs
    // back and paging settles on a page; otherwise the content stays where
    // the finger left it.
    void beginDragging();
    void dragBy(double dx, double dy);
    void endDragging();
    // A whole drag by (dx, dy), in a few moves.
    void simulateDrag(double dx, double dy);

    std::string dumpText() const override;

  protected:
    // For views that make their own content (tables, collections): when the
    // content shrinks (rows removed), an offset past its end comes back to
    // it, so that no empty band stays below the last row. A drag in hand
    // keeps its place; its release settles it.
    void setContentSizeKeepingOffsetWithin(Size s);

  private:
    void dragTo(Point offset);

    Size contentSize_;
    EdgeInsets contentInset_;
    bool paging_ = false;
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool showsV_ = true;
    bool showsH_ = true;
    bool scrollsToTop_ = true;
    bool dragging_ = false;
    bool decelerating_ = false;
    std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
};

}  // namespace pf
