/*
 * Answers HTTPS requests from accounts, queues and records kept in memory. A request thread enters
 * Impl::handle, which may first park it, then calls answer() for the checks on format, route,
 * account and signature; what passes takes the next scripted reply or, with none queued, goes to
 * operate(), which runs the named operation. Refusals and acceptances alike are built as an
 * ordered JSON object that reply() writes out as JSON or XML, and handle() records the request
 * with its outcome. The test-facing methods of CommRest work on the same Impl from other threads,
 * so one mutex guards the shared state and one condition variable signals held, released and
 * recorded requests. The certificate file exists only after start() has bound a port, because its
 * name contains the port.
 */
#include "sandbox/commrest/commrest.h"

#include <httplib.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "platform/foundation/date_format.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"
#include "sandbox/common/http_server.h"
#include "sandbox/commrest/tls_identity.h"

namespace sandbox::commrest {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

constexpr const char* kVersion = "2014-05-20";

enum class Format { Xml, Json };

// statusCode repeats the code inside the body, so that handle() can record it without parsing the
// body. It stays empty for a scripted raw reply.
struct Answer {
    int httpStatus = 200;
    std::string contentType;
    std::string body;
    std::string statusCode;
};

bool startsWith(const std::string& s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin());
}

// The parts are views into the path given to splitRoute, so a Route must not outlive that string.
struct Route {
    std::string_view version, kind, sid, operation;
};

// "/<version>/Accounts|SubAccounts/<sid>/<operation>": no part empty, the
// operation the rest of the path on one line.
std::optional<Route> splitRoute(std::string_view path) {
    // For "/2014-05-20/SubAccounts/ab/Calls/Callback" the loop moves `at` from slash to slash (0,
    // 11, 23, 26) and fills three parts; the rest, "Calls/Callback", is the operation and may
    // contain slashes itself.
    std::string_view parts[3];
    size_t at = 0;
    for (auto& part : parts) {
        if (at >= path.size() || path[at] != '/') return std::nullopt;
        size_t end = path.find('/', at + 1);
        // No further slash means there is no operation after this part; a slash right after the
        // last one means the part is empty.
        if (end == std::string_view::npos || end == at + 1) return std::nullopt;
        part = path.substr(at + 1, end - at - 1);
        at = end;
    }
    std::string_view operation = path.substr(at + 1);
    if (operation.empty() || operation.find_first_of("\r\n") != std::string_view::npos ||
        (parts[1] != "Accounts" && parts[1] != "SubAccounts")) {
        return std::nullopt;
    }
    return Route{parts[0], parts[1], parts[2], operation};
}

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Checks the shape only: 14 digits, whatever date they spell. Neither range nor age is looked at.
bool isTimestamp(const std::string& s) {
    return s.size() == 14 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool isAppId(const std::string& s) {
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A UUID's 36 characters less its four dashes leave 32 hex digits, lowered so that the ids all
// look alike.
std::string randomHex32() {
    std::string id;
    for (char c : pf::uuidString()) {
        if (c != '-') id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return id;
}

// The alphabet must not be empty, since the inclusive upper bound is its size less one. The
// generator is shared by all request threads and has its own mutex, so a caller may or may not
// hold Impl::mu.
std::string randomText(size_t length, std::string_view alphabet) {
    static std::mutex mu;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard g(mu);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (size_t i = 0; i < length; ++i) out += alphabet[pick(generator)];
    return out;
}

std::string now() {
    return pf::formatDate(pf::nowSecondsSince1970(), "yyyy-MM-dd HH:mm:ss");
}

// Declared ahead because appendElement and appendXml call each other for nested objects.
void appendXml(std::string& out, const ordered& members);

// Strings are escaped, numbers and booleans are written as JSON prints them, and null gives an
// empty element.
void appendElement(std::string& out, const std::string& name, const ordered& value) {
    out += "<" + name + ">";
    if (value.is_object()) {
        appendXml(out, value);
    } else if (value.is_string()) {
        out += pf::xmlEscape(value.get<std::string>());
    } else if (!value.is_null()) {
        out += value.dump();
    }
    out += "</" + name + ">";
}

void appendXml(std::string& out, const ordered& members) {
    for (auto it = members.begin(); it != members.end(); ++it) {
        // An array has no element of its own: {"SubAccount": [a, b]} becomes two SubAccount
        // elements side by side, and an empty array writes nothing.
        if (it->is_array()) {
            for (const ordered& element : *it) appendElement(out, it.key(), element);
        } else {
            appendElement(out, it.key(), *it);
        }
    }
}

// The ordered JSON type keeps insertion order, so XML elements leave in the order the caller
// listed them. A "statusCode" member must be a string, or value() throws.
Answer reply(Format format, int httpStatus, const ordered& members) {
    Answer a;
    a.httpStatus = httpStatus;
    a.statusCode = members.value("statusCode", std::string());
    if (format == Format::Json) {
        a.contentType = "application/json;charset=utf-8";
        a.body = members.dump();
    } else {
        a.contentType = "application/xml;charset=utf-8";
        a.body = R"(<?xml version="1.0" encoding="UTF-8"?><Response>)";
        appendXml(a.body, members);
        a.body += "</Response>";
    }
    return a;
}

// The HTTP status and the code are independent: requests that fail on format, route, account,
// signature or an unreadable body get a 4xx, while those refused for their members get 200 and
// only the code tells.
Answer refuse(Format format, int httpStatus, int code, const std::string& message) {
    return reply(format, httpStatus,
                 ordered{{"statusCode", std::to_string(code)}, {"statusMsg", message}});
}

Answer accepted(Format format, ordered members = ordered::object()) {
    // Starting with statusCode puts it first in the reply; the operation's own members follow in
    // their order.
    ordered all = {{"statusCode", "000000"}};
    for (auto it = members.begin(); it != members.end(); ++it) all[it.key()] = *it;
    return reply(format, 200, all);
}

// ---- request bodies ----

void addMember(json& object, const std::string& name, json value) {
    auto it = object.find(name);
    if (it == object.end()) {
        object[name] = std::move(value);
        return;
    }
    if (!it->is_array()) *it = json::array({std::move(*it)});
    it->push_back(std::move(value));
}

// Joins the element's own text and CDATA pieces; text inside child elements is left to their own
// readElement call.
std::string elementText(const pugi::xml_node& e) {
    std::string text;
    for (const pugi::xml_node& c : e.children()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
    }
    return text;
}

// An element with only text becomes a string, any other an object. So <Dial number="12"/> reads as
// {"@number": "12"}, and <a x="1">t</a> as {"@x": "1", "#text": "t"}.
json readElement(const pugi::xml_node& e) {
    bool hasChildren = static_cast<bool>(
        e.find_child([](const pugi::xml_node& c) { return c.type() == pugi::node_element; }));
    if (!hasChildren && !e.first_attribute()) return elementText(e);
    json object = json::object();
    for (const pugi::xml_attribute& a : e.attributes())
        object["@" + std::string(a.name())] = a.value();
    for (const pugi::xml_node& c : e.children()) {
        if (c.type() == pugi::node_element) addMember(object, c.name(), readElement(c));
    }
    std::string text = elementText(e);
    // The parser's default mode drops text made only of white space, so indentation between child
    // elements adds no "#text".
    if (!text.empty()) object["#text"] = text;
    return object;
}

// The sub-account bodies come single-quoted; read them as JSON.
std::optional<std::string> doubleQuoted(std::string_view s) {
    // Example: {'to':'a"b'} becomes {"to":"a\"b"}. Text already in double quotes is copied
    // unchanged, so a body may mix both kinds.
    std::string out;
    bool inDouble = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (inDouble) {
            out += c;
            // The escaped character is copied together with its backslash, so that \" does not end
            // the string early.
            if (c == '\\' && i + 1 < s.size()) {
                out += s[++i];
            } else if (c == '"') {
                inDouble = false;
            }
        } else if (c == '"') {
            inDouble = true;
            out += c;
        } else if (c == '\'') {
            out += '"';
            for (++i; i < s.size() && s[i] != '\''; ++i) {
                char d = s[i];
                if (d == '\\' && i + 1 < s.size()) {
                    char n = s[++i];
                    // JSON has no \' escape, so that backslash is dropped; other escapes keep
                    // theirs.
                    if (n != '\'') out += '\\';
                    out += n;
                } else if (d == '"') {
                    out += "\\\"";
                } else {
                    out += d;
                }
            }
            // A single-quoted string that is still open at the end makes the whole body
            // unreadable. An open double-quoted one is left for the JSON parser to reject.
            if (i >= s.size()) return std::nullopt;
            out += '"';
        } else {
            out += c;
        }
    }
    return out;
}

// The body's members; nothing when it cannot be read, or when an XML body's
// root element is not `root`.
std::optional<json> readBody(Format format, const std::string& body, const std::string& root) {
    if (format == Format::Json) {
        // With exceptions turned off, a parse error gives a discarded value, which also fails the
        // is_object test below.
        json j = json::parse(body, nullptr, false);
        if (j.is_discarded()) {
            // Requoting is tried only after strict parsing has failed, so valid JSON with
            // apostrophes in its strings is not altered.
            auto fixed = doubleQuoted(body);
            if (fixed) j = json::parse(*fixed, nullptr, false);
        }
        if (!j.is_object()) return std::nullopt;
        return j;
    }
    pugi::xml_document doc;
    if (!doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8)) {
        return std::nullopt;
    }
    pugi::xml_node top = doc.document_element();
    if (!top || root != top.name()) return std::nullopt;
    json fields = readElement(top);
    // A root without attributes and child elements reads as a string. It counts as a body with no
    // members, so that callers always get an object.
    if (fields.is_string()) return json::object();
    return fields;
}

// Reads a member as text whether it came as a string, a number or an XML element with attributes:
// 5 gives "5", {"@x": "1", "#text": "t"} gives "t". Absent members, booleans, nulls and arrays
// give an empty string, so a repeated element counts as missing.
std::string field(const json& fields, const char* name) {
    if (!fields.is_object()) return {};
    auto it = fields.find(name);
    if (it == fields.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    if (it->is_object() && it->contains("#text")) return (*it)["#text"].get<std::string>();
    return {};
}

// The first of `names` that the body lacks or leaves empty.
std::optional<std::string> missing(const json& fields, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (field(fields, n).empty()) return std::string(n);
    }
    return std::nullopt;
}

// Accepts 0 to 1000000. "12a" fails because parsing stops before the end, "-3" on the lower bound,
// and a number too large for long is clamped by strtol and fails on the upper bound. The limit
// also keeps the cast to int exact.
std::optional<int> integer(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || v < 0 || v > 1000000) return std::nullopt;
    return static_cast<int>(v);
}

ordered subAccountReply(const SubAccount& a) {
    return {{"subAccountSid", a.sid},         {"subToken", a.token},
            {"friendlyName", a.friendlyName}, {"voipAccount", a.voipAccount},
            {"voipPwd", a.voipPassword},      {"dateCreated", a.dateCreated}};
}

}  // namespace

// mu guards the accounts, scripts, hold flags, requests and calls. identity, http and
// certificateFile belong to start() and stop(), which use them without the lock; `created` is set
// once.
struct CommRest::Impl {
    mutable std::mutex mu;
    std::condition_variable cv;
    std::map<std::string, std::string> mainAccounts;  // sid -> token
    std::vector<SubAccount> subAccounts;
    // Either a refusal, which uses code and message, or with raw set a literal reply, which uses
    // httpStatus, contentType and body.
    struct Script {
        bool raw = false;
        int code = 0;
        std::string message;
        int httpStatus = 200;
        std::string contentType;
        std::string body;
    };
    // One queue for refusals and raw replies together, used up in the order they were added.
    std::deque<Script> scripts;
    // holdNext(): the next request waits here until released or the bound passes.
    bool holdNext = false;
    bool holding = false;
    bool released = false;
    std::chrono::milliseconds holdBound{0};
    std::vector<RecordedRequest> requests;
    std::vector<json> calls;
    std::string created = now();

    // Declared before http, so it is destroyed after the server that was built from its
    // certificate and key.
    std::unique_ptr<TlsIdentity> identity;
    std::unique_ptr<HttpServer> http;
    std::filesystem::path certificateFile;

    void handle(const httplib::Request& req, httplib::Response& res);
    Answer answer(const httplib::Request& req, RecordedRequest& r);
    Answer operate(Format format, const std::string& method, const std::string& kind,
                   const std::string& operation, RecordedRequest& r);
    // The caller must hold mu. The pointer goes into the vector, which may reallocate on the next
    // insertion, so it must not be used after unlocking.
    const SubAccount* subAccountLocked(const std::string& sid) const {
        for (const SubAccount& a : subAccounts) {
            if (a.sid == sid) return &a;
        }
        return nullptr;
    }
};

void CommRest::Impl::handle(const httplib::Request& req, httplib::Response& res) {
    {
        std::unique_lock lk(mu);
        if (holdNext) {
            // Cleared before waiting, so only this request is held and others arriving meanwhile
            // pass.
            holdNext = false;
            holding = true;
            // Discards any earlier release: releaseHeld() acts only on a request that is already
            // being held.
            released = false;
            cv.notify_all();
            // The wait gives up mu, so other requests and releaseHeld() can proceed. Release and
            // timeout both lead on to the normal answer, which then sees accounts and scripts as
            // they are at that point, not as they were on arrival.
            cv.wait_for(lk, holdBound, [&] { return released; });
            holding = false;
        }
    }
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.accept = req.get_header_value("Accept");
    r.contentType = req.get_header_value("Content-Type");
    r.authorization = req.get_header_value("Authorization");
    r.sig = req.get_param_value("sig");
    r.body = req.body;
    // answer() fills in the account, operation and fields as far as the request gets; after an
    // early refusal the rest keep their defaults.
    Answer a = answer(req, r);
    r.httpStatus = a.httpStatus;
    r.statusCode = a.statusCode;
    res.status = a.httpStatus;
    res.set_content(a.body, a.contentType.c_str());
    {
        std::lock_guard g(mu);
        // Recorded before the handler returns and the server sends the reply, so a client that has
        // its answer will find the request in requests().
        requests.push_back(std::move(r));
    }
    cv.notify_all();
}

// The format is settled first because later refusals are written in it. The remaining checks run
// from route to signature, and the first that fails decides the answer.
Answer CommRest::Impl::answer(const httplib::Request& req, RecordedRequest& r) {
    Format format = Format::Xml;
    // Only the beginning is compared, so parameters such as ";charset=utf-8" may follow the type.
    // A missing or foreign Accept header is refused in XML.
    if (startsWith(r.accept, "application/json")) {
        format = Format::Json;
    } else if (!startsWith(r.accept, "application/xml")) {
        return refuse(Format::Xml, 406, kBadFormat,
                      "Accept must be application/xml or application/json");
    }
    if (req.method == "POST" &&
        !startsWith(r.contentType,
                    format == Format::Json ? "application/json" : "application/xml")) {
        return refuse(format, 415, kBadFormat, "the body is not in the format Accept asks for");
    }

    auto route = splitRoute(req.path);
    if (!route || route->version != kVersion) {
        return refuse(format, 404, kUnknownOperation, "no such operation");
    }
    const std::string kind(route->kind);
    r.accountKind = kind;
    r.accountSid = route->sid;
    r.operation = route->operation;

    // Authorization: Base64 of "<sid>:<time stamp>", the sid of the path.
    auto decoded = pf::base64Decode(r.authorization);
    // A header that cannot be decoded becomes empty text, which has no colon and so gets the same
    // refusal as a malformed one.
    std::string auth = decoded ? std::string(pf::asText(*decoded)) : std::string();
    size_t colon = auth.find(':');
    if (colon == std::string::npos || auth.substr(0, colon) != r.accountSid ||
        !isTimestamp(auth.substr(colon + 1))) {
        return refuse(format, 401, kBadAuthorization, "bad Authorization header");
    }
    const std::string timestamp = auth.substr(colon + 1);
    std::optional<std::string> token;
    {
        std::lock_guard g(mu);
        // The kind in the path picks the store, so a main account's sid under "SubAccounts" is
        // unknown unless a sub-account has it too. The token is copied because the lock ends
        // before the signature is computed.
        if (kind == "Accounts") {
            auto it = mainAccounts.find(r.accountSid);
            if (it != mainAccounts.end()) token = it->second;
        } else if (const SubAccount* a = subAccountLocked(r.accountSid)) {
            token = a->token;
        }
    }
    if (!token) return refuse(format, 401, kUnknownAccount, "unknown account");
    // The comparison is case-sensitive: a correct signature in lower-case hex is refused.
    if (r.sig != upper(pf::md5Hex(r.accountSid + *token + timestamp))) {
        return refuse(format, 401, kBadSignature, "signature mismatch");
    }

    {
        std::lock_guard g(mu);
        // Scripts are taken only after the signature check, so a badly signed request uses none
        // up. They come before the operation is looked up, so a scripted reply also covers an
        // unknown operation, creates nothing, and leaves the recorded fields null.
        if (!scripts.empty()) {
            Script s = scripts.front();
            scripts.pop_front();
            if (!s.raw) return refuse(format, 200, s.code, s.message);
            Answer a;
            a.httpStatus = s.httpStatus;
            a.contentType = s.contentType;
            a.body = s.body;
            return a;
        }
    }
    return operate(format, req.method, kind, r.operation, r);
}

// `op` refers to r.operation itself, so the record's operation must not change while this runs.
// After the table lookup and the reading of the body, each branch checks its members before it
// touches shared state.
Answer CommRest::Impl::operate(Format format, const std::string& method, const std::string& kind,
                               const std::string& op, RecordedRequest& r) {
    struct Operation {
        const char* kind;
        const char* path;
        const char* method;
        const char* root;  // of an XML body; null: no body
    };
    static const Operation table[] = {
        {"SubAccounts", "Calls/Callback", "POST", "CallBack"},
        {"Accounts", "AccountInfo", "GET", nullptr},
        {"Accounts", "SubAccounts", "POST", "SubAccount"},
        {"Accounts", "GetSubAccounts", "POST", "SubAccount"},
        {"Accounts", "QuerySubAccountByName", "POST", "SubAccount"},
        {"Accounts", "SMS/Messages", "POST", "SubAccount"},
        {"Accounts", "SMS/TemplateSMS", "POST", "SubAccount"},
        {"Accounts", "Calls/LandingCalls", "POST", "LandingCall"},
        {"Accounts", "Calls/VoiceVerify", "POST", "VoiceVerify"},
        {"Accounts", "ivr/dial", "POST", "Request"},
        {"Accounts", "BillRecords", "POST", "BillRecords"},
    };
    const Operation* found = nullptr;
    for (const Operation& o : table) {
        // Kind, path and method must all match, so a known path with the wrong method is refused
        // as an unknown operation.
        if (kind == o.kind && op == o.path && method == o.method) found = &o;
    }
    if (found == nullptr) return refuse(format, 404, kUnknownOperation, "no such operation");

    json fields = json::object();
    if (found->root != nullptr) {
        if (op == "ivr/dial" && format != Format::Xml) {
            return refuse(format, 415, kBadFormat, "ivr/dial takes XML only");
        }
        // On failure the function returns before r.fields is set, which leaves it null in the
        // record.
        auto read = readBody(format, r.body, found->root);
        if (!read) return refuse(format, 400, kBadBody, "the body cannot be read");
        fields = std::move(*read);
    }
    r.fields = fields;
    // Yields a refusal naming the first missing member, or nothing when all are there; callers
    // return the refusal at once.
    auto need = [&](std::initializer_list<const char*> names) -> std::optional<Answer> {
        if (auto name = missing(fields, names)) {
            return refuse(format, 200, kMissingMember, "missing " + *name);
        }
        return std::nullopt;
    };
    // Any id of the right form is taken as a known application; there is no list of them.
    auto needApp = [&](const char* member) -> std::optional<Answer> {
        if (auto a = need({member})) return a;
        if (!isAppId(field(fields, member))) {
            return refuse(format, 200, kUnknownApplication, "unknown application");
        }
        return std::nullopt;
    };

    if (op == "Calls/Callback") {
        if (auto a = need({"from", "to"})) return *a;
        json call = {{"callSid", randomHex32()}};
        for (const char* name : {"from", "to", "fromSerNum", "customerSerNum", "promptTone"}) {
            std::string v = field(fields, name);
            // Optional members are kept only when given, so a test can tell an absent member from
            // a filled one.
            if (!v.empty()) call[name] = v;
        }
        {
            std::lock_guard g(mu);
            calls.push_back(call);
        }
        // The reply has the same callSid as the entry in placedCalls(), so the two can be matched.
        return accepted(
            format, {{"CallBack",
                      {{"callSid", call["callSid"].get<std::string>()}, {"dateCreated", now()}}}});
    }
    // dateCreated is the time this object was constructed, so repeated queries agree.
    if (op == "AccountInfo") {
        return accepted(format, {{"Account",
                                  {{"friendlyName", "pemo practice"},
                                   {"type", "1"},
                                   {"status", "1"},
                                   {"dateCreated", created},
                                   {"balance", "100.00"}}}});
    }
    if (op == "SubAccounts") {
        if (auto a = needApp("appId")) return *a;
        if (auto a = need({"friendlyName"})) return *a;
        SubAccount account;
        account.sid = randomHex32();
        account.token = randomHex32();
        account.friendlyName = field(fields, "friendlyName");
        account.voipAccount = randomText(16, "0123456789");
        account.voipPassword =
            randomText(8, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        account.dateCreated = now();
        {
            // The name check and the insertion share one lock; otherwise two simultaneous requests
            // could both find the name free.
            std::lock_guard g(mu);
            for (const SubAccount& a : subAccounts) {
                if (a.friendlyName == account.friendlyName) {
                    return refuse(format, 200, kSubAccountExists, "friendlyName in use");
                }
            }
            subAccounts.push_back(account);
        }
        return accepted(format, {{"SubAccount", subAccountReply(account)}});
    }
    if (op == "GetSubAccounts") {
        if (auto a = needApp("appId")) return *a;
        if (auto a = need({"startNo", "offset"})) return *a;
        auto start = integer(field(fields, "startNo"));
        auto count = integer(field(fields, "offset"));
        if (!start || !count) return refuse(format, 200, kBadBody, "startNo and offset are counts");
        ordered list = ordered::array();
        size_t total = 0;
        {
            std::lock_guard g(mu);
            total = subAccounts.size();
            // startNo is a zero-based index and "offset" the number of entries wanted. With 3
            // accounts, startNo 1 and offset 5 give the second and third, while totalCount stays
            // "3". A start past the end gives none.
            for (size_t i = static_cast<size_t>(*start);
                 i < subAccounts.size() && list.size() < static_cast<size_t>(*count); ++i) {
                list.push_back(subAccountReply(subAccounts[i]));
            }
        }
        ordered members = {{"totalCount", std::to_string(total)}};
        // An empty page leaves the member out. This matters for JSON, where it would show as an
        // empty array; XML would write nothing anyway.
        if (!list.empty()) members["SubAccount"] = list;
        return accepted(format, members);
    }
    if (op == "QuerySubAccountByName") {
        if (auto a = needApp("appId")) return *a;
        if (auto a = need({"friendlyName"})) return *a;
        // The lock is held while the reply is built, since `a` refers into the vector; accepted()
        // does not take mu. With duplicate names the first one added wins.
        std::lock_guard g(mu);
        for (const SubAccount& a : subAccounts) {
            if (a.friendlyName == field(fields, "friendlyName")) {
                return accepted(format, {{"SubAccount", subAccountReply(a)}});
            }
        }
        return refuse(format, 200, kSubAccountNotFound, "no sub-account of that name");
    }
    // The two differ only in one required member and in the name of the reply element. The message
    // itself is kept only in the recorded request.
    if (op == "SMS/Messages" || op == "SMS/TemplateSMS") {
        if (auto a = needApp("appId")) return *a;
        if (auto a = need({"to"})) return *a;
        if (auto a = need({op == "SMS/Messages" ? "body" : "templateId"})) return *a;
        return accepted(format, {{op == "SMS/Messages" ? "SMSMessage" : "TemplateSMS",
                                  {{"dateCreated", now()}, {"smsMessageSid", randomHex32()}}}});
    }
    // VoiceVerify must have a verifyCode, LandingCalls at least one of mediaName and mediaTxt.
    // These calls are not added to placedCalls().
    if (op == "Calls/LandingCalls" || op == "Calls/VoiceVerify") {
        if (auto a = needApp("appId")) return *a;
        if (auto a = need({"to"})) return *a;
        if (op == "Calls/VoiceVerify") {
            if (auto a = need({"verifyCode"})) return *a;
        } else if (field(fields, "mediaName").empty() && field(fields, "mediaTxt").empty()) {
            return refuse(format, 200, kMissingMember, "missing mediaName or mediaTxt");
        }
        return accepted(format, {{op == "Calls/VoiceVerify" ? "VoiceVerify" : "LandingCall",
                                  {{"callSid", randomHex32()}, {"dateCreated", now()}}}});
    }
    if (op == "ivr/dial") {
        // Member names are case-sensitive, and this operation spells it "Appid" where the others
        // use "appId".
        if (auto a = needApp("Appid")) return *a;
        // A missing Dial becomes null, and field() gives empty text for anything but an object. So
        // a Dial without attributes, or two of them read as an array, is refused like a missing
        // number.
        json dial = fields.value("Dial", json());
        if (field(dial, "@number").empty()) {
            return refuse(format, 200, kMissingMember, "missing Dial number");
        }
        return accepted(format, {{"callSid", randomHex32()}});
    }
    // BillRecords
    if (auto a = needApp("appId")) return *a;
    if (auto a = need({"date"})) return *a;
    // http is set by now, because requests arrive only through the server it wraps.
    return accepted(format,
                    {{"BillRecords",
                      {{"downUrl", http->baseUrl() + "/bills/" + field(fields, "date") + ".zip"},
                       {"token", randomHex32()}}}});
}

// The demo sub-account takes part in the name check, so creating another "pemo demo" through the
// API is refused.
CommRest::CommRest() : impl_(std::make_unique<Impl>()) {
    impl_->mainAccounts[kDemoMainAccountSid] = kDemoMainAccountToken;
    impl_->subAccounts.push_back({kDemoSubAccountSid, kDemoSubAccountToken, "pemo demo",
                                  kDemoVoipAccount, kDemoVoipPassword, impl_->created});
}

CommRest::~CommRest() {
    // The server's handlers use Impl by reference, so it is stopped before impl_ is destroyed.
    stop();
}

// Returns false if already running or if any step fails. After a stop it can run again with a new
// identity; accounts, scripts and records carry over.
bool CommRest::start() {
    Impl& d = *impl_;
    if (d.http && d.http->isRunning()) return false;
    d.identity = makeSelfSignedIdentity();
    if (!d.identity) return false;
    auto server =
        std::make_unique<httplib::SSLServer>(d.identity->certificate.get(), d.identity->key.get());
    if (!server->is_valid()) return false;
    // Replies go out in several writes; without this each waits for a delayed ACK.
    server->set_tcp_nodelay(true);
    // The reference stays valid because Impl lives on the heap and is owned by this object for its
    // whole life.
    auto handler = [&d](const httplib::Request& req, httplib::Response& res) {
        d.handle(req, res);
    };
    // These patterns match every path, so routing is left to answer() and unknown paths are also
    // refused in the requested format and recorded.
    server->Get(R"(/.*)", handler);
    server->Post(R"(/.*)", handler);
    d.http = std::make_unique<HttpServer>(std::move(server), "https");
    if (!d.http->start()) return false;

    auto dir = pf::homeDirectory() / "commrest";
    std::error_code ec;
    // An error here is not looked at; without the directory the file cannot be opened, and the
    // stream check below catches that.
    std::filesystem::create_directories(dir, ec);
    d.certificateFile = dir / ("cert-" + std::to_string(d.http->port()) + ".pem");
    std::ofstream out(d.certificateFile, std::ios::binary | std::ios::trunc);
    out << d.identity->certificatePem;
    // Closed before the check, so that a write failing only when the buffer is flushed is noticed
    // too.
    out.close();
    if (!out) {
        // The server is already listening here, so it has to be shut down before failure is
        // reported.
        stop();
        return false;
    }
    return true;
}

void CommRest::stop() {
    Impl& d = *impl_;
    if (!d.http || !d.http->isRunning()) return;
    // Lets a held request finish now instead of sitting out its bound while the server shuts down.
    releaseHeld();
    d.http->stop();
    std::error_code ec;
    // The error_code form does not throw, so a file that is already gone does no harm, even when
    // called from the destructor.
    std::filesystem::remove(d.certificateFile, ec);
}

int CommRest::port() const {
    return impl_->http ? impl_->http->port() : 0;
}

std::string CommRest::baseUrl() const {
    return impl_->http ? impl_->http->baseUrl() : "https://127.0.0.1:0";
}

// Before the first start it refers to a static empty string. Later the reference goes into the
// current identity and is valid only until start() replaces it.
const std::string& CommRest::certificatePem() const {
    static const std::string none;
    return impl_->identity ? impl_->identity->certificatePem : none;
}

std::filesystem::path CommRest::certificateFile() const {
    return impl_->certificateFile;
}

nlohmann::json CommRest::address() const {
    return {{"https", baseUrl()}, {"caFile", certificateFile().string()}};
}

// A sid that is already known gets the new token.
void CommRest::addMainAccount(std::string sid, std::string token) {
    std::lock_guard g(impl_->mu);
    impl_->mainAccounts[std::move(sid)] = std::move(token);
}

// Neither sid nor name is checked for duplicates here, unlike the SubAccounts operation; lookups
// return the first match.
void CommRest::addSubAccount(SubAccount account) {
    std::lock_guard g(impl_->mu);
    if (account.dateCreated.empty()) account.dateCreated = now();
    impl_->subAccounts.push_back(std::move(account));
}

// Returns a copy, since a reference into the vector could not be used once the lock is gone.
std::optional<SubAccount> CommRest::subAccountNamed(const std::string& friendlyName) const {
    std::lock_guard g(impl_->mu);
    for (const SubAccount& a : impl_->subAccounts) {
        if (a.friendlyName == friendlyName) return a;
    }
    return std::nullopt;
}

// Adds one script per refusal behind those already queued; zero or a negative `times` adds none.
// The message is copied, not moved, because each script needs it.
void CommRest::refuseNext(int statusCode, std::string statusMsg, int times) {
    std::lock_guard g(impl_->mu);
    for (int i = 0; i < times; ++i) {
        Impl::Script s;
        s.code = statusCode;
        s.message = statusMsg;
        impl_->scripts.push_back(std::move(s));
    }
}

void CommRest::replyNextWith(int httpStatus, std::string contentType, std::string body) {
    std::lock_guard g(impl_->mu);
    Impl::Script s;
    s.raw = true;
    s.httpStatus = httpStatus;
    s.contentType = std::move(contentType);
    s.body = std::move(body);
    impl_->scripts.push_back(std::move(s));
}

// Arms a single hold. Calling it again before a request arrives only replaces the bound.
void CommRest::holdNext(std::chrono::milliseconds bound) {
    std::lock_guard g(impl_->mu);
    impl_->holdNext = true;
    impl_->holdBound = bound;
}

// Returns at once if a request is already held, and false if the bound passes first.
bool CommRest::waitUntilHolding(std::chrono::milliseconds bound) {
    std::unique_lock lk(impl_->mu);
    return impl_->cv.wait_for(lk, bound, [&] { return impl_->holding; });
}

bool CommRest::isHolding() const {
    std::lock_guard g(impl_->mu);
    return impl_->holding;
}

void CommRest::releaseHeld() {
    {
        std::lock_guard g(impl_->mu);
        impl_->released = true;
    }
    // The condition variable has waiters for different conditions, so all are woken and each
    // checks its own.
    impl_->cv.notify_all();
}

std::vector<RecordedRequest> CommRest::requests() const {
    std::lock_guard g(impl_->mu);
    return impl_->requests;
}

std::optional<RecordedRequest> CommRest::lastRequest() const {
    std::lock_guard g(impl_->mu);
    if (impl_->requests.empty()) return std::nullopt;
    return impl_->requests.back();
}

std::vector<nlohmann::json> CommRest::placedCalls() const {
    std::lock_guard g(impl_->mu);
    return impl_->calls;
}

// Counts all requests recorded since construction, not just new ones: to wait for one more after
// 3, pass 4. Returns false if the bound passes first.
bool CommRest::waitForRequests(size_t count, std::chrono::milliseconds bound) {
    std::unique_lock lk(impl_->mu);
    return impl_->cv.wait_for(lk, bound, [&] { return impl_->requests.size() >= count; });
}

}  // namespace sandbox::commrest

namespace sandbox {

std::unique_ptr<StandIn> startCommRest() {
    return startStandIn<commrest::CommRest>();
}

}  // namespace sandbox
