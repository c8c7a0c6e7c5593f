/*
 * Lays out icon-and-title items in a paged grid and reports the tag of the touched one to the
 * delegate. The board's item list is the source of truth: its insert, update and remove methods
 * edit that list and then call reloadData, which takes the item views out, computes their frames
 * and adds them again. The layout object holds only the count and sizes last given to
 * prepareLayout, so that call has to come before frames or the content size are asked for. Touches
 * travel from a single tap recogniser through a frame lookup to tapItem.
 */
#include "messaging/kit/input/qv_plugin_board_view.h"

#include <cmath>

#include "platform/ui/gesture.h"
#include "platform/ui/visual_format.h"

// ---- QVPluginBoardItem ----

QVPluginBoardItem::QVPluginBoardItem(std::string title, pf::ImagePtr image, int tag)
    : title_(std::move(title)), image_(std::move(image)) {
    // The tag sits on the view itself, where updateItemWithTag, removeItemWithTag and tapItem read
    // it back.
    setTag(tag);
    container_ = std::make_shared<pf::View>();
    container_->layer().cornerRadius = 5;
    imageView_ = std::make_shared<pf::ImageView>();
    label_ = std::make_shared<pf::Label>();
    label_->setTextColor(pf::Color::white(137 / 255.0));
    label_->setFont(pf::Font::system(12));
    label_->setTextAlignment(pf::TextAlignment::Center);
    container_->addSubview(imageView_);
    container_->addSubview(label_);
    addSubview(container_);
}

// The stored image and title are copied into the child views on each pass, so a setImage or
// setTitle call becomes visible only at the next layout.
void QVPluginBoardItem::layoutSubviews() {
    imageView_->setImage(image_);
    label_->setText(title_);
    if (!constrained_) {
        // Once the item is shared: the constraints hold on to it weakly.
        constrained_ = true;
        const pf::ViewBindings outer{{"myView", container_}};
        const pf::ViewBindings inner{{"imageView", imageView_}, {"label", label_}};
        for (const char* f : {"H:|[myView]|", "V:|[myView]|"})
            pf::installConstraints(pf::constraintsWithVisualFormat(f, outer));
        // In a 50 by 70 item the picture takes 50 and the gap 5, which leaves 15 points of height
        // for the title.
        for (const char* f :
             {"H:|[imageView(50)]|", "H:|[label]|", "V:|[imageView(50)]-5-[label]|"})
            pf::installConstraints(pf::constraintsWithVisualFormat(f, inner));
    }
    pf::View::layoutSubviews();
}

// ---- QVPluginBoardHorizontalCollectionViewLayout ----

void QVPluginBoardHorizontalCollectionViewLayout::prepareLayout(int64_t count, pf::Size frame,
                                                                pf::Size bounds) {
    cellCount = count;
    frameSize = frame;
    boundsSize = bounds;
}

// Item 13 lands on page 13 / 8 = 1, in column 13 % 4 = 1 and row (13 / 4) % 2 = 1.
pf::Rect QVPluginBoardHorizontalCollectionViewLayout::frameForItem(int64_t r) const {
    const auto& in = kContentInset;
    int64_t page = r / 8, column = r % 4, row = (r / 4) % 2;
    // Three gaps separate four columns. A frame 350 wide gives (350 - 200 - 15 - 15) / 3 = 40.
    float hgap =
        static_cast<float>((frameSize.width - 4 * itemSize.width - in.left - in.right) / 3);
    // Two rows have one gap between them: a frame 220 high gives 220 - 140 - 28 = 52.
    float vgap = static_cast<float>(frameSize.height - 2 * itemSize.height - in.top - in.bottom);
    // The left and top insets are not added here, because reloadData sets them as the scroll
    // view's content inset. With a width of 350, item 13 gets x = 350 + 1 * (50 + 40) = 440.
    double x = boundsSize.width * static_cast<double>(page) +
               static_cast<double>(column) * (itemSize.width + hgap);
    double y = static_cast<double>(row) * (itemSize.height + vgap);
    return {x, y, itemSize.width, itemSize.height};
}

pf::Size QVPluginBoardHorizontalCollectionViewLayout::collectionViewContentSize() const {
    // itemSize is public and can be changed; this keeps the divisions below from meeting a zero.
    if (itemSize.width <= 0 || itemSize.height <= 0) return {0, boundsSize.height};
    double rows = std::floor(static_cast<float>(boundsSize.height / itemSize.height));
    double columns = std::floor(static_cast<float>(boundsSize.width / itemSize.width));
    double perPage = rows * columns;
    // A partly filled page counts as a whole one. Bounds smaller than one item give perPage 0, and
    // so no pages instead of a division by zero.
    double pages = perPage > 0 ? std::ceil(static_cast<double>(cellCount) / perPage) : 0;
    return {pages * boundsSize.width, boundsSize.height};
}

// ---- QVPluginBoardView ----

QVPluginBoardView::QVPluginBoardView(pf::Rect frame) : pf::ScrollView(frame) {
    setPagingEnabled(true);
    setScrollEnabled(false);
    setShowsHorizontalScrollIndicator(false);
    setBackgroundColor(pf::Color::white(248 / 255.0));
    // One recogniser for the board: it owns it, and items may come and go.
    addGestureRecognizer(
        std::make_shared<pf::TapGestureRecognizer>([this](pf::GestureRecognizer& g) {
            // Items are direct subviews of the board, so their frames and this point share one
            // coordinate space.
            pf::Point p = g.locationInView(this);
            for (size_t i = 0; i < allItems_.size(); ++i)
                if (allItems_[i]->frame().contains(p)) {
                    // Leaving right after the call matters: the delegate may change the item list,
                    // and the loop must not go on over it.
                    tapItem(static_cast<int64_t>(i));
                    return;
                }
        }));
    reloadData();
}

void QVPluginBoardView::insertItemWithImage(pf::ImagePtr image, const std::string& title,
                                            int64_t index, int tag) {
    insertItem(std::make_shared<QVPluginBoardItem>(title, std::move(image), tag), index);
}

void QVPluginBoardView::insertItemWithImage(pf::ImagePtr image, const std::string& title, int tag) {
    insertItemWithImage(std::move(image), title, static_cast<int64_t>(allItems_.size()), tag);
}

void QVPluginBoardView::insertItem(QVPluginBoardItemPtr item, int64_t index) {
    if (item) {
        // Read as unsigned, so a negative index lands at the end as well.
        auto at = static_cast<uint64_t>(index);
        // With three items, index -1 becomes a huge unsigned number and is cut to 3, the end of
        // the list.
        if (at > allItems_.size()) at = allItems_.size();
        allItems_.insert(allItems_.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    }
    reloadData();
}

void QVPluginBoardView::updateItemAtIndex(int64_t index, pf::ImagePtr image,
                                          std::optional<std::string> title) {
    if (index < 0 || index >= static_cast<int64_t>(allItems_.size())) return;
    auto& item = *allItems_[static_cast<size_t>(index)];
    if (image) item.setImage(std::move(image));
    // An empty string is a present value and blanks the title; only nullopt keeps the old one.
    if (title) item.setTitle(std::move(*title));
    reloadData();
}

void QVPluginBoardView::updateItemWithTag(int tag, pf::ImagePtr image,
                                          std::optional<std::string> title) {
    // Several items may share a tag, so image and title are copied for each match; moving them
    // would leave nothing for the second.
    for (size_t i = 0; i < allItems_.size(); ++i)
        if (allItems_[i]->tag() == tag) updateItemAtIndex(static_cast<int64_t>(i), image, title);
}

void QVPluginBoardView::removeItemWithTag(int tag) {
    // Every match goes, neighbours with the same tag included.
    std::erase_if(allItems_, [tag](const QVPluginBoardItemPtr& i) { return i->tag() == tag; });
    reloadData();
}

void QVPluginBoardView::removeItemAtIndex(int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(allItems_.size())) return;
    // Later items move down by one, so an index held from before no longer fits them, while their
    // tags still do.
    allItems_.erase(allItems_.begin() + static_cast<std::ptrdiff_t>(index));
    reloadData();
}

void QVPluginBoardView::removeAllItems() {
    allItems_.clear();
    reloadData();
}

bool QVPluginBoardView::tapItem(int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(allItems_.size())) return false;
    // The tag is read before the delegate runs, since the delegate may remove this very item. The
    // result is true even when no delegate is left to tell.
    int tag = allItems_[static_cast<size_t>(index)]->tag();
    if (auto d = delegate_.lock()) d->pluginBoardViewClickedItemWithTag(*this, tag);
    return true;
}

void QVPluginBoardView::reloadData() {
    // Walks a copy, because removal changes the subview list. It goes by subviews and not by
    // allItems_, so that items already erased from the list leave the screen too; other kinds of
    // subview stay.
    for (auto& v : std::vector<pf::ViewPtr>(subviews()))
        if (std::dynamic_pointer_cast<QVPluginBoardItem>(v)) v->removeFromSuperview();
    layout_.prepareLayout(static_cast<int64_t>(allItems_.size()), frame().size, bounds().size);
    setContentInset(QVPluginBoardHorizontalCollectionViewLayout::kContentInset);
    for (size_t i = 0; i < allItems_.size(); ++i) {
        allItems_[i]->setFrame(layout_.frameForItem(static_cast<int64_t>(i)));
        addSubview(allItems_[i]);
        // An item whose frame did not change still needs a layout pass to show a new title or
        // image.
        allItems_[i]->setNeedsLayout();
    }
    setContentSize(layout_.collectionViewContentSize());
    // The grid starts where the insets leave it.
    setContentOffset(minimumContentOffset());
}
