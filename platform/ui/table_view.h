#pragma once
// Tables: sections of rows shown as cells that a data source makes and the
// table reuses. Rows are asked for only while they are on screen (within
// the table's bounds); the table loads its data at its next layout after
// reloadData(), and the queries below lay it out first.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"

namespace pf {

class ImageView;
class Label;
class TableView;
class TableViewCell;

struct IndexPath {
    int section = 0;
    int row = 0;
    int item() const { return row; }
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

// The cells a list shows, by index path: what the table and the collection
// view answer about them.
template <class Cell>
using VisibleCells = std::map<IndexPath, std::shared_ptr<Cell>>;

template <class Cell>
std::shared_ptr<Cell> visibleCellAt(const VisibleCells<Cell>& cells, IndexPath p) {
    auto it = cells.find(p);
    return it == cells.end() ? nullptr : it->second;
}

template <class Cell>
std::optional<IndexPath> indexPathOfVisibleCell(const VisibleCells<Cell>& cells, const Cell& cell) {
    for (const auto& [p, c] : cells) {
        if (c.get() == &cell) return p;
    }
    return std::nullopt;
}

// In index order.
template <class Cell>
std::vector<std::shared_ptr<Cell>> visibleCellList(const VisibleCells<Cell>& cells) {
    std::vector<std::shared_ptr<Cell>> out;
    for (const auto& entry : cells) out.push_back(entry.second);
    return out;
}

template <class Cell>
std::vector<IndexPath> visibleIndexPaths(const VisibleCells<Cell>& cells) {
    std::vector<IndexPath> out;
    for (const auto& entry : cells) out.push_back(entry.first);
    return out;
}

enum class TableViewStyle { Plain, Grouped };
enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessory { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellEditingStyle { None, Delete, Insert };
enum class TableViewSeparatorStyle { None, SingleLine };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

using TableViewCellPtr = std::shared_ptr<TableViewCell>;

class TableViewCell : public View {
  public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           std::string reuseIdentifier = "");

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    TableViewCellStyle cellStyle() const { return style_; }
    // Cells put their own views in here.
    View& contentView() { return *contentView_; }
    // The title (every style) and the detail (none in the default style),
    // made on first use.
    Label& textLabel();
    Label* detailTextLabel();
    ImageView& imageView();

    TableViewCellAccessory accessoryType() const { return accessory_; }
    void setAccessoryType(TableViewCellAccessory a);
    ViewPtr accessoryView() const { return accessoryView_; }
    void setAccessoryView(ViewPtr v);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(EdgeInsets i) { separatorInset_ = i; }
    // The delete button a swipe reveals, while it shows.
    const std::optional<std::string>& deleteConfirmation() const { return deleteConfirmation_; }
    // Where that button lies, in the cell's coordinates.
    Rect deleteButtonFrame() const;

    // Called before a cell leaves the reuse queue again.
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    void draw(Canvas& canvas) const override;
    std::string dumpText() const override;

  private:
    friend class TableView;
    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    ViewPtr contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessory accessory_ = TableViewCellAccessory::None;
    ViewPtr accessoryView_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    bool selected_ = false;
    bool highlighted_ = false;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    std::optional<std::string> deleteConfirmation_;
    TableView* table_ = nullptr;
};

class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int tableViewNumberOfRows(TableView&, int section) = 0;
    virtual TableViewCellPtr tableViewCellForRow(TableView&, IndexPath) = 0;
    virtual std::optional<std::string> tableViewTitleForHeader(TableView&, int /*section*/) {
        return std::nullopt;
    }
    virtual std::optional<std::string> tableViewTitleForFooter(TableView&, int /*section*/) {
        return std::nullopt;
    }
    // Titles of the index along the right edge; none: no index.
    virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
    // The section that the index title at `index` leads to.
    virtual int tableViewSectionForSectionIndexTitle(TableView&, const std::string& /*title*/,
                                                     int index) {
        return index;
    }
    virtual bool tableViewCanEditRow(TableView&, IndexPath) { return true; }
    virtual void tableViewCommitEditing(TableView&, TableViewCellEditingStyle, IndexPath) {}
    virtual bool tableViewCanMoveRow(TableView&, IndexPath) { return false; }
    virtual void tableViewMoveRow(TableView&, IndexPath /*from*/, IndexPath /*to*/) {}
};

// Optional operations; an empty answer means "not implemented" (the
// table's own value is used).
class TableViewDelegate : public virtual ScrollViewDelegate {
  public:
    virtual std::optional<double> tableViewHeightForRow(TableView&, IndexPath) {
        return std::nullopt;
    }
    virtual std::optional<double> tableViewHeightForHeader(TableView&, int) { return std::nullopt; }
    virtual std::optional<double> tableViewHeightForFooter(TableView&, int) { return std::nullopt; }
    virtual ViewPtr tableViewViewForHeader(TableView&, int) { return nullptr; }
    virtual ViewPtr tableViewViewForFooter(TableView&, int) { return nullptr; }
    virtual void tableViewWillDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    // Answers the row to select instead, or none to select nothing.
    virtual std::optional<IndexPath> tableViewWillSelectRow(TableView&, IndexPath p) { return p; }
    virtual void tableViewDidSelectRow(TableView&, IndexPath) {}
    virtual void tableViewDidDeselectRow(TableView&, IndexPath) {}
    virtual TableViewCellEditingStyle tableViewEditingStyleForRow(TableView&, IndexPath) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::optional<std::string> tableViewTitleForDeleteConfirmation(TableView&, IndexPath) {
        return std::nullopt;
    }
    virtual void tableViewWillBeginEditingRow(TableView&, IndexPath) {}
    virtual void tableViewDidEndEditingRow(TableView&, std::optional<IndexPath>) {}
};

class TableView : public ScrollView {
  public:
    explicit TableView(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    TableViewStyle tableStyle() const { return style_; }

    // Neither is owned.
    void setDataSource(std::weak_ptr<TableViewDataSource> ds);
    void setDelegate(std::weak_ptr<TableViewDelegate> d);
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    double sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(double h);
    double sectionFooterHeight() const { return footerHeight_; }
    void setSectionFooterHeight(double h);
    ViewPtr tableHeaderView() const { return tableHeader_; }
    void setTableHeaderView(ViewPtr v);
    ViewPtr tableFooterView() const { return tableFooter_; }
    void setTableFooterView(ViewPtr v);
    ViewPtr backgroundView() const { return background_; }
    void setBackgroundView(ViewPtr v);
    TableViewSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewSeparatorStyle s) { separatorStyle_ = s; }
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(Color c) { separatorColor_ = c; }
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool on) { allowsSelection_ = on; }
    bool isEditing() const { return editing_; }
    void setEditing(bool on, bool animated = false);

    // ---- cells ----
    using CellFactory = std::function<TableViewCellPtr()>;
    void registerCell(const std::string& identifier, CellFactory factory);
    // A free cell of that identifier (prepared for reuse), else a new one
    // from a registered factory, else none.
    TableViewCellPtr dequeueReusableCell(const std::string& identifier);

    // ---- data ----
    void reloadData();
    void reloadRows(const std::vector<IndexPath>& rows,
                    TableViewRowAnimation animation = TableViewRowAnimation::Automatic);
    void reloadSections(const std::vector<int>& sections,
                        TableViewRowAnimation animation = TableViewRowAnimation::Automatic);
    // Changes between beginUpdates and endUpdates are checked together: each
    // section must then have its old row count plus the inserted minus the
    // deleted rows, else std::logic_error is thrown (a programming error, as
    // on the phone). Outside a batch each change is its own batch.
    void beginUpdates();
    void endUpdates();
    void insertRows(const std::vector<IndexPath>& rows,
                    TableViewRowAnimation animation = TableViewRowAnimation::Automatic);
    void deleteRows(const std::vector<IndexPath>& rows,
                    TableViewRowAnimation animation = TableViewRowAnimation::Automatic);
    void moveRow(IndexPath from, IndexPath to);
    void insertSections(const std::vector<int>& sections,
                        TableViewRowAnimation animation = TableViewRowAnimation::Automatic);
    void deleteSections(const std::vector<int>& sections,
                        TableViewRowAnimation animation = TableViewRowAnimation::Automatic);

    int numberOfSections();
    int numberOfRows(int section);
    Rect rectForRow(IndexPath p);
    Rect rectForHeader(int section);
    // The cell showing the row, if it is on screen.
    TableViewCellPtr cellForRow(IndexPath p);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);
    // `p` in content coordinates.
    std::optional<IndexPath> indexPathForRowAtPoint(Point p);
    std::vector<TableViewCellPtr> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    ViewPtr headerViewForSection(int section);
    // The section index shown along the right edge (read at the last load).
    const std::vector<std::string>& sectionIndexTitles();

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRow(std::optional<IndexPath> p, bool animated,
                   TableViewScrollPosition position = TableViewScrollPosition::None);
    void deselectRow(IndexPath p, bool animated);
    // The row a finger rests on shows pressed (none: no row does); the
    // touch takes it back when it ends or turns into a drag.
    void highlightRow(std::optional<IndexPath> p);
    std::optional<IndexPath> indexPathForHighlightedRow() const { return highlighted_; }
    void scrollToRow(IndexPath p, TableViewScrollPosition position, bool animated);

    // ---- the person's actions (act.h) ----
    // A tap on a row: the delegate may redirect or refuse; the row is
    // selected and the delegate told. False when nothing was selected.
    bool tapRow(IndexPath p);
    // A swipe that reveals the row's delete button; answers its title, or
    // none when the row cannot be deleted.
    std::optional<std::string> swipeRow(IndexPath p);
    // Pressing the revealed delete button: the data source commits.
    bool pressDeleteConfirmation(IndexPath p);
    // A touch on the index title at `index`: the section it leads to comes
    // to the top. False when there is no such title.
    bool tapSectionIndex(int index);

    void layoutSubviews() override;
    void draw(Canvas& canvas) const override;
    std::string dumpText() const override;

  private:
    struct Section {
        double header = 0;
        double footer = 0;
        std::vector<double> rows;
        std::optional<std::string> headerTitle;
        std::optional<std::string> footerTitle;
        double top = 0;  // content y of the header
    };
    struct Update {
        std::map<int, std::set<int>> deleted;   // by old section
        std::map<int, std::set<int>> inserted;  // by new section
        std::vector<std::pair<IndexPath, IndexPath>> moved;
        std::set<IndexPath> reloadedRows;
        std::set<int> deletedSections;
        std::set<int> insertedSections;
    };

    void ensureLoaded();
    void loadModel();
    void layoutModel();
    void tile();
    void applyUpdate();
    void recycle(const TableViewCellPtr& cell);
    ViewPtr makeHeaderView(int section, bool footer);

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = 44;
    double headerHeight_;
    double footerHeight_;
    ViewPtr tableHeader_;
    ViewPtr tableFooter_;
    ViewPtr background_;
    TableViewSeparatorStyle separatorStyle_ = TableViewSeparatorStyle::SingleLine;
    Color separatorColor_ = Color::rgb255(200, 199, 204);
    bool allowsSelection_ = true;
    bool editing_ = false;

    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<TableViewCellPtr>> reuse_;
    VisibleCells<TableViewCell> visible_;
    std::map<int, ViewPtr> headers_;
    std::map<int, ViewPtr> footers_;
    std::vector<Section> sections_;
    bool loaded_ = false;
    bool needsReload_ = true;
    int batchDepth_ = 0;
    Update pending_;
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> highlighted_;
    std::optional<IndexPath> swiped_;
    std::vector<std::string> indexTitles_;
    ViewPtr indexView_;
};

}  // namespace pf
