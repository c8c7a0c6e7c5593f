// The models save through the server set below them: each save reaches the
// operation of its kind with the model's request, and a save made before any
// server is set fails instead of being lost.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/core/models/ld_account_model.h"
#include "app/core/models/ld_model_server.h"
#include "app/core/models/ld_record_models.h"
#include "app/core/server/ld_client_server.h"
#include "tests/support/test_support.h"

namespace {

using nlohmann::json;

// Records each operation and answers it with the result it is given.
class RecordingServer final : public LDModelServer {
  public:
    std::vector<std::pair<std::string, json>> calls;
    int32_t answer = 0;

    void updateDoctorInformationWithDictionary(const json& dict, LDResultBlock block) override {
        record("doctor/update", dict, std::move(block));
    }
    void updatePetOwnerInformationWithData(const json& data, LDResultBlock block) override {
        record("owner/update", data, std::move(block));
    }
    void updatePetWithWithDictionary(const json& dict, LDResultBlock block) override {
        record("pet/update", dict, std::move(block));
    }
    void createPetWithWithDictionary(const json& dict, LDResultBlock block) override {
        record("pet/create", dict, std::move(block));
    }

  private:
    void record(const char* operation, const json& request, LDResultBlock block) {
        calls.emplace_back(operation, request);
        auto result = std::make_shared<LDResultModel>();
        result->resultType = answer;
        block(result);
    }
};

class ModelServerTest : public ::testing::Test {
  protected:
    // The program's own server again for the tests that follow.
    void TearDown() override { LDModelServer::setShared(&LDClientServer::sharedInstance()); }

    // The text a save hands its block, once the main queue has run it.
    template <class Save>
    std::string save(Save&& start) {
        auto text = std::make_shared<std::string>();
        auto done = std::make_shared<bool>(false);
        start([text, done](const std::string& t) {
            *text = t;
            *done = true;
        });
        EXPECT_TRUE(pf::test::pumpUntil([&] { return *done; }));
        return *text;
    }
};

TEST_F(ModelServerTest, EachSaveReachesItsOperationWithTheModelsRequest) {
    RecordingServer server;
    LDModelServer::setShared(&server);
    auto pet = LDPetDataModel::initWithDictionary(json{{"id", 7}, {"nickname", "Mimi"}});

    EXPECT_EQ(save([&](auto done) { pet->updateWithBlock(done); }), "success");
    EXPECT_EQ(save([&](auto done) { pet->createPetWithBlock(done); }), "success");
    server.answer = 1;
    EXPECT_EQ(save([&](auto done) { pet->updateWithBlock(done); }), "failed");

    ASSERT_EQ(server.calls.size(), 3u);
    EXPECT_EQ(server.calls[0].first, "pet/update");
    EXPECT_EQ(server.calls[1].first, "pet/create");
    EXPECT_EQ(server.calls[0].second.value("id", json()), json(7));
    EXPECT_EQ(server.calls[0].second.value("nickname", json()), json("Mimi"));
}

TEST_F(ModelServerTest, ASaveWithoutServerFails) {
    LDModelServer::setShared(nullptr);
    LDAccountModel account;
    EXPECT_EQ(save([&](auto done) { account.updateWithBlock(done); }), "failed");
    auto owner = std::make_shared<LDPetModel>();
    EXPECT_EQ(save([&](auto done) { owner->uploadPetInformationWithBlock(done); }), "更新失败");
}

}  // namespace
