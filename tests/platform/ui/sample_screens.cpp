/*
 * Builds a small pet application and wires its screens together for the interface tests. launch()
 * creates one journal that the list, the settings and each pushed detail screen write to, so a
 * test reads their life-cycle calls in one sequence. The list screen is its table's data source
 * and delegate: it changes its own pets first and then tells the table. Screens build their views
 * in viewDidLoad, so the accessors for the table, button and switch need a loaded view.
 */
#include "tests/platform/ui/sample_screens.h"

#include "platform/foundation/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/progress_hud.h"

namespace sample {

PetDetailScreen::PetDetailScreen(std::string pet, Journal journal)
    : JournalScreen("Detail", std::move(journal)), pet_(std::move(pet)) {
    // Set at construction so that the flag already holds when the list pushes this screen.
    setHidesBottomBarWhenPushed(true);
}

void PetDetailScreen::viewDidLoad() {
    // The base call writes the journal entry; without it the load would be missing from the
    // recorded order.
    JournalScreen::viewDidLoad();
    setTitle(pet_);
    view()->setBackgroundColor(pf::Color::white());
    auto name = std::make_shared<pf::Label>(pf::Rect(15, 80, 345, 30));
    name->setText("宠物名称: " + pet_);
    view()->addSubview(name);
    save_ = std::make_shared<pf::Button>(pf::Rect(15, 130, 345, 44), pf::ButtonType::System);
    save_->setTitle("保存");
    // Success is queued and not shown directly, so the progress state lasts until the main queue
    // next runs. A direct call would replace it within the same tap.
    save_->addTarget(pf::kTouchUpInside, [](pf::Control&) {
        pf::ProgressHUD::show("正在保存...");
        // The server's answer arrives later on the main queue.
        pf::DispatchQueue::main().async([] { pf::ProgressHUD::showSuccess("保存成功"); });
    });
    view()->addSubview(save_);
}

PetListScreen::PetListScreen(std::vector<std::string> pets, Journal journal)
    : JournalScreen("List", std::move(journal)), pets_(std::move(pets)) {}

void PetListScreen::viewDidLoad() {
    JournalScreen::viewDidLoad();
    setTitle("宠物");
    table_ = std::make_shared<pf::TableView>(view()->bounds());
    table_->setAutoresizingMask(pf::kAutoresizingFlexibleWidth | pf::kAutoresizingFlexibleHeight);
    table_->setRowHeight(60);
    table_->setDataSource(as<pf::TableViewDataSource>());
    table_->setDelegate(as<pf::TableViewDelegate>());
    // cellsMade goes up only when the table runs this factory, so a cell handed out again does not
    // count.
    table_->registerCell("pet", [this] {
        ++cellsMade;
        return std::make_shared<pf::TableViewCell>(pf::TableViewCellStyle::Subtitle);
    });
    view()->addSubview(table_);
    // The screen's own navigation item holds the button's handler. A strong pointer in it would
    // form a cycle and keep the screen alive, so the handlers hold a weak one and do nothing once
    // the screen is gone.
    std::weak_ptr<PetListScreen> weak = std::static_pointer_cast<PetListScreen>(shared_from_this());
    navigationItem().setRightBarButtonItem(
        pf::BarButtonItem::withTitle("清空", pf::BarButtonStyle::Plain, [weak] {
            auto self = weak.lock();
            if (!self) return;
            auto alert = pf::AlertController::make("提示", "确定删除全部宠物吗?");
            alert->addAction("确定", pf::AlertActionStyle::Default, [weak](pf::AlertAction&) {
                if (auto s = weak.lock()) {
                    // The pets go before the reload because the table then asks for the row count,
                    // which must already be zero.
                    s->pets_.clear();
                    ++s->clearedCount;
                    s->table_->reloadData();
                }
            });
            alert->addAction("取消", pf::AlertActionStyle::Cancel);
            self->presentViewController(alert, true);
        }));
}

int PetListScreen::tableViewNumberOfRows(pf::TableView&, int) {
    return static_cast<int>(pets_.size());
}

pf::TableViewCellPtr PetListScreen::tableViewCellForRow(pf::TableView& table, pf::IndexPath ip) {
    // No null check: the "pet" factory registered in viewDidLoad supplies a cell when none is
    // waiting for reuse. A reused cell still carries its former row's texts, so each one is set
    // again here.
    auto cell = table.dequeueReusableCell("pet");
    cell->textLabel().setText(pets_.at(static_cast<size_t>(ip.row)));
    // Rows count from zero and people from one: row 0 reads "第1只".
    cell->detailTextLabel()->setText("第" + std::to_string(ip.row + 1) + "只");
    cell->setAccessoryType(pf::TableViewCellAccessory::DisclosureIndicator);
    return cell;
}

void PetListScreen::tableViewCommitEditing(pf::TableView& table,
                                           pf::TableViewCellEditingStyle style, pf::IndexPath ip) {
    if (style != pf::TableViewCellEditingStyle::Delete) return;
    commits.push_back(ip);
    // The pet must be gone before deleteRows, which compares the data source's new count with the
    // announced change. With three pets and one deleted, the table expects two rows.
    pets_.erase(pets_.begin() + ip.row);
    table.deleteRows({ip});
}

void PetListScreen::tableViewDidSelectRow(pf::TableView&, pf::IndexPath ip) {
    auto detail =
        std::make_shared<PetDetailScreen>(pets_.at(static_cast<size_t>(ip.row)), journal_);
    // Kept weakly so that this record does not prolong the screen's life after it is popped.
    lastDetail = detail;
    navigationController()->pushViewController(detail, true);
}

void SettingsScreen::viewDidLoad() {
    JournalScreen::viewDidLoad();
    setTitle("设置");
    auto label = std::make_shared<pf::Label>(pf::Rect(15, 80, 200, 31));
    label->setText("消息提醒");
    view()->addSubview(label);
    switch_ = std::make_shared<pf::Switch>(pf::Rect(300, 80, 0, 0));
    view()->addSubview(switch_);
}

// The window is shown last, when the tabs and their titles are complete. That step loads the list
// and makes it appear, while the settings screen stays unloaded until its tab is opened.
App launch(std::vector<std::string> pets) {
    App app;
    app.list = std::make_shared<PetListScreen>(std::move(pets), app.journal);
    app.settings = std::make_shared<SettingsScreen>(app.journal);
    app.petsNav = std::make_shared<pf::NavigationController>(app.list);
    app.settingsNav = std::make_shared<pf::NavigationController>(app.settings);
    app.petsNav->tabBarItem().title = "宠物";
    app.settingsNav->tabBarItem().title = "我";
    app.tabs = std::make_shared<pf::TabBarController>();
    app.tabs->setViewControllers({app.petsNav, app.settingsNav});
    app.window = std::make_shared<pf::Window>();
    app.window->setRootViewController(app.tabs);
    app.window->makeKeyAndVisible();
    return app;
}

}  // namespace sample
