/*
 * Keeps one process-wide set of three replaceable factories and builds screens through them. Each
 * make function calls its factory if one is set and falls back to a titled placeholder when the
 * slot is empty or the factory returns null, so callers can push the result without checking it.
 */
#include "app/core/pets/ld_pet_routes.h"

#include "app/core/ui/ld_placeholder_view_controller.h"

namespace {

struct Factories {
    LDPetRoutes::ConversationFactory conversation;
    LDPetRoutes::CallStatusFactory callStatus;
    LDPetRoutes::QRCodeFactory qrCode;
};

Factories& factories() {
    // Created on first use and deliberately not deleted, so the stored functions stay usable
    // during static destruction at exit.
    static auto* f = new Factories;
    return *f;
}

pf::ViewControllerPtr standIn(std::string title) {
    return std::make_shared<LDPlaceholderViewController>(
        std::move(title), LDPlaceholderViewController::Place::Pushed);
}

}  // namespace

void LDPetRoutes::setConversationFactory(ConversationFactory factory) {
    factories().conversation = std::move(factory);
}

void LDPetRoutes::setCallStatusFactory(CallStatusFactory factory) {
    factories().callStatus = std::move(factory);
}

void LDPetRoutes::setQRCodeFactory(QRCodeFactory factory) {
    factories().qrCode = std::move(factory);
}

pf::ViewControllerPtr LDPetRoutes::makeConversation(const std::string& targetId,
                                                    int32_t conversationType,
                                                    const std::string& title,
                                                    std::shared_ptr<LDPetModel> petModel) {
    if (auto& f = factories().conversation) {
        // Moving petModel is fine even if the factory returns null, because the fallback below
        // needs only the title.
        if (auto vc = f(targetId, conversationType, title, std::move(petModel))) return vc;
    }
    return standIn(title);
}

pf::ViewControllerPtr LDPetRoutes::makeCallStatus(const std::string& phoneNumber) {
    if (auto& f = factories().callStatus) {
        if (auto vc = f(phoneNumber)) return vc;
    }
    return standIn(phoneNumber);
}

pf::ViewControllerPtr LDPetRoutes::makeQRCode() {
    if (auto& f = factories().qrCode) {
        if (auto vc = f()) return vc;
    }
    return standIn("微信二维码");
}
