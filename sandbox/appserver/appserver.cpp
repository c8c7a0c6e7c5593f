/*
 * Answers the client's POSTs under "/App/" with JSON built from the SQLite-backed store, and
 * serves stored pictures by GET. A request is first recorded and its waiters woken, then a queued
 * scripted reply is looked for, and when there is none handle() works on the store. The request
 * log, the scripts, the release counter and the stopping flag are shared by server threads and
 * callers under mu_, and cv_ signals changes to them. start() must succeed before addresses mean
 * anything, and stop() wakes held requests before it takes the server down.
 */
#include "sandbox/appserver/appserver.h"

#include <ctime>

#include "platform/foundation/paths.h"
#include "sandbox/common/http_server.h"
#include "sandbox/common/tokens.h"

using nlohmann::json;

namespace sandbox::appserver {

namespace {

using Kind = Store::Kind;

// A null result is allowed, and the delete operations reply with one.
json ok(json result) {
    return {{"errorCode", 0}, {"result", std::move(result)}};
}
// Codes used below: 1 refused sign-in, 2 record not found, 3 missing picture or chat account, 400
// body not an object, 404 unknown operation. They travel in the JSON; the HTTP status is not
// changed.
json fail(int code, const std::string& message) {
    return {{"errorCode", code}, {"message", message}};
}

// An id sent as decimal text (or as a number).
int64_t idOf(const json& body, const char* key) {
    // Zero stands for "no id": a missing key, text without leading digits and values of other
    // types all give it, and no lookup finds it because stored ids start at 1. "12" and 12 both
    // give 12.
    auto it = body.find(key);
    if (it == body.end()) return 0;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_string()) return std::atoll(it->get_ref<const std::string&>().c_str());
    return 0;
}

// Local time in the same layout as the seeded times, such as "2024-03-05 09:30:00": 19 characters,
// well within the buffer.
std::string now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace

// Parsing without exceptions gives a discarded value for bad text. That is not an object, so
// handle() answers it with code 400.
json RecordedRequest::json() const {
    return json::parse(body, nullptr, false);
}

// Holds the HTTP server and turns operations into store calls. It reaches the store through
// `owner`, which owns this object and so outlives it.
struct AppServer::Impl {
    explicit Impl(AppServer& s) : owner(s) {}
    AppServer& owner;
    HttpServer http;

    // Picture addresses are kept relative; replies carry absolute ones.
    std::string absolute(const std::string& relative) const {
        // rfind with position 0 tests for a prefix. Addresses must not be stored whole, since the
        // system picks the port at each start and an old one would point nowhere. Text without the
        // prefix passes unchanged.
        return relative.rfind("pictures/", 0) == 0 ? owner.baseUrl() + relative : relative;
    }
    std::string relative(const std::string& address) const {
        // The inverse of absolute(): a client sends back the address it was given, and this run's
        // base is cut off again. Addresses on other hosts are kept as they are.
        std::string base = owner.baseUrl();
        return address.rfind(base, 0) == 0 ? address.substr(base.size()) : address;
    }
    // Works on a copy, so the caller's record keeps its relative addresses. Members that are
    // missing or null are left alone.
    json outgoing(json record) const {
        if (auto it = record.find("avatar"); it != record.end() && it->is_string()) {
            *it = absolute(it->get<std::string>());
        }
        if (auto it = record.find("imgstr"); it != record.end() && it->is_string()) {
            std::string joined, s = it->get<std::string>();
            size_t pos = 0;
            // "imgstr" is a comma-separated list. For "pictures/1.jpg,pictures/2.jpg" the first
            // round finds the comma at 14 and goes on from 15; the second finds none, takes the
            // rest and ends. An empty text makes one empty piece and stays empty.
            for (bool first = true;; first = false) {
                size_t comma = s.find(',', pos);
                std::string piece = s.substr(pos, comma == std::string::npos ? comma : comma - pos);
                if (!first) joined += ",";
                joined += piece.empty() ? piece : absolute(piece);
                if (comma == std::string::npos) break;
                pos = comma + 1;
            }
            *it = joined;
        }
        return record;
    }
    // Only "avatar" needs this: a diagnosis gets its "imgstr" from uploaded files, not from a
    // member the client sends.
    json incoming(json members) const {
        if (auto it = members.find("avatar"); it != members.end() && it->is_string()) {
            *it = relative(it->get<std::string>());
        }
        return members;
    }
    json outgoingList(const std::vector<json>& records) const {
        json list = json::array();
        for (const json& r : records) list.push_back(outgoing(r));
        return list;
    }
    // The doctor as the sign-in and the doctor update reply with it: the
    // password hash, its salt and the server's token stay on the server.
    json account(json doctor) const {
        for (const char* secret : {"pwd", "salt", "token"}) doctor.erase(secret);
        return outgoing(std::move(doctor));
    }

    // The extension is fixed whatever the upload was called, because the picture route matches
    // only names ending in ".jpg". Returns the relative address.
    std::string storeUpload(const RecordedPart& part) {
        return owner.store_.storePicture(part.data, "jpg");
    }

    json handle(const std::string& op, const RecordedRequest& req);
};

// Runs on a server thread without mu_, relying on the store's own locking. Operations are tried in
// turn and the first match replies.
json AppServer::Impl::handle(const std::string& op, const RecordedRequest& req) {
    Store& store = owner.store_;
    // A form has no JSON body, so its plain fields are gathered into an object and the operations
    // below read both kinds alike. Their values are all text, which is why ids go through idOf().
    json body = req.multipart ? json::object() : req.json();
    if (req.multipart) {
        for (const RecordedPart& p : req.parts) {
            if (p.fileName.empty()) body[p.name] = p.data;
        }
    }
    if (!body.is_object()) return fail(400, "请求格式错误");
    // The pointers lead into req.parts and must not outlive the request. A part counts as a file
    // when it carries a file name.
    auto files = [&] {
        std::vector<const RecordedPart*> out;
        for (const RecordedPart& p : req.parts) {
            if (!p.fileName.empty()) out.push_back(&p);
        }
        return out;
    };

    if (op == "action/login") {
        std::string user = body.value("username", "");
        std::string pwd = body.value("pwd", "");
        auto doctor = store.doctorByMobile(user);
        // An unknown number and a wrong password get the same reply.
        if (!doctor ||
            Store::passwordHash(pwd, doctor->value("salt", "")) != doctor->value("pwd", "")) {
            return fail(1, "用户名或密码错误");
        }
        return ok(account(*doctor));
    }
    if (op == "im/token") {
        int64_t id = idOf(body, "doctorId");
        // Checked first, so that no token is registered for a doctor who does not exist.
        if (!store.find(Kind::Doctor, id)) return fail(2, "医生不存在");
        // The messaging cloud of the same sandbox accepts the token for this doctor.
        std::string token = "imtoken-doctor-" + std::to_string(id);
        // The token depends on the id alone: doctor 12 gets "imtoken-doctor-12" each time, and
        // asking again registers the same pair.
        sandbox::msgcloud::TokenRegistry::Shared().Register(token, std::to_string(id));
        return ok(token);
    }
    if (op == "im/ownerToken") {
        // The demo owners' own chat programs sign in with this: the owner's
        // messaging id is the owner's wxId.
        auto owner = store.find(Kind::Owner, idOf(body, "ownerId"));
        // Within this block `owner` is the stored record and hides the member of the same name.
        if (!owner) return fail(2, "宠主不存在");
        auto wx = owner->find("wxId");
        if (wx == owner->end() || !wx->is_string() || wx->get_ref<const std::string&>().empty()) {
            return fail(3, "宠主没有聊天账号");
        }
        // The token is named after the numeric id but registered for the wxId, the name the chat
        // side knows.
        std::string token = "imtoken-owner-" + std::to_string((*owner)["id"].get<int64_t>());
        sandbox::msgcloud::TokenRegistry::Shared().Register(token, wx->get<std::string>());
        return ok(token);
    }
    if (op == "owner/doctor") {
        // The doctor is not looked up, so an unknown id gives an empty list and not an error.
        return ok(outgoingList(store.children(Kind::Owner, idOf(body, "doctorId"))));
    }
    if (op == "pet/info") {
        auto owner = store.find(Kind::Owner, idOf(body, "ownerId"));
        if (!owner) return fail(2, "宠主不存在");
        return ok(
            {{"owner", outgoing(*owner)},
             {"pets", outgoingList(store.children(Kind::Pet, (*owner)["id"].get<int64_t>()))}});
    }
    if (op == "owner/update") {
        // The whole body can be passed on because the store skips "id" when merging. Members not
        // sent keep their old values.
        auto updated = store.update(Kind::Owner, idOf(body, "id"), incoming(body));
        if (!updated) return fail(2, "宠主不存在");
        return ok(outgoing(*updated));
    }
    if (op == "pet/update") {
        auto updated = store.update(Kind::Pet, idOf(body, "id"), incoming(body));
        if (!updated) return fail(2, "宠物不存在");
        return ok(outgoing(*updated));
    }
    if (op == "pet/create") {
        int64_t ownerId = idOf(body, "ownerId");
        if (!store.find(Kind::Owner, ownerId)) return fail(2, "宠主不存在");
        json pet = incoming(body);
        // Without an id the store lets SQLite assign the next one; a client cannot choose it.
        pet.erase("id");
        // Replaces what may have been text with the number, so that the member agrees with the
        // parent passed to insert().
        pet["ownerId"] = ownerId;
        if (!pet.contains("createTime") || pet["createTime"] == "") pet["createTime"] = now();
        return ok(outgoing(store.insert(Kind::Pet, ownerId, pet)));
    }
    if (op == "pet/uploadAvatar") {
        int64_t petId = idOf(body, "petId");
        auto f = files();
        // Files are checked before the pet, so a request lacking both gets code 3.
        if (f.empty()) return fail(3, "缺少图片");
        // Must come before the picture is stored, or a wrong id would leave a picture that no
        // record refers to.
        if (!store.find(Kind::Pet, petId)) return fail(2, "宠物不存在");
        std::string picture = storeUpload(*f.front());
        store.update(Kind::Pet, petId, {{"avatar", picture}});
        return ok(absolute(picture));
    }
    if (op == "diagnosis/list") {
        // Zero, which is also what a missing "ownerId" gives, switches the filter off and lists
        // the pet's whole history.
        int64_t ownerId = idOf(body, "ownerId");
        json list = json::array();
        for (const json& r : store.children(Kind::Diagnosis, idOf(body, "petId"))) {
            if (ownerId == 0 || idOf(r, "ownerId") == ownerId) list.push_back(outgoing(r));
        }
        return ok(list);
    }
    if (op == "diagnosis/upload" || op == "diagnosis/create") {
        // The two operations differ only in the name under which the doctor's id arrives.
        bool upload = op == "diagnosis/upload";
        int64_t petId = idOf(body, "petId");
        if (!store.find(Kind::Pet, petId)) return fail(2, "宠物不存在");
        std::string pictures;
        for (const RecordedPart* p : files()) {
            // Joins the addresses into the form outgoing() splits: two files give
            // "pictures/a.jpg,pictures/b.jpg", and none gives an empty text.
            if (!pictures.empty()) pictures += ",";
            pictures += storeUpload(*p);
        }
        json record = {{"createTime", now()}, {"docId", idOf(body, upload ? "doctorId" : "docId")},
                       {"imgstr", pictures},  {"ownerId", idOf(body, "ownerId")},
                       {"petId", petId},      {"record", body.value("record", "")}};
        return ok(outgoing(store.insert(Kind::Diagnosis, petId, record)));
    }
    if (op == "diagnosis/delete") {
        // remove() tells whether a row went, so deleting the same record twice succeeds once and
        // then fails with code 2.
        if (!store.remove(Kind::Diagnosis, idOf(body, "diagnosisId"))) {
            return fail(2, "记录不存在");
        }
        return ok(nullptr);
    }
    if (op == "schedule/doctor") {
        return ok(outgoingList(store.children(Kind::Schedule, idOf(body, "docId"))));
    }
    if (op == "schedule/create") {
        int64_t docId = idOf(body, "docId");
        if (!store.find(Kind::Doctor, docId)) return fail(2, "医生不存在");
        // Other members are kept as sent; just the id, the doctor and the owner reminder are
        // settled here.
        json entry = body;
        entry.erase("id");
        entry["docId"] = docId;
        if (!entry.contains("remindowner")) entry["remindowner"] = false;
        return ok(store.insert(Kind::Schedule, docId, entry));
    }
    if (op == "schedule/update") {
        json members = body;
        // Converted only when sent. Adding it regardless would write 0 for a missing one, and the
        // store would then file the entry under no doctor.
        if (members.contains("docId")) members["docId"] = idOf(body, "docId");
        auto updated = store.update(Kind::Schedule, idOf(body, "id"), members);
        if (!updated) return fail(2, "日程不存在");
        return ok(*updated);
    }
    if (op == "schedule/delete") {
        if (!store.remove(Kind::Schedule, idOf(body, "scheduleId"))) return fail(2, "日程不存在");
        return ok(nullptr);
    }
    if (op == "doctor/update") {
        json members = incoming(body);
        // The server keeps its own password, salt and sign-in token.
        for (const char* key : {"id", "pwd", "salt", "token"}) members.erase(key);
        // The id is read from `body`, as it has just been erased from `members`.
        auto updated = store.update(Kind::Doctor, idOf(body, "id"), members);
        if (!updated) return fail(2, "医生不存在");
        // The updated account travels as JSON text.
        return ok(dump(account(*updated)));
    }
    if (op == "doctor/uploadAvatar") {
        int64_t doctorId = idOf(body, "doctorId");
        auto f = files();
        if (f.empty()) return fail(3, "缺少图片");
        if (!store.find(Kind::Doctor, doctorId)) return fail(2, "医生不存在");
        // Further files in the request are ignored; the first becomes the portrait.
        std::string picture = storeUpload(*f.front());
        store.update(Kind::Doctor, doctorId, {{"avatar", picture}});
        return ok(absolute(picture));
    }
    if (op == "activity/create" || op == "activity/upload") {
        int64_t doctorId = idOf(body, "doctorId");
        if (!store.find(Kind::Doctor, doctorId)) return fail(2, "医生不存在");
        // Kept as a JSON array, unlike the comma-separated text of a diagnosis.
        json pictures = json::array();
        for (const RecordedPart* p : files()) pictures.push_back(storeUpload(*p));
        json post = {{"doctorId", doctorId},
                     {"content", body.value("content", "")},
                     {"images", pictures},
                     {"createTime", now()}};
        return ok(store.insert(Kind::Activity, doctorId, post));
    }
    return fail(404, "未知接口");
}

AppServer::AppServer(std::filesystem::path home) : home_(std::move(home)) {}

// Handlers use the mutex, the condition variable and the store, so the server has to stop before
// those members are destroyed.
AppServer::~AppServer() {
    stop();
}

// The port is known once start() has succeeded; before that it is 0.
std::string AppServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

bool AppServer::start() {
    // A set impl_ is the mark of a running server, so a second call changes nothing.
    if (impl_) return true;
    if (!store_.open(home_ / "appserver.sqlite")) return false;
    store_.seedIfEmpty();
    {
        std::lock_guard lk(mu_);
        // Needed after an earlier stop(): with the flag still set, held requests would be answered
        // 503 at once.
        stopping_ = false;
    }
    impl_ = std::make_unique<Impl>(*this);
    // The handler captures this raw pointer. It stays valid while requests are served because
    // stop() resets impl_ only after stopping the HTTP server.
    Impl* impl = impl_.get();

    impl->http.server().Post(
        R"(/App/(.+))", [this, impl](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
            RecordedRequest rec;
            rec.method = "POST";
            rec.path = req.matches[1];
            rec.contentType = req.get_header_value("Content-Type");
            if (req.is_multipart_form_data()) {
                rec.multipart = true;
                // The first callback opens a part, the second delivers its content in pieces, so
                // each piece belongs to the part added last.
                reader(
                    [&](const httplib::MultipartFormData& part) {
                        rec.parts.push_back({part.name, part.filename, part.content_type, ""});
                        return true;
                    },
                    [&](const char* data, size_t n) {
                        if (!rec.parts.empty()) rec.parts.back().data.append(data, n);
                        return true;
                    });
            } else {
                reader([&](const char* data, size_t n) {
                    rec.body.append(data, n);
                    return true;
                });
            }
            std::optional<ScriptedReply> scripted;
            {
                std::unique_lock lk(mu_);
                // Recorded before any reply is chosen, so requests that are held or never answered
                // count for waitForRequests() too.
                requests_.push_back(rec);
                // All waiters must wake: held requests and test threads share cv_ but wait for
                // different things.
                cv_.notify_all();
                auto it = scripts_.find(rec.path);
                if (it != scripts_.end() && !it->second.empty()) {
                    auto& [reply, times] = it->second.front();
                    // Copied, since the entry may be popped on the next line and others may change
                    // the queue once the lock is released.
                    scripted = reply;
                    // With times 2 the first request leaves 1, the second reaches 0 and removes
                    // the entry. With -1 it never counts down and hides later entries until
                    // clearScripts().
                    if (times > 0 && --times == 0) it->second.pop_front();
                }
                if (scripted && scripted->neverAnswer) {
                    // Waiting releases mu_, so other requests and callers go on meanwhile.
                    cv_.wait(lk, [this] { return stopping_; });
                    res.status = 503;
                    return;
                }
                if (scripted && scripted->held) {
                    // A counter, not a flag, keeps releases apart: a request held at 4 goes on
                    // when releaseHeld() makes it 5, while one arriving after that sees 5 and
                    // waits for 6.
                    const uint64_t seen = releases_;
                    cv_.wait(lk, [&] { return stopping_ || releases_ != seen; });
                    if (stopping_) {
                        res.status = 503;
                        return;
                    }
                }
            }
            // Sent as scripted, with the store untouched. The lock is already released here, as it
            // is for handle() below.
            if (scripted) {
                res.status = scripted->status;
                res.set_content(scripted->body, scripted->contentType.c_str());
                return;
            }
            json reply = impl->handle(rec.path, rec);
            res.set_content(dump(reply), "application/json;charset=UTF-8");
        });

    // The pattern admits just the names storePicture() makes for uploads: lower-case hex digits
    // and ".jpg".
    impl->http.server().Get(R"(/pictures/([0-9a-f]+\.jpg))",
                            [this](const httplib::Request& req, httplib::Response& res) {
                                auto bytes = store_.picture(req.matches[1]);
                                if (!bytes) {
                                    res.status = 404;
                                    return;
                                }
                                res.set_content(*bytes, "image/jpeg");
                            });

    // Undoes the steps above, so that impl_ is null again and a later start() begins afresh.
    if (!impl->http.start()) {
        impl_.reset();
        store_.close();
        return false;
    }
    port_ = impl->http.port();
    return true;
}

void AppServer::stop() {
    if (!impl_) return;
    {
        // Setting the flag under the lock keeps a handler from missing the wake-up between testing
        // the flag and going to sleep.
        std::lock_guard lk(mu_);
        stopping_ = true;
        cv_.notify_all();
    }
    // Order matters: held handlers have been told to leave, then the server stops, and only then
    // go the objects its handlers use.
    impl_->http.stop();
    impl_.reset();
    store_.close();
}

nlohmann::json AppServer::address() const {
    return {{"http", "http://127.0.0.1:" + std::to_string(port_)}};
}

void AppServer::script(const std::string& path, ScriptedReply reply, int times) {
    std::lock_guard lk(mu_);
    // Queued behind earlier scripts for the same path, which must be used up first.
    scripts_[path].emplace_back(std::move(reply), times);
}

void AppServer::clearScripts() {
    std::lock_guard lk(mu_);
    // Requests already held keep their own copy of the reply and are not affected.
    scripts_.clear();
}

void AppServer::releaseHeld() {
    std::lock_guard lk(mu_);
    ++releases_;
    cv_.notify_all();
}

std::vector<RecordedRequest> AppServer::requests() const {
    std::lock_guard lk(mu_);
    return requests_;
}

std::optional<RecordedRequest> AppServer::lastRequest(const std::string& path) const {
    std::lock_guard lk(mu_);
    // Searched from the newest back, so the first match is the latest.
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
        if (it->path == path) return *it;
    }
    return std::nullopt;
}

void AppServer::clearRequests() {
    std::lock_guard lk(mu_);
    requests_.clear();
}

// Counts what is in the log, including requests that came before the call, so it may return at
// once; after clearRequests() the count starts again from 0. False means the time ran out.
bool AppServer::waitForRequests(const std::string& path, size_t count,
                                std::chrono::milliseconds bound) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, bound, [&] {
        size_t n = 0;
        for (const auto& r : requests_) n += r.path == path;
        return n >= count;
    });
}

}  // namespace sandbox::appserver

namespace sandbox {

// A failed start destroys the server here, and the caller gets null.
std::unique_ptr<StandIn> startAppServer() {
    auto server = std::make_unique<appserver::AppServer>(pf::homeDirectory() / "sandbox");
    if (!server->start()) return nullptr;
    return server;
}

}  // namespace sandbox
