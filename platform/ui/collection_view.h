#pragma once
// Collection views: sections of items placed by a flow layout (items in
// lines, a line break when the next item no longer fits, an optional header
// per section). Items are made by the data source only while they are on
// screen (within the bounds) and reused through per-identifier queues. The
// view lays itself out on demand; the queries below lay it out first.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"

namespace pf {

class CollectionView;

inline constexpr const char* kCollectionElementKindSectionHeader = "SectionHeader";

// A header (or any supplementary view) of a section.
class CollectionReusableView : public View {
  public:
    CollectionReusableView() = default;
    explicit CollectionReusableView(Rect frame) : View(frame) {}
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Called before a queued view is handed out again.
    virtual void prepareForReuse() {}

  private:
    friend class CollectionView;
    std::string reuseIdentifier_;
};

class CollectionViewCell : public CollectionReusableView {
  public:
    CollectionViewCell();
    explicit CollectionViewCell(Rect frame);
    // Cells put their own views in here; it follows the cell's size.
    View& contentView() { return *contentView_; }

  private:
    ViewPtr contentView_;
};

using CollectionViewCellPtr = std::shared_ptr<CollectionViewCell>;

enum class CollectionViewScrollDirection { Vertical, Horizontal };
enum class CollectionViewScrollPosition { None, Top, CenteredVertically, Bottom };

// Places items in lines across the width, left to right, top to bottom.
// Only vertical scrolling is laid out; the horizontal direction is kept for
// callers that set it.
class CollectionViewFlowLayout {
  public:
    Size itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
    Size headerReferenceSize;
    CollectionViewScrollDirection scrollDirection = CollectionViewScrollDirection::Vertical;

    // Sizes are asked for again at the next layout.
    void invalidateLayout();
    CollectionView* collectionView() const { return view_; }

  private:
    friend class CollectionView;
    CollectionView* view_ = nullptr;
};

class CollectionViewDataSource {
  public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView&) { return 1; }
    virtual int collectionViewNumberOfItems(CollectionView&, int section) = 0;
    virtual CollectionViewCellPtr collectionViewCellForItem(CollectionView&, IndexPath) = 0;
    virtual std::shared_ptr<CollectionReusableView> collectionViewSupplementaryView(
        CollectionView&, const std::string& /*kind*/, IndexPath) {
        return nullptr;
    }
};

// Optional operations; an empty answer means the layout's own value.
class CollectionViewDelegateFlowLayout : public virtual ScrollViewDelegate {
  public:
    virtual std::optional<Size> collectionViewSizeForItem(CollectionView&,
                                                          CollectionViewFlowLayout&, IndexPath) {
        return std::nullopt;
    }
    virtual std::optional<Size> collectionViewReferenceSizeForHeader(CollectionView&,
                                                                     CollectionViewFlowLayout&,
                                                                     int /*section*/) {
        return std::nullopt;
    }
    virtual void collectionViewWillDisplayCell(CollectionView&, CollectionViewCell&, IndexPath) {}
    virtual void collectionViewDidSelectItem(CollectionView&, IndexPath) {}
};

class CollectionView : public ScrollView {
  public:
    CollectionView(Rect frame, std::shared_ptr<CollectionViewFlowLayout> layout);
    ~CollectionView() override;

    CollectionViewFlowLayout& collectionViewLayout() { return *layout_; }

    // Neither is owned.
    void setDataSource(std::weak_ptr<CollectionViewDataSource> ds);
    void setDelegate(std::weak_ptr<CollectionViewDelegateFlowLayout> d);
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    std::shared_ptr<CollectionViewDelegateFlowLayout> delegate() const { return delegate_.lock(); }

    // ---- reuse ----
    using CellFactory = std::function<CollectionViewCellPtr()>;
    using SupplementaryFactory = std::function<std::shared_ptr<CollectionReusableView>()>;
    void registerCell(const std::string& identifier, CellFactory factory);
    void registerSupplementaryView(const std::string& kind, const std::string& identifier,
                                   SupplementaryFactory factory);
    bool hasRegisteredCell(const std::string& identifier) const {
        return factories_.count(identifier) != 0;
    }
    // A queued cell of that identifier (prepared for reuse), else a new one
    // from its factory; std::logic_error for an identifier never registered
    // (a programming error, as on the phone).
    CollectionViewCellPtr dequeueReusableCell(const std::string& identifier, IndexPath p);
    std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryView(
        const std::string& kind, const std::string& identifier, IndexPath p);

    // ---- data ----
    // The view counts the source's items here and at each insertion or
    // deletion, never on a layout pass: items the source gained meanwhile
    // show once the view is told of them.
    void reloadData();
    // Each change is checked against the data source: every section must then
    // hold its old count plus the inserted minus the deleted items, else
    // std::logic_error is thrown.
    void insertItems(const std::vector<IndexPath>& items);
    void deleteItems(const std::vector<IndexPath>& items);
    void reloadItems(const std::vector<IndexPath>& items);

    int numberOfSections();
    int numberOfItemsInSection(int section);
    // Content coordinates; an empty rectangle for an item that does not exist.
    Rect frameForItem(IndexPath p);
    Rect frameForHeader(int section);
    CollectionViewCellPtr cellForItem(IndexPath p);
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell);
    std::optional<IndexPath> indexPathForItemAtPoint(Point p);
    std::vector<CollectionViewCellPtr> visibleCells();
    // In index order.
    std::vector<IndexPath> indexPathsForVisibleItems();
    void scrollToItem(IndexPath p, CollectionViewScrollPosition position, bool animated);

    // The person taps an item: the delegate hears of it.
    bool tapItem(IndexPath p);

    void layoutSubviews() override;
    std::string dumpText() const override;

  private:
    struct Section {
        Rect header;
        std::vector<Rect> items;
    };
    void loadCounts();
    void ensureLoaded();
    void computeLayout();
    void tile();
    void recycleAll();
    void recycle(const CollectionViewCellPtr& cell);
    void checkCounts(const std::map<int, int>& delta);
    std::vector<int> sourceCounts();

    std::shared_ptr<CollectionViewFlowLayout> layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegateFlowLayout> delegate_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, SupplementaryFactory> supplementaryFactories_;
    std::map<std::string, std::vector<CollectionViewCellPtr>> reuse_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionReusableView>>> reuseSupplementary_;
    VisibleCells<CollectionViewCell> visible_;
    std::map<int, std::shared_ptr<CollectionReusableView>> headers_;
    std::vector<Section> sections_;
    std::vector<int> counts_;  // of items in each section, as the view was told
    bool needsReload_ = true;
    bool layoutStale_ = true;
};

}  // namespace pf
