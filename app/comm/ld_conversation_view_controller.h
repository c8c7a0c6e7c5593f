#pragma once
// The chat screen with one pet owner, opened from the owners list: the
// kit's chat screen for the owner's conversation. The main tab bar is
// hidden while it shows.
#include <memory>

#include "app/core/models/ld_record_models.h"
#include "messaging/kit/chat/qv_conversation_view_controller.h"

class LDConversationViewController : public QVConversationViewController {
  public:
    LDConversationViewController() = default;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The owner of this conversation, held as it is (not copied).
    void setPetModel(std::shared_ptr<LDPetModel> petModel) { petModel_ = std::move(petModel); }
    const std::shared_ptr<LDPetModel>& petModel() const { return petModel_; }

  private:
    std::shared_ptr<LDPetModel> petModel_;
};
