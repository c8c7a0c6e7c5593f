/*
 * Builds signed HTTPS requests for calls, text messages and sub-accounts, in XML or JSON as
 * bodyType says, and turns the replies into one JSON form: statusCode, statusMsg and, where there
 * is more, data. An operation writes its body and hands it to mainOperation, which signs the URL
 * and goes on to goRestUrlWithType; callBackWithFrom takes the same steps with the sub-account's
 * values. goRestUrlWithType checks settings before sending and has builderWithBody read the reply.
 * Failures found on this side come back in the same form. Account values and app_ID must be set
 * before a call.
 */
#include "restclient/mxp_rest_sdk.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <mutex>
#include <utility>

#include "platform/foundation/date_format.h"
#include "platform/foundation/json_reading.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"
#include "restclient/mxp_rest_http.h"
#include "restclient/mxp_rest_services.h"
#include "restclient/mxp_xml_dictionary.h"

using nlohmann::json;

namespace {

// An unknown code gives an empty string, for which builderWithCode puts its own default, so no
// result goes out without a statusMsg.
const char* failureMessage(int code) {
    switch (code) {
        case kMXPNetworkError:
            return "网络错误";
        case kMXPNoResponseBody:
            return "无返回包体";
        case kMXPBadResponseBody:
            return "返回包体错误";
        case kMXPNoServerIP:
            return "IP为空";
        case kMXPBadServerPort:
            return "端口错误";
        case kMXPNoMainAccount:
            return "主帐号为空";
        case kMXPNoMainToken:
            return "主帐号令牌为空";
        case kMXPNoSubAccount:
            return "子帐号为空";
        case kMXPNoSubAccountToken:
            return "子帐号令牌为空";
        case kMXPNoVoipAccount:
            return "VoIP帐号为空";
        case kMXPNoVoipPassword:
            return "VoIP密码为空";
        case kMXPNoAppId:
            return "应用ID为空";
        default:
            return "";
    }
}

// Gives a local failure the same two members a server's reply has, so that callers test statusCode
// alone and need no second error path.
json failure(int code) {
    return MXPRestSDK::builderWithCode(code, std::string(failureMessage(code)));
}

// Values go into the bodies escaped, so that a quote, "<" or "&" in a name or
// a text can neither break the request nor add members to it.
std::string xmlText(std::string_view s) {
    return pf::xmlEscape(s);
}

std::string xmlAttribute(std::string_view s) {
    return pf::xmlEscape(s, pf::XmlEscaping::Attribute);
}

// Returns the value with its surrounding quotes: a"b becomes "a\"b". Chinese text stays as it is,
// and bytes that are not UTF-8 are replaced, where dump would by default throw.
std::string jsonString(const std::string& s) {
    return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The sub-account bodies are single-quoted; only the quote and the backslash
// need escaping inside them.
std::string singleQuoted(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // O'Neil becomes O\'Neil. A backslash left alone at the end of a value would escape the
        // quote that closes it and run the string into the next member.
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Writes the members in the order given. Values are escaped and always quoted, so a number goes in
// as text; names are written as they stand and must need no escaping.
std::string jsonMembers(std::initializer_list<std::pair<const char*, std::string>> members) {
    std::string out = "{";
    for (const auto& [name, value] : members) {
        if (out.size() > 1) out += ',';
        out += '"';
        out += name;
        out += "\":";
        out += jsonString(value);
    }
    return out + "}";
}

bool given(const std::optional<std::string>& v) {
    return v && !v->empty();
}

std::string orEmpty(const std::optional<std::string>& v) {
    return v ? *v : std::string();
}

// A status code text as a decimal integer ("000123" is 123); nothing for
// anything else, so that an unreadable code never passes for success.
std::optional<int> statusFromText(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // from_chars takes a minus sign but no plus, so "+5" would fail without this step. A lone "+"
    // still gives nothing, as no digit follows.
    if (*begin == '+') ++begin;
    int value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Takes the code as text or as a whole number: "000000" and 0 both give 0. A fraction such as 0.0,
// a boolean or null gives nothing.
std::optional<int> statusFromJson(const json& v) {
    if (v.is_string()) return statusFromText(v.get<std::string>());
    if (v.is_number_integer()) {
        int64_t n = v.get<int64_t>();
        // Tested before the cast, which would cut 4294967296 down to 0 and so turn it into
        // success.
        if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
        return static_cast<int>(n);
    }
    return std::nullopt;
}

std::optional<std::string> messageFromJson(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number() || v.is_boolean()) return v.dump();
    return std::nullopt;
}

// The "text" of an element of a read XML document, if it has one.
std::optional<std::string> elementText(const json& parent, const char* name) {
    auto it = parent.find(name);
    if (it == parent.end() || !it->is_object()) return std::nullopt;
    auto text = it->find("text");
    if (text == it->end() || !text->is_string()) return std::nullopt;
    return text->get<std::string>();
}

}  // namespace

// Takes any address and port; checkInitValue judges them when a main-account call is made. The
// certificate bundle is asked for once, here, and goRestUrlWithType gives it to its requests.
MXPRestSDK::MXPRestSDK(std::string serverIP, int64_t serverPort)
    : server_IP(std::move(serverIP)),
      server_Port(serverPort),
      caBundle(MXPRestServices::caBundle()) {}

void MXPRestSDK::setAccountWithAccountSid(std::string accountSid, std::string accountToken) {
    main_Account = std::move(accountSid);
    main_Token = std::move(accountToken);
}

// Nothing is checked here. The token is optional so that checkSubAccount can tell one never given
// from an empty one: the first is refused, the second is let through and signed as empty text.
void MXPRestSDK::setSubAccountWithSubAccountSid(std::string subAccountSid,
                                                std::optional<std::string> subAccountToken,
                                                std::string voipAccount, std::string voipPassword) {
    sub_AccountSid = std::move(subAccountSid);
    sub_AccountToken = std::move(subAccountToken);
    voip_Account = std::move(voipAccount);
    voip_Password = std::move(voipPassword);
}

void MXPRestSDK::enableLog(bool enable) {
    LogFlag = enable ? 1 : 0;
}

std::filesystem::path MXPRestSDK::logFilePath() {
    return pf::documentsDirectory() / kMXPRestLogFileName;
}

void MXPRestSDK::logLine(const std::string& line) const {
    pf::logLine(line);
    // Appended line by line: the file holds this client's lines and no other
    // output of the program, from whichever thread a client runs on.
    static std::mutex fileMutex;
    // The mutex is static, so it serves all clients of the process: they append to the same file,
    // and two lines written at once could otherwise mix.
    std::lock_guard g(fileMutex);
    std::ofstream file(logFilePath(), std::ios::app | std::ios::binary);
    if (file) file << line << '\n';
}

// ---- signing ----

std::string MXPRestSDK::getTimestamp() const {
    pf::DateFormatter formatter("yyyyMMddHHmmss", {}, "en_US_POSIX");
    return formatter.format(pf::nowSecondsSince1970());
}

namespace {

// Hashes account, token and timestamp joined without separators, then puts the hex digits in upper
// case. The order is part of the result: another order gives a different hash.
std::string signature(const std::string& sid, const std::string& token, const std::string& ts) {
    std::string hex = pf::md5Hex(sid + token + ts);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

}  // namespace

std::string MXPRestSDK::getMainSig(const std::string& timestamp) const {
    return signature(main_Account, main_Token, timestamp);
}

std::string MXPRestSDK::getSubSig(const std::string& timestamp) const {
    return signature(sub_AccountSid, orEmpty(sub_AccountToken), timestamp);
}

// Joins the account and the timestamp with a colon and encodes them in Base64. The token is not in
// it: it enters a request only through the hash that getMainSig makes.
std::string MXPRestSDK::getMainAuthorization(const std::string& timestamp) const {
    return base64forData(main_Account + ":" + timestamp);
}

std::string MXPRestSDK::getSubAuthorization(const std::string& timestamp) const {
    return base64forData(sub_AccountSid + ":" + timestamp);
}

std::string MXPRestSDK::base64forData(std::string_view bytes) {
    return pf::base64Encode(bytes);
}

// ---- checks ----

std::optional<json> MXPRestSDK::checkInitValue() const {
    // The tests run in this order and the first that fails is reported, so a client with nothing
    // set hears of the app ID alone. An empty optional means the call may go on.
    if (app_ID.empty()) return failure(kMXPNoAppId);
    if (server_IP.empty()) return failure(kMXPNoServerIP);
    if (server_Port < 1) return failure(kMXPBadServerPort);
    if (main_Account.empty()) return failure(kMXPNoMainAccount);
    if (main_Token.empty()) return failure(kMXPNoMainToken);
    return std::nullopt;
}

std::optional<json> MXPRestSDK::checkSubAccount() const {
    if (sub_AccountSid.empty()) return failure(kMXPNoSubAccount);
    if (!sub_AccountToken) return failure(kMXPNoSubAccountToken);
    if (voip_Account.empty()) return failure(kMXPNoVoipAccount);
    if (voip_Password.empty()) return failure(kMXPNoVoipPassword);
    return std::nullopt;
}

// ---- sending and reading ----

json MXPRestSDK::goRestUrlWithType(const std::string& method, const std::string& urlStr,
                                   const std::optional<std::string>& bodyData,
                                   const std::string& authorization,
                                   MXPRestRequestType requestType) {
    // A callback is signed with the sub-account, which callBackWithFrom has checked already, so
    // the main account may be unset here. The other calls need all that checkInitValue tests.
    if (requestType == MXPRestRequestType::CallBack) {
        if (app_ID.empty()) return failure(kMXPNoAppId);
    } else if (auto missing = checkInitValue()) {
        return *missing;
    }
    // Zero means XML and any other value JSON, the same test the operations use when they write
    // the body. The two must agree, or the headers would name a format the body is not in.
    const std::string format = bodyType != 0 ? "json" : "xml";
    MXPHttpRequest request;
    request.method = method == "POST" ? "POST" : "GET";
    request.url = urlStr;
    request.headers = {
        "Accept: application/" + format,
        "Content-Type: application/" + format + ";charset=utf-8",
        "Authorization: " + authorization,
    };
    if (request.method == "POST") request.body = bodyData;
    request.timeout = std::chrono::seconds(10);
    request.caBundle = caBundle;

    MXPHttpResponse response = MXPHttpPerform(request);
    // Comes before the next test because an oversized reply is also not completed and would
    // otherwise be reported as a network error.
    if (response.tooLarge) return failure(kMXPBadResponseBody);
    // The HTTP status is not looked at: a reply of 404 or 500 that has a readable body is judged
    // by the statusCode inside it.
    if (!response.completed) return failure(kMXPNetworkError);
    // Text that is not UTF-8 is stopped here because the body is stored in the result as a JSON
    // string, and dump throws on such bytes by default.
    if (response.body.empty() || !pf::isValidUtf8(response.body)) {
        return failure(kMXPNoResponseBody);
    }
    json result = builderWithBody(response.body, requestType);
    // Kept for printLogWithName, which, when logging is on, writes the raw text and then takes
    // this member out.
    result["ResponseBody"] = response.body;
    return result;
}

// Reads the reply in the format bodyType names and lifts its code and message to the top of the
// result. A reply without a readable status is a bad body, whatever else it holds, so success is
// never assumed.
json MXPRestSDK::builderWithBody(const std::string& body, MXPRestRequestType /*requestType*/) {
    if (logging()) logLine(body);
    std::optional<int> status;
    std::optional<std::string> message;
    json data;
    if (bodyType != 0) {
        json reply = pf::parseJSONBounded(body);
        if (!reply.is_object()) return failure(kMXPBadResponseBody);
        auto code = reply.find("statusCode");
        if (code == reply.end()) return failure(kMXPBadResponseBody);
        status = statusFromJson(*code);
        if (!status) return failure(kMXPBadResponseBody);
        auto msg = reply.find("statusMsg");
        if (msg != reply.end()) message = messageFromJson(*msg);
        data = std::move(reply);
    } else {
        std::string error;
        std::optional<json> document = MXPXmlDictionary(body, &error);
        if (!document) {
            if (logging()) logLine("解析XML出错，" + error);
            return failure(kMXPBadResponseBody);
        }
        auto response = document->find("Response");
        if (response == document->end() || !response->is_object()) {
            return failure(kMXPBadResponseBody);
        }
        std::optional<std::string> code = elementText(*response, "statusCode");
        if (!code) return failure(kMXPBadResponseBody);
        status = statusFromText(*code);
        if (!status) return failure(kMXPBadResponseBody);
        message = elementText(*response, "statusMsg");
        // Code and message have to be read before this point: the move empties the document, and
        // convertDictWithData folds away the "text" members that elementText looks for.
        data = std::move(*response);
        convertDictWithData(data);
    }
    json result = builderWithCode(*status, message);
    // Both stand at the top of the result already. What is left goes under "data": a reply with
    // statusCode, statusMsg and SubAccount gives data holding SubAccount, and one with only the
    // first two gives no data at all.
    data.erase("statusCode");
    data.erase("statusMsg");
    if (!data.empty()) result["data"] = std::move(data);
    return result;
}

// Turns elements into plain values in place: {"a":{"b":{"text":"1"},"c":{"text":"2"}}} becomes
// {"a":{"b":"1","c":"2"}}. The top object itself is never replaced, even if it has a "text"
// member, so builderWithBody can still erase from it by name.
void MXPRestSDK::convertDictWithData(json& dict) {
    // A walk with its own stack: however deep the dictionary, the program's
    // stack does not grow with it. Only values are replaced, never members
    // added or removed, so the pointers stay valid.
    std::vector<json*> pending{&dict};
    while (!pending.empty()) {
        json* current = pending.back();
        pending.pop_back();
        if (!current->is_object()) continue;
        for (auto& [key, value] : current->items()) {
            if (value.is_object()) {
                auto text = value.find("text");
                if (text != value.end()) {
                    // The text lives inside the value being overwritten, so it is moved out into
                    // an object of its own before the assignment lets its old holder go.
                    json t = std::move(*text);
                    value = std::move(t);
                } else {
                    pending.push_back(&value);
                }
            } else if (value.is_array()) {
                for (json& element : value) pending.push_back(&element);
            }
        }
    }
}

// Codes leave as text. Zero is written as "000000", while other codes come out without padding:
// "000123", read as 123, becomes "123". A missing or empty message gets a default chosen by the
// code.
json MXPRestSDK::builderWithCode(int statusCode, const std::optional<std::string>& msg) {
    json result = json::object();
    result["statusCode"] = statusCode == 0 ? std::string("000000") : std::to_string(statusCode);
    if (msg && !msg->empty()) {
        result["statusMsg"] = *msg;
    } else {
        result["statusMsg"] = statusCode == 0 ? "成功" : "未知错误";
    }
    return result;
}

// The response is taken by reference because the raw body is removed once written. With logging
// off nothing is touched. A local failure has no ResponseBody, so only its URL and request are
// logged.
void MXPRestSDK::printLogWithName(const std::string& name, const std::string& url,
                                  const std::string& request, json& response) const {
    if (!logging()) return;
    logLine(name + " url = " + url);
    if (!request.empty()) logLine(name + " request body = " + request);
    if (response.is_object()) {
        auto body = response.find("ResponseBody");
        if (body != response.end()) {
            logLine(name + " response body = " +
                    (body->is_string() ? body->get<std::string>() : body->dump()));
            response.erase("ResponseBody");
        }
    }
}

// ---- the callback call ----

json MXPRestSDK::callBackWithFrom(const std::string& from, const std::string& to,
                                  const std::optional<std::string>& customerSerNum,
                                  const std::optional<std::string>& fromSerNum,
                                  const std::optional<std::string>& promptTone) {
    if (auto missing = checkSubAccount()) return *missing;
    // One timestamp serves both the signature in the URL and the authorization header; two
    // readings could fall in different seconds and no longer match.
    const std::string timestamp = getTimestamp();
    const std::string url = "https://" + server_IP + ":" + std::to_string(server_Port) + "/" +
                            kMXPRestVersion + "/SubAccounts/" + sub_AccountSid +
                            "/Calls/Callback?sig=" + getSubSig(timestamp);
    std::string body;
    if (bodyType == 0) {
        std::string customerPart, fromSerPart, promptPart;
        if (given(customerSerNum)) {
            customerPart = "<customerSerNum>" + xmlText(*customerSerNum) + "</customerSerNum>";
        }
        if (given(fromSerNum))
            fromSerPart = "<fromSerNum>" + xmlText(*fromSerNum) + "</fromSerNum>";
        if (given(promptTone)) promptPart = "<promptTone>" + xmlText(*promptTone) + "</promptTone>";
        // Parts not given are empty strings here and leave no trace. The JSON form below keeps the
        // same order: from, to, fromSerNum, customerSerNum, promptTone.
        body = "<CallBack><from>" + xmlText(from) + "</from><to>" + xmlText(to) + "</to>" +
               fromSerPart + customerPart + promptPart + "</CallBack>";
    } else {
        body = "{\"from\":" + jsonString(from) + ",\"to\":" + jsonString(to);
        if (given(fromSerNum)) body += ",\"fromSerNum\":" + jsonString(*fromSerNum);
        if (given(customerSerNum)) body += ",\"customerSerNum\":" + jsonString(*customerSerNum);
        if (given(promptTone)) body += ",\"promptTone\":" + jsonString(*promptTone);
        body += "}";
    }
    json result = goRestUrlWithType("POST", url, body, getSubAuthorization(timestamp),
                                    MXPRestRequestType::CallBack);
    printLogWithName("callBack", url, body, result);
    return result;
}

// ---- operations of the main account ----

std::string MXPRestSDK::mainUrl(const std::string& path, const std::string& sig) const {
    return "https://" + server_IP + ":" + std::to_string(server_Port) + "/" + kMXPRestVersion +
           "/Accounts/" + main_Account + "/" + path + "?sig=" + sig;
}

// The shared path of the main account's calls, with one timestamp for URL and header as in the
// callback. Settings are not tested here; with one missing the URL is still put together, but
// goRestUrlWithType returns the failure before sending.
json MXPRestSDK::mainOperation(const std::string& method, const std::string& path,
                               const std::optional<std::string>& body, const char* logName,
                               MXPRestRequestType requestType) {
    const std::string timestamp = getTimestamp();
    const std::string url = mainUrl(path, getMainSig(timestamp));
    json result =
        goRestUrlWithType(method, url, body, getMainAuthorization(timestamp), requestType);
    printLogWithName(logName, url, body ? *body : std::string(), result);
    return result;
}

json MXPRestSDK::queryAccountInfo() {
    return mainOperation("GET", "AccountInfo", std::nullopt, "queryAccountInfo",
                         MXPRestRequestType::QueryAccountInfo);
}

json MXPRestSDK::createSubAccountWithFriendlyName(const std::string& friendlyName) {
    std::string body = bodyType == 0
                           ? "<SubAccount><appId>" + xmlText(app_ID) + "</appId><friendlyName>" +
                                 xmlText(friendlyName) + "</friendlyName></SubAccount>"
                           : "{'appId':'" + singleQuoted(app_ID) + "','friendlyName':'" +
                                 singleQuoted(friendlyName) + "'}";
    return mainOperation("POST", "SubAccounts", body, "createSubAccount",
                         MXPRestRequestType::CreateSubAccount);
}

json MXPRestSDK::getSubAccountsWithStartNo(int startNo, int offset) {
    std::string body = bodyType == 0
                           ? "<SubAccount><appId>" + xmlText(app_ID) + "</appId><startNo>" +
                                 std::to_string(startNo) + "</startNo><offset>" +
                                 std::to_string(offset) + "</offset></SubAccount>"
                           : "{'appId':'" + singleQuoted(app_ID) + "','startNo':'" +
                                 std::to_string(startNo) + "','offset':'" + std::to_string(offset) +
                                 "'}";
    return mainOperation("POST", "GetSubAccounts", body, "getSubAccounts",
                         MXPRestRequestType::GetSubAccounts);
}

// The body is the same as for creating a sub-account; the path alone makes this a query.
json MXPRestSDK::querySubAccountWithFriendlyName(const std::string& friendlyName) {
    std::string body = bodyType == 0
                           ? "<SubAccount><appId>" + xmlText(app_ID) + "</appId><friendlyName>" +
                                 xmlText(friendlyName) + "</friendlyName></SubAccount>"
                           : "{'appId':'" + singleQuoted(app_ID) + "','friendlyName':'" +
                                 singleQuoted(friendlyName) + "'}";
    return mainOperation("POST", "QuerySubAccountByName", body, "querySubAccount",
                         MXPRestRequestType::QuerySubAccount);
}

json MXPRestSDK::sendSMSWithTo(const std::string& to, const std::string& body) {
    std::string request = bodyType == 0
                              ? "<SubAccount><to>" + xmlText(to) + "</to><body>" + xmlText(body) +
                                    "</body><appId>" + xmlText(app_ID) + "</appId></SubAccount>"
                              : jsonMembers({{"to", to}, {"body", body}, {"appId", app_ID}});
    return mainOperation("POST", "SMS/Messages", request, "sendSMS", MXPRestRequestType::SendSMS);
}

// The values keep the order of datas in both forms. An empty list is still sent, as an empty datas
// element or [].
json MXPRestSDK::sendTemplateSMSWithTo(const std::string& to, const std::string& templateId,
                                       const std::vector<std::string>& datas) {
    std::string body;
    if (bodyType == 0) {
        std::string dataPart;
        for (const std::string& d : datas) dataPart += "<data>" + xmlText(d) + "</data>";
        body = "<SubAccount><to>" + xmlText(to) + "</to><templateId>" + xmlText(templateId) +
               "</templateId><datas>" + dataPart + "</datas><appId>" + xmlText(app_ID) +
               "</appId></SubAccount>";
    } else {
        // jsonMembers writes string values only, so the array is added by hand: {"to":"1"} loses
        // its brace, then ,"datas":["a","b"]} follows.
        body = jsonMembers({{"to", to}, {"appId", app_ID}, {"templateId", templateId}});
        body.pop_back();  // the closing brace: "datas" comes last
        body += ",\"datas\":[";
        for (size_t i = 0; i < datas.size(); ++i) {
            if (i > 0) body += ',';
            body += jsonString(datas[i]);
        }
        body += "]}";
    }
    return mainOperation("POST", "SMS/TemplateSMS", body, "sendTemplateSMS",
                         MXPRestRequestType::SendTemplateSMS);
}

json MXPRestSDK::landingCallWithTo(const std::string& to, const std::string& mediaName,
                                   const std::string& mediaTxt, const std::string& displayNum,
                                   int playTimes, int type,
                                   const std::optional<std::string>& respUrl) {
    // Type 1 plays a fixed file and passes over the caller's mediaName; any other type uses that
    // name and sends "0" as the media type.
    const bool marketing = type == 1;
    const std::string media = marketing ? std::string("mxp_marketingcall.wav") : mediaName;
    const std::string mediaType = marketing ? "1" : "0";
    std::string body;
    if (bodyType == 0) {
        body = "<LandingCall><appId>" + xmlText(app_ID) + "</appId><to>0086" + xmlText(to) +
               "</to><mediaName type=\"" + mediaType + "\">" + xmlText(media) +
               "</mediaName><mediaTxt>" + xmlText(mediaTxt) + "</mediaTxt><displayNum>" +
               xmlText(displayNum) + "</displayNum><playTimes>" + std::to_string(playTimes) +
               "</playTimes><respUrl>" + xmlText(orEmpty(respUrl)) + "</respUrl></LandingCall>";
    } else {
        body = jsonMembers({{"to", to},
                            {"appId", app_ID},
                            {"mediaName", media},
                            {"mediaNameType", mediaType},
                            {"mediaTxt", mediaTxt},
                            {"displayNum", displayNum},
                            {"playTimes", std::to_string(playTimes)},
                            {"respUrl", orEmpty(respUrl)}});
    }
    return mainOperation("POST", "Calls/LandingCalls", body, "landingCall",
                         MXPRestRequestType::LandingCall);
}

json MXPRestSDK::voiceVerifyWithVerifyCode(const std::string& verifyCode, const std::string& to,
                                           const std::optional<std::string>& displayNum,
                                           int playTimes,
                                           const std::optional<std::string>& respUrl) {
    // An absent displayNum or respUrl is sent empty, unlike in callBackWithFrom, which leaves out
    // what was not given.
    std::string body;
    if (bodyType == 0) {
        body = "<VoiceVerify><appId>" + xmlText(app_ID) + "</appId><verifyCode>" +
               xmlText(verifyCode) + "</verifyCode><playTimes>" + std::to_string(playTimes) +
               "</playTimes><to>" + xmlText(to) + "</to><displayNum>" +
               xmlText(orEmpty(displayNum)) + "</displayNum><respUrl>" + xmlText(orEmpty(respUrl)) +
               "</respUrl></VoiceVerify>";
    } else {
        body = jsonMembers({{"appId", app_ID},
                            {"verifyCode", verifyCode},
                            {"playTimes", std::to_string(playTimes)},
                            {"to", to},
                            {"displayNum", orEmpty(displayNum)},
                            {"respUrl", orEmpty(respUrl)}});
    }
    return mainOperation("POST", "Calls/VoiceVerify", body, "voiceVerify",
                         MXPRestRequestType::VoiceVerify);
}

json MXPRestSDK::ivrDialWithNumber(const std::string& number, const std::string& userdata,
                                   bool record) {
    // Every JSON setting switches, not only 1: an XML body must never go out
    // under JSON headers.
    if (bodyType != 0) {
        // Has to happen before mainOperation, since goRestUrlWithType derives the headers from
        // bodyType. The old setting is not put back, so later calls of this client send XML as
        // well.
        bodyType = 0;
        if (logging()) logLine("该接口不支持JSON方式！已经转换为XML方式");
    }
    // The caller's values are attributes here, so they go through xmlAttribute. The element is
    // spelled Appid, unlike appId in the other bodies, and XML names are case-sensitive.
    std::string body = "<Request><Appid>" + xmlText(app_ID) + "</Appid><Dial number=\"" +
                       xmlAttribute(number) + "\" userdata=\"" + xmlAttribute(userdata) +
                       "\" record=\"" + (record ? "true" : "false") + "\"></Dial></Request>";
    return mainOperation("POST", "ivr/dial", body, "ivrDial", MXPRestRequestType::IvrDial);
}

// Date and keywords are sent as given, with no test of their form; empty keywords still make an
// empty element or string.
json MXPRestSDK::billRecordsWithDate(const std::string& date, const std::string& keywords) {
    std::string body =
        bodyType == 0
            ? "<BillRecords><appId>" + xmlText(app_ID) + "</appId><date>" + xmlText(date) +
                  "</date><keywords>" + xmlText(keywords) + "</keywords></BillRecords>"
            : jsonMembers({{"appId", app_ID}, {"date", date}, {"keywords", keywords}});
    return mainOperation("POST", "BillRecords", body, "billRecords",
                         MXPRestRequestType::BillRecords);
}
