#pragma once
// Finds public-service accounts on the messaging server by a key word and
// opens an account's profile, from which it can be followed. While the
// person types, a "搜索: " row shows the key; the search runs when the
// keyboard's search key or that row is pressed. Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/kit/publicservice/qv_public_service_list_view_controller.h"
#include "messaging/kit/publicservice/qv_public_service_sections.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

class QVSearchItemDelegate {
  public:
    virtual ~QVSearchItemDelegate() = default;
    virtual void onSearchItemTapped() = 0;
};

// The "搜索: <key>" row.
class QVSearchItemView : public pf::View {
  public:
    explicit QVSearchItemView(pf::Rect frame);
    void setKeyContent(const std::string& key);
    void tap();

    std::weak_ptr<QVSearchItemDelegate> delegate;
    std::shared_ptr<pf::Label> keyLabel;
};

class QVPublicServiceSearchViewController : public pf::ViewController,
                                            public pf::TableViewDataSource,
                                            public pf::TableViewDelegate,
                                            public pf::SearchBarDelegate,
                                            public QVSearchItemDelegate {
  public:
    void viewDidLoad() override;
    void startSearch();
    void setSearchResults(std::optional<std::vector<QVPublicServiceProfilePtr>> results);
    std::shared_ptr<QVSearchItemView> searchItem();

    void searchBarTextDidBeginEditing(pf::SearchBar& bar) override;
    void searchBarTextDidChange(pf::SearchBar& bar, const std::string& text) override;
    void searchBarSearchButtonClicked(pf::SearchBar& bar) override;
    void onSearchItemTapped() override;

    int numberOfSectionsInTableView(pf::TableView& table) override;
    int tableViewNumberOfRows(pf::TableView& table, int section) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView& table, pf::IndexPath p) override;
    std::optional<double> tableViewHeightForRow(pf::TableView& table, pf::IndexPath p) override;
    std::optional<double> tableViewHeightForHeader(pf::TableView& table, int section) override;
    pf::ViewPtr tableViewViewForHeader(pf::TableView& table, int section) override;
    void tableViewDidSelectRow(pf::TableView& table, pf::IndexPath p) override;
    bool tableViewCanEditRow(pf::TableView&, pf::IndexPath) override { return false; }

    std::shared_ptr<pf::SearchBar> mySearchBar;
    std::shared_ptr<pf::TableView> resultsTableView;
    std::optional<std::vector<QVPublicServiceProfilePtr>> searchResults;
    std::optional<std::string> searchKey;
    // Cells that measure rows, by reuse identifier; made on first use.
    std::map<std::string, std::shared_ptr<QVPublicServiceListViewCell>> offscreenCells;

  private:
    bool hasResults() const { return searchResults && !searchResults->empty(); }
    std::shared_ptr<QVSearchItemView> searchItem_;
};
