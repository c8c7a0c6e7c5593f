/*
 * Connects screens to their openers by handing two factories to LDPetRoutes and registering a
 * scene and two segues in the main storyboard. It only stores recipes: a screen is built when one
 * of them runs, so install has to run before anything asks for these screens.
 */
#include "app/comm/ld_comm_routes.h"

#include "app/comm/ld_call_status_view_controller.h"
#include "app/comm/ld_contacts_view_controller.h"
#include "app/comm/ld_conversation_view_controller.h"
#include "app/core/pets/ld_pet_routes.h"
#include "app/core/ui/ld_main_scenes.h"
#include "platform/ui/storyboard.h"

void LDCommRoutes::install() {
    LDPetRoutes::setConversationFactory([](const std::string& targetId, int32_t conversationType,
                                           const std::string& title,
                                           std::shared_ptr<LDPetModel> petModel) {
        auto chat = std::make_shared<LDConversationViewController>();
        chat->setTargetId(targetId);
        chat->setConversationType(conversationType);
        chat->setTitle(title);
        chat->setPetModel(std::move(petModel));
        return chat;
    });
    LDPetRoutes::setCallStatusFactory([](const std::string& phoneNumber) {
        auto call = std::make_shared<LDCallStatusViewController>();
        call->setPhoneNumber(phoneNumber);
        return call;
    });
    pf::Storyboard& main = pf::Storyboard::named(kLDMainStoryboard);
    // Unlike the factory above, this scene yields a screen without a number. Its opener must set
    // one before the view loads, because loading starts the call.
    main.registerScene(kLDCallScene, [] { return std::make_shared<LDCallStatusViewController>(); });
    main.registerSegue("navToCallStatus", kLDCallScene);
    main.registerSegue("navToContacts",
                       [] { return std::make_shared<LDContactsViewController>(); });
}
