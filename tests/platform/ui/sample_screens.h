#pragma once
// A small set of screens built on the interface layer the way the
// application builds its own: a tab bar of two navigation stacks, a pet
// list (table) that pushes a detail screen, an alert and the progress
// indicator.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace sample {

// Life-cycle calls in the order they arrived: "List.viewWillAppear".
using Journal = std::shared_ptr<std::vector<std::string>>;

class JournalScreen : public pf::ViewController {
  public:
    JournalScreen(std::string name, Journal journal)
        : name_(std::move(name)), journal_(std::move(journal)) {}
    void viewDidLoad() override { note("viewDidLoad"); }
    void viewWillAppear(bool) override { note("viewWillAppear"); }
    void viewDidAppear(bool) override { note("viewDidAppear"); }
    void viewWillDisappear(bool) override { note("viewWillDisappear"); }
    void viewDidDisappear(bool) override { note("viewDidDisappear"); }

  protected:
    void note(const std::string& what) { journal_->push_back(name_ + "." + what); }
    std::string name_;
    Journal journal_;
};

// One pet: pushed from the list; saving shows the progress indicator.
class PetDetailScreen : public JournalScreen {
  public:
    PetDetailScreen(std::string pet, Journal journal);
    void viewDidLoad() override;
    const std::string& pet() const { return pet_; }
    pf::Button& saveButton() { return *save_; }

  private:
    std::string pet_;
    std::shared_ptr<pf::Button> save_;
};

// The pets in a table: a tap opens the pet, a swipe deletes it, the bar's
// "清空" button asks first in an alert.
class PetListScreen : public JournalScreen,
                      public pf::TableViewDataSource,
                      public pf::TableViewDelegate {
  public:
    PetListScreen(std::vector<std::string> pets, Journal journal);

    void viewDidLoad() override;

    int tableViewNumberOfRows(pf::TableView&, int) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView& table, pf::IndexPath ip) override;
    void tableViewCommitEditing(pf::TableView& table, pf::TableViewCellEditingStyle style,
                                pf::IndexPath ip) override;
    std::optional<std::string> tableViewTitleForDeleteConfirmation(pf::TableView&,
                                                                   pf::IndexPath) override {
        return "删除";
    }
    void tableViewDidSelectRow(pf::TableView& table, pf::IndexPath ip) override;

    pf::TableView& table() { return *table_; }
    const std::vector<std::string>& pets() const { return pets_; }
    std::vector<pf::IndexPath> commits;  // what the swipes asked to delete
    int clearedCount = 0;                // how often "确定" emptied the list
    int cellsMade = 0;                   // cells made rather than reused
    std::weak_ptr<PetDetailScreen> lastDetail;

  private:
    std::vector<std::string> pets_;
    std::shared_ptr<pf::TableView> table_;
};

class SettingsScreen : public JournalScreen {
  public:
    explicit SettingsScreen(Journal journal) : JournalScreen("Settings", std::move(journal)) {}
    void viewDidLoad() override;
    pf::Switch& soundSwitch() { return *switch_; }

  private:
    std::shared_ptr<pf::Switch> switch_;
};

struct App {
    Journal journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<pf::Window> window;
    std::shared_ptr<pf::TabBarController> tabs;
    std::shared_ptr<pf::NavigationController> petsNav;
    std::shared_ptr<pf::NavigationController> settingsNav;
    std::shared_ptr<PetListScreen> list;
    std::shared_ptr<SettingsScreen> settings;
};

// Builds the screens and shows the window (the list appears).
App launch(std::vector<std::string> pets);

}  // namespace sample
