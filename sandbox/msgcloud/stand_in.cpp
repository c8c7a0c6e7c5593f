#include "sandbox/common/stand_in.h"

#include <cstdio>

#include "sandbox/common/tokens.h"
#include "sandbox/msgcloud/account_topics.h"
#include "sandbox/msgcloud/file_store.h"
#include "sandbox/msgcloud/file_topics.h"
#include "sandbox/msgcloud/group_topics.h"
#include "sandbox/msgcloud/message_topics.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "sandbox/msgcloud/public_service_seed.h"

namespace sandbox::msgcloud {
namespace {

class MsgCloudStandIn : public StandIn {
  public:
    ~MsgCloudStandIn() override {
        // No connection may still be at work when the topics go.
        cloud_.Stop();
    }
    bool start() {
        cloud_.SetTokenRegistry(&TokenRegistry::Shared());
        // The sandbox's log shows who signed in (the demo checks it).
        cloud_.SetConnectObserver([](int code, const std::string& userId) {
            if (code == 0) {
                std::fprintf(stderr, "msgcloud: CONNECT accepted for user %s\n", userId.c_str());
            } else {
                std::fprintf(stderr, "msgcloud: CONNECT refused with %d\n", code);
            }
        });
        AddSeedPublicServiceAccounts(accounts_);
        topics_.SetRoomMembers(
            [this](const std::string& room) { return groups_.MembersOfRoom(room); });
        if (!objects_.Start()) return false;
        cloud_.SetUploadServerText(objects_.address());
        return cloud_.Start();
    }
    // The client finds the cloud through its navigation address, "navi" here
    // (or PEMO_NAVI_URL).
    nlohmann::json address() const override {
        return {{"navi", cloud_.naviUrl()},
                {"qvtp", "127.0.0.1:" + std::to_string(cloud_.qvtpPort())},
                {"objects", "http://" + objects_.address()}};
    }

  private:
    // Declared first, so it is built before the topics that receive it and destroyed after them.
    MsgCloud cloud_;
    ObjectStore objects_;
    MessageTopics topics_{cloud_};
    GroupTopics groups_{cloud_};
    AccountTopics accounts_{cloud_};
    FileTopics files_{cloud_, objects_};
};

}  // namespace

std::unique_ptr<StandIn> startMsgCloud() {
    auto cloud = std::make_unique<MsgCloudStandIn>();
    // On failure the destructor runs, so Stop() is also called on a cloud that never started.
    if (!cloud->start()) return nullptr;
    return cloud;
}

}  // namespace sandbox::msgcloud
