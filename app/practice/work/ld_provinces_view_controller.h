#pragma once
// A one-level list from which the doctor picks a province, or a city of one
// province, out of the property list "ProvincesAndCities". A tap hands the
// name back to the delegate and goes back one screen.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

class LDProvincesViewDelete {
  public:
    virtual ~LDProvincesViewDelete() = default;
    // `key` is the picker's provinceKey; `value` the chosen name.
    virtual void provinceSelectedWithKey(const std::string& /*key*/, const std::string& /*value*/) {
    }
};

class LDProvincesTabelViewCell : public pf::TableViewCell {
  public:
    explicit LDProvincesTabelViewCell(
        pf::TableViewCellStyle style = pf::TableViewCellStyle::Default,
        std::string reuseIdentifier = "");
    void setTitle(const std::string& title);

    std::shared_ptr<pf::Label> titleLabel;
};

class LDProvincesViewController : public pf::ViewController,
                                  public pf::TableViewDataSource,
                                  public pf::TableViewDelegate {
  public:
    void viewDidLoad() override;

    // Fills items and headTitle from the property list: the provinces
    // without a name, else the cities of the first province of that name.
    void loadDataWithProvinces(const std::optional<std::string>& province);

    int tableViewNumberOfRows(pf::TableView&, int section) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView&, pf::IndexPath path) override;
    std::optional<double> tableViewHeightForRow(pf::TableView&, pf::IndexPath) override;
    std::optional<double> tableViewHeightForHeader(pf::TableView&, int) override;
    pf::ViewPtr tableViewViewForHeader(pf::TableView&, int section) override;
    void tableViewDidSelectRow(pf::TableView&, pf::IndexPath path) override;

    std::shared_ptr<pf::TableView> mainTableView;
    std::vector<std::string> items;
    std::optional<std::string> headTitle;
    // Set by the opener: none lists the provinces, a name that province's cities.
    std::optional<std::string> provinceName;
    // Set by the opener; handed back with the choice.
    std::string provinceKey;
    // Not owned.
    std::weak_ptr<LDProvincesViewDelete> delegate;
};
