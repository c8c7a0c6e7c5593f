#include "platform/screen/screen_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/device/address_book.h"
#include "platform/device/location.h"
#include "platform/device/photo_library.h"
#include "platform/device/url_opening.h"
#include "platform/foundation/application.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json_reading.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/media/image.h"
#include "platform/media/picture_intake.h"
#include "platform/screen/screen_page.h"
#include "platform/screen/screen_server_http.h"
#include "platform/screen/screen_touch.h"
#include "platform/ui/act.h"
#include "platform/ui/animation.h"
#include "platform/ui/control.h"
#include "platform/ui/dump.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/pinch.h"
#include "platform/ui/render.h"
#include "platform/ui/widgets/image_picker_controller.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

// Pictures are drawn at two pixels per point, as a phone's screen shows them.
constexpr double kPictureScale = 2;
// Pages that may listen at once; past it the oldest stream ends.
constexpr size_t kMaxStreams = 4;
// The page's inputs are a few dozen bytes; a picture is a photo file.
constexpr size_t kMaxInputBytes = 8 * 1024;
constexpr size_t kMaxPictureBytes = 24 * 1024 * 1024;
constexpr std::chrono::milliseconds kRequestTimeLimit{5000};
// Text typed or composed at once is a few words; the page sends a paste in
// pieces under this.
constexpr size_t kMostTypedBytes = 8192;

// FNV-1a over whatever the person could see change.
class Fingerprint {
  public:
    void add(const void* data, size_t n) {
        auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 1099511628211ull;
    }
    template <class T>
    void add(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        add(&v, sizeof v);
    }
    void add(const std::string& s) {
        add(s.size());
        add(s.data(), s.size());
    }
    void add(const Rect& r) { add(r.x()), add(r.y()), add(r.width()), add(r.height()); }
    void add(const std::optional<Color>& c) {
        add(c.has_value());
        if (c) add(*c);
    }
    uint64_t value() const { return h_; }

  private:
    uint64_t h_ = 14695981039346656037ull;
};

void fingerprintTree(const View& v, Fingerprint& f) {
    f.add(v.isHidden());
    if (v.isHidden()) return;
    f.add(v.kind());
    f.add(v.frame());
    f.add(v.bounds());
    f.add(v.alpha());
    f.add(v.backgroundColor());
    f.add(v.tintColor());
    const Layer& l = v.layer();
    f.add(l.cornerRadius), f.add(l.borderWidth), f.add(l.borderColor), f.add(l.contents.get());
    f.add(v.displayVersion());
    f.add(v.dumpText());
    f.add(v.isFirstResponder());
    if (auto* label = dynamic_cast<const Label*>(&v)) {
        f.add(label->textColor()), f.add(label->font()), f.add(label->isHighlighted());
    } else if (auto* image = dynamic_cast<const ImageView*>(&v)) {
        f.add(image->image().get()), f.add(image->highlightedImage().get());
        f.add(image->isHighlighted());
    } else if (auto* control = dynamic_cast<const Control*>(&v)) {
        f.add(control->state());
        if (auto* button = dynamic_cast<const Button*>(&v)) {
            f.add(button->currentTitleColor());
            f.add(button->currentImage().get()), f.add(button->currentBackgroundImage().get());
        }
    }
    f.add(v.subviews().size());
    for (const auto& s : v.subviews()) fingerprintTree(*s, f);
}

std::string stateName(Application::State s) {
    switch (s) {
        case Application::State::Active:
            return "active";
        case Application::State::Inactive:
            return "inactive";
        case Application::State::Background:
            return "background";
    }
    return "active";
}

// The frontmost view under `v` shown by a controller of kind C.
template <class C>
C* shownIn(const View& v) {
    if (v.isHidden() || v.alpha() <= 0) return nullptr;
    if (auto* c = dynamic_cast<C*>(v.owningViewController())) return c;
    const auto& subviews = v.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (C* c = shownIn<C>(**it)) return c;
    }
    return nullptr;
}

// A controller of kind C on screen, however it came there: presented,
// pushed, or its view inside another screen's.
template <class C>
C* shownOnScreen() {
    Window* w = Window::keyWindow();
    return w ? shownIn<C>(*w) : nullptr;
}

std::optional<ArrowKey> arrowKeyNamed(const std::string& key) {
    if (key == "up") return ArrowKey::Up;
    if (key == "down") return ArrowKey::Down;
    if (key == "left") return ArrowKey::Left;
    if (key == "right") return ArrowKey::Right;
    return std::nullopt;
}

// An input's member of the kind it must be; what is wrong names the member.
const nlohmann::json& member(const nlohmann::json& in, const char* name) {
    auto it = in.find(name);
    if (it == in.end()) throw std::invalid_argument(std::string("no \"") + name + "\"");
    return *it;
}
double numberOf(const nlohmann::json& in, const char* name) {
    const auto& v = member(in, name);
    if (!v.is_number())
        throw std::invalid_argument(std::string("\"") + name + "\" is not a number");
    return v.get<double>();
}
std::string textOf(const nlohmann::json& in, const char* name) {
    const auto& v = member(in, name);
    if (!v.is_string()) throw std::invalid_argument(std::string("\"") + name + "\" is not a text");
    return v.get<std::string>();
}

Point pointOf(const nlohmann::json& in, const char* x, const char* y) {
    return {numberOf(in, x), numberOf(in, y)};
}

// The picture in a file handed over, decoded to fit the screen's pictures;
// ActError saying why it cannot be had. Any thread.
ImagePtr pictureOf(std::span<const uint8_t> file) {
    PictureIntake in = takePictureIn(file);
    if (!in.taken()) throw ActError(in.reason);
    return in.image;
}

// A picture picker, or a screen that shows the photo library to choose
// from. Main thread.
bool asksForPicture() {
    return shownOnScreen<ImagePickerController>() || shownOnScreen<PhotoLibraryScreen>();
}

// Hands a picture to a picker on screen (true); false when a screen over
// the photo library asks for it, which the caller then saves into the camera
// roll off the main thread. Main thread.
bool pickIntoPicker(const ImagePtr& image) {
    if (auto* picker = shownOnScreen<ImagePickerController>()) {
        auto keepAlive = picker->shared_from_this();
        picker->pickImage(image);
        return true;
    }
    if (!shownOnScreen<PhotoLibraryScreen>()) throw ActError("no screen asks for a picture");
    if (PhotoLibrary::authorization() == PhotoAuthorization::Denied)
        throw ActError("the photo library is closed to the program");
    return false;
}

// The file as it came into the camera roll, written before the answer so
// that the page hears when it was not. Off the main thread: the save weighs
// the picture and writes it.
void saveIntoCameraRoll(std::span<const uint8_t> file) {
    std::string why;
    if (auto error = PhotoLibrary::saveImageDataToSavedPhotosAlbumNow(
            std::vector<uint8_t>(file.begin(), file.end()), &why))
        throw ActError("the picture was not saved into the photo library (error " +
                       std::to_string(*error) + "): " + why);
}

}  // namespace

struct ScreenServer::Impl {
    std::unique_ptr<detail::LoopbackHttpServer> http;
    // Read by the serving threads, which take requests before start() has
    // written it (a page of an earlier run on the same port comes back at once).
    std::atomic<int> port{0};
    // The secret of the printed address: 128 random bits in hex.
    std::string token;
    std::chrono::milliseconds requestTimeLimit = kRequestTimeLimit;
    ShortcutHandler shortcutHandler;
    // Main thread.
    std::shared_ptr<LiveTouch> touch = std::make_shared<LiveTouch>();
    // Main thread.
    PinchTouch pinch;

    std::mutex mu;
    std::condition_variable changed;
    bool stopping = false;
    // The open event streams, oldest first.
    std::deque<uint64_t> streams;
    uint64_t lastStream = 0;
    uint64_t version = 1;
    std::optional<uint64_t> fingerprint;
    // The picture of `pictureVersion`, encoded.
    uint64_t pictureVersion = 0;
    std::string picture;
    std::atomic<uint64_t> renders{0};

    bool isStopping() {
        std::lock_guard g(mu);
        return stopping;
    }

    // Runs fn on the main thread and waits for it; none when the server
    // stops first (the main loop may have ended: never wait on it then).
    template <class R>
    std::optional<R> onMain(std::function<R()> fn) {
        if (isMainThread()) return fn();
        auto done = std::make_shared<std::promise<R>>();
        auto result = done->get_future();
        DispatchQueue::main().async([fn = std::move(fn), done] {
            try {
                done->set_value(fn());
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        });
        while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if (isStopping()) return std::nullopt;
        }
        return result.get();
    }

    bool ownRequest(const detail::HttpRequest& req, std::string& why) const {
        const int own = port.load();
        const std::string p = std::to_string(own);
        // Port 80 goes unnamed in Host and Origin.
        auto named = [own](std::string s) {
            if (own == 80 && (s.ends_with("127.0.0.1") || s.ends_with("localhost"))) s += ":80";
            return s;
        };
        std::string host = named(req.header("host"));
        if (host != "127.0.0.1:" + p && host != "localhost:" + p) {
            why = "foreign host";
            return false;
        }
        if (req.hasHeader("origin")) {
            std::string origin = named(req.header("origin"));
            if (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) {
                why = "foreign origin";
                return false;
            }
        } else if (req.method == "POST") {
            why = "no origin";
            return false;
        }
        // A page of another port of this machine is same-site but not the page.
        if (req.hasHeader("sec-fetch-site")) {
            std::string site = req.header("sec-fetch-site");
            if (site != "same-origin" && site != "none") {
                why = "request from another site";
                return false;
            }
        }
        // Every byte compared, whatever the first difference.
        auto given = req.query.find("token");
        std::string_view offered;
        if (given != req.query.end()) offered = given->second;
        unsigned char diff = offered.size() == token.size() ? 0 : 1;
        for (size_t i = 0; i < token.size(); ++i)
            diff |= static_cast<unsigned char>(token[i] ^ (i < offered.size() ? offered[i] : 0));
        if (diff != 0) {
            why = "no token or a wrong one";
            return false;
        }
        return true;
    }

    std::optional<detail::HttpResponse> admit(const detail::HttpRequest& head, size_t& maxBody) {
        std::string why;
        if (!ownRequest(head, why))
            return detail::HttpResponse::text(403, "refused: " + why + "\n");
        maxBody = 0;
        if (head.method == "POST" && head.path == "/input") maxBody = kMaxInputBytes;
        if (head.method == "POST" && head.path == "/picture") maxBody = kMaxPictureBytes;
        return std::nullopt;
    }

    std::string currentPicture() {
        {
            std::lock_guard g(mu);
            if (pictureVersion == version && !picture.empty()) return picture;
        }
        using Drawn = std::pair<ImagePtr, uint64_t>;
        auto drawn = onMain<Drawn>([this]() -> Drawn {
            uint64_t shown;
            {
                std::lock_guard g(mu);
                shown = version;
            }
            ++renders;
            Window* w = Window::keyWindow();
            return {w ? renderView(*w, kPictureScale) : nullptr, shown};
        });
        if (!drawn) return {};
        auto [image, shown] = *drawn;
        if (!image) {
            Rect b = Screen::bounds();
            image = Image::filled({b.width() * kPictureScale, b.height() * kPictureScale},
                                  Color::black());
        }
        auto png = image->encodePNG(/*fast=*/true);
        if (!png) return {};
        std::string bytes(png->begin(), png->end());
        std::lock_guard g(mu);
        if (shown >= pictureVersion) {
            pictureVersion = shown;
            picture = bytes;
        }
        return bytes;
    }

    // Tells the page of every change until the page goes, the server stops
    // or a newer page takes the stream's place.
    void stream(const std::function<bool(std::string_view)>& write) {
        uint64_t id;
        {
            std::lock_guard g(mu);
            id = ++lastStream;
            streams.push_back(id);
            // The newest page wins: one left open and forgotten never shuts out the next.
            if (streams.size() > kMaxStreams) streams.pop_front();
        }
        changed.notify_all();
        auto open = [&] { return std::find(streams.begin(), streams.end(), id) != streams.end(); };
        uint64_t told = 0;
        for (;;) {
            std::string message;
            {
                std::unique_lock lk(mu);
                changed.wait_for(lk, std::chrono::seconds(15),
                                 [&] { return stopping || !open() || version != told; });
                if (stopping || !open()) break;
                if (version != told) {
                    told = version;
                    message = "event: screen\ndata: {\"version\":" + std::to_string(told) + "}\n\n";
                } else {
                    message = ": still here\n\n";
                }
            }
            if (!write(message)) break;
        }
        std::lock_guard g(mu);
        streams.erase(std::remove(streams.begin(), streams.end(), id), streams.end());
    }
};

namespace {

detail::HttpResponse json(int status, const nlohmann::json& body) {
    detail::HttpResponse r;
    r.status = status;
    r.contentType = "application/json";
    r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return r;
}

std::string newToken() {
    std::random_device random;
    std::vector<uint8_t> bytes(16);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return hexLower(bytes);
}

}  // namespace

ScreenServer::ScreenServer() : impl_(std::make_unique<Impl>()) {
    impl_->token = newToken();
}

ScreenServer::~ScreenServer() {
    stop();
}

void ScreenServer::setRequestTimeLimit(std::chrono::milliseconds limit) {
    impl_->requestTimeLimit = limit;
}

detail::HttpResponse ScreenServer::respond(detail::HttpRequest& req) {
    Impl* d = impl_.get();
    using detail::HttpResponse;
    const std::string& path = req.path;
    bool get = req.method == "GET" || req.method == "HEAD";
    if (get && path == "/") {
        HttpResponse r = HttpResponse::text(200, detail::kScreenPage);
        r.contentType = "text/html; charset=utf-8";
        r.headers = {{"Cache-Control", "no-store"},
                     {"Referrer-Policy", "no-referrer"},
                     {"Content-Security-Policy",
                      "default-src 'self'; img-src 'self' blob:; style-src 'unsafe-inline'; "
                      "script-src 'unsafe-inline'; frame-ancestors 'none'"}};
        return r;
    }
    if (get && path == "/frame.png") {
        std::string png = d->currentPicture();
        if (png.empty()) return HttpResponse::text(503, "no picture\n");
        HttpResponse r = HttpResponse::text(200, std::move(png));
        r.contentType = "image/png";
        r.headers = {{"Cache-Control", "no-store"}};
        return r;
    }
    if (get && path == "/state") {
        auto r = json(200, state());
        r.headers = {{"Cache-Control", "no-store"}};
        return r;
    }
    if (get && path == "/tree") {
        auto r = HttpResponse::text(200, tree());
        r.contentType = "text/plain; charset=utf-8";
        r.headers = {{"Cache-Control", "no-store"}};
        return r;
    }
    if (get && path == "/events") {
        HttpResponse r;
        r.contentType = "text/event-stream";
        r.headers = {{"Cache-Control", "no-store"}};
        r.stream = [d](const auto& write) { d->stream(write); };
        return r;
    }
    if (req.method == "POST" && path == "/input") {
        std::string whyNot;
        auto input = parseJSONBounded(req.body, whyNot);
        if (req.body.empty())
            whyNot = "the input is empty";
        else if (!whyNot.empty())
            whyNot = "the input " + whyNot;
        else if (!input.is_object())
            whyNot = "the input is JSON but not an object";
        if (!whyNot.empty()) return json(400, {{"ok", false}, {"error", whyNot}});
        auto answer = handleInput(input);
        // The screen's version once the input was carried out: the page
        // knows which picture first shows it.
        answer["version"] = version();
        return json(answer.contains("error") && !answer.contains("refused") ? 400 : 200, answer);
    }
    if (req.method == "POST" && path == "/picture") {
        auto answer = handlePicture(req.body);
        return json(answer.contains("error") && !answer.contains("refused") ? 400 : 200, answer);
    }
    if (path == "/" || path == "/frame.png" || path == "/state" || path == "/tree" ||
        path == "/events" || path == "/input" || path == "/picture")
        return HttpResponse::text(405, "not with this method\n");
    return HttpResponse::text(404, "no such page\n");
}

std::string ScreenServer::reply(std::string_view request) {
    Impl* d = impl_.get();
    detail::HttpRequestReader reader(
        [d](const detail::HttpRequest& head, size_t& maxBody) { return d->admit(head, maxBody); });
    switch (reader.feed(request)) {
        case detail::HttpRequestReader::State::NeedMore:
            return {};
        case detail::HttpRequestReader::State::Refused:
            return detail::serializeResponse(reader.refusal());
        case detail::HttpRequestReader::State::Whole:
            break;
    }
    return detail::serializeResponse(respond(reader.request()));
}

bool ScreenServer::start(int port) {
    Impl* d = impl_.get();
    if (d->http) return false;
    detail::LoopbackHttpServer::Options options;
    options.requestTimeLimit = d->requestTimeLimit;
    auto http = std::make_unique<detail::LoopbackHttpServer>(
        options,
        [d](const detail::HttpRequest& head, size_t& maxBody) { return d->admit(head, maxBody); },
        [this](detail::HttpRequest& req) { return respond(req); });
    {
        std::lock_guard g(d->mu);
        d->stopping = false;
    }
    auto bound = http->start(port);
    if (!bound) return false;
    d->port = *bound;
    d->http = std::move(http);
    setMainLoopObserver([this] { checkForChange(); });
    return true;
}

void ScreenServer::stop() {
    Impl* d = impl_.get();
    if (!d->http) return;
    if (isMainThread()) setMainLoopObserver(nullptr);
    {
        std::lock_guard g(d->mu);
        d->stopping = true;
    }
    d->changed.notify_all();
    d->http->stop();
    d->http.reset();
}

int ScreenServer::port() const {
    return impl_->port;
}

std::string ScreenServer::token() const {
    return impl_->token;
}

std::string ScreenServer::address() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port.load()) + "/?token=" + impl_->token;
}

void ScreenServer::setShortcutHandler(ShortcutHandler handler) {
    impl_->shortcutHandler = std::move(handler);
}

void ScreenServer::checkForChange() {
    Fingerprint f;
    // While something moves, every step of the motion is a new picture.
    f.add(motionStep());
    // The page shows it beside the picture: Home changes what it says.
    f.add(Application::shared().applicationState());
    // And the call the phone placed.
    f.add(PhoneCalls::dialled().size());
    if (Window* w = Window::keyWindow()) {
        w->layoutIfNeeded();
        f.add(static_cast<const void*>(w));
        fingerprintTree(*w, f);
    }
    {
        std::lock_guard g(impl_->mu);
        if (impl_->fingerprint == f.value()) return;
        bool first = !impl_->fingerprint;
        impl_->fingerprint = f.value();
        if (first) return;
        ++impl_->version;
    }
    impl_->changed.notify_all();
}

uint64_t ScreenServer::version() const {
    std::lock_guard g(impl_->mu);
    return impl_->version;
}

uint64_t ScreenServer::renderCount() const {
    return impl_->renders.load();
}

nlohmann::json ScreenServer::handleInput(const nlohmann::json& input) {
    Impl* d = impl_.get();
    // A picture is decoded and saved off the main thread, as a file handed over is.
    if (input.is_object() && input.value("type", nlohmann::json()) == "picture" &&
        input.contains("data") && input["data"].is_string()) {
        auto bytes = base64Decode(input["data"].get<std::string>());
        if (!bytes)
            return {
                {"ok", false}, {"refused", true}, {"error", "the picture's data is not Base64"}};
        return handlePicture({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
    }
    auto carryOut = [d](const nlohmann::json& input) -> nlohmann::json {
        try {
            if (!input.is_object()) return {{"ok", false}, {"error", "not a JSON object"}};
            if (!input.contains("type"))
                return {{"ok", false}, {"error", "the input has no \"type\""}};
            std::string type = textOf(input, "type");
            Window* w = Window::keyWindow();
            auto needWindow = [w] {
                if (!w) throw ActError("no window shows yet");
                return w;
            };
            bool ok = false;
            if (type == "tap") {
                ok = act::tap(*needWindow(), pointOf(input, "x", "y"));
            } else if (type == "touch") {
                std::string phase = textOf(input, "phase");
                // When the finger did it, on the page's clock (ms).
                std::optional<double> atMs;
                if (input.contains("time")) atMs = numberOf(input, "time");
                if (phase == "cancel") {
                    d->touch->cancel();
                    ok = true;
                } else if (phase == "hold") {
                    if (!atMs) return {{"ok", false}, {"error", "a hold has no \"time\""}};
                    ok = d->touch->hold(*atMs);
                } else {
                    Point at = pointOf(input, "x", "y");
                    if (phase == "down") {
                        if (d->pinch.isActive()) d->pinch.cancel();
                        ok = d->touch->down(*needWindow(), at, atMs);
                        // The page tells when the finger has rested that long.
                        if (atMs) {
                            auto moments = d->touch->holdMoments();
                            if (!moments.empty()) return {{"ok", ok}, {"holds", moments}};
                        }
                    } else if (phase == "move") {
                        ok = d->touch->move(at, atMs);
                    } else if (phase == "up") {
                        ok = d->touch->up(at, atMs);
                    } else {
                        return {{"ok", false}, {"error", "unknown touch phase \"" + phase + "\""}};
                    }
                }
            } else if (type == "pinch") {
                std::string phase = textOf(input, "phase");
                if (phase == "begin") {
                    // Two fingers now: the one that was down is taken away.
                    d->touch->cancel();
                    ok = d->pinch.begin(*needWindow(), pointOf(input, "x", "y"));
                } else if (phase == "change") {
                    double scale = numberOf(input, "scale");
                    if (!(scale > 0)) {
                        return {{"ok", false}, {"error", "a pinch's scale is a number above 0"}};
                    }
                    ok = input.contains("x") ? d->pinch.change(scale, pointOf(input, "x", "y"))
                                             : d->pinch.change(scale);
                } else if (phase == "end") {
                    ok = d->pinch.end();
                } else if (phase == "cancel") {
                    d->pinch.cancel();
                    ok = true;
                } else {
                    return {{"ok", false}, {"error", "unknown pinch phase \"" + phase + "\""}};
                }
            } else if (type == "longpress") {
                ok = act::longPress(*needWindow(), pointOf(input, "x", "y"));
            } else if (type == "drag") {
                ok = act::swipe(*needWindow(), pointOf(input, "x0", "y0"),
                                pointOf(input, "x1", "y1"));
            } else if (type == "text") {
                std::string text = textOf(input, "text");
                // One insertion a request, as a phone's paste or composed text
                // arrives: the input lays itself out once, not once a character,
                // so a long paste does not hold the screen up.
                if (text.size() > kMostTypedBytes) {
                    return {
                        {"ok", false},
                        {"error",
                         "a text of " + std::to_string(text.size()) + " bytes is longer than the " +
                             std::to_string(kMostTypedBytes) + " that can be typed at once"}};
                }
                ok = act::pasteIntoFocus(text);
            } else if (type == "key") {
                std::string key = textOf(input, "key");
                if (key == "delete") {
                    ok = act::pressDeleteKey();
                } else if (key == "return") {
                    ok = act::pressReturnKey();
                } else if (auto arrow = arrowKeyNamed(key)) {
                    ok = act::pressArrowKey(*arrow);
                } else {
                    return {{"ok", false}, {"error", "unknown key \"" + key + "\""}};
                }
            } else if (type == "background") {
                Application::shared().enterBackground();
                ok = true;
            } else if (type == "foreground") {
                Application::shared().enterForeground();
                ok = true;
            } else if (type == "shortcut") {
                std::string wanted = textOf(input, "shortcut");
                for (const auto& item : HomeScreenShortcuts::shortcutItems()) {
                    if (item.type != wanted) continue;
                    // Chosen from the home screen: the application comes to the front first.
                    Application::shared().enterForeground();
                    if (d->shortcutHandler) d->shortcutHandler(item);
                    ok = static_cast<bool>(d->shortcutHandler);
                }
            } else if (type == "picture") {
                // One with its data text went the way of a file handed over.
                textOf(input, "data");
            } else if (type == "position") {
                Coordinate at{numberOf(input, "latitude"), numberOf(input, "longitude")};
                if (!isValidCoordinate(at))
                    return {{"ok", false}, {"error", "latitude -90..90, longitude -180..180"}};
                LocationServices::setCurrentLocation(Location{at});
                ok = true;
            } else if (type == "person") {
                AddressBookPerson person;
                person.firstName = input.value("firstName", "");
                person.lastName = input.value("lastName", "");
                std::string phone = input.value("phone", "");
                for (const std::string* field : {&person.firstName, &person.lastName, &phone}) {
                    if (field->size() > AddressBook::kMostFieldBytes)
                        return {
                            {"ok", false},
                            {"error", "a name or number longer than " +
                                          std::to_string(AddressBook::kMostFieldBytes) + " bytes"}};
                }
                if (AddressBook::count() >= AddressBook::kMostPeople)
                    return {{"ok", false},
                            {"error", "the address book is full (" +
                                          std::to_string(AddressBook::kMostPeople) + " entries)"}};
                if (!phone.empty()) person.phones.push_back(phone);
                AddressBook::addPerson(person);
                // A picker on screen takes the new entry as the person's pick.
                if (auto* picker = shownOnScreen<PeoplePickerNavigationController>()) {
                    auto keepAlive = picker->shared_from_this();
                    if (auto delegate = picker->peoplePickerDelegate())
                        delegate->peoplePickerDidSelectPerson(*picker, person);
                }
                ok = true;
            } else {
                return {{"ok", false}, {"error", "unknown input \"" + type + "\""}};
            }
            return {{"ok", ok}};
        } catch (const ActError& e) {
            // The person could not do it: nothing happens, as on a phone.
            return {{"ok", false}, {"refused", true}, {"error", e.what()}};
        } catch (const std::exception& e) {
            // Whatever else an input gets wrong is its own fault, answered, never thrown.
            return {{"ok", false}, {"error", "malformed input: " + jsonExceptionWords(e)}};
        }
    };
    auto answer = d->onMain<nlohmann::json>([this, carryOut, input] {
        auto a = carryOut(input);
        // What the input changed is known before its answer reaches the page.
        checkForChange();
        return a;
    });
    if (!answer) return {{"ok", false}, {"refused", true}, {"error", "the screen is closing"}};
    return *answer;
}

nlohmann::json ScreenServer::handlePicture(std::string_view file) {
    Impl* d = impl_.get();
    auto refusal = [](const ActError& e) -> nlohmann::json {
        return {{"ok", false}, {"refused", true}, {"error", e.what()}};
    };
    // Only a screen that asks for one is worth the decode, and only a picker
    // the picture: a screen over the library keeps the file, which its save weighs.
    auto asks = d->onMain<std::optional<bool>>([]() -> std::optional<bool> {
        if (!asksForPicture()) return std::nullopt;
        return shownOnScreen<ImagePickerController>() != nullptr;
    });
    if (!asks) return {{"ok", false}, {"refused", true}, {"error", "the screen is closing"}};
    if (!*asks) return refusal(ActError("no screen asks for a picture"));
    std::optional<nlohmann::json> answer;
    for (bool decode = **asks;;) {
        // Decoded here, not on the main thread: the screen goes on meanwhile.
        ImagePtr image;
        try {
            if (decode)
                image = pictureOf({reinterpret_cast<const uint8_t*>(file.data()), file.size()});
        } catch (const ActError& e) {
            return refusal(e);
        }
        answer = d->onMain<nlohmann::json>([this, image, refusal]() -> nlohmann::json {
            // A picker shown meanwhile takes the picture decoded.
            if (!image && shownOnScreen<ImagePickerController>()) return {{"decode", true}};
            nlohmann::json a;
            try {
                a = pickIntoPicker(image) ? nlohmann::json{{"ok", true}}
                                          : nlohmann::json{{"save", true}};
            } catch (const ActError& e) {
                a = refusal(e);
            }
            checkForChange();
            return a;
        });
        if (!answer || !answer->value("decode", false)) break;
        decode = true;
    }
    if (!answer) return {{"ok", false}, {"refused", true}, {"error", "the screen is closing"}};
    if (!answer->value("save", false)) return *answer;
    try {
        saveIntoCameraRoll({reinterpret_cast<const uint8_t*>(file.data()), file.size()});
    } catch (const ActError& e) {
        return refusal(e);
    }
    return {{"ok", true}};
}

nlohmann::json ScreenServer::state() {
    Impl* d = impl_.get();
    auto s = d->onMain<nlohmann::json>([d] {
        nlohmann::json shortcuts = nlohmann::json::array();
        for (const auto& item : HomeScreenShortcuts::shortcutItems())
            shortcuts.push_back({{"type", item.type}, {"title", item.localizedTitle}});
        nlohmann::json asks = nullptr;
        if (asksForPicture()) asks = "picture";
        if (shownOnScreen<PeoplePickerNavigationController>()) asks = "person";
        uint64_t version;
        {
            std::lock_guard g(d->mu);
            version = d->version;
        }
        nlohmann::json position = nullptr;
        if (auto at = LocationServices::currentLocation()) {
            position = {{"latitude", at->coordinate.latitude},
                        {"longitude", at->coordinate.longitude}};
        }
        nlohmann::json call = nullptr;
        if (auto calls = PhoneCalls::dialled(); !calls.empty()) call = calls.back();
        return nlohmann::json{{"version", version},
                              {"position", position},
                              {"call", call},
                              {"asks", asks},
                              {"application", stateName(Application::shared().applicationState())},
                              {"shortcuts", shortcuts}};
    });
    if (!s) return {{"error", "the screen is closing"}};
    return *s;
}

std::string ScreenServer::tree() {
    auto t = impl_->onMain<std::string>(
        [] { return Window::keyWindow() ? dumpScreen() : std::string(); });
    return t ? *t : std::string();
}

}  // namespace pf
