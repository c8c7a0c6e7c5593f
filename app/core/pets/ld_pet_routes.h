#pragma once
// The screens that the pet records open but that live in modules built on
// this one: the chat screen and the call screen (app/comm) and the WeChat
// QR code screen (app/practice). Those modules install their factories at
// start-up; until one is installed, a titled stand-in screen opens in its
// place. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/core/models/ld_record_models.h"
#include "platform/ui/view_controller.h"

class LDPetRoutes {
  public:
    // Makes the chat screen and gives it, in this order, the messaging
    // target, the conversation type, the title and the owner record itself
    // (held, not copied).
    using ConversationFactory = std::function<pf::ViewControllerPtr(
        const std::string& targetId, int32_t conversationType, const std::string& title,
        std::shared_ptr<LDPetModel> petModel)>;
    // Makes the call screen for a number (neither empty nor null).
    using CallStatusFactory = std::function<pf::ViewControllerPtr(const std::string& phoneNumber)>;
    // Makes the doctor's WeChat QR code screen.
    using QRCodeFactory = std::function<pf::ViewControllerPtr()>;

    static void setConversationFactory(ConversationFactory factory);
    static void setCallStatusFactory(CallStatusFactory factory);
    static void setQRCodeFactory(QRCodeFactory factory);

    static pf::ViewControllerPtr makeConversation(const std::string& targetId,
                                                  int32_t conversationType,
                                                  const std::string& title,
                                                  std::shared_ptr<LDPetModel> petModel);
    static pf::ViewControllerPtr makeCallStatus(const std::string& phoneNumber);
    static pf::ViewControllerPtr makeQRCode();
};
