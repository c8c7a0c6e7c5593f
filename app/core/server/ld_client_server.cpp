/*
 * Turns the app's operations into HTTP requests to its application server and to WeChat, and hands
 * each outcome to the caller's block. An operation describes its request as an Exchange and names
 * how the reply is read; startAppServer or startWeChat then performs it on a global queue. The
 * result model starts as a failure and becomes a success only when the status, the content type
 * and the reply's own reading all pass. deliver carries result and block to the main queue, where
 * changes to the shared account are made before the block runs.
 */
#include "app/core/server/ld_client_server.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/common/ld_app_configure.h"
#include "app/core/common/ld_common.h"
#include "app/core/common/ld_services.h"
#include "app/core/common/ld_string_extension.h"
#include "app/core/http/ld_http.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/models/ld_record_models.h"
#include "app/core/server/ld_reply.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json_reading.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"

using nlohmann::json;

namespace {

// Paths are appended to these addresses as they are, so each has to end with a slash.
constexpr const char* kAppServerAddress = "http://app.pemo.example:1885/App/";
constexpr const char* kWeChatApiAddress = "https://api.weixin.qq.com/";
constexpr const char* kWeChatWebAddress = "https://mp.weixin.qq.com/";

constexpr const char* kJSONType = "application/json";
// The content types taken from a reply unless an operation brings its own list. The text types are
// included, so a JSON body labelled as plain text or HTML still gets read.
const std::vector<std::string> kStandardTypes = {"application/json", "text/json", "text/plain",
                                                 "text/html"};

// For application-server calls only the difference between JSON and the rest counts: it becomes
// the flag given to ldAppServerReplyObject. startWeChat does not look at it.
enum class ReplySetting { JSON, Plain, Image };

// One request together with what its reply must look like. It owns all its data, so it can be
// moved to a worker queue without depending on the caller.
struct Exchange {
    LDHttpRequest request;
    ReplySetting reply = ReplySetting::JSON;
    std::vector<std::string> accepted = kStandardTypes;
};

// Work that must happen on the main thread once the reply has been read
// (the shared account is only written there).
using MainStep = std::function<void(LDResultModel&)>;

// An operation's own reading of a reply object whose "errorCode" is 0. Runs
// on a global queue; sets the result or leaves it a failure.
using ReplyRule = std::function<void(json& reply, LDResultModel& result, MainStep& onMain)>;

// Compact output. Invalid UTF-8 in a string is replaced instead of making the dump throw, so badly
// encoded typed text cannot abort a request.
std::string dumpJSON(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Ids travel as decimal strings, in JSON bodies as well as in form fields: 42 is sent as "42".
std::string idText(int64_t id) {
    return std::to_string(id);
}

// Typed text goes through replaceUnicode; when that yields nothing the text
// is sent as typed rather than dropped.
std::string typedText(const std::string& text) {
    auto decoded = LDStringExtension::replaceUnicode(text);
    return decoded ? *decoded : text;
}

// Runs on the caller's thread, so the body is fixed at the moment of the call and later changes to
// the caller's JSON do not reach the request.
Exchange jsonPost(const std::string& path, const json& body, ReplySetting reply,
                  std::vector<std::string> accepted = kStandardTypes) {
    Exchange ex;
    ex.request.method = "POST";
    ex.request.url = LDClientServer::sharedInstance().host() + path;
    ex.request.contentType = kJSONType;
    ex.request.body = dumpJSON(body);
    ex.reply = reply;
    ex.accepted = std::move(accepted);
    return ex;
}

// Uploads are read with the Plain setting and the standard content types.
Exchange multipartPost(const std::string& path, std::vector<LDHttpPart> parts) {
    Exchange ex;
    ex.request.method = "POST";
    ex.request.url = LDClientServer::sharedInstance().host() + path;
    ex.request.multipart = true;
    ex.request.parts = std::move(parts);
    ex.reply = ReplySetting::Plain;
    return ex;
}

// A plain form value: no file name and no content type of its own.
LDHttpPart formField(std::string name, std::string value) {
    return LDHttpPart{std::move(name), std::move(value), std::nullopt, std::nullopt};
}

// A picture as a file part. Gives nothing for a null image or a failed encoding, which the callers
// turn into an operation that fails without sending.
std::optional<LDHttpPart> jpegPart(std::string name, std::string fileName, const LDImage& image,
                                   double quality) {
    if (!image) return std::nullopt;
    auto bytes = image->encodeJPEG(quality);
    if (!bytes) return std::nullopt;
    return LDHttpPart{std::move(name), std::string(bytes->begin(), bytes->end()),
                      std::move(fileName), std::string("image/jpeg")};
}

// The treatment and post images: each scaled to 120 by 120, JPEG quality 1.0,
// named "file<n>". False when one of them cannot be encoded.
bool appendScaledImages(std::vector<LDHttpPart>& parts, const std::vector<LDImage>& images) {
    // Two images become the parts "file0" and "file1" with the file names "file0.jpeg" and
    // "file1.jpeg". A null image fails like one that does not encode. On failure the parts added
    // so far stay in the list, so the caller has to give up the whole request.
    for (size_t i = 0; i < images.size(); ++i) {
        LDImage scaled = images[i] ? LDCommon::imageWithImage(images[i], {120, 120}) : nullptr;
        std::string n = std::to_string(i);
        auto part = jpegPart("file" + n, "file" + n + ".jpeg", scaled, 1.0);
        if (!part) return false;
        parts.push_back(std::move(*part));
    }
    return true;
}

bool contentTypeAccepted(const Exchange& ex, const LDHttpResponse& resp) {
    // A reply without a content type passes only when it has no body either. Otherwise the type
    // must match an accepted one exactly.
    if (resp.mimeType.empty()) return resp.body.empty();
    return std::find(ex.accepted.begin(), ex.accepted.end(), resp.mimeType) != ex.accepted.end();
}

bool statusOK(const LDHttpResponse& resp) {
    // A status counts only for an exchange that completed; anything outside 200 to 299 is a
    // failure.
    return resp.completed && resp.status >= 200 && resp.status <= 299;
}

// Takes the block away from the worker: what it holds (a screen, often its
// last owner) is released on the main thread, never on the worker's.
void deliver(LDResultBlock block, std::shared_ptr<LDResultModel> result, MainStep onMain) {
    pf::DispatchQueue::main().async(
        [block = std::move(block), result = std::move(result), onMain = std::move(onMain)] {
            // The account step goes first, because it may still turn the result into a success and
            // the block must find the shared account already updated.
            if (onMain) onMain(*result);
            if (block) block(result);
        });
}

// Runs `build` and the exchange on a global queue, reads the reply with the
// application-server rules and `rule`, and hands the result to the main queue.
// `build` answers nothing when the request cannot be made (an image that does
// not encode): the operation then fails without sending.
void startAppServer(std::function<std::optional<Exchange>()> build, ReplyRule rule,
                    LDResultBlock block) {
    pf::DispatchQueue::global().async([build = std::move(build), rule = std::move(rule),
                                       block = std::move(block)]() mutable {
        // Starts as a failure. Each early exit below delivers it unchanged, so the block is called
        // on those paths too and a waiting screen gets its answer.
        auto result = std::make_shared<LDResultModel>();
        MainStep onMain;
        // Called once, here on the worker. Builders that encode images rely on both: the slow work
        // stays off the main thread, and they may move their fields out.
        std::optional<Exchange> ex = build();
        if (!ex) return deliver(std::move(block), result, nullptr);
        LDHttpResponse resp = ldHttpPerform(ex->request);
        if (!statusOK(resp) || !contentTypeAccepted(*ex, resp)) {
            return deliver(std::move(block), result, nullptr);
        }
        // Answers nothing for a reply that is not a usable success; the rule then never runs and
        // the result stays a failure.
        std::optional<json> reply = ldAppServerReplyObject(resp, ex->reply == ReplySetting::JSON);
        if (!reply) return deliver(std::move(block), result, nullptr);
        // The rule may fill the result at once or leave a step in onMain for the main thread. If
        // it does neither, the operation has failed.
        rule(*reply, *result, onMain);
        deliver(std::move(block), result, std::move(onMain));
    });
}

// For requests that are complete already: wraps the finished exchange in a builder that cannot
// fail.
void startAppServer(Exchange ex, ReplyRule rule, LDResultBlock block) {
    startAppServer([ex = std::move(ex)]() -> std::optional<Exchange> { return ex; },
                   std::move(rule), std::move(block));
}

// -- Reply rules.

void succeed(json&, LDResultModel& result, MainStep&) {
    // The reply has passed the error check by now, and that is enough here; a "result" member is
    // ignored and no data is set.
    result.resultType = 0;
}

// Stricter than succeed: a reply without "result" stays a failure. The member's value, even null,
// is not passed on.
void succeedWhenResultPresent(json& reply, LDResultModel& result, MainStep&) {
    if (reply.contains("result")) result.resultType = 0;
}

// Success only with a "result" member, which becomes the data.
void succeedWithResultWhenPresent(json& reply, LDResultModel& result, MainStep&) {
    auto it = reply.find("result");
    if (it == reply.end()) return;
    result.resultType = 0;
    result.data = std::move(*it);
}

// Succeeds in either case; without a "result" member the data is simply left unset, so callers
// have to check for it.
void succeedWithResultAsData(json& reply, LDResultModel& result, MainStep&) {
    result.resultType = 0;
    auto it = reply.find("result");
    if (it != reply.end()) result.data = std::move(*it);
}

// A list of models, one per element of "result". An absent (or null)
// "result" is an empty list when `absentIsEmpty`, a failure otherwise; a
// "result" that is not a list, or an element that is not an object, fails.
template <class Model>
ReplyRule listRule(bool absentIsEmpty) {
    // The result is touched only after the whole list has been read, so a bad element halfway
    // through never delivers a partial list.
    return [absentIsEmpty](json& reply, LDResultModel& result, MainStep&) {
        std::vector<std::shared_ptr<Model>> list;
        auto it = reply.find("result");
        // Null is treated like a missing member: an empty list or a failure, as the flag says.
        if (it == reply.end() || it->is_null()) {
            if (!absentIsEmpty) return;
        } else if (!it->is_array()) {
            return;
        } else {
            list.reserve(it->size());
            // The console lines of the whole list leave in one write.
            pf::LogBatch lines;
            for (const json& element : *it) {
                // One element that is not an object discards the models built so far and fails the
                // operation.
                if (!element.is_object()) return;
                list.push_back(std::make_shared<Model>(element));
            }
        }
        result.resultType = 0;
        result.data = std::move(list);
    };
}

}  // namespace

LDClientServer& LDClientServer::sharedInstance() {
    // Created on first use and never destroyed, so work still running on a queue at exit can go on
    // using it.
    static auto* client = new LDClientServer;
    return *client;
}

std::string LDClientServer::host() const {
    // Looked up on each call, so a request uses the address in force when it is built.
    return LDServices::address("appserver", kAppServerAddress);
}

void LDClientServer::loginWithPhoneNUmber(const std::string& phoneNumber,
                                          const std::string& password, LDResultBlock block) {
    // Credentials go as typed: unescaping would change what the doctor chose.
    json body = {{"username", phoneNumber}, {"pwd", password}};
    startAppServer(
        jsonPost("action/login", body, ReplySetting::JSON),
        [](json& reply, LDResultModel&, MainStep& onMain) {
            // Returning without setting onMain leaves the login a failure and the shared account
            // untouched.
            auto it = reply.find("result");
            if (it == reply.end() || !it->is_object()) return;
            // The portrait loads here, off the main thread.
            LDImage portrait = LDAccountModel::fetchPortrait(*it);
            onMain = [account = std::move(*it), portrait](LDResultModel& result) {
                // A new doctor never inherits the previous doctor's fields.
                LDAccountModel& shared = LDAccountModel::sharedInstance();
                // The order matters: clear, fill, then report success. All three happen on the
                // main thread before the caller's block, which can therefore read the new account
                // straight away.
                shared.reset();
                shared.setDataWithDictionary(account, portrait);
                result.resultType = 0;
            };
        },
        std::move(block));
}

// The data is the "result" member as raw JSON, not a model.
void LDClientServer::getIMTokenWithDoctorId(int64_t doctorId, LDResultBlock block) {
    startAppServer(jsonPost("im/token", {{"doctorId", idText(doctorId)}}, ReplySetting::JSON),
                   succeedWithResultAsData, std::move(block));
}

// An owner list that is absent from the reply counts as empty, so a doctor without owners gets a
// success with no rows.
void LDClientServer::getOwnerListsWithDoctorId(int64_t doctorId, LDResultBlock block) {
    startAppServer(jsonPost("owner/doctor", {{"doctorId", idText(doctorId)}}, ReplySetting::JSON),
                   listRule<LDPetModel>(true), std::move(block));
}

void LDClientServer::getPetInformationWithOwnerId(int64_t ownerId, LDResultBlock block) {
    startAppServer(
        jsonPost("pet/info", {{"ownerId", idText(ownerId)}}, ReplySetting::JSON),
        [](json& reply, LDResultModel& result, MainStep&) {
            auto it = reply.find("result");
            // The model is built only from an object. A missing, null or differently typed
            // "result" is a failure, not an empty model.
            if (it == reply.end() || !it->is_object()) return;
            result.data = std::make_shared<LDPetInformationModel>(*it);
            result.resultType = 0;
        },
        std::move(block));
}

// The caller supplies the complete body; nothing is added or checked here. On success the data is
// a fresh LDPetModel made from the reply, not the caller's object updated in place.
void LDClientServer::updatePetOwnerInformationWithData(const json& data, LDResultBlock block) {
    startAppServer(
        jsonPost("owner/update", data, ReplySetting::JSON),
        [](json& reply, LDResultModel& result, MainStep&) {
            auto it = reply.find("result");
            if (it == reply.end() || !it->is_object()) return;
            result.data = std::make_shared<LDPetModel>(*it);
            result.resultType = 0;
        },
        std::move(block));
}

void LDClientServer::updatePetWithWithDictionary(const json& dict, LDResultBlock block) {
    std::vector<std::string> accepted = kStandardTypes;
    // This call also takes a reply labelled as multipart form data, on top of the standard types.
    accepted.push_back("multipart/form-data");
    startAppServer(jsonPost("pet/update", dict, ReplySetting::JSON, std::move(accepted)),
                   succeedWhenResultPresent, std::move(block));
}

void LDClientServer::createPetWithWithDictionary(const json& dict, LDResultBlock block) {
    // Only a reply labelled application/json is taken here; the text types that other calls accept
    // make this one fail.
    startAppServer(jsonPost("pet/create", dict, ReplySetting::JSON, {kJSONType}),
                   succeedWithResultWhenPresent, std::move(block));
}

void LDClientServer::uploadPetHeadImageWithPetId(const std::string& petId, const LDImage& image,
                                                 LDResultBlock block) {
    startAppServer(
        [petId, image]() -> std::optional<Exchange> {
            // Pet "7" gives the part name "img7" and the file name "img7.jpg". Half quality keeps
            // the upload small, and the encoding runs on the worker.
            auto part = jpegPart("img" + petId, "img" + petId + ".jpg", image, 0.5);
            if (!part) return std::nullopt;
            return multipartPost("pet/uploadAvatar", {formField("petId", petId), *part});
        },
        succeedWithResultAsData, std::move(block));
}

// Unlike the owner and schedule lists, a missing or null "result" is a failure here, so the caller
// can tell it from an empty array.
void LDClientServer::getTreatmentsListWithDoctorId(int64_t doctorId, int64_t ownerId, int64_t petId,
                                                   LDResultBlock block) {
    json body = {
        {"doctorId", idText(doctorId)}, {"ownerId", idText(ownerId)}, {"petId", idText(petId)}};
    startAppServer(jsonPost("diagnosis/list", body, ReplySetting::JSON),
                   listRule<LDTreatmentRecordModel>(false), std::move(block));
}

void LDClientServer::createTreatmentRecordtWithDoctorId(int64_t doctorId, int64_t ownerId,
                                                        int64_t petId, const std::string& record,
                                                        const std::vector<LDImage>& images,
                                                        LDResultBlock block) {
    // The text fields are prepared at once on the caller's thread, while the images are only
    // captured and get scaled and encoded on the worker.
    std::vector<LDHttpPart> fields = {
        formField("doctorId", idText(doctorId)), formField("ownerId", idText(ownerId)),
        formField("petId", idText(petId)), formField("record", typedText(record))};
    startAppServer(
        [fields = std::move(fields), images]() mutable -> std::optional<Exchange> {
            // The image parts are appended after the text fields, and the list is then moved into
            // the request. That is sound because the builder runs a single time.
            if (!appendScaledImages(fields, images)) return std::nullopt;
            return multipartPost("diagnosis/upload", std::move(fields));
        },
        succeed, std::move(block));
}

void LDClientServer::createTreatmentRecordtWithDoctorId(int64_t doctorId, int64_t ownerId,
                                                        int64_t petId, const std::string& record,
                                                        LDResultBlock block) {
    // The doctor's id goes under "docId" here but under "doctorId" in the upload with images; the
    // two requests are not interchangeable.
    json body = {{"docId", idText(doctorId)},
                 {"ownerId", idText(ownerId)},
                 {"petId", idText(petId)},
                 {"record", typedText(record)}};
    startAppServer(jsonPost("diagnosis/create", body, ReplySetting::JSON), succeed,
                   std::move(block));
}

void LDClientServer::deleteTreatmentRecordWithDiagnosisId(int64_t diagnosisId,
                                                          LDResultBlock block) {
    // Only the error check decides; the reply brings no data, so the caller has to take the
    // deleted entry off its own list.
    startAppServer(
        jsonPost("diagnosis/delete", {{"diagnosisId", idText(diagnosisId)}}, ReplySetting::Plain),
        succeed, std::move(block));
}

// The doctor's id is sent as "docId". No "result" means an empty schedule, not a failure.
void LDClientServer::getScheduleListWithDoctorId(int64_t doctorId, LDResultBlock block) {
    startAppServer(jsonPost("schedule/doctor", {{"docId", idText(doctorId)}}, ReplySetting::JSON),
                   listRule<LDScheduleListModel>(true), std::move(block));
}

void LDClientServer::createScheduleWithDictionary(const json& dict, LDResultBlock block) {
    // The answer (the entry as saved, from our server) is the data.
    startAppServer(jsonPost("schedule/create", dict, ReplySetting::JSON),
                   succeedWithResultWhenPresent, std::move(block));
}

void LDClientServer::updateScheduleWithDictionary(const json& dict, LDResultBlock block) {
    // Success needs a "result" member, which is handed on as raw JSON; a reply without it fails
    // even when it reports no error.
    startAppServer(jsonPost("schedule/update", dict, ReplySetting::JSON),
                   succeedWithResultWhenPresent, std::move(block));
}

void LDClientServer::deleteScheduleWithScheduleId(int64_t scheduleId, LDResultBlock block) {
    // As with records, nothing comes back but success or failure.
    startAppServer(
        jsonPost("schedule/delete", {{"scheduleId", idText(scheduleId)}}, ReplySetting::Plain),
        succeed, std::move(block));
}

void LDClientServer::updateDoctorInformationWithDictionary(const json& dict, LDResultBlock block) {
    startAppServer(
        jsonPost("doctor/update", dict, ReplySetting::Plain),
        [](json& reply, LDResultModel&, MainStep& onMain) {
            // "result" carries the updated account as JSON text; an object is
            // taken as well. Without it the account is stored again as it is.
            std::optional<json> account;
            auto it = reply.find("result");
            // A missing or null "result" leaves account empty, which is still a success. Text is
            // parsed with a bound, and whatever does not come out as an object fails before
            // anything is stored.
            if (it != reply.end() && !it->is_null()) {
                json parsed = it->is_string()
                                  ? pf::parseJSONBounded(it->get_ref<const std::string&>())
                                  : std::move(*it);
                if (!parsed.is_object()) return;
                account = std::move(parsed);
            }
            // Fetched here on the worker, so that the step for the main thread has only the fields
            // to set.
            LDImage portrait = account ? LDAccountModel::fetchPortrait(*account) : nullptr;
            onMain = [account = std::move(account), portrait](LDResultModel& result) {
                // Unlike the login, the account is not reset first: it is the same doctor with new
                // values.
                if (account) {
                    LDAccountModel::sharedInstance().setDataWithDictionary(*account, portrait);
                }
                // Stored after the fields are set, so the saved copy holds the update; success is
                // reported last.
                LDAccountModel::storeSharedAccount();
                result.resultType = 0;
            };
        },
        std::move(block));
}

void LDClientServer::updateDoctorHeadImageWithImage(const LDImage& image, int64_t doctorId,
                                                    LDResultBlock block) {
    startAppServer(
        [image, doctorId]() -> std::optional<Exchange> {
            // Sent at full quality and without scaling, under the fixed part name "file"; the
            // "doctorId" field says whose picture it is.
            auto part = jpegPart("file", "file.jpeg", image, 1.0);
            if (!part) return std::nullopt;
            return multipartPost("doctor/uploadAvatar",
                                 {formField("doctorId", idText(doctorId)), *part});
        },
        succeedWithResultAsData, std::move(block));
}

void LDClientServer::publicMessageWithDoctorId(int64_t doctorId, const std::string& content,
                                               const std::vector<LDImage>& images,
                                               LDResultBlock block) {
    // Chooses the request by whether there are pictures: JSON without them, a multipart upload
    // with them. Both report success without data.
    if (images.empty()) {
        publicMessageWithDoctorId(doctorId, content, std::move(block));
    } else {
        publicActiviryMessageWithDoctorId(doctorId, content, images, std::move(block));
    }
}

void LDClientServer::publicMessageWithDoctorId(int64_t doctorId, const std::string& content,
                                               LDResultBlock block) {
    // The content passes through typedText on the caller's thread, before the request is queued.
    json body = {{"doctorId", idText(doctorId)}, {"content", typedText(content)}};
    startAppServer(jsonPost("activity/create", body, ReplySetting::Plain), succeed,
                   std::move(block));
}

void LDClientServer::publicActiviryMessageWithDoctorId(int64_t doctorId, const std::string& content,
                                                       const std::vector<LDImage>& images,
                                                       LDResultBlock block) {
    // Follows the same path as a treatment record with pictures: the fields are made now, the
    // images scaled and encoded on the worker, and one image that fails stops the whole post.
    std::vector<LDHttpPart> fields = {formField("doctorId", idText(doctorId)),
                                      formField("content", typedText(content))};
    startAppServer(
        [fields = std::move(fields), images]() mutable -> std::optional<Exchange> {
            if (!appendScaledImages(fields, images)) return std::nullopt;
            return multipartPost("activity/upload", std::move(fields));
        },
        succeed, std::move(block));
}

// -- WeChat

namespace {

// Runs a WeChat exchange on a global queue; `read` turns the accepted reply
// into the result.
void startWeChat(Exchange ex, std::function<void(const LDHttpResponse&, LDResultModel&)> read,
                 LDResultBlock block) {
    // The WeChat counterpart of startAppServer: the reply is not checked for the app server's
    // "errorCode", and no step on the main thread is passed along. The block is delivered whether
    // or not read was called.
    pf::DispatchQueue::global().async(
        [ex = std::move(ex), read = std::move(read), block = std::move(block)]() mutable {
            auto result = std::make_shared<LDResultModel>();
            LDHttpResponse resp = ldHttpPerform(ex.request);
            if (statusOK(resp) && contentTypeAccepted(ex, resp)) read(resp, *result);
            deliver(std::move(block), result, nullptr);
        });
}

// A JSON object reply that carries `member` succeeds; WeChat's error replies
// (JSON without it) fail.
void readWeChatObject(const LDHttpResponse& resp, LDResultModel& result, const char* member,
                      bool wholeReply) {
    // A body that does not give an object, or a member that is not a string, leaves the result a
    // failure. With wholeReply the data is the complete object, otherwise just the member, so the
    // caller must know which form was asked for.
    json reply = ldParseReplyBody(resp);
    if (!reply.is_object()) return;
    auto it = reply.find(member);
    if (it == reply.end() || !it->is_string()) return;
    result.resultType = 0;
    result.data = wholeReply ? std::move(reply) : std::move(*it);
}

}  // namespace

void LDClientServer::getWeChatAccessTokenWithBlock(LDResultBlock block) {
    Exchange ex;
    // The app id and secret come from LDAppKey and travel in the query; the request has no body.
    ex.request.url = LDServices::address("wechat", kWeChatApiAddress) +
                     "cgi-bin/token?grant_type=client_credential&appid=" +
                     LDAppKey::sharedInstance().getWeChatAppId() +
                     "&secret=" + LDAppKey::sharedInstance().getWeChatSecret();
    startWeChat(
        std::move(ex),
        [](const LDHttpResponse& resp, LDResultModel& result) {
            // The data is the token string alone, ready to be passed to
            // getWeChatTicketWithAccessToken.
            readWeChatObject(resp, result, "access_token", false);
        },
        std::move(block));
}

void LDClientServer::getWeChatTicketWithAccessToken(const std::string& accessToken,
                                                    int64_t doctorId, int64_t sceneId,
                                                    LDResultBlock block) {
    (void)sceneId;  // the scene names the doctor alone
    // Doctor 42 gets the scene string "doctor_42", so the code for a doctor depends on nothing but
    // the id.
    json body = {{"action_name", "QR_LIMIT_STR_SCENE"},
                 {"action_info", {{"scene", {{"scene_str", "doctor_" + idText(doctorId)}}}}}};
    Exchange ex;
    ex.request.method = "POST";
    ex.request.url = LDServices::address("wechat", kWeChatApiAddress) +
                     "cgi-bin/qrcode/create?access_token=" + accessToken;
    ex.request.contentType = kJSONType;
    ex.request.body = dumpJSON(body);
    startWeChat(
        std::move(ex),
        [](const LDHttpResponse& resp, LDResultModel& result) {
            // Requires a "ticket" but delivers the whole reply, so the caller takes the ticket out
            // of it before asking for the picture.
            readWeChatObject(resp, result, "ticket", true);
        },
        std::move(block));
}

void LDClientServer::getQRCodeImageWithTicket(const std::string& ticket, LDResultBlock block) {
    Exchange ex;
    // The last of the three WeChat steps, after token and ticket. The ticket is escaped because it
    // goes into the query string.
    ex.request.url =
        LDServices::address("wechat", kWeChatWebAddress) +
        "cgi-bin/showqrcode?ticket=" + pf::percentEscape(ticket, "!$&'()*+,-./:;=?@_~");
    ex.reply = ReplySetting::Image;
    // Replaces the standard types, so a JSON or HTML error page is turned away before any
    // decoding. The match is exact: "image/jpeg" would not pass.
    ex.accepted = {"image/jpg"};
    startWeChat(
        std::move(ex),
        [](const LDHttpResponse& resp, LDResultModel& result) {
            LDImage image = pf::Image::decode(reinterpret_cast<const uint8_t*>(resp.body.data()),
                                              resp.body.size());
            // Bytes that do not decode leave a failure, so on success the data is always a usable
            // image.
            if (!image) return;
            result.resultType = 0;
            result.data = image;
        },
        std::move(block));
}
