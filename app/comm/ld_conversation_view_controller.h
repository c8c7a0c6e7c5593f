#pragma once
// The chat screen with one pet owner, opened from the owners list: the
// kit's chat screen for the owner's conversation, with a phone button that
// calls the owner, a switch in the navigation bar between the chat and an
// information page, and that page listing the owner and the owner's pets as
// the application server has them. The main tab bar is hidden while it shows.
#include <memory>
#include <string>
#include <vector>

#include "app/comm/ld_conversation_tap_bar_view.h"
#include "app/core/models/ld_record_models.h"
#include "app/core/ui/ld_pet_information_cells.h"
#include "messaging/kit/chat/qv_conversation_view_controller.h"
#include "platform/ui/table_view.h"

class LDConversationViewController : public QVConversationViewController,
                                     public LDConversationTapBarDelegate {
  public:
    LDConversationViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void callPhone();
    void selectedChangedWithIndex(int index) override;
    void loadPersonInformation();
    void loadDatas();
    void loadPetInformationDataWithModel(std::shared_ptr<LDPetInformationModel> model);
    void downloadImageWithUrl(const std::string& url,
                              const std::shared_ptr<LDPetInformationTableViewCell>& cell);
    static LDImage getImageFromURL(const std::string& url);

    // The owner of this conversation, held as it is (not copied).
    void setPetModel(std::shared_ptr<LDPetModel> petModel) { petModel_ = std::move(petModel); }
    const std::shared_ptr<LDPetModel>& petModel() const { return petModel_; }
    void setPetInformationModel(std::shared_ptr<LDPetInformationModel> model) {
        petInformationModel_ = std::move(model);
    }
    const std::shared_ptr<LDPetInformationModel>& petInformationModel() const {
        return petInformationModel_;
    }

    // The switch bar while the screen shows; none otherwise.
    std::shared_ptr<LDConversationTapBarView> tarBarView;
    std::shared_ptr<pf::View> personInformation;
    std::shared_ptr<pf::TableView> personInformationTableView;
    // Sections of ready-made rows: the owner, the pets, and an empty third.
    std::vector<std::vector<std::shared_ptr<LDPetInformationTableViewCell>>> cellItems;
    std::shared_ptr<pf::Button> phoneIcon;

  private:
    void hideBottomArea();
    void showBottomArea();

    class InformationTable;
    // The information table's source and delegate: kept apart from the
    // screen so the table's scrolling never reaches the message list's handlers.
    std::shared_ptr<InformationTable> informationTable_;
    std::shared_ptr<LDPetModel> petModel_;
    std::shared_ptr<LDPetInformationModel> petInformationModel_;
    // The bottom bar's status when the information page covered it.
    int64_t hiddenBottomBarStatus_ = 0;
};
