/*
 * Serves three routes that build on one another: a token request yields an access token, a create
 * request with that token turns a scene text into a ticket, and the picture request turns the
 * ticket into a JPEG. Handlers first store a copy of the request through Impl::record, then answer
 * from the token and ticket collections. The accessors at the end let a caller script failures and
 * inspect what arrived. Handlers and accessors share Impl under one mutex, which is not recursive,
 * so record must have returned before a handler takes the lock.
 */
#include "sandbox/wechat/wechat.h"

#include <random>

#include "platform/foundation/text.h"
#include "platform/media/image.h"
#include "sandbox/common/http_server.h"

using nlohmann::json;

namespace sandbox::wechat {

namespace {

std::string dump(const json& j) {
    // With the replace handler, invalid UTF-8 in a string comes out as a replacement character;
    // the default handler would throw.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Query parameters of the raw target, percent escapes decoded but "+" kept:
// the client sends tickets with "+", "/" and "=" as they are.
std::map<std::string, std::string> rawQuery(const std::string& target) {
    // Keys stay undecoded and a repeated key keeps its last value. "a=1&b&a=2" gives a = "2" and b
    // = "".
    std::map<std::string, std::string> out;
    size_t q = target.find('?');
    if (q == std::string::npos) return out;
    std::string_view rest = std::string_view(target).substr(q + 1);
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        size_t eq = pair.find('=');
        std::string key(pair.substr(0, eq));
        std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        // A value that cannot be decoded is kept as it arrived.
        out[key] = pf::percentDecode(value).value_or(value);
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return out;
}

// A QR-code-like picture: finder squares in three corners and modules drawn
// from the digest of the ticket's scene, so one doctor's code looks the same
// every time. Scanning it is not the point; telling codes apart is.
std::string qrPicture(const std::string& scene) {
    constexpr int kModules = 25, kQuiet = 4, kScale = 8;
    constexpr int kSide = (kModules + 2 * kQuiet) * kScale;
    // Four SHA-1 digests give 160 hex digits, or 640 bits, enough for the 25 * 25 = 625 modules.
    // The highest digit index is 624 / 4 = 156, so the modulo below does not wrap and no bits
    // repeat.
    std::string digest = pf::sha1Hex(scene) + pf::sha1Hex(scene + "#") + pf::sha1Hex(scene + "##") +
                         pf::sha1Hex(scene + "###");
    // Tells three cases apart: dark or light inside a 7x7 finder square, and no value outside,
    // where the digest decides. In the first square (0, 3) is ring, (1, 3) the light gap and (3,
    // 3) core.
    auto finder = [](int x, int y) {
        for (auto [ox, oy] : {std::pair{0, 0}, {kModules - 7, 0}, {0, kModules - 7}}) {
            int dx = x - ox, dy = y - oy;
            if (dx >= 0 && dx < 7 && dy >= 0 && dy < 7) {
                bool ring = dx == 0 || dx == 6 || dy == 0 || dy == 6;
                bool core = dx >= 2 && dx <= 4 && dy >= 2 && dy <= 4;
                return std::optional<bool>(ring || core);
            }
        }
        return std::optional<bool>();
    };
    std::vector<uint32_t> px(kSide * kSide, 0xFFFFFFFFu);
    for (int my = 0; my < kModules; ++my) {
        for (int mx = 0; mx < kModules; ++mx) {
            int bit = my * kModules + mx;
            char hex = digest[(bit / 4) % digest.size()];
            int nibble = hex <= '9' ? hex - '0' : hex - 'a' + 10;
            bool dark = finder(mx, my).value_or(((nibble >> (bit % 4)) & 1) != 0);
            if (!dark) continue;
            for (int y = 0; y < kScale; ++y) {
                for (int x = 0; x < kScale; ++x) {
                    // Shifts by the quiet zone, then scales: module (0, 0) fills pixels 32 to 39
                    // in both directions of the 264-pixel square.
                    px[((my + kQuiet) * kScale + y) * kSide + (mx + kQuiet) * kScale + x] =
                        0xFF000000u;
                }
            }
        }
    }
    auto jpeg = pf::Image(kSide, kSide, std::move(px), 1, true).encodeJPEG(0.9);
    // A failed encoding gives an empty string, which the picture route would send as an empty
    // body.
    return jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string();
}

std::string randomToken(size_t bytes) {
    // The generator is shared by all callers and has its own lock. The token and create handlers
    // enter here holding Impl::mu; nothing here takes that one, so the two locks cannot block each
    // other.
    static std::mutex mu;
    static std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard lk(mu);
    std::vector<uint8_t> b(bytes);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return pf::base64Encode(b);
}

}  // namespace

struct WeChatServer::Impl {
    mutable std::mutex mu;
    std::string appId, secret;
    bool failToken = false;
    // Grows only: expires_in is told to the client, but no token is dropped when that time is
    // over.
    std::set<std::string> tokens;
    std::map<std::string, std::string> tickets;  // ticket -> scene text
    std::vector<RecordedRequest> requests;

    RecordedRequest record(const httplib::Request& req) {
        RecordedRequest r{req.method,
                          req.path,
                          req.target,
                          rawQuery(req.target),
                          req.get_header_value("Content-Type"),
                          req.body};
        std::lock_guard lk(mu);
        requests.push_back(r);
        return r;
    }
};

WeChatServer::WeChatServer() : impl_(std::make_unique<Impl>()) {}
WeChatServer::~WeChatServer() {
    // Handlers use impl_ through a raw pointer, so serving ends before it is destroyed.
    stop();
}

void WeChatServer::addRoutes(httplib::Server& server) {
    Impl* impl = impl_.get();
    server.Get("/cgi-bin/token", [impl](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r = impl->record(req);
        std::lock_guard lk(impl->mu);
        json reply;
        // Checked first, so a request with a wrong grant_type leaves a pending failNextToken in
        // place for the next one.
        if (r.query["grant_type"] != "client_credential") {
            reply = {{"errcode", 40002}, {"errmsg", "invalid grant_type"}};
        } else if (impl->failToken ||
                   (!impl->appId.empty() &&
                    (r.query["appid"] != impl->appId || r.query["secret"] != impl->secret))) {
            // Clears the flag, so one failNextToken call spoils one request. Wrong credentials
            // arriving meanwhile use it up as well.
            impl->failToken = false;
            reply = {{"errcode", 40013}, {"errmsg", "invalid appid"}};
        } else {
            std::string token = randomToken(24);
            impl->tokens.insert(token);
            reply = {{"access_token", token}, {"expires_in", 7200}};
        }
        res.set_content(dump(reply), "application/json; encoding=utf-8");
    });
    server.Post("/cgi-bin/qrcode/create", [impl](const httplib::Request& req,
                                                 httplib::Response& res) {
        RecordedRequest r = impl->record(req);
        std::lock_guard lk(impl->mu);
        json reply;
        // Malformed JSON gives a discarded value here, no exception; it is not an object, so scene
        // stays null and the request is refused below.
        json body = json::parse(r.body, nullptr, false);
        const json* scene = nullptr;
        if (body.is_object() && body.value("action_name", "") == "QR_LIMIT_STR_SCENE") {
            // Missing levels are created as null on the way, so an absent scene_str fails the
            // is_string test below. The pointer looks into body, which must outlive it.
            scene = &body["action_info"]["scene"]["scene_str"];
        }
        // The token is judged before the scene: a request wrong in both gets 40001.
        if (!impl->tokens.count(r.query["access_token"])) {
            reply = {{"errcode", 40001}, {"errmsg", "invalid credential"}};
        } else if (scene == nullptr || !scene->is_string() || scene->get<std::string>().empty()) {
            reply = {{"errcode", 40053}, {"errmsg", "invalid action info"}};
        } else {
            // Tickets carry "+", "/" and "=", as WeChat's do.
            std::string ticket = "gQ+/" + randomToken(19);
            impl->tickets[ticket] = scene->get<std::string>();
            // Skips the four fixed characters, so the url shows 16 characters of the random part.
            reply = {{"ticket", ticket}, {"url", "http://weixin.qq.com/q/" + ticket.substr(4, 16)}};
        }
        res.set_content(dump(reply), "application/json; encoding=utf-8");
    });
    server.Get("/cgi-bin/showqrcode", [impl](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r = impl->record(req);
        std::optional<std::string> scene;
        {
            // The scene is copied out so that the picture is drawn without holding the lock.
            std::lock_guard lk(impl->mu);
            auto it = impl->tickets.find(r.query["ticket"]);
            if (it != impl->tickets.end()) scene = it->second;
        }
        if (!scene) {
            res.status = 404;
            res.set_content("unknown ticket", "text/plain");
            return;
        }
        res.set_content(qrPicture(*scene), "image/jpg");
    });
}

// Applies to later token requests; tokens already issued stay valid. With an empty appId the
// secret is not compared either.
void WeChatServer::setCredentials(std::string appId, std::string secret) {
    std::lock_guard lk(impl_->mu);
    impl_->appId = std::move(appId);
    impl_->secret = std::move(secret);
}

void WeChatServer::failNextToken() {
    std::lock_guard lk(impl_->mu);
    // A flag, not a counter: two calls before the next token request still fail just one.
    impl_->failToken = true;
}

// Expects the ticket as the create reply gave it, without percent escapes.
std::optional<std::string> WeChatServer::sceneOfTicket(const std::string& ticket) const {
    std::lock_guard lk(impl_->mu);
    auto it = impl_->tickets.find(ticket);
    if (it == impl_->tickets.end()) return std::nullopt;
    return it->second;
}

std::vector<RecordedRequest> WeChatServer::requests() const {
    std::lock_guard lk(impl_->mu);
    return impl_->requests;
}

std::optional<RecordedRequest> WeChatServer::lastRequest(const std::string& path) const {
    std::lock_guard lk(impl_->mu);
    // Walks from the newest request back. The path is compared without the query.
    for (auto it = impl_->requests.rbegin(); it != impl_->requests.rend(); ++it) {
        if (it->path == path) return *it;
    }
    return std::nullopt;
}

}  // namespace sandbox::wechat
