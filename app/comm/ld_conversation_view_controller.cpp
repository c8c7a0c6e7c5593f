/*
 * Adds an owner information page and a phone button to a chat screen, with a switch in the
 * navigation bar choosing between page and chat. Each appearance requests the owner's pets on a
 * global queue; a good answer rebuilds cellItems, ready-made cells grouped by section, which the
 * nested table source then serves. Row order in the pet section matches
 * petInformationModel_->pets, so a tapped row leads straight to its pet. While the page shows, the
 * input bar is hidden and its earlier state is remembered for the way back.
 */
#include "app/comm/ld_conversation_view_controller.h"

#include <cstdio>

#include "app/comm/ld_call_status_view_controller.h"
#include "app/comm/ld_comm_routes.h"
#include "app/core/common/ld_common.h"
#include "app/core/common/ld_tally_helper.h"
#include "app/core/pets/ld_pet_common.h"
#include "app/core/pets/ld_pet_detail_view_controller.h"
#include "app/core/pets/ld_pet_onwer_setting_view_controller.h"
#include "app/core/server/ld_client_server.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/core/ui/ld_main_scenes.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"

// Serves the information table from the screen's cellItems and opens the page behind a tapped row.
// It holds a plain reference to the screen, which owns it through informationTable_, so it must
// not be used once the screen is gone.
class LDConversationViewController::InformationTable : public pf::TableViewDataSource,
                                                       public pf::TableViewDelegate {
  public:
    explicit InformationTable(LDConversationViewController& screen) : screen_(screen) {}

    int numberOfSectionsInTableView(pf::TableView&) override {
        // 0 before the first answer arrives, 3 after it.
        return static_cast<int>(screen_.cellItems.size());
    }
    int tableViewNumberOfRows(pf::TableView&, int section) override {
        // The size check guards the unchecked index below, and sections past the second have no
        // rows whatever they hold.
        if (section > 1 || section >= static_cast<int>(screen_.cellItems.size())) return 0;
        return static_cast<int>(screen_.cellItems[section].size());
    }
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView&, pf::IndexPath p) override {
        // Cells are built in advance and not recycled, so each row keeps its own cell until the
        // next refill. A position outside the lists throws from at().
        return screen_.cellItems.at(p.section).at(p.row);
    }
    std::optional<double> tableViewHeightForRow(pf::TableView&, pf::IndexPath) override {
        return 60;
    }
    std::optional<double> tableViewHeightForHeader(pf::TableView&, int section) override {
        return section < 2 ? 40 : 0;
    }
    pf::ViewPtr tableViewViewForHeader(pf::TableView&, int section) override {
        if (section > 1) return nullptr;
        auto header = std::make_shared<pf::View>();
        header->setBackgroundColor(pf::Color{223 / 255.0, 223 / 255.0, 223 / 255.0, 223 / 255.0});
        auto icon = std::make_shared<pf::ImageView>(
            pf::Image::named(section == 0 ? "zarv_icon_66" : "12_03"));
        header->addSubview(icon);
        icon->addConstraints({icon->left() == header->left() + 15,
                              icon->centerY() == header->centerY(), icon->width() == 20,
                              icon->height() == 20});
        auto label = std::make_shared<pf::Label>();
        label->setText(section == 0 ? "个人信息" : "宠物信息");
        label->setFont(pf::Font::system(16));
        header->addSubview(label);
        label->addConstraints({label->left() == icon->right() + 5,
                               label->centerY() == header->centerY(), label->height() == 30});
        return header;
    }
    void tableViewDidSelectRow(pf::TableView&, pf::IndexPath p) override {
        auto* nav = screen_.navigationController();
        if (!nav) return;
        if (p.section == 0) {
            auto editor = std::make_shared<LDPetOnwerSettingViewController>();
            editor->setPetModel(screen_.petModel());
            nav->pushViewController(editor, true);
            return;
        }
        // Only the pet section remains here, as the third one has no rows to tap. The row is still
        // checked against the model, which is absent until an answer has come.
        auto info = screen_.petInformationModel();
        if (!info || p.row < 0 || p.row >= static_cast<int>(info->pets.size())) return;
        auto detail = std::make_shared<LDPetDetailViewController>();
        detail->setPetData(info->pets[p.row]);
        detail->setShowCreated(false);
        nav->pushViewController(detail, true);
    }

  private:
    LDConversationViewController& screen_;
};

// The table source gets a reference to a screen still under construction; its constructor only
// stores it, so nothing is read too early.
LDConversationViewController::LDConversationViewController()
    : informationTable_(std::make_shared<InformationTable>(*this)) {}

void LDConversationViewController::viewDidLoad() {
    QVConversationViewController::viewDidLoad();
    auto root = view();
    phoneIcon = std::make_shared<pf::Button>(pf::Rect(0, 0, 25, 25));
    phoneIcon->setBackgroundImage(pf::Image::named("ico_chat_bar_phone"));
    navigationItem().setRightBarButtonItem(pf::BarButtonItem::withCustomView(phoneIcon));
    cellItems.clear();
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());
    phoneIcon->addTarget(pf::kTouchUpInside, [this](pf::Control&) { callPhone(); });

    personInformation = std::make_shared<pf::View>();
    root->addSubview(personInformation);
    // The bottom edge is tied to the input bar, so that bar must exist by now, and the page grows
    // when the bar moves down.
    personInformation->addConstraints(
        {personInformation->left() == root->left(), personInformation->right() == root->right(),
         personInformation->top() == root->top() + 64,
         personInformation->bottom() == chatSessionInputBarControl->top()});
    personInformation->setBackgroundColor(pf::Color::white());
    // Hidden at first, in line with a new switch bar that starts on the chat.
    personInformation->setHidden(true);
    loadPersonInformation();
}

void LDConversationViewController::loadPersonInformation() {
    personInformationTableView =
        std::make_shared<pf::TableView>(pf::Rect{}, pf::TableViewStyle::Plain);
    personInformation->addSubview(personInformationTableView);
    auto& t = personInformationTableView;
    t->addConstraints(
        {t->left() == personInformation->left(), t->right() == personInformation->right(),
         t->top() == personInformation->top(), t->bottom() == personInformation->bottom()});
    t->setDataSource(informationTable_);
    t->setDelegate(informationTable_);
}

// Builds a fresh switch bar at each appearance with a navigation controller and asks for the pets
// again, so changes made on a pushed page show on return.
void LDConversationViewController::viewWillAppear(bool animated) {
    QVConversationViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
    if (auto* nav = navigationController()) {
        double w = view()->frame().width();
        // Centres the 180-point bar: a view 320 wide puts it at x = 70.
        tarBarView =
            std::make_shared<LDConversationTapBarView>(pf::Rect((w - 180) * 0.5, 5, 180, 30));
        nav->navigationBar().addSubview(tarBarView);
        tarBarView->setDelegate(
            std::dynamic_pointer_cast<LDConversationViewController>(shared_from_this()));
    }
    loadDatas();
}

void LDConversationViewController::viewWillDisappear(bool animated) {
    QVConversationViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
    // The navigation bar is shared with the other screens on the stack, so a switch left there
    // would show above them.
    if (tarBarView) {
        tarBarView->removeFromSuperview();
        tarBarView.reset();
    }
}

// Checks only that there is a number. One that can't be dialled, such as "12a", passes here and is
// refused by the call screen.
void LDConversationViewController::callPhone() {
    // An empty number counts as none: a callback to "" reaches nobody.
    if (!petModel_ || petModel_->contact_number.isNothing() || petModel_->contact_number.isNull() ||
        petModel_->contact_number.str().empty()) {
        LDCommon::alertWithTag(this, "号码不能为空");
        return;
    }
    auto call = std::dynamic_pointer_cast<LDCallStatusViewController>(
        pf::Storyboard::named(kLDMainStoryboard).instantiateViewController(kLDCallScene));
    auto* nav = navigationController();
    if (!call || !nav) return;
    // Set before the push, because the call screen reads the number when its view loads.
    call->setPhoneNumber(petModel_->contact_number.str());
    nav->pushViewController(call, true);
}

// 0 shows the information page and any other index the chat. Only a switch to the page is tallied.
void LDConversationViewController::selectedChangedWithIndex(int index) {
    if (index == 0) {
        personInformation->setHidden(false);
        LDTallyHelper::sharedInstance().eventWithAttributes(
            nlohmann::json{{"lumidorf_pet_master_item_select", "查看宠主"}});
        hideBottomArea();
    } else {
        personInformation->setHidden(true);
        showBottomArea();
    }
    view()->bringSubviewToFront(personInformation.get());
}

// An open board or keyboard leaves with the input bar, which goes down first
// so that the page reaches down to where it always ends.
void LDConversationViewController::hideBottomArea() {
    // The status is saved only while the bar is visible, and before it is lowered. A second tap on
    // the same label would otherwise store the lowered state over the one to restore.
    if (!chatSessionInputBarControl->isHidden()) {
        hiddenBottomBarStatus_ = currentBottomBarStatus;
        if (currentBottomBarStatus != 0) layoutBottomBarWithStatus(0);
    }
    chatSessionInputBarControl->setHidden(true);
    if (emojiBoardView) emojiBoardView->setHidden(true);
    if (pluginBoardView) pluginBoardView->setHidden(true);
    // Marking and then laying out at once applies the page's new height now instead of in the next
    // layout pass.
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
}

void LDConversationViewController::showBottomArea() {
    // Read before the bar is shown again, since only a bar that was really hidden has a state to
    // restore.
    bool wasHidden = chatSessionInputBarControl->isHidden();
    chatSessionInputBarControl->setHidden(false);
    if (emojiBoardView) emojiBoardView->setHidden(false);
    if (pluginBoardView) pluginBoardView->setHidden(false);
    // Status 1 gives the text view focus, which brings up the keyboard; other nonzero statuses are
    // laid out directly. Status 1 without a text view falls to the second branch, and 0 restores
    // nothing.
    if (wasHidden && hiddenBottomBarStatus_ == 1 && inputTextView)
        inputTextView->becomeFirstResponder();
    else if (wasHidden && hiddenBottomBarStatus_ != 0)
        layoutBottomBarWithStatus(hiddenBottomBarStatus_);
    hiddenBottomBarStatus_ = 0;
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
}

void LDConversationViewController::loadDatas() {
    // Read before the hop to the global queue, so the block needs no access to the screen. Without
    // a pet model the request goes out with id 0.
    int64_t ownerId = petModel_ ? petModel_->petId : 0;
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    pf::DispatchQueue::global().async([weak, ownerId] {
        LDClientServer::sharedInstance().getPetInformationWithOwnerId(
            ownerId, [weak](std::shared_ptr<LDResultModel> result) {
                auto self = std::dynamic_pointer_cast<LDConversationViewController>(weak.lock());
                if (!self) return;
                auto* info =
                    result ? result->dataAs<std::shared_ptr<LDPetInformationModel>>() : nullptr;
                // dataAs gives a pointer to the stored shared pointer, so both levels are checked:
                // data of another type fails the first, an empty pointer the second. On failure
                // the rows from an earlier answer stay.
                if (!result || result->resultType != 0 || !info || !*info) {
                    LDCommon::alertWithTag(self.get(), "获取宠物信息失败");
                    return;
                }
                self->loadPetInformationDataWithModel(*info);
            });
    });
}

// Rebuilds all sections from one answer: the owner's row, one row per pet in the model's order,
// and an empty third section. The model must not be null, and the table view must already exist
// for the reload at the end.
void LDConversationViewController::loadPetInformationDataWithModel(
    std::shared_ptr<LDPetInformationModel> model) {
    cellItems.clear();
    petInformationModel_ = std::move(model);
    auto owner = std::make_shared<LDPetInformationTableViewCell>(pf::TableViewCellStyle::Default,
                                                                 "identifier");
    // Without a pet model the owner's row is still added, with its labels left as the cell made
    // them.
    if (petModel_) {
        if (petModel_->headImage) owner->leftImageView->setImage(petModel_->headImage);
        owner->petNameLabel->setText(petModel_->name.str());
        owner->ageLabel->setText(petModel_->contact_number.str());
    }
    cellItems.push_back({owner});
    std::vector<std::shared_ptr<LDPetInformationTableViewCell>> pets;
    for (const auto& pet : petInformationModel_->pets) {
        auto cell = std::make_shared<LDPetInformationTableViewCell>(pf::TableViewCellStyle::Default,
                                                                    "identifier");
        downloadImageWithUrl(pet->avatar.str(), cell);
        cell->petNameLabel->setText(pet->nickname.str());
        // 32 bytes are ample: the longest int takes 11 characters, the suffix 3 bytes in UTF-8 and
        // the terminator 1, so 15 at most. An age of 3 reads "3岁".
        char age[32];
        std::snprintf(age, sizeof age, "%d岁", pet->age);
        cell->ageLabel->setText(age);
        pets.push_back(cell);
    }
    cellItems.push_back(std::move(pets));
    // Keeps the section count at 3; this last section has neither rows nor header height.
    cellItems.emplace_back();
    personInformationTableView->reloadData();
}

// Fetches off the main queue and returns there to set the picture. An empty address or a failed
// fetch leaves the cell's picture as it was. The blocks share ownership of the cell, so it
// outlives a refill that drops it from cellItems.
void LDConversationViewController::downloadImageWithUrl(
    const std::string& url, const std::shared_ptr<LDPetInformationTableViewCell>& cell) {
    if (url.empty()) return;
    std::shared_ptr<LDPetInformationTableViewCell> target = cell;
    pf::DispatchQueue::global().async([url, target] {
        LDImage image = getImageFromURL(url);
        if (!image) return;
        // The picture lands in the row it was fetched for, even after a refill.
        pf::DispatchQueue::main().async(
            [target, image] { target->leftImageView->setImage(image); });
    });
}

// Returns the picture directly, so the caller waits for the fetch and should be off the main
// queue, as downloadImageWithUrl is. An image that tests false means there is nothing to show.
LDImage LDConversationViewController::getImageFromURL(const std::string& url) {
    pf::logLine("执行图片下载函数");
    return ldImageFromURL(url);
}
