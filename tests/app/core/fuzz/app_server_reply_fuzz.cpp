// A reply of the application server as the client reads it: the body in the
// declared character set turned into UTF-8, parsed as JSON, its "errorCode",
// and a "result" read into each record model the operations make of it.
#include <string>

#include "app/core/models/ld_record_models.h"
#include "app/core/server/ld_reply.h"
#include "tests/support/fuzz_target.h"

namespace {

void ReadModels(const nlohmann::json& dict) {
    if (!dict.is_object()) return;
    LDPetModel pet(dict);
    LDPetDataModel petData(dict);
    LDTreatmentRecordModel treatment(dict);
    LDScheduleListModel schedule(dict);
    LDPetInformationModel information(dict);
}

}  // namespace

PEMO_FUZZ_TARGET(AppServerReply, "tests/app/core/fuzz/app_server_reply") {
    // Byte 0: the declared character set and the reply setting.
    if (size < 1) return 0;
    static const char* const kCharsets[] = {
        "", "utf-8", "UTF-8", "gbk", "GB2312", "iso-8859-1", "utf-16", "big5", "no-such-charset"};
    LDHttpResponse response;
    response.completed = true;
    response.status = 200;
    response.mimeType = "application/json";
    response.charset = kCharsets[data[0] % (sizeof kCharsets / sizeof kCharsets[0])];
    bool jsonSetting = data[0] & 0x80;
    response.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    std::optional<nlohmann::json> reply = ldAppServerReplyObject(response, jsonSetting);
    if (!reply) return 0;
    auto result = reply->find("result");
    if (result == reply->end()) return 0;
    if (result->is_array()) {
        for (const auto& element : *result) ReadModels(element);
    } else {
        ReadModels(*result);
    }
    return 0;
}
