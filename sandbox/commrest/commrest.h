#pragma once
// Stand-in of the communications cloud's REST interface: HTTPS on 127.0.0.1
// with a throw-away self-signed certificate (written to
// <home>/commrest/cert-<port>.pem for clients to trust).
//
//   POST /2014-05-20/SubAccounts/<sid>/Calls/Callback?sig=<sig>
//   GET  /2014-05-20/Accounts/<sid>/AccountInfo?sig=<sig>
//   POST /2014-05-20/Accounts/<sid>/<operation>?sig=<sig>   with the operation
//        SubAccounts, GetSubAccounts, QuerySubAccountByName, SMS/Messages,
//        SMS/TemplateSMS, Calls/LandingCalls, Calls/VoiceVerify, ivr/dial or
//        BillRecords
//
// A request is answered in the format its "Accept" header asks for
// ("application/xml" or "application/json"; its body, if any, must be in the
// same format): an XML "Response" element or a JSON object, with
// "statusCode" ("000000" when accepted) and, on refusal, "statusMsg". The
// "Authorization" header must be the Base64 of "<sid>:<yyyyMMddHHmmss>", and
// "sig" the upper-case hex MD5 of sid + token + that time stamp, for an
// account the stand-in knows. Created sub-accounts can place callback calls
// at once. Tests script refusals and raw replies, and read what arrived.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/common/stand_in.h"

namespace sandbox::commrest {

// Status codes of refusals.
inline constexpr int kBadFormat = 190001;         // Accept or Content-Type neither XML nor JSON
inline constexpr int kBadAuthorization = 190002;  // missing or unreadable Authorization
inline constexpr int kUnknownAccount = 190003;
inline constexpr int kBadSignature = 190004;
inline constexpr int kBadBody = 190005;  // unreadable body, or the wrong root element
inline constexpr int kMissingMember = 190006;
inline constexpr int kUnknownApplication = 190007;  // appId not 32 lower-case hex digits
inline constexpr int kUnknownOperation = 190008;
inline constexpr int kSubAccountNotFound = 190009;
inline constexpr int kSubAccountExists = 190010;
inline constexpr int kRefused = 190011;  // the default code of a scripted refusal

// The accounts a new stand-in knows; the application's build uses the same.
inline constexpr const char* kDemoMainAccountSid = "c7b559e0f1529387bd24f72d696aad3a";
inline constexpr const char* kDemoMainAccountToken = "c13b27eb87ba465937ff89f9baef9d5f";
inline constexpr const char* kDemoSubAccountSid = "b543434526ca099166888bf496879917";
inline constexpr const char* kDemoSubAccountToken = "6beecd5db2d3560a46505b0e983456bb";
inline constexpr const char* kDemoVoipAccount = "8127971353827434";
inline constexpr const char* kDemoVoipPassword = "AcxIPQb7";

struct SubAccount {
    std::string sid;
    std::string token;
    std::string friendlyName;
    std::string voipAccount;
    std::string voipPassword;
    std::string dateCreated;
};

struct RecordedRequest {
    std::string method;
    std::string target;       // path and query as they arrived
    std::string accountKind;  // "Accounts" or "SubAccounts"
    std::string accountSid;
    std::string operation;  // the path after the account, e.g. "Calls/Callback"
    std::string sig;
    std::string accept;
    std::string contentType;
    std::string authorization;
    std::string body;
    // The body's members as read: XML elements by name (text, or an object
    // for an element with children or attributes, attributes as "@name";
    // repeated names in an array), or the JSON object. Null when unreadable.
    nlohmann::json fields;
    int httpStatus = 0;
    std::string statusCode;  // as answered
};

class CommRest : public StandIn {
  public:
    CommRest();
    ~CommRest() override;
    CommRest(const CommRest&) = delete;
    CommRest& operator=(const CommRest&) = delete;

    bool start();
    void stop();  // idempotent
    int port() const;
    std::string host() const { return "127.0.0.1"; }
    // "https://127.0.0.1:<port>"
    std::string baseUrl() const;
    const std::string& certificatePem() const;
    std::filesystem::path certificateFile() const;
    // {"https": baseUrl(), "caFile": certificateFile()}
    nlohmann::json address() const override;

    void addMainAccount(std::string sid, std::string token);
    void addSubAccount(SubAccount account);
    std::optional<SubAccount> subAccountNamed(const std::string& friendlyName) const;

    // The next `times` requests that pass the signature check are refused
    // with this status code and message.
    void refuseNext(int statusCode = kRefused, std::string statusMsg = "refused", int times = 1);
    // The next request that passes the signature check gets exactly this.
    void replyNextWith(int httpStatus, std::string contentType, std::string body);

    // The next request waits, unanswered, until releaseHeld() or until
    // `bound` (real time) has passed; then it is answered as usual.
    void holdNext(std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Waits (real time, up to `bound`) until a request is being held.
    bool waitUntilHolding(std::chrono::milliseconds bound = std::chrono::seconds(10));
    bool isHolding() const;
    void releaseHeld();

    std::vector<RecordedRequest> requests() const;
    std::optional<RecordedRequest> lastRequest() const;
    // Callback calls placed: {"callSid", "from", "to", ...the other members given}.
    std::vector<nlohmann::json> placedCalls() const;
    // Waits (real time, up to `bound`) until that many requests arrived.
    bool waitForRequests(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10));

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sandbox::commrest

namespace sandbox {
// For the launcher; null when it could not start.
std::unique_ptr<StandIn> startCommRest();
}  // namespace sandbox
