/*
 * Lays out items in rows that wrap at the view's width, section under section, and keeps cells
 * just for those in sight. Changes mark the counts or the layout as out of date, and
 * ensureLoaded() renews them when a layout pass or a query needs them. loadCounts() fills counts_
 * from the data source, computeLayout() turns those into rectangles in sections_, and tile()
 * matches the rectangles against the bounds. Cells and headers that leave go to reuse queues, from
 * which the data source takes them back through the dequeue methods. Item updates must come after
 * the source itself has changed.
 */
#include "platform/ui/collection_view.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "platform/foundation/log.h"

namespace pf {

CollectionViewCell::CollectionViewCell() : CollectionViewCell(Rect()) {}

CollectionViewCell::CollectionViewCell(Rect frame)
    : CollectionReusableView(frame),
      contentView_(std::make_shared<View>(Rect(0, 0, frame.width(), frame.height()))) {
    contentView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    addSubview(contentView_);
}

void CollectionViewFlowLayout::invalidateLayout() {
    if (view_) view_->setNeedsLayout();
}

CollectionView::CollectionView(Rect frame, std::shared_ptr<CollectionViewFlowLayout> layout)
    : ScrollView(frame),
      layout_(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>()) {
    // A layout points back at one view, the last one created with it.
    layout_->view_ = this;
}

CollectionView::~CollectionView() {
    // The layout may be shared and outlive this view. If a view created later has taken it over,
    // view_ is that one's and must stay.
    if (layout_->view_ == this) layout_->view_ = nullptr;
}

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> ds) {
    dataSource_ = std::move(ds);
    reloadData();
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegateFlowLayout> d) {
    delegate_ = d;
    ScrollView::setDelegate(std::move(d));
    // Header and item sizes may come from the delegate, so a new one makes the rectangles out of
    // date.
    layoutStale_ = true;
    setNeedsLayout();
}

void CollectionView::registerCell(const std::string& identifier, CellFactory factory) {
    factories_[identifier] = std::move(factory);
}

void CollectionView::registerSupplementaryView(const std::string& kind,
                                               const std::string& identifier,
                                               SupplementaryFactory factory) {
    supplementaryFactories_[kind + "/" + identifier] = std::move(factory);
}

CollectionViewCellPtr CollectionView::dequeueReusableCell(const std::string& identifier,
                                                          IndexPath p) {
    CollectionViewCellPtr cell;
    auto& queue = reuse_[identifier];
    // A queued cell is preferred, so the factory runs only when the queue is empty, and only
    // queued cells get prepareForReuse().
    if (!queue.empty()) {
        cell = queue.back();
        queue.pop_back();
        cell->prepareForReuse();
    } else {
        auto it = factories_.find(identifier);
        if (it == factories_.end()) {
            throw std::logic_error("no cell registered for the identifier \"" + identifier + "\"");
        }
        cell = it->second();
        cell->reuseIdentifier_ = identifier;
    }
    // The cell has its item's size before the data source configures it.
    if (p.section >= 0 && p.section < static_cast<int>(sections_.size())) {
        const auto& items = sections_[static_cast<size_t>(p.section)].items;
        if (p.item() >= 0 && p.item() < static_cast<int>(items.size())) {
            cell->setFrame(items[static_cast<size_t>(p.item())]);
        }
    }
    return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryView(
    const std::string& kind, const std::string& identifier, IndexPath) {
    std::string key = kind + "/" + identifier;
    auto& queue = reuseSupplementary_[key];
    if (!queue.empty()) {
        auto v = queue.back();
        queue.pop_back();
        v->prepareForReuse();
        return v;
    }
    auto it = supplementaryFactories_.find(key);
    if (it == supplementaryFactories_.end()) {
        throw std::logic_error("no view registered for \"" + key + "\"");
    }
    auto v = it->second();
    // The whole key is stored, since tile() and recycleAll() use reuseIdentifier() to find the
    // queue. The same identifier under two kinds thus has two queues.
    v->reuseIdentifier_ = key;
    return v;
}

void CollectionView::reloadData() {
    needsReload_ = true;
    layoutStale_ = true;
    setNeedsLayout();
}

std::vector<int> CollectionView::sourceCounts() {
    auto ds = dataSource();
    // Negative answers count as 0; as a size_t, -1 would ask for an enormous vector.
    std::vector<int> counts(
        static_cast<size_t>(ds ? std::max(ds->numberOfSectionsInCollectionView(*this), 0) : 0));
    for (size_t s = 0; s < counts.size(); ++s) {
        counts[s] = std::max(ds->collectionViewNumberOfItems(*this, static_cast<int>(s)), 0);
    }
    return counts;
}

void CollectionView::checkCounts(const std::map<int, int>& delta) {
    std::vector<int> now = sourceCounts();
    if (now.size() != counts_.size()) {
        throw std::logic_error("collection view: the number of sections changed in an item update");
    }
    for (size_t s = 0; s < now.size(); ++s) {
        auto it = delta.find(static_cast<int>(s));
        // With 5 items held and 2 inserted, the source must now report 7. counts_ is replaced only
        // when all sections agree, so a throw leaves the old numbers.
        int expected = counts_[s] + (it == delta.end() ? 0 : it->second);
        if (now[s] != expected) {
            throw std::logic_error("collection view: section " + std::to_string(s) +
                                   " does not hold the items the update implies");
        }
    }
    counts_ = std::move(now);
}

void CollectionView::insertItems(const std::vector<IndexPath>& items) {
    loadCounts();
    std::map<int, int> delta;
    for (auto& p : items) delta[p.section] += 1;
    checkCounts(delta);
    // visible_ is keyed by index path, and an insertion shifts the paths after it. Keeping the
    // cells would show them under the wrong items, so all are asked for again.
    recycleAll();
    layoutStale_ = true;
    // Done at once rather than in the next layout pass, so the content size is right when the call
    // returns.
    computeLayout();
    setNeedsLayout();
}

void CollectionView::deleteItems(const std::vector<IndexPath>& items) {
    loadCounts();
    std::map<int, int> delta;
    for (auto& p : items) {
        // Checked against the counts from before the update, as the paths name old positions. A
        // path given twice passes here but counts as 2, and checkCounts() then throws if the
        // source lost just one item.
        if (p.section < 0 || p.section >= static_cast<int>(counts_.size()) || p.item() < 0 ||
            p.item() >= counts_[static_cast<size_t>(p.section)]) {
            throw std::logic_error("collection view: deleting an item that does not exist");
        }
        delta[p.section] -= 1;
    }
    checkCounts(delta);
    recycleAll();
    layoutStale_ = true;
    computeLayout();
    setNeedsLayout();
}

void CollectionView::reloadItems(const std::vector<IndexPath>& items) {
    ensureLoaded();
    for (auto& p : items) {
        if (auto it = visible_.find(p); it != visible_.end()) {
            // recycle() takes a reference to the map's own pointer, so the entry is erased after
            // it. With the cell gone from visible_, tile() asks the source for the item again.
            recycle(it->second);
            visible_.erase(it);
        }
    }
    layoutStale_ = true;
    setNeedsLayout();
}

void CollectionView::loadCounts() {
    if (!needsReload_) return;
    // Cleared before the source is called, so a source that queries the view from its callback
    // does not start loading again.
    needsReload_ = false;
    recycleAll();
    counts_ = sourceCounts();
    layoutStale_ = true;
}

void CollectionView::ensureLoaded() {
    loadCounts();
    if (layoutStale_) computeLayout();
}

void CollectionView::computeLayout() {
    layoutStale_ = false;
    sections_.clear();
    auto ds = dataSource();
    auto d = delegate();
    const CollectionViewFlowLayout& L = *layout_;
    const double W = bounds().width();
    double y = 0;
    // The items the view was told of (a source that holds fewer lays out
    // those it has).
    int sections =
        ds ? std::min(ds->numberOfSectionsInCollectionView(*this), static_cast<int>(counts_.size()))
           : 0;
    for (int s = 0; s < sections; ++s) {
        Section sec;
        Size hs = L.headerReferenceSize;
        if (d) {
            if (auto v = d->collectionViewReferenceSizeForHeader(*this, *layout_, s)) hs = *v;
        }
        sec.header = Rect(0, y, W, hs.height);
        y += hs.height + L.sectionInset.top;
        // Capped by counts_, so items the source gained without insertItems() or reloadData() stay
        // out; a negative answer makes the loop run zero times.
        int n =
            std::min(ds->collectionViewNumberOfItems(*this, s), counts_[static_cast<size_t>(s)]);
        double x = L.sectionInset.left;
        double lineHeight = 0;
        bool lineEmpty = true;
        const double right = W - L.sectionInset.right;
        for (int i = 0; i < n; ++i) {
            Size is = L.itemSize;
            if (d) {
                if (auto v = d->collectionViewSizeForItem(*this, *layout_, {s, i})) is = *v;
            }
            // An item wider than the row still gets one, because a row is not ended while empty.
            // With W 320, insets and spacing of 10 and items 90 wide, right is 310: items go at x
            // 10, 110 and 210, and a fourth would reach 400, so it wraps.
            if (!lineEmpty && x + L.minimumInteritemSpacing + is.width > right) {
                y += lineHeight + L.minimumLineSpacing;
                x = L.sectionInset.left;
                lineHeight = 0;
                lineEmpty = true;
            }
            if (!lineEmpty) x += L.minimumInteritemSpacing;
            sec.items.emplace_back(x, y, is.width, is.height);
            x += is.width;
            lineHeight = std::max(lineHeight, is.height);
            lineEmpty = false;
        }
        // The last row adds its height without line spacing; a section with no items adds just its
        // header and insets.
        if (!lineEmpty) y += lineHeight;
        y += L.sectionInset.bottom;
        sections_.push_back(std::move(sec));
    }
    setContentSizeKeepingOffsetWithin({W, y});
}

void CollectionView::recycle(const CollectionViewCellPtr& cell) {
    cell->removeFromSuperview();
    // A cell without an identifier cannot be dequeued, so it is let go.
    if (!cell->reuseIdentifier().empty()) reuse_[cell->reuseIdentifier()].push_back(cell);
}

void CollectionView::recycleAll() {
    for (auto& [p, cell] : visible_) recycle(cell);
    visible_.clear();
    for (auto& [s, v] : headers_) {
        v->removeFromSuperview();
        if (!v->reuseIdentifier().empty()) reuseSupplementary_[v->reuseIdentifier()].push_back(v);
    }
    headers_.clear();
}

void CollectionView::tile() {
    Rect shown = bounds();
    auto ds = dataSource();
    auto d = delegate();
    std::vector<std::pair<IndexPath, Rect>> wanted;
    for (size_t s = 0; s < sections_.size(); ++s) {
        const Section& sec = sections_[s];
        int si = static_cast<int>(s);
        bool headerShown = sec.header.height() > 0 && sec.header.intersects(shown);
        auto hit = headers_.find(si);
        if (headerShown && hit == headers_.end() && ds) {
            if (auto v = ds->collectionViewSupplementaryView(
                    *this, kCollectionElementKindSectionHeader, {si, 0})) {
                v->setFrame(sec.header);
                addSubview(v);
                headers_[si] = v;
            }
        } else if (headerShown && hit != headers_.end()) {
            hit->second->setFrame(sec.header);
        } else if (!headerShown && hit != headers_.end()) {
            hit->second->removeFromSuperview();
            if (!hit->second->reuseIdentifier().empty())
                reuseSupplementary_[hit->second->reuseIdentifier()].push_back(hit->second);
            headers_.erase(hit);
        }
        for (size_t i = 0; i < sec.items.size(); ++i) {
            if (sec.items[i].intersects(shown))
                wanted.emplace_back(IndexPath{si, static_cast<int>(i)}, sec.items[i]);
        }
    }
    // Cells that left the screen go back to the queues before new items are
    // asked for, so that those can reuse them.
    std::map<IndexPath, CollectionViewCellPtr> keep;
    for (auto& [p, r] : wanted) {
        // A cell still in sight is kept without asking the source, so changed content does not
        // show until something like reloadItems() drops the cell.
        if (auto it = visible_.find(p); it != visible_.end()) {
            keep[p] = it->second;
            visible_.erase(it);
        }
    }
    for (auto& [p, cell] : visible_) recycle(cell);
    visible_.clear();
    for (auto& [p, r] : wanted) {
        CollectionViewCellPtr cell;
        if (auto it = keep.find(p); it != keep.end()) {
            cell = it->second;
            cell->setFrame(r);
        } else if (ds) {
            cell = ds->collectionViewCellForItem(*this, p);
            if (!cell) {
                log("CollectionView: the data source gave no cell for item %d of section %d",
                    p.item(), p.section);
                // An empty cell takes the place, so the item is in visible_ and the source is not
                // asked again on the next pass.
                cell = std::make_shared<CollectionViewCell>();
            }
            cell->setFrame(r);
            if (d) d->collectionViewWillDisplayCell(*this, *cell, p);
            addSubview(cell);
        }
        if (cell) visible_[p] = cell;
    }
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    ensureLoaded();
    // computeLayout() sets the content width to the bounds width, so a difference means the view
    // was resized and its rows must wrap anew.
    if (contentSize().width != bounds().width()) computeLayout();
    tile();
}

int CollectionView::numberOfSections() {
    ensureLoaded();
    return static_cast<int>(sections_.size());
}

int CollectionView::numberOfItemsInSection(int section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
    return static_cast<int>(sections_[static_cast<size_t>(section)].items.size());
}

Rect CollectionView::frameForItem(IndexPath p) {
    // numberOfItemsInSection() loads the layout first and gives 0 for an unknown section, so the
    // indexing below stays in range. An unknown item gives an empty rectangle.
    if (p.item() < 0 || p.item() >= numberOfItemsInSection(p.section)) return {};
    return sections_[static_cast<size_t>(p.section)].items[static_cast<size_t>(p.item())];
}

Rect CollectionView::frameForHeader(int section) {
    if (section < 0 || section >= numberOfSections()) return {};
    return sections_[static_cast<size_t>(section)].header;
}

CollectionViewCellPtr CollectionView::cellForItem(IndexPath p) {
    layoutIfNeeded();
    return visibleCellAt(visible_, p);
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) {
    layoutIfNeeded();
    return indexPathOfVisibleCell(visible_, cell);
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point pt) {
    ensureLoaded();
    for (size_t s = 0; s < sections_.size(); ++s) {
        const auto& items = sections_[s].items;
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].contains(pt)) return IndexPath{static_cast<int>(s), static_cast<int>(i)};
        }
    }
    return std::nullopt;
}

std::vector<CollectionViewCellPtr> CollectionView::visibleCells() {
    layoutIfNeeded();
    return visibleCellList(visible_);
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    layoutIfNeeded();
    return visibleIndexPaths(visible_);
}

void CollectionView::scrollToItem(IndexPath p, CollectionViewScrollPosition position,
                                  bool animated) {
    Rect r = frameForItem(p);
    // An item that does not exist comes back as an empty rectangle, and there is nowhere to
    // scroll.
    if (r.width() <= 0 && r.height() <= 0) return;
    ScrollAlignment alignment = ScrollAlignment::Nearest;
    if (position == CollectionViewScrollPosition::Top) alignment = ScrollAlignment::Top;
    if (position == CollectionViewScrollPosition::CenteredVertically) {
        alignment = ScrollAlignment::Middle;
    }
    if (position == CollectionViewScrollPosition::Bottom) alignment = ScrollAlignment::Bottom;
    scrollRectVertically(r, alignment, animated);
    layoutIfNeeded();
}

bool CollectionView::tapItem(IndexPath p) {
    if (p.item() < 0 || p.item() >= numberOfItemsInSection(p.section)) return false;
    if (auto d = delegate()) d->collectionViewDidSelectItem(*this, p);
    // True says that the item exists, whether or not a delegate was there to hear of it.
    return true;
}

std::string CollectionView::dumpText() const {
    char buf[96];
    // Reports the last computed layout as it is: being const, it cannot bring it up to date.
    // Output beyond 95 characters is cut.
    std::snprintf(buf, sizeof buf, "%zu sections, offset %g,%g content %gx%g", sections_.size(),
                  contentOffset().x, contentOffset().y, contentSize().width, contentSize().height);
    return buf;
}

}  // namespace pf
