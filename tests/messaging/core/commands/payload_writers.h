#pragma once
// The two message payloads written through protobuf's reflection from the
// values the hand-written writers take, optional fields set as those writers
// leave them out: what the hand-written bytes must equal.
#include <cstdint>
#include <string>
#include <string_view>

#include "messaging/core/commands/payload.h"

inline std::string UpStreamByReflection(const CPayloadEnvironment& env, int32_t sessionId,
                                        std::string_view classname, std::string_view content,
                                        std::string_view pushText, std::string_view appData,
                                        int64_t clientMsgId = 0) {
    CPayload up = CPayload::Create(env, "com.qvnet.sdk.UpStreamMessage");
    up.SetInt("sessionId", sessionId);
    up.SetString("classname", classname);
    up.SetString("content", content);
    if (!pushText.empty()) up.SetString("pushText", pushText);
    if (!appData.empty()) up.SetString("appData", appData);
    if (clientMsgId != 0) up.SetInt("clientMsgId", clientMsgId);
    return up.Serialize();
}

inline std::string DownStreamByReflection(const CPayloadEnvironment& env,
                                          const DownStreamFields& f) {
    CPayload down = CPayload::Create(env, "com.qvnet.sdk.DownStreamMessage");
    down.SetString("fromUserId", f.fromUserId);
    down.SetInt("type", f.type);
    if (f.hasGroupId) down.SetString("groupId", f.groupId);
    down.SetString("classname", f.classname);
    down.SetString("content", f.content);
    down.SetInt("dataTime", f.dataTime);
    down.SetInt("status", f.status);
    if (f.hasMsgId) down.SetInt("msgId", f.msgId);
    return down.Serialize();
}
