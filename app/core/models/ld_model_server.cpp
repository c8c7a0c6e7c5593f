/*
 * Keeps the process-wide pointer to the server that models save through, and answers with an
 * always-failing one while none is set.
 */
#include "app/core/models/ld_model_server.h"

#include <atomic>
#include <memory>

#include "platform/foundation/dispatch.h"

namespace {

class LDNoServer final : public LDModelServer {
  public:
    void updateDoctorInformationWithDictionary(const nlohmann::json&,
                                               LDResultBlock block) override {
        fail(std::move(block));
    }
    void updatePetOwnerInformationWithData(const nlohmann::json&, LDResultBlock block) override {
        fail(std::move(block));
    }
    void updatePetWithWithDictionary(const nlohmann::json&, LDResultBlock block) override {
        fail(std::move(block));
    }
    void createPetWithWithDictionary(const nlohmann::json&, LDResultBlock block) override {
        fail(std::move(block));
    }

  private:
    // The block is queued even when already on the main thread, so it does not run inside the
    // caller's own call. An empty block queues nothing.
    static void fail(LDResultBlock block) {
        if (!block) return;
        pf::DispatchQueue::main().async(
            [block = std::move(block)] { block(std::make_shared<LDResultModel>()); });
    }
};

std::atomic<LDModelServer*> gShared{nullptr};

}  // namespace

LDModelServer& LDModelServer::shared() {
    // Loaded once, so the pointer tested is the pointer returned even if setShared runs meanwhile.
    if (LDModelServer* server = gShared.load()) return *server;
    static LDNoServer none;
    return none;
}

void LDModelServer::setShared(LDModelServer* server) {
    // Only the pointer is stored: a replaced server is not deleted, and null brings the failing
    // server back.
    gShared.store(server);
}
