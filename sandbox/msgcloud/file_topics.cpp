/*
 * Hands clients what they need to move files through the object store: a fresh upload token with
 * its deadline, and the download URL of a key. Both handlers capture this object and pass the work
 * on to the store.
 */
#include "sandbox/msgcloud/file_topics.h"

#include <chrono>

namespace sandbox::msgcloud {

FileTopics::FileTopics(MsgCloud& cloud, ObjectStore& store) : TopicSet(cloud), store_(store) {
    Handle("fsTkn", [this](const ClientPacket& p) { return OnToken(p); });
    Handle("fsUrl", [this](const ClientPacket& p) { return OnUrl(p); });
}

FileTopics::~FileTopics() {
    Clear();
}

Answer FileTopics::OnToken(const ClientPacket&) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    CPayload answer = Create("GetUploadTokenOutput");
    answer.SetInt("deadline", std::chrono::duration_cast<std::chrono::seconds>(now).count() + 3600);
    answer.SetString("token", store_.IssueToken());
    return Reply(answer);
}

Answer FileTopics::OnUrl(const ClientPacket& packet) {
    CPayload request = Read("GetFileUrlInput", packet);
    CPayload answer = Create("AddUnpushPeriodInput");
    // startTime is just the string field that carries the URL here.
    answer.SetString("startTime", store_.UrlOf(request.GetString("key")));
    return Reply(answer);
}

}  // namespace sandbox::msgcloud
