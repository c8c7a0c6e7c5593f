#pragma once
// Client of the communications cloud's REST interface: the two-way callback
// call of a sub-account and the operations of the main account. Every
// operation signs its request, sends it over HTTPS on the calling thread
// (blocking for at most 10 seconds) and returns a result dictionary:
//
//   "statusCode"   "000000" on success, else the status in decimal
//   "statusMsg"    the cloud's message, "成功", or the local failure's text
//   "data"         the reply's other members, when it has any
//   "ResponseBody" the reply text, when one was read and logging is off
//
// Local failures use the codes 172001 to 172012 below. Nothing is thrown and
// nothing is retried. A client is used by one thread at a time.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

inline constexpr int kMXPNetworkError = 172001;
inline constexpr int kMXPNoResponseBody = 172002;
inline constexpr int kMXPBadResponseBody = 172003;
inline constexpr int kMXPNoServerIP = 172004;
inline constexpr int kMXPBadServerPort = 172005;
inline constexpr int kMXPNoMainAccount = 172006;
inline constexpr int kMXPNoMainToken = 172007;
inline constexpr int kMXPNoSubAccount = 172008;
inline constexpr int kMXPNoSubAccountToken = 172009;
inline constexpr int kMXPNoVoipAccount = 172010;
inline constexpr int kMXPNoVoipPassword = 172011;
inline constexpr int kMXPNoAppId = 172012;

// The REST interface's version, the first piece of every path.
inline constexpr const char* kMXPRestVersion = "2014-05-20";
// The log file in the Documents folder while logging is on.
inline constexpr const char* kMXPRestLogFileName = "mardexRest_log.txt";

// Which operation a request belongs to. Only the callback call is checked
// differently; the others name the request in logs and tests.
enum class MXPRestRequestType {
    CallBack,
    QueryAccountInfo,
    CreateSubAccount,
    GetSubAccounts,
    QuerySubAccount,
    SendSMS,
    SendTemplateSMS,
    LandingCall,
    VoiceVerify,
    IvrDial,
    BillRecords,
};

class MXPRestSDK {
  public:
    // Body type 0 (XML), the host and the port; every other field empty. The
    // trusted certificates come from MXPRestServices::caBundle().
    MXPRestSDK(std::string serverIP, int64_t serverPort);

    // Fields, all readable and writable.
    int64_t LogFlag = 0;   // 1: logging on
    int32_t bodyType = 0;  // 0: XML bodies; anything else: JSON
    std::string server_IP;
    int64_t server_Port = 0;
    std::string app_ID;
    std::string main_Account;
    std::string main_Token;
    std::string sub_AccountSid;
    // Missing and empty differ here: an empty token is a valid setting.
    std::optional<std::string> sub_AccountToken;
    std::string voip_Account;
    std::string voip_Password;
    // PEM file of the certificates that the server's must chain to; none: the
    // system's store. The server's certificate and host name are always checked.
    std::optional<std::string> caBundle;

    void setAccountWithAccountSid(std::string accountSid, std::string accountToken);
    void setAppId(std::string appId) { app_ID = std::move(appId); }
    void setApp_ID(std::string appId) { app_ID = std::move(appId); }
    void setSubAccountWithSubAccountSid(std::string subAccountSid,
                                        std::optional<std::string> subAccountToken,
                                        std::string voipAccount, std::string voipPassword);
    // On (LogFlag 1): the client's log lines go to the console and are
    // appended to "mardexRest_log.txt" in the Documents folder. The rest of
    // the program's output is left where it goes. Off: LogFlag 0.
    void enableLog(bool enable);

    // The two-way callback call: the cloud rings `from`, then `to`, and joins
    // them. Empty or missing optional values are left out of the request.
    nlohmann::json callBackWithFrom(const std::string& from, const std::string& to,
                                    const std::optional<std::string>& customerSerNum,
                                    const std::optional<std::string>& fromSerNum,
                                    const std::optional<std::string>& promptTone);

    // Operations of the main account.
    nlohmann::json queryAccountInfo();
    nlohmann::json createSubAccountWithFriendlyName(const std::string& friendlyName);
    nlohmann::json getSubAccountsWithStartNo(int startNo, int offset);
    nlohmann::json querySubAccountWithFriendlyName(const std::string& friendlyName);
    nlohmann::json sendSMSWithTo(const std::string& to, const std::string& body);
    nlohmann::json sendTemplateSMSWithTo(const std::string& to, const std::string& templateId,
                                         const std::vector<std::string>& datas);
    // Media type 1 plays the cloud's own marketing recording and ignores
    // `mediaName`; any other type plays `mediaName`.
    nlohmann::json landingCallWithTo(const std::string& to, const std::string& mediaName,
                                     const std::string& mediaTxt, const std::string& displayNum,
                                     int playTimes, int type,
                                     const std::optional<std::string>& respUrl);
    nlohmann::json voiceVerifyWithVerifyCode(const std::string& verifyCode, const std::string& to,
                                             const std::optional<std::string>& displayNum,
                                             int playTimes,
                                             const std::optional<std::string>& respUrl);
    // Always XML: a JSON client is switched to XML for good.
    nlohmann::json ivrDialWithNumber(const std::string& number, const std::string& userdata,
                                     bool record);
    nlohmann::json billRecordsWithDate(const std::string& date, const std::string& keywords);

    // The steps every operation is made of.
    std::string getTimestamp() const;  // local time, "yyyyMMddHHmmss"
    std::string getMainSig(const std::string& timestamp) const;
    std::string getSubSig(const std::string& timestamp) const;
    std::string getMainAuthorization(const std::string& timestamp) const;
    std::string getSubAuthorization(const std::string& timestamp) const;
    static std::string base64forData(std::string_view bytes);
    // The first missing setting as a failure result; nothing when complete.
    std::optional<nlohmann::json> checkInitValue() const;
    std::optional<nlohmann::json> checkSubAccount() const;
    nlohmann::json goRestUrlWithType(const std::string& method, const std::string& urlStr,
                                     const std::optional<std::string>& bodyData,
                                     const std::string& authorization,
                                     MXPRestRequestType requestType);
    nlohmann::json builderWithBody(const std::string& body, MXPRestRequestType requestType);
    // Replaces, in place, every element that has a text by its text.
    static void convertDictWithData(nlohmann::json& dict);
    static nlohmann::json builderWithCode(int statusCode, const std::optional<std::string>& msg);
    void printLogWithName(const std::string& name, const std::string& url,
                          const std::string& request, nlohmann::json& response) const;
    static std::filesystem::path logFilePath();

  private:
    bool logging() const { return LogFlag == 1; }
    void logLine(const std::string& line) const;
    std::string mainUrl(const std::string& path, const std::string& sig) const;
    nlohmann::json mainOperation(const std::string& method, const std::string& path,
                                 const std::optional<std::string>& body, const char* logName,
                                 MXPRestRequestType requestType);
};
