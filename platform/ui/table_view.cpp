/*
 * Shows sections of rows in a scroll view, holding cells only for the rows on screen. The data
 * source and delegate are read into sections_ (heights and titles), layoutModel() turns that into
 * positions, and tile() makes cells and header views for the visible part, recycling the others by
 * reuse identifier. reloadData() only marks the model stale; the next layout or query loads it
 * through ensureLoaded(). Batch updates collect changes and check them against the data source
 * when the outermost endUpdates() runs. Cells point back to their table, which clears that pointer
 * when it is destroyed.
 */
#include "platform/ui/table_view.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/foundation/log.h"
#include "platform/media/canvas.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace pf {

// ---- TableViewCell ----

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::white());
    contentView_ = std::make_shared<View>(bounds());
    addSubview(contentView_);
}

// Labels and the image view are made on first access, so a cell that never uses them carries no
// extra subviews. Merely reading through this accessor therefore creates the label.
Label& TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        textLabel_->setFont(Font::system(style_ == TableViewCellStyle::Value2 ? 12 : 17));
        if (style_ == TableViewCellStyle::Value2) {
            textLabel_->setTextAlignment(TextAlignment::Right);
            textLabel_->setTextColor(Color::rgb255(0, 122, 255));
        }
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return *textLabel_;
}

// Null for the Default style, which has no detail text; callers must check.
Label* TableViewCell::detailTextLabel() {
    if (style_ == TableViewCellStyle::Default) return nullptr;
    if (!detailLabel_) {
        detailLabel_ = std::make_shared<Label>();
        switch (style_) {
            case TableViewCellStyle::Value1:
                detailLabel_->setFont(Font::system(17));
                detailLabel_->setTextColor(Color::white(0.56));
                detailLabel_->setTextAlignment(TextAlignment::Right);
                break;
            case TableViewCellStyle::Subtitle:
                detailLabel_->setFont(Font::system(12));
                break;
            default:
                detailLabel_->setFont(Font::system(12));
                break;
        }
        contentView_->addSubview(detailLabel_);
        setNeedsLayout();
    }
    return detailLabel_.get();
}

ImageView& TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return *imageView_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessory a) {
    accessory_ = a;
    setNeedsLayout();
}

// The view keeps the size it arrives with: layoutSubviews() only moves it to the right edge and
// centers it, so it must be sized beforehand.
void TableViewCell::setAccessoryView(ViewPtr v) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
}

// Reserves room at the right for the accessory first, then arranges image and labels within what
// is left. Widths are floored at zero, so a narrow cell gives empty labels instead of negative
// sizes.
void TableViewCell::layoutSubviews() {
    View::layoutSubviews();
    const double W = bounds().width(), H = bounds().height();
    double accessoryWidth = 0;
    if (accessoryView_) {
        Rect f = accessoryView_->frame();
        accessoryView_->setFrame(
            Rect(W - 15 - f.width(), (H - f.height()) / 2, f.width(), f.height()));
        accessoryWidth = f.width() + 15;
    } else if (accessory_ != TableViewCellAccessory::None) {
        // Room for the marks that draw() strokes: a 320-point cell leaves 287 for the content
        // view.
        accessoryWidth = 33;
    }
    contentView_->setFrame(Rect(0, 0, std::max(0.0, W - accessoryWidth), H));
    const double CW = contentView_->bounds().width();
    double x = 15;
    if (imageView_ && imageView_->image()) {
        Size s = imageView_->image()->size();
        s.height = std::min(s.height, H);
        imageView_->setFrame(Rect(15, (H - s.height) / 2, s.width, s.height));
        // Text starts 15 points after the picture: a 40-point wide image moves it from 15 to 70.
        x = 15 + s.width + 15;
    }
    Size ts = textLabel_ ? textLabel_->sizeThatFits({0, 0}) : Size{};
    Size ds = detailLabel_ ? detailLabel_->sizeThatFits({0, 0}) : Size{};
    switch (style_) {
        case TableViewCellStyle::Default:
            if (textLabel_) textLabel_->setFrame(Rect(x, 0, std::max(0.0, CW - x - 15), H));
            break;
        case TableViewCellStyle::Value1: {
            // The detail text takes its width first and the main label gets the rest. With a
            // content width of 320 and a 60-point detail, the detail spans 245 to 305 and the main
            // label ends at 235, keeping a 10-point gap.
            double dw = std::min(ds.width, std::max(0.0, CW - x - 15));
            if (detailLabel_)
                detailLabel_->setFrame(Rect(CW - 15 - dw, (H - ds.height) / 2, dw, ds.height));
            double textRight =
                detailLabel_ && !detailLabel_->text().empty() ? CW - 15 - dw - 10 : CW - 15;
            if (textLabel_) textLabel_->setFrame(Rect(x, 0, std::max(0.0, textRight - x), H));
            break;
        }
        case TableViewCellStyle::Value2:
            if (textLabel_) textLabel_->setFrame(Rect(15, 0, 67, H));
            if (detailLabel_) detailLabel_->setFrame(Rect(88, 0, std::max(0.0, CW - 88 - 15), H));
            break;
        case TableViewCellStyle::Subtitle: {
            // Centers the two lines as one block: heights of 20 and 14 in a 44-point row start at
            // (44 - 34) / 2 = 5, with the detail at 25.
            double total = ts.height + ds.height;
            double y = (H - total) / 2;
            if (textLabel_) textLabel_->setFrame(Rect(x, y, std::max(0.0, CW - x - 15), ts.height));
            if (detailLabel_) {
                detailLabel_->setFrame(
                    Rect(x, y + ts.height, std::max(0.0, CW - x - 15), ds.height));
            }
            break;
        }
    }
}

void TableViewCell::draw(Canvas& canvas) const {
    Rect b({0, 0}, bounds().size);
    if ((selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None) {
        canvas.fillRect(b, Color::white(0.85));
    }
    Color mark = Color::white(0.78);
    double midY = b.height() / 2;
    // Both marks fall inside the 33 points that layoutSubviews() keeps free. In a 320-point cell
    // the arrow spans 297 to 303.5 and the checkmark 291 to 305. A custom accessory view replaces
    // either.
    if (!accessoryView_ && accessory_ == TableViewCellAccessory::DisclosureIndicator) {
        double x = b.width() - 15 - 8;
        canvas.strokeLine({x, midY - 6.5}, {x + 6.5, midY}, mark, 2);
        canvas.strokeLine({x + 6.5, midY}, {x, midY + 6.5}, mark, 2);
    } else if (!accessoryView_ && accessory_ == TableViewCellAccessory::Checkmark) {
        double x = b.width() - 15 - 14;
        Color blue = Color::rgb255(0, 122, 255);
        canvas.strokeLine({x, midY}, {x + 5, midY + 5}, blue, 2);
        canvas.strokeLine({x + 5, midY + 5}, {x + 14, midY - 6}, blue, 2);
    }
    // The separator's style and color belong to the table, so a cell outside a table draws none.
    if (table_ && table_->separatorStyle() == TableViewSeparatorStyle::SingleLine) {
        canvas.fillRect(Rect(separatorInset_.left, b.height() - 0.5,
                             b.width() - separatorInset_.left - separatorInset_.right, 0.5),
                        table_->separatorColor());
    }
    // Drawn after the accessory and the separator, so the button covers them.
    if (deleteConfirmation_) {
        // The revealed delete button at the row's right end.
        TextStyle style;
        style.font = Font::system(17);
        style.color = Color::white();
        style.alignment = TextAlignment::Center;
        style.numberOfLines = 1;
        Rect r = deleteButtonFrame();
        canvas.fillRect(r, Color::rgb255(255, 59, 48));
        canvas.drawText(*deleteConfirmation_, Rect(r.x(), midY - 11, r.width(), 22), style);
    }
}

Rect TableViewCell::deleteButtonFrame() const {
    return Rect(bounds().width() - 82, 0, 82, bounds().height());
}

std::string TableViewCell::dumpText() const {
    std::string s;
    if (selected_) s += "[selected]";
    if (highlighted_) s += "[highlighted]";
    if (deleteConfirmation_) s += "[" + *deleteConfirmation_ + "]";
    return s;
}

// ---- TableView ----

namespace {

// Section titles drawn as the table's own header views.
class TableHeaderTitleView : public View {
  public:
    // Grouped titles get no background, which lets the table's own color show behind them; plain
    // ones get a light band.
    TableHeaderTitleView(const std::string& text, bool grouped) {
        label_ = std::make_shared<Label>();
        label_->setText(text);
        label_->setFont(grouped ? Font::system(13) : Font::boldSystem(15));
        label_->setTextColor(grouped ? Color::white(0.43) : Color::black());
        addSubview(label_);
        if (!grouped) setBackgroundColor(Color::white(0.97));
    }
    void layoutSubviews() override {
        View::layoutSubviews();
        label_->setFrame(Rect(15, 0, std::max(0.0, bounds().width() - 30), bounds().height()));
    }
    std::string kind() const override { return "TableSectionHeader"; }

  private:
    std::shared_ptr<Label> label_;
};

// Limit for each reuse identifier, not for the table as a whole; recycle() does not queue cells
// beyond it.
constexpr size_t kMaxReusable = 32;

}  // namespace

// The default section heights depend on the style, 22 points for plain and 28 for grouped.
// loadModel() uses them when the delegate gives no height.
TableView::TableView(Rect frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      headerHeight_(style == TableViewStyle::Plain ? 22 : 28),
      footerHeight_(style == TableViewStyle::Plain ? 22 : 28) {
    setBackgroundColor(style == TableViewStyle::Plain ? Color::white()
                                                      : Color::rgb255(239, 239, 244));
    setAlwaysBounceVertical(true);
}

// Cells are shared and may be held elsewhere after the table is gone, so their back pointers are
// cleared, both for those on screen and for those queued.
TableView::~TableView() {
    for (auto& [ip, cell] : visible_) cell->table_ = nullptr;
    for (auto& [id, cells] : reuse_) {
        for (auto& c : cells) c->table_ = nullptr;
    }
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> ds) {
    dataSource_ = std::move(ds);
    reloadData();
}

// The scroll view part needs the same object as its own delegate type, so the pointer is locked
// before d is moved away. A reload is needed only once a model exists, because row heights and
// header views come from the delegate.
void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    std::shared_ptr<TableViewDelegate> strong = d.lock();
    delegate_ = std::move(d);
    ScrollView::setDelegate(std::shared_ptr<ScrollViewDelegate>(strong));
    if (loaded_) reloadData();
}

// Heights are copied into sections_ when the model loads, so a new default takes effect only
// through a reload, which also drops the selection.
void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    reloadData();
}

void TableView::setSectionHeaderHeight(double h) {
    headerHeight_ = h;
    reloadData();
}

void TableView::setSectionFooterHeight(double h) {
    footerHeight_ = h;
    reloadData();
}

// The table takes the height from the view's own frame and sets only position and width, so the
// view must have its height before layout.
void TableView::setTableHeaderView(ViewPtr v) {
    if (tableHeader_) tableHeader_->removeFromSuperview();
    tableHeader_ = std::move(v);
    if (tableHeader_) addSubview(tableHeader_);
    setNeedsLayout();
}

void TableView::setTableFooterView(ViewPtr v) {
    if (tableFooter_) tableFooter_->removeFromSuperview();
    tableFooter_ = std::move(v);
    if (tableFooter_) addSubview(tableFooter_);
    setNeedsLayout();
}

void TableView::setBackgroundView(ViewPtr v) {
    if (background_) background_->removeFromSuperview();
    background_ = std::move(v);
    if (background_) insertSubview(background_, 0);
    setNeedsLayout();
}

void TableView::setEditing(bool on, bool) {
    editing_ = on;
    setNeedsLayout();
}

void TableView::registerCell(const std::string& identifier, CellFactory factory) {
    factories_[identifier] = std::move(factory);
}

// Takes the cell queued last, or else builds one with the registered factory. Null means neither
// exists, and the data source then has to make its own cell.
TableViewCellPtr TableView::dequeueReusableCell(const std::string& identifier) {
    auto& queue = reuse_[identifier];
    if (!queue.empty()) {
        TableViewCellPtr cell = queue.back();
        queue.pop_back();
        // State of the former row is wiped before prepareForReuse(), so an override already sees a
        // neutral cell. tile() later sets the flags for the new row.
        cell->selected_ = false;
        cell->highlighted_ = false;
        cell->deleteConfirmation_.reset();
        cell->prepareForReuse();
        return cell;
    }
    auto it = factories_.find(identifier);
    if (it == factories_.end() || !it->second) return nullptr;
    TableViewCellPtr cell = it->second();
    // Stamps the identifier that recycle() uses to choose the queue.
    if (cell) cell->reuseIdentifier_ = identifier;
    return cell;
}

// Takes a cell off the table and queues it for reuse. A cell without an identifier could never be
// asked for again, so it is released and its back pointer cleared.
void TableView::recycle(const TableViewCellPtr& cell) {
    if (!cell) return;
    if (cell->superview() == this) cell->removeFromSuperview();
    cell->deleteConfirmation_.reset();
    if (cell->reuseIdentifier_.empty()) {
        cell->table_ = nullptr;
        return;
    }
    auto& queue = reuse_[cell->reuseIdentifier_];
    if (queue.size() < kMaxReusable) queue.push_back(cell);
}

// Forgets cells, section views, selection and highlight at once, but asks the data source nothing
// yet. Several calls before the next layout therefore cost only one load.
void TableView::reloadData() {
    for (auto& [ip, cell] : visible_) recycle(cell);
    visible_.clear();
    for (auto& [s, v] : headers_) v->removeFromSuperview();
    for (auto& [s, v] : footers_) v->removeFromSuperview();
    headers_.clear();
    footers_.clear();
    selected_.reset();
    highlighted_.reset();
    swiped_.reset();
    needsReload_ = true;
    setNeedsLayout();
}

// Queries about rows call this first, so they answer from a loaded model even before any layout.
void TableView::ensureLoaded() {
    if (!needsReload_) return;
    // Cleared before loading, so that a data source which queries the table from its callbacks
    // does not start the load again.
    needsReload_ = false;
    loadModel();
    layoutModel();
}

namespace {

// The column of section index titles along a table's right edge.
class SectionIndexView : public View {
  public:
    static constexpr double kWidth = 16;
    static constexpr double kTitleHeight = 14;
    std::vector<std::string> titles;
    void draw(Canvas& canvas) const override {
        TextStyle style;
        style.font = Font::system(11);
        style.color = Color::rgb255(0, 122, 255);
        style.alignment = TextAlignment::Center;
        style.numberOfLines = 1;
        // The column is centered vertically: 26 titles take 364 points, so in a height of 500 they
        // start at 68.
        double top = (bounds().height() - kTitleHeight * static_cast<double>(titles.size())) / 2;
        for (size_t i = 0; i < titles.size(); ++i)
            canvas.drawText(titles[i],
                            {0, top + kTitleHeight * static_cast<double>(i), kWidth, kTitleHeight},
                            style);
    }
    std::string dumpText() const override {
        std::string out;
        for (const auto& t : titles) out += t;
        return out;
    }
};

}  // namespace

// Reads counts, heights and titles for every section and row, visible or not, but creates no
// cells. Callers must have emptied headers_ and footers_, because only views the delegate supplies
// now are written and older ones would stay. Without a data source the table ends up with no
// sections.
void TableView::loadModel() {
    loaded_ = true;
    sections_.clear();
    auto ds = dataSource();
    indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
    if (!ds) return;
    auto d = delegate();
    // Negative counts and row heights are raised to zero, so positions never run backwards through
    // the rows.
    int n = std::max(0, ds->numberOfSectionsInTableView(*this));
    for (int s = 0; s < n; ++s) {
        Section sec;
        int rows = std::max(0, ds->tableViewNumberOfRows(*this, s));
        sec.rows.reserve(static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            std::optional<double> h = d ? d->tableViewHeightForRow(*this, {s, r}) : std::nullopt;
            sec.rows.push_back(std::max(0.0, h.value_or(rowHeight_)));
        }
        sec.headerTitle = ds->tableViewTitleForHeader(*this, s);
        sec.footerTitle = ds->tableViewTitleForFooter(*this, s);
        ViewPtr hv = d ? d->tableViewViewForHeader(*this, s) : nullptr;
        ViewPtr fv = d ? d->tableViewViewForFooter(*this, s) : nullptr;
        // Put in the cache in advance, so that makeHeaderView() finds the delegate's view before
        // it considers a title.
        if (hv) headers_[s] = hv;
        if (fv) footers_[s] = fv;
        auto headerH = d ? d->tableViewHeightForHeader(*this, s) : std::nullopt;
        auto footerH = d ? d->tableViewHeightForFooter(*this, s) : std::nullopt;
        bool grouped = style_ == TableViewStyle::Grouped;
        // The delegate's height wins. Otherwise a section with a view or title, or any section of
        // a grouped table, gets the default height, and the rest get none.
        sec.header = headerH.value_or((hv || sec.headerTitle || grouped) ? headerHeight_ : 0);
        sec.footer = footerH.value_or((fv || sec.footerTitle || grouped) ? footerHeight_ : 0);
        sections_.push_back(std::move(sec));
    }
}

// Stacks table header, sections and table footer from the top and sets the content size. It runs
// on every layout, so a new width or table header height is taken up without asking the data
// source again.
void TableView::layoutModel() {
    const double W = bounds().width();
    double y = 0;
    if (tableHeader_) {
        Rect f = tableHeader_->frame();
        tableHeader_->setFrame(Rect(0, 0, W, f.height()));
        y = f.height();
    }
    for (auto& sec : sections_) {
        // Only the section's top is stored; row positions are summed when needed. With a 50-point
        // table header, a 22-point section header, three 44-point rows and no footer, the first
        // section starts at 50 and the next at 50 + 22 + 132 = 204.
        sec.top = y;
        y += sec.header;
        for (double h : sec.rows) y += h;
        y += sec.footer;
    }
    if (tableFooter_) {
        Rect f = tableFooter_->frame();
        tableFooter_->setFrame(Rect(0, y, W, f.height()));
        y += f.height();
    }
    setContentSizeKeepingOffsetWithin({W, y});
}

int TableView::numberOfSections() {
    ensureLoaded();
    return static_cast<int>(sections_.size());
}

int TableView::numberOfRows(int section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
    return static_cast<int>(sections_[static_cast<size_t>(section)].rows.size());
}

// In content coordinates, whether or not the row is on screen; an unknown path gives an empty
// rectangle. For a section starting at 50 with a 22-point header and 44-point rows, row 2 starts
// at 50 + 22 + 88 = 160.
Rect TableView::rectForRow(IndexPath p) {
    ensureLoaded();
    if (p.section < 0 || p.section >= static_cast<int>(sections_.size())) return {};
    const Section& sec = sections_[static_cast<size_t>(p.section)];
    if (p.row < 0 || p.row >= static_cast<int>(sec.rows.size())) return {};
    double y = sec.top + sec.header;
    for (int r = 0; r < p.row; ++r) y += sec.rows[static_cast<size_t>(r)];
    return Rect(0, y, bounds().width(), sec.rows[static_cast<size_t>(p.row)]);
}

Rect TableView::rectForHeader(int section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int>(sections_.size())) return {};
    const Section& sec = sections_[static_cast<size_t>(section)];
    return Rect(0, sec.top, bounds().width(), sec.header);
}

// Returns the cached view, or makes one from the title and caches it; null when the section has
// neither. The section index is not checked, so it must come from the loaded model.
ViewPtr TableView::makeHeaderView(int section, bool footer) {
    auto& cache = footer ? footers_ : headers_;
    if (auto it = cache.find(section); it != cache.end()) return it->second;
    const Section& sec = sections_[static_cast<size_t>(section)];
    const auto& title = footer ? sec.footerTitle : sec.headerTitle;
    if (!title) return nullptr;
    ViewPtr v = std::make_shared<TableHeaderTitleView>(*title, style_ == TableViewStyle::Grouped);
    cache[section] = v;
    return v;
}

// Makes the subviews match the visible part of the content. It first finds the rows and section
// views on screen, then recycles cells that left, then fills the gaps from the data source.
// Positions come from layoutModel(), which must have run before.
void TableView::tile() {
    const double W = bounds().width();
    // A scroll view's bounds start at its content offset, so this is the visible part in the same
    // coordinates as the row frames.
    Rect visible = bounds();
    auto ds = dataSource();
    auto d = delegate();
    // The rows on screen now, with their frames.
    std::vector<std::pair<IndexPath, Rect>> wanted;
    for (size_t s = 0; s < sections_.size(); ++s) {
        const Section& sec = sections_[s];
        int si = static_cast<int>(s);
        for (int which = 0; which < 2; ++which) {
            double h = which == 0 ? sec.header : sec.footer;
            double y = sec.top;
            if (which == 1) {
                y += sec.header;
                for (double rh : sec.rows) y += rh;
            }
            Rect r(0, y, W, h);
            ViewPtr v = h > 0 && r.intersects(visible) ? makeHeaderView(si, which == 1) : nullptr;
            auto& cache = which == 0 ? headers_ : footers_;
            if (v) {
                v->setFrame(r);
                if (v->superview() != this) addSubview(v);
            } else if (auto it = cache.find(si);
                       it != cache.end() && it->second->superview() == this) {
                // The view leaves the tree but stays in the cache, so it returns unchanged when
                // its section scrolls back.
                it->second->removeFromSuperview();
            }
        }
        double y = sec.top + sec.header;
        for (size_t r = 0; r < sec.rows.size(); ++r) {
            Rect rr(0, y, W, sec.rows[r]);
            y += sec.rows[r];
            if (rr.intersects(visible)) wanted.emplace_back(IndexPath{si, static_cast<int>(r)}, rr);
            // Rows below the screen need no further look, while rows above it are still walked to
            // add up their heights. With 44-point rows from 0 and a visible bottom at 480, row 10
            // spans 440 to 484 and is the last one taken.
            if (y > visible.maxY()) break;
        }
    }
    // Cells that left the screen go back to the queue before new rows are
    // asked for, so that those can reuse them.
    std::map<IndexPath, TableViewCellPtr> keep;
    for (auto& [ip, rect] : wanted) {
        if (auto it = visible_.find(ip); it != visible_.end()) {
            keep[ip] = it->second;
            // Taking kept cells out leaves in visible_ exactly those that must be recycled.
            visible_.erase(it);
        }
    }
    for (auto& [ip, cell] : visible_) recycle(cell);
    visible_.clear();
    std::vector<std::pair<IndexPath, TableViewCellPtr>> fresh;
    for (auto& [ip, rect] : wanted) {
        TableViewCellPtr cell;
        if (auto it = keep.find(ip); it != keep.end()) {
            cell = it->second;
        } else if (ds) {
            // Asked only for rows that had no cell, so a changed row already on screen keeps its
            // old content until it is reloaded.
            cell = ds->tableViewCellForRow(*this, ip);
            if (!cell) {
                log("TableView: the data source gave no cell for row %d of section %d", ip.row,
                    ip.section);
                // A blank cell fills the row's place. It has no reuse identifier and so never
                // enters a queue.
                cell = std::make_shared<TableViewCell>();
            }
            fresh.emplace_back(ip, cell);
        }
        if (!cell) continue;
        cell->table_ = this;
        cell->setFrame(rect);
        // The table is the keeper of selection and highlight; cells only mirror them. This
        // restores the look of a selected row that scrolled away and came back in another cell.
        cell->selected_ = selected_ && *selected_ == ip;
        cell->highlighted_ = highlighted_ && *highlighted_ == ip;
        if (cell->superview() != this) insertSubview(cell, 0);
        visible_[ip] = cell;
    }
    // Rows lie in order at the back, above the background view only.
    for (auto it = visible_.rbegin(); it != visible_.rend(); ++it)
        sendSubviewToBack(it->second.get());
    // Sent last, so it ends up beneath all the rows.
    if (background_) sendSubviewToBack(background_.get());
    if (d) {
        for (auto& [ip, cell] : fresh) {
            // An earlier callback may have changed the visible rows, so a cell is announced only
            // while it still stands for this path.
            auto it = visible_.find(ip);
            if (it != visible_.end() && it->second == cell)
                d->tableViewWillDisplayCell(*this, *cell, ip);
        }
    }
}

// The order matters: tile() reads the positions that layoutModel() computes from the loaded model.
// Section index and background view are placed by the current bounds, so they follow the
// scrolling.
void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    ensureLoaded();
    layoutModel();
    if (background_) background_->setFrame(bounds());
    tile();
    if (indexTitles_.empty()) {
        if (indexView_) indexView_->setHidden(true);
        return;
    }
    if (!indexView_) indexView_ = std::make_shared<SectionIndexView>();
    static_cast<SectionIndexView&>(*indexView_).titles = indexTitles_;
    // Stays on screen while the rows scroll under it.
    Rect b = bounds();
    indexView_->setFrame(
        {b.maxX() - SectionIndexView::kWidth, b.minY(), SectionIndexView::kWidth, b.height()});
    indexView_->setHidden(false);
    if (indexView_->superview() != this) addSubview(indexView_);
    bringSubviewToFront(indexView_.get());
}

const std::vector<std::string>& TableView::sectionIndexTitles() {
    ensureLoaded();
    return indexTitles_;
}

// Scrolls to the section that the data source names for the title, as titles and sections need not
// correspond one to one. False for an unknown title or section.
bool TableView::tapSectionIndex(int index) {
    ensureLoaded();
    if (index < 0 || static_cast<size_t>(index) >= indexTitles_.size()) return false;
    auto ds = dataSource();
    int section = ds ? ds->tableViewSectionForSectionIndexTitle(
                           *this, indexTitles_[static_cast<size_t>(index)], index)
                     : index;
    if (section < 0 || section >= static_cast<int>(sections_.size())) return false;
    Rect header = rectForHeader(section);
    // The largest offset that still fills the screen: with 1000 points of content in a 480-point
    // table and no insets it is 520, so a header at 700 stops there instead of leaving a blank
    // area.
    double maxY = std::max(0.0, contentSize().height - bounds().height() + contentInset().bottom);
    setContentOffset({contentOffset().x, std::min(header.minY() - contentInset().top, maxY)});
    return true;
}

TableViewCellPtr TableView::cellForRow(IndexPath p) {
    // Lays out first, so that a pending reload is reflected in visible_.
    layoutIfNeeded();
    return visibleCellAt(visible_, p);
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) {
    return indexPathOfVisibleCell(visible_, cell);
}

// Looks only at the vertical position. A row owns its top edge but not its bottom one, so with
// 44-point rows from 0, y = 44 belongs to row 1. Headers, footers and rows of zero height are
// never hit.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
    ensureLoaded();
    for (size_t s = 0; s < sections_.size(); ++s) {
        const Section& sec = sections_[s];
        double y = sec.top + sec.header;
        for (size_t r = 0; r < sec.rows.size(); ++r) {
            if (p.y >= y && p.y < y + sec.rows[r])
                return IndexPath{static_cast<int>(s), static_cast<int>(r)};
            y += sec.rows[r];
        }
    }
    return std::nullopt;
}

std::vector<TableViewCellPtr> TableView::visibleCells() {
    layoutIfNeeded();
    return visibleCellList(visible_);
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    return visibleIndexPaths(visible_);
}

ViewPtr TableView::headerViewForSection(int section) {
    layoutIfNeeded();
    auto it = headers_.find(section);
    // A cached view that is off screen counts as none.
    if (it == headers_.end() || it->second->superview() != this) return nullptr;
    return it->second;
}

// Selects by code, without telling the delegate; tapRow() adds those calls. A row off screen is
// only remembered in selected_, and tile() marks its cell when it appears.
void TableView::selectRow(std::optional<IndexPath> p, bool animated,
                          TableViewScrollPosition position) {
    if (selected_) {
        if (auto it = visible_.find(*selected_); it != visible_.end())
            it->second->setSelected(false, animated);
    }
    selected_ = p;
    if (!p) return;
    if (auto it = visible_.find(*p); it != visible_.end()) it->second->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRow(*p, position, animated);
}

void TableView::deselectRow(IndexPath p, bool animated) {
    if (!selected_ || *selected_ != p) return;
    selected_.reset();
    if (auto it = visible_.find(p); it != visible_.end()) it->second->setSelected(false, animated);
}

// Only one row is highlighted at a time, so the former one is cleared first; no path clears the
// highlight altogether.
void TableView::highlightRow(std::optional<IndexPath> p) {
    if (highlighted_ == p) return;
    if (highlighted_) {
        if (auto it = visible_.find(*highlighted_); it != visible_.end())
            it->second->setHighlighted(false);
    }
    highlighted_ = p;
    if (p) {
        if (auto it = visible_.find(*p); it != visible_.end()) it->second->setHighlighted(true);
    }
}

void TableView::scrollToRow(IndexPath p, TableViewScrollPosition position, bool animated) {
    ensureLoaded();
    if (p.section < 0 || p.section >= static_cast<int>(sections_.size()) || p.row < 0 ||
        p.row >= static_cast<int>(sections_[static_cast<size_t>(p.section)].rows.size())) {
        return;
    }
    // Position None still brings the row into view, using the nearest alignment.
    ScrollAlignment alignment = ScrollAlignment::Nearest;
    if (position == TableViewScrollPosition::Top) alignment = ScrollAlignment::Top;
    if (position == TableViewScrollPosition::Middle) alignment = ScrollAlignment::Middle;
    if (position == TableViewScrollPosition::Bottom) alignment = ScrollAlignment::Bottom;
    scrollRectVertically(rectForRow(p), alignment, animated);
    setNeedsLayout();
    layoutIfNeeded();
}

// A person's tap: the delegate may refuse it or send it to another row. The former row is
// deselected and reported before the new one is selected and reported. Tapping the selected row
// again skips the deselection but still reports the selection.
bool TableView::tapRow(IndexPath p) {
    ensureLoaded();
    if (!allowsSelection_ || p.section < 0 || p.section >= static_cast<int>(sections_.size()) ||
        p.row < 0 ||
        p.row >= static_cast<int>(sections_[static_cast<size_t>(p.section)].rows.size())) {
        return false;
    }
    // Delegate callbacks may release the table, so it holds itself until the end.
    // shared_from_this() throws unless a shared_ptr owns the table.
    auto hold = shared_from_this();
    auto d = delegate();
    std::optional<IndexPath> target = d ? d->tableViewWillSelectRow(*this, p) : p;
    if (!target) return false;
    if (selected_ && *selected_ != *target) {
        // Copied because deselectRow() empties selected_, while the delegate still needs the path
        // afterwards.
        IndexPath old = *selected_;
        deselectRow(old, false);
        if (d) d->tableViewDidDeselectRow(*this, old);
    }
    selectRow(*target, false);
    if (d) d->tableViewDidSelectRow(*this, *target);
    return true;
}

// Reveals the delete button and returns its title, or nothing when the row is unknown, not
// editable or not in the Delete style. Without a delegate the style is Delete, but a data source
// is required to allow the edit.
std::optional<std::string> TableView::swipeRow(IndexPath p) {
    ensureLoaded();
    if (p.section < 0 || p.section >= static_cast<int>(sections_.size()) || p.row < 0 ||
        p.row >= static_cast<int>(sections_[static_cast<size_t>(p.section)].rows.size())) {
        return std::nullopt;
    }
    auto hold = shared_from_this();
    auto ds = dataSource();
    auto d = delegate();
    if (!ds || !ds->tableViewCanEditRow(*this, p)) return std::nullopt;
    auto style = d ? d->tableViewEditingStyleForRow(*this, p) : TableViewCellEditingStyle::Delete;
    if (style != TableViewCellEditingStyle::Delete) return std::nullopt;
    // One row at most shows the button, so another row's is taken away first.
    if (swiped_ && *swiped_ != p) {
        if (auto it = visible_.find(*swiped_); it != visible_.end())
            it->second->deleteConfirmation_.reset();
    }
    if (d) d->tableViewWillBeginEditingRow(*this, p);
    std::string title =
        (d ? d->tableViewTitleForDeleteConfirmation(*this, p) : std::nullopt).value_or("Delete");
    swiped_ = p;
    if (auto cell = cellForRow(p)) cell->deleteConfirmation_ = title;
    return title;
}

// Works only for the row that swipeRow() last opened; another path returns false and changes
// nothing.
bool TableView::pressDeleteConfirmation(IndexPath p) {
    if (!swiped_ || *swiped_ != p) return false;
    auto hold = shared_from_this();
    // Closed before the commit, because the data source usually deletes the row during that call
    // and p may then name a different row.
    swiped_.reset();
    if (auto it = visible_.find(p); it != visible_.end()) it->second->deleteConfirmation_.reset();
    auto ds = dataSource();
    if (ds) ds->tableViewCommitEditing(*this, TableViewCellEditingStyle::Delete, p);
    if (auto d = delegate()) d->tableViewDidEndEditingRow(*this, p);
    return true;
}

// ---- batch updates ----

void TableView::beginUpdates() {
    // Calls nest, and only the outermost one starts a new batch. The model is loaded here because
    // applyUpdate() needs the row counts from before the changes.
    if (batchDepth_++ == 0) {
        ensureLoaded();
        pending_ = Update{};
    }
}

void TableView::endUpdates() {
    if (batchDepth_ == 0) return;
    // Inner calls only count down, so every change in a batch is checked together.
    if (--batchDepth_ == 0) applyUpdate();
}

// Opens its own batch, so a lone call is applied at once while a call inside a batch just joins
// it. Inserted paths count in the table as it will be after the update; the set lets a repeated
// path count once.
void TableView::insertRows(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    beginUpdates();
    for (const auto& p : rows) pending_.inserted[p.section].insert(p.row);
    endUpdates();
}

// Deleted paths count in the table as it was before the batch, whatever else the batch inserts.
void TableView::deleteRows(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    beginUpdates();
    for (const auto& p : rows) pending_.deleted[p.section].insert(p.row);
    endUpdates();
}

// The first path is read before the update and the second after it. applyUpdate() counts a move as
// one removal and one insertion but keeps the cell.
void TableView::moveRow(IndexPath from, IndexPath to) {
    beginUpdates();
    pending_.moved.emplace_back(from, to);
    endUpdates();
}

void TableView::insertSections(const std::vector<int>& sections, TableViewRowAnimation) {
    beginUpdates();
    for (int s : sections) pending_.insertedSections.insert(s);
    endUpdates();
}

void TableView::deleteSections(const std::vector<int>& sections, TableViewRowAnimation) {
    beginUpdates();
    for (int s : sections) pending_.deletedSections.insert(s);
    endUpdates();
}

// Paths from before the update. The cells are recycled and asked for again, while the row counts
// stay as they are.
void TableView::reloadRows(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    beginUpdates();
    for (const auto& p : rows) pending_.reloadedRows.insert(p);
    endUpdates();
}

// Becomes a reload of each row the section has now, so it adds nothing to the expected counts: the
// data source must still report the same number of rows, apart from rows inserted or deleted in
// the batch.
void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation) {
    beginUpdates();
    for (int s : sections) {
        if (s < 0 || s >= static_cast<int>(sections_.size())) continue;
        for (size_t r = 0; r < sections_[static_cast<size_t>(s)].rows.size(); ++r) {
            pending_.reloadedRows.insert({s, static_cast<int>(r)});
        }
        headers_.erase(s);
        footers_.erase(s);
    }
    endUpdates();
}

// Checks the collected changes against the data source, which must already hold the new data, then
// moves the surviving cells to their new paths and reloads the model. All checks come before any
// cell is touched. A mismatch schedules a full reload and throws std::logic_error.
void TableView::applyUpdate() {
    // Taken out first, so a failed update leaves nothing behind for the next batch.
    Update u = std::move(pending_);
    pending_ = Update{};
    auto ds = dataSource();
    auto fail = [this](const std::string& why) {
        // Start from the data source's truth at the next layout.
        reloadData();
        throw std::logic_error("TableView: invalid update: " + why);
    };
    const int oldSections = static_cast<int>(sections_.size());
    const int newSections = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    for (int s : u.deletedSections) {
        if (s < 0 || s >= oldSections)
            fail("deleted section " + std::to_string(s) + " does not exist");
    }
    // Three sections with one deleted and one inserted must leave three in the data source.
    int expectedSections = oldSections - static_cast<int>(u.deletedSections.size()) +
                           static_cast<int>(u.insertedSections.size());
    if (expectedSections != newSections) {
        fail("the data source has " + std::to_string(newSections) + " sections, expected " +
             std::to_string(expectedSections));
    }
    // Surviving old sections in order map to the new sections not inserted.
    std::map<int, int> sectionMap;
    {
        std::vector<int> survivors;
        for (int s = 0; s < oldSections; ++s) {
            if (!u.deletedSections.count(s)) survivors.push_back(s);
        }
        size_t k = 0;
        // With old sections 0, 1 and 2, where 1 is deleted and a new 0 inserted, the survivors 0
        // and 2 map to 1 and 2.
        for (int ns = 0; ns < newSections && k < survivors.size(); ++ns) {
            if (!u.insertedSections.count(ns)) sectionMap[survivors[k++]] = ns;
        }
    }
    std::map<int, std::set<int>> removed = u.deleted;  // by old section
    std::map<int, std::set<int>> added = u.inserted;   // by new section
    std::map<IndexPath, IndexPath> moveMap;
    for (auto& [from, to] : u.moved) {
        // From here a move takes part in the row arithmetic like a deletion and an insertion;
        // moveMap remembers the pair so that remap() can follow it.
        removed[from.section].insert(from.row);
        added[to.section].insert(to.row);
        moveMap[from] = to;
    }
    for (auto& [os, ns] : sectionMap) {
        int oldRows = static_cast<int>(sections_[static_cast<size_t>(os)].rows.size());
        // The data source exists here, as sectionMap has entries only when it reported at least
        // one section.
        int newRows = std::max(0, ds->tableViewNumberOfRows(*this, ns));
        for (int r : removed[os]) {
            if (r < 0 || r >= oldRows) {
                fail("row " + std::to_string(r) + " of section " + std::to_string(os) +
                     " does not exist (" + std::to_string(oldRows) + " rows)");
            }
        }
        for (int r : added[ns]) {
            if (r < 0 || r >= newRows) {
                fail("inserted row " + std::to_string(r) + " is beyond the " +
                     std::to_string(newRows) + " rows of section " + std::to_string(ns));
            }
        }
        // Five rows with two deleted and one inserted must leave four.
        int expected =
            oldRows - static_cast<int>(removed[os].size()) + static_cast<int>(added[ns].size());
        if (expected != newRows) {
            fail("section " + std::to_string(ns) + " has " + std::to_string(newRows) +
                 " rows after the update, expected " + std::to_string(expected) + " (" +
                 std::to_string(oldRows) + " before, " + std::to_string(added[ns].size()) +
                 " inserted, " + std::to_string(removed[os].size()) + " deleted)");
        }
    }
    // Gives the new path of an old row, or nothing when its cell must go because the row or its
    // section was deleted or the row is reloaded. A move is looked up before the removals, since
    // moved rows are listed among them too.
    auto remap = [&](IndexPath old) -> std::optional<IndexPath> {
        auto sm = sectionMap.find(old.section);
        if (sm == sectionMap.end()) return std::nullopt;
        if (auto mv = moveMap.find(old); mv != moveMap.end()) return mv->second;
        if (removed[old.section].count(old.row) || u.reloadedRows.count(old)) return std::nullopt;
        int row = old.row;
        for (int d : removed[old.section]) {
            if (d < old.row) --row;
        }
        // Relies on the set's ascending order, as each insertion shifts the row before the next
        // comparison. Old row 3 with row 1 deleted and rows 0 and 3 inserted goes to 2, then 3,
        // then 4.
        for (int ins : added[sm->second]) {
            if (ins <= row) ++row;
        }
        return IndexPath{sm->second, row};
    };
    // A row that moves or goes is no longer the one under the finger.
    highlightRow(std::nullopt);
    std::map<IndexPath, TableViewCellPtr> moved;
    for (auto& [ip, cell] : visible_) {
        auto to = remap(ip);
        // Surviving cells are filed under their new paths, so tile() keeps them and asks the data
        // source only for the rest.
        if (to) {
            moved[*to] = cell;
        } else {
            recycle(cell);
        }
    }
    visible_ = std::move(moved);
    // remap() gives nothing for a reloaded row, so its selection is kept separately, at the same
    // path.
    if (selected_) selected_ = u.reloadedRows.count(*selected_) ? selected_ : remap(*selected_);
    swiped_.reset();
    // Section views are cached by index, which may now mean another section, so all are dropped
    // before loadModel() fills in the delegate's views again.
    for (auto& [s, v] : headers_) v->removeFromSuperview();
    for (auto& [s, v] : footers_) v->removeFromSuperview();
    headers_.clear();
    footers_.clear();
    loadModel();
    layoutModel();
    // Tiles right away, so the cells match the new data when the batch call returns.
    tile();
}

void TableView::draw(Canvas& canvas) const {
    ScrollView::draw(canvas);
}

// Reports the model as last loaded, without triggering a load, for example "2 sections, 7 rows,
// offset 44".
std::string TableView::dumpText() const {
    size_t rows = 0;
    for (const auto& s : sections_) rows += s.rows.size();
    char buf[96];
    std::snprintf(buf, sizeof buf, "%zu sections, %zu rows, offset %g", sections_.size(), rows,
                  contentOffset().y);
    return buf;
}

}  // namespace pf
