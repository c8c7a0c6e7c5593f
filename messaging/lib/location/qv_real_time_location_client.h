#pragma once
// The client operations location sharing calls: sending its messages,
// deleting a stored start message, registering its contents, asking for a
// discussion, and who is signed in. The client facade provides them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/lib/content/qv_message_content.h"
#include "messaging/lib/qv_group.h"
#include "messaging/lib/qv_message.h"

class QVRealTimeLocationClient {
  public:
    using SendSuccess = std::function<void(int64_t messageId)>;
    using SendError = std::function<void(int errorCode, int64_t messageId)>;

    virtual ~QVRealTimeLocationClient() = default;

    // The signed-in user's id; none while nobody is signed in.
    virtual std::optional<std::string> currentUserId() = 0;
    // An ordinary send (transfer kind 3). Returns the outgoing message at
    // once, or null when the send is refused; the outcome arrives later
    // through one of the callbacks.
    virtual QVMessagePtr sendMessage(uint32_t conversationType, const std::string& targetId,
                                     QVMessageContentPtr content,
                                     std::optional<std::string> pushContent,
                                     std::optional<std::string> pushData, SendSuccess success,
                                     SendError error) = 0;
    // A status send (transfer kind 1, no push texts).
    virtual QVMessagePtr sendStatusMessage(uint32_t conversationType, const std::string& targetId,
                                           QVMessageContentPtr content, SendSuccess success,
                                           SendError error) = 0;
    // Deletes stored messages by id.
    virtual bool deleteMessages(const std::vector<int64_t>& messageIds) = 0;
    virtual void registerMessageType(const QVMessageContentClass& contentClass) = 0;
    // The discussion with its members, or an error code.
    virtual void getDiscussion(const std::string& discussionId,
                               std::function<void(std::shared_ptr<QVDiscussion>)> success,
                               std::function<void(int errorCode)> error) = 0;
};
