/*
 * Moves a view over larger content by changing its bounds origin, and tells the delegate about
 * each stage. Programmed scrolls and drags both end in setContentOffset, which sets no limits
 * itself; the methods that need limits clamp against the minimum and maximum offsets first. A drag
 * runs from beginDragging through dragTo to endDragging, which settles the content in one step.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/edit_menu.h"

namespace pf {

ScrollView::ScrollView() {
    setClipsToBounds(true);
}

ScrollView::ScrollView(Rect frame) : View(frame) {
    setClipsToBounds(true);
}

void ScrollView::setContentSize(Size s) {
    if (contentSize_ == s) return;
    contentSize_ = s;
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    Rect b = bounds();
    // Compared before setBounds, since afterwards the two would be equal.
    bool moved = b.origin != offset;
    b.origin = offset;
    setBounds(b);
    if (moved) {
        setNeedsLayout();
        // A menu pointing into the content would point at something else now.
        MenuController::sharedMenuController().contentDidScroll(*this);
        if (auto d = scrollDelegate()) d->scrollViewDidScroll(*this);
    }
    // An animated move also takes effect at once, so this call comes before the method returns,
    // and even when the offset did not change.
    if (animated) {
        if (auto d = scrollDelegate()) d->scrollViewDidEndScrollingAnimation(*this);
    }
}

Point ScrollView::minimumContentOffset() const {
    return {-contentInset_.left, -contentInset_.top};
}

Point ScrollView::maximumContentOffset() const {
    Point mn = minimumContentOffset();
    double mx = contentSize_.width + contentInset_.right - bounds().width();
    double my = contentSize_.height + contentInset_.bottom - bounds().height();
    // The maximum is not let below the minimum, as std::clamp requires. Content 100 high in a view
    // 300 high without insets gives -200, raised to 0.
    return {std::max(mn.x, mx), std::max(mn.y, my)};
}

void ScrollView::scrollRectToVisible(Rect rect, bool animated) {
    Point off = contentOffset();
    Rect b = bounds();
    // With the view 100 high at offset 50, a rectangle from 120 to 170 ends past 150, so the
    // offset becomes 70. One already in view changes nothing.
    if (rect.minY() < off.y)
        off.y = rect.minY();
    else if (rect.maxY() > off.y + b.height())
        off.y = rect.maxY() - b.height();
    if (rect.minX() < off.x)
        off.x = rect.minX();
    else if (rect.maxX() > off.x + b.width())
        off.x = rect.maxX() - b.width();
    Point mn = minimumContentOffset(), mx = maximumContentOffset();
    off.x = std::clamp(off.x, mn.x, mx.x);
    off.y = std::clamp(off.y, mn.y, mx.y);
    setContentOffset(off, animated);
}

void ScrollView::scrollRectVertically(Rect r, ScrollAlignment alignment, bool animated) {
    EdgeInsets in = contentInset_;
    // H is the height between the insets, and top below is the content position at the upper edge
    // of that free part.
    double H = bounds().height() - in.top - in.bottom;
    Point off = contentOffset();
    double top = off.y + in.top;
    switch (alignment) {
        case ScrollAlignment::Top:
            top = r.minY();
            break;
        case ScrollAlignment::Middle:
            top = r.midY() - H / 2;
            break;
        case ScrollAlignment::Bottom:
            top = r.maxY() - H;
            break;
        case ScrollAlignment::Nearest:
            if (r.minY() < top) {
                top = r.minY();
            } else if (r.maxY() > top + H) {
                top = r.maxY() - H;
            }
            break;
    }
    // Turns the free part's top back into an offset: with a top inset of 20, a rectangle at 200
    // aligned to Top gives 180, then the limits apply.
    off.y = std::clamp(top - in.top, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset(off, animated);
}

void ScrollView::beginDragging() {
    if (!scrollEnabled_ || dragging_) return;
    dragging_ = true;
    if (auto d = scrollDelegate()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::dragBy(double dx, double dy) {
    dragTo({contentOffset().x + dx, contentOffset().y + dy});
}

void ScrollView::dragTo(Point to) {
    if (!dragging_) return;
    Point mn = minimumContentOffset(), mx = maximumContentOffset();
    bool acrossX = mx.x > mn.x;
    // Up and down also follows when neither axis has room, so short content can still be pulled.
    bool acrossY = mx.y > mn.y || alwaysBounceVertical_ || !acrossX;
    Point p = contentOffset();
    if (acrossX) p.x = to.x;
    if (acrossY) p.y = to.y;
    if (!bounces_) {
        // The limits are widened to the current offset, so content already past an edge does not
        // jump. With a maximum of 200 and an offset of 230, it can move back but not beyond 230.
        p.x = std::clamp(p.x, std::min(mn.x, contentOffset().x), std::max(mx.x, contentOffset().x));
        p.y = std::clamp(p.y, std::min(mn.y, contentOffset().y), std::max(mx.y, contentOffset().y));
    }
    setContentOffset(p);
}

void ScrollView::endDragging() {
    if (!dragging_) return;
    auto delegate = scrollDelegate();
    auto settlePoint = [this] {
        Point mn = minimumContentOffset(), mx = maximumContentOffset();
        Point p = contentOffset();
        p.x = std::clamp(p.x, mn.x, mx.x);
        p.y = std::clamp(p.y, mn.y, mx.y);
        if (paging_ && bounds().width() > 0 && bounds().height() > 0) {
            // Rounds to the nearest page: offset 500 with width 320 is 1.56 pages, so it settles
            // at 640, or at the maximum if that is less.
            p.x = std::clamp(std::round(p.x / bounds().width()) * bounds().width(), mn.x, mx.x);
            p.y = std::clamp(std::round(p.y / bounds().height()) * bounds().height(), mn.y, mx.y);
        }
        return p;
    };
    bool decelerate = settlePoint() != contentOffset();
    // Cleared before the delegate is told, so a content size change made in that call can bring
    // the offset back.
    dragging_ = false;
    // The delegate sees the released position first (a pull-to-refresh
    // header reads the offset and may change the insets here).
    if (delegate) delegate->scrollViewDidEndDragging(*this, decelerate);
    // Worked out again because the delegate may have changed the limits, so a settle can differ
    // from what the flag announced.
    Point settle = settlePoint();
    if (settle != contentOffset()) {
        decelerating_ = true;
        if (delegate) delegate->scrollViewWillBeginDecelerating(*this);
        setContentOffset(settle);
        decelerating_ = false;
        if (delegate) delegate->scrollViewDidEndDecelerating(*this);
    }
}

void ScrollView::simulateDrag(double dx, double dy) {
    if (!scrollEnabled_) return;
    beginDragging();
    // Move in a few steps, as a finger does.
    Point start = contentOffset();
    const int steps = 4;
    // Each step is measured from the start, so a dy of 100 asks for 25, 50, 75 and 100 and no
    // rounding adds up.
    for (int i = 1; i <= steps; ++i) dragTo({start.x + dx * i / steps, start.y + dy * i / steps});
    endDragging();
}

void ScrollView::setContentSizeKeepingOffsetWithin(Size s) {
    Size before = contentSize_;
    setContentSize(s);
    if (dragging_ || decelerating_) return;
    if (s.width >= before.width && s.height >= before.height) return;
    Point mx = maximumContentOffset();
    Point p = contentOffset();
    // Only the far limits matter here: when content shrinks from 1000 to 600 in a view 400 high
    // without insets, an offset of 500 becomes 200. An offset before the minimum is left alone.
    if (p.x > mx.x || p.y > mx.y) setContentOffset({std::min(p.x, mx.x), std::min(p.y, mx.y)});
}

std::string ScrollView::dumpText() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "offset %g,%g content %gx%g", contentOffset().x,
                  contentOffset().y, contentSize_.width, contentSize_.height);
    return buf;
}

}  // namespace pf
