#pragma once
// A set of topic handlers registered on a cloud for the life of its owner,
// with the answers every such topic shares: a scripted refusal per topic and
// a payload that is never empty (the client takes a query answer without one
// for a failure).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/core/commands/payload.h"
#include "sandbox/msgcloud/msgcloud.h"

namespace sandbox::msgcloud {

class TopicSet {
  public:
    explicit TopicSet(MsgCloud& cloud) : cloud_(cloud), env_(CPayloadEnvironment::Shared()) {}
    // Owners call Clear in their destructor, before their state goes.
    virtual ~TopicSet() { Clear(); }
    TopicSet(const TopicSet&) = delete;
    TopicSet& operator=(const TopicSet&) = delete;

    // Every later request of `topic` is answered with `status` (0 lifts it).
    void RefuseTopic(const std::string& topic, uint16_t status) {
        std::lock_guard hold(refusalsMu_);
        if (status == 0) {
            refusals_.erase(topic);
        } else {
            refusals_[topic] = status;
        }
    }

  protected:
    using Handler = std::function<Answer(const ClientPacket&)>;

    void Handle(const std::string& topic, Handler handler) {
        cloud_.SetTopicHandler(topic, [this, topic, handler](const ClientPacket& packet) {
            {
                std::lock_guard hold(refusalsMu_);
                if (auto it = refusals_.find(topic); it != refusals_.end()) {
                    return Answer{it->second, Ok(), false};
                }
            }
            return handler(packet);
        });
        topics_.push_back(topic);
    }
    void Clear() {
        for (const auto& topic : topics_) cloud_.SetTopicHandler(topic, nullptr);
        topics_.clear();
    }

    CPayload Create(const char* name) const {
        return CPayload::Create(*env_, std::string(kPayloadPackage) + "." + name);
    }
    CPayload Read(const char* name, const ClientPacket& packet) const {
        return CPayload::Parse(*env_, std::string(kPayloadPackage) + "." + name,
                               packet.payload.data(), packet.payload.size());
    }
    // A small payload for answers that carry nothing else.
    std::string Ok() const {
        CPayload ok = Create("GroupHashOutput");
        ok.SetInt("result", 0);
        return ok.Serialize();
    }
    static Answer Reply(const CPayload& payload, uint16_t status = 0) {
        return Answer{status, payload.Serialize(), false};
    }
    Answer Done(uint16_t status = 0) const { return Answer{status, Ok(), false}; }

    MsgCloud& cloud_;
    std::shared_ptr<CPayloadEnvironment> env_;

  private:
    std::vector<std::string> topics_;
    std::mutex refusalsMu_;
    std::map<std::string, uint16_t> refusals_;
};

}  // namespace sandbox::msgcloud
