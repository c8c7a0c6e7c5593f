/*
 * Shows the key window to a web page on this machine and carries the page's input back into the
 * application. HTTP handlers run on the server's threads, so what touches views goes through
 * onMain. checkForChange hashes the visible tree and raises the version when the hash differs;
 * that wakes the /events streams, and /frame.png draws anew only when its stored picture is of
 * another version. Input ends with the same check, so its effect is counted before the answer
 * leaves. The mutex in Impl guards what these threads share.
 */
#include "platform/device/screen_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/device/address_book.h"
#include "platform/device/screen_page.h"
#include "platform/foundation/application.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/text.h"
#include "platform/ui/act.h"
#include "platform/ui/animation.h"
#include "platform/ui/control.h"
#include "platform/ui/dump.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/render.h"
#include "platform/ui/widgets/image_picker_controller.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

// Pictures are drawn at two pixels per point, as a phone's screen shows them.
constexpr double kPictureScale = 2;
// Pages that may listen at once; the server's other threads stay free for
// pictures and input.
constexpr int kMaxStreams = 4;

// FNV-1a over whatever the person could see change.
class Fingerprint {
  public:
    // Each byte is mixed in before the multiplication, so the order of the bytes counts as well as
    // their values.
    void add(const void* data, size_t n) {
        auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 1099511628211ull;
    }
    // Takes the value's own bytes, so a pointer counts by its address: another picture object is a
    // change even if its pixels are equal. The assertion keeps out types that hold their content
    // elsewhere, such as a vector.
    template <class T>
    void add(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        add(&v, sizeof v);
    }
    // The length goes first, so "ab" then "c" differs from "a" then "bc".
    void add(const std::string& s) {
        add(s.size());
        add(s.data(), s.size());
    }
    void add(const Rect& r) {
        add(r.x()), add(r.y()), add(r.width()), add(r.height());
    }
    void add(const std::optional<Color>& c) {
        // Whether there is a colour is hashed too, so that none differs from any colour set.
        add(c.has_value());
        if (c) add(*c);
    }
    uint64_t value() const { return h_; }

  private:
    uint64_t h_ = 14695981039346656037ull;
};

// A hidden view adds only its flag: what changes inside it can't be seen and makes no new version.
// A property missing here can change on screen without the page being told, so a new visible one
// must be added.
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
    // The count marks where a view's children end, so a child and a sibling with the same looks
    // hash differently.
    f.add(v.subviews().size());
    for (const auto& s : v.subviews()) fingerprintTree(*s, f);
}

std::string stateName(Application::State s) {
    switch (s) {
        case Application::State::Active: return "active";
        case Application::State::Inactive: return "inactive";
        case Application::State::Background: return "background";
    }
    return "active";
}

// Null when there is no key window or when the topmost controller is of another class.
template <class C>
C* topmostOf() {
    Window* w = Window::keyWindow();
    if (!w) return nullptr;
    return dynamic_cast<C*>(w->topmostViewController());
}

Point pointOf(const nlohmann::json& in, const char* x, const char* y) {
    return {in.at(x).get<double>(), in.at(y).get<double>()};
}

}  // namespace

// `mu` guards the fields declared after it except `renders`, which is atomic. `port` is set before
// the server thread starts, and `shortcutHandler` is read on the main thread without the lock, so
// it should be set there or before starting.
struct ScreenServer::Impl {
    httplib::Server http;
    std::thread thread;
    int port = 0;
    ShortcutHandler shortcutHandler;

    std::mutex mu;
    std::condition_variable changed;
    bool stopping = false;
    int streams = 0;
    // Starts above the 0 that a new stream and `pictureVersion` begin with, so the first event is
    // due at once and the first picture is drawn.
    uint64_t version = 1;
    // None until the first check has stored a hash to compare with.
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
        // Queueing here and then waiting would block the very thread that has to run the task.
        if (isMainThread()) return fn();
        // Shared with the queued task, which may still run after the wait below was given up and
        // then needs a promise to fulfil.
        auto done = std::make_shared<std::promise<R>>();
        auto result = done->get_future();
        DispatchQueue::main().async([fn = std::move(fn), done] {
            try {
                done->set_value(fn());
            } catch (...) {
                // Carries an exception over to the waiting thread, where result.get() throws it
                // again.
                done->set_exception(std::current_exception());
            }
        });
        // Waits in steps of 100 ms, so a stop is noticed soon even if the main loop never runs the
        // task.
        while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if (isStopping()) return std::nullopt;
        }
        return result.get();
    }

    // Takes only requests addressed to this machine by its two local names with the server's own
    // port. With port 8080, "localhost:8080" passes, while another host name that leads to the
    // same machine, or another port, fails with the reason in `why`.
    bool ownRequest(const httplib::Request& req, std::string& why) const {
        const std::string p = std::to_string(port);
        // Port 80 goes unnamed in Host and Origin.
        auto named = [this](std::string s) {
            if (port == 80 && (s.ends_with("127.0.0.1") || s.ends_with("localhost"))) s += ":80";
            return s;
        };
        std::string host = named(req.get_header_value("Host"));
        if (host != "127.0.0.1:" + p && host != "localhost:" + p) {
            why = "foreign host";
            return false;
        }
        if (req.has_header("Origin")) {
            std::string origin = named(req.get_header_value("Origin"));
            if (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) {
                why = "foreign origin";
                return false;
            }
        } else if (req.method == "POST") {
            // Browsers name the origin with a POST but leave it off for page loads and same-origin
            // GETs, so only a POST is refused for lacking it.
            why = "no origin";
            return false;
        }
        // A page of another port of this machine is same-site but not the page.
        if (req.has_header("Sec-Fetch-Site")) {
            std::string site = req.get_header_value("Sec-Fetch-Site");
            // "none" is what a browser sends when the person opened the address directly.
            if (site != "same-origin" && site != "none") {
                why = "request from another site";
                return false;
            }
        }
        return true;
    }

    // Draws on the main thread but encodes on the caller's, so compressing doesn't hold up the
    // main loop. Empty when the server is stopping or the encoding fails, which /frame.png answers
    // with 503.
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
                // Read before drawing: a version raised later leaves this picture marked as older,
                // and the next request draws again.
                shown = version;
            }
            ++renders;
            Window* w = Window::keyWindow();
            return {w ? renderView(*w, kPictureScale) : nullptr, shown};
        });
        if (!drawn) return {};
        auto [image, shown] = *drawn;
        if (!image) {
            // Without a drawn window the page still gets a black picture of the screen's size: 375
            // by 667 points make 750 by 1334 pixels.
            Rect b = Screen::bounds();
            image = Image::filled({b.width() * kPictureScale, b.height() * kPictureScale},
                                  Color::black());
        }
        auto png = image->encodePNG(/*fast=*/true);
        if (!png) return {};
        std::string bytes(png->begin(), png->end());
        std::lock_guard g(mu);
        // Two requests may encode at once. If version 7 is stored when the slower one arrives with
        // 6, the 7 stays, and the slower caller still gets its own bytes.
        if (shown >= pictureVersion) {
            pictureVersion = shown;
            picture = bytes;
        }
        return bytes;
    }
};

ScreenServer::ScreenServer() : impl_(std::make_unique<Impl>()) {}

// The thread must be joined before it goes: destroying a joinable std::thread ends the program.
ScreenServer::~ScreenServer() {
    stop();
}

// Port 0 takes any free port, which port() then tells. False when the server already runs or the
// port can't be bound.
bool ScreenServer::start(int port) {
    if (impl_->thread.joinable()) return false;
    auto& http = impl_->http;
    Impl* d = impl_.get();

    // Runs before the routes below, so a refused request reaches none of their handlers.
    http.set_pre_routing_handler([d](const httplib::Request& req, httplib::Response& res) {
        std::string why;
        if (d->ownRequest(req, why)) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        res.set_content("refused: " + why + "\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    http.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        // Lets the page run its inline script and style and show pictures from blob: URLs, load
        // the rest only from this server, and not be framed by another page.
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' blob:; style-src 'unsafe-inline'; "
                       "script-src 'unsafe-inline'; frame-ancestors 'none'");
        res.set_content(detail::kScreenPage, "text/html; charset=utf-8");
    });
    http.Get("/frame.png", [d](const httplib::Request&, httplib::Response& res) {
        std::string png = d->currentPicture();
        if (png.empty()) {
            res.status = 503;
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(png, "image/png");
    });
    http.Get("/state", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(state().dump(), "application/json");
    });
    http.Get("/events", [d](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        {
            // Each stream holds one of the server's threads for as long as it is open.
            std::lock_guard g(d->mu);
            // With four streams open, the fifth page gets 503.
            if (d->streams >= kMaxStreams) {
                res.status = 503;
                res.set_content("too many pages are open\n", "text/plain");
                return;
            }
            ++d->streams;
        }
        // The version this stream last sent, kept between calls of the provider. Being 0 at first,
        // it makes the current version go out at once.
        auto told = std::make_shared<uint64_t>(0);
        res.set_chunked_content_provider(
            "text/event-stream", [d, told](size_t, httplib::DataSink& sink) {
                std::string message;
                {
                    std::unique_lock lk(d->mu);
                    // Gives up the lock while it waits and wakes on a change, on stopping or after
                    // 15 seconds.
                    d->changed.wait_for(lk, std::chrono::seconds(15),
                                        [&] { return d->stopping || d->version != *told; });
                    // Returning false ends the stream, so its thread is free for the server to
                    // finish.
                    if (d->stopping) return false;
                    if (d->version != *told) {
                        *told = d->version;
                        // The blank line closes the event. Changes between two sends fold into
                        // one: from 5 to 8, only 8 is told.
                        message = "event: screen\ndata: {\"version\":" + std::to_string(*told) +
                                  "}\n\n";
                    } else {
                        // A line starting with a colon is a comment the browser ignores. Sent when
                        // nothing changed, it lets a page that went away show up as a failed
                        // write.
                        message = ": still here\n\n";
                    }
                }
                // Written after the lock is released, so a slow page can't hold up the main thread
                // in checkForChange.
                return sink.write(message.data(), message.size());
            },
            [d](bool) {
                // Called when the stream is over, however it ended, and gives its place back.
                std::lock_guard g(d->mu);
                --d->streams;
            });
    });
    http.Post("/input", [this](const httplib::Request& req, httplib::Response& res) {
        // Without exceptions, broken JSON becomes a discarded value; that and valid JSON such as
        // [1] both fail the object test.
        auto input = nlohmann::json::parse(req.body, nullptr, false);
        if (!input.is_object()) {
            res.status = 400;
            res.set_content(R"({"ok":false,"error":"not a JSON object"})", "application/json");
            return;
        }
        auto answer = handleInput(input);
        // 400 is for input that makes no sense, such as an unknown key. An action the screen
        // refuses, such as a tap with no window, stays 200 with its error in the body.
        if (answer.contains("error") && !answer.contains("refused")) res.status = 400;
        res.set_content(answer.dump(), "application/json");
    });

    // Headers and body go out at once: no wait for the page's acknowledgement.
    http.set_tcp_nodelay(true);
    int bound = port == 0 ? http.bind_to_any_port("127.0.0.1")
                          : (http.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) return false;
    // Stored before the thread starts, since ownRequest compares each request with it.
    impl_->port = bound;
    impl_->thread = std::thread([d] { d->http.listen_after_bind(); });
    // stop() reaches only a running loop.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!http.is_running() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    setMainLoopObserver([this] { checkForChange(); });
    return true;
}

// `stopping` is set first: it ends the streams and makes onMain give up. Otherwise the join could
// wait for a handler that itself waits for the main thread blocked here. A second call finds no
// thread and returns.
void ScreenServer::stop() {
    if (!impl_->thread.joinable()) return;
    if (isMainThread()) setMainLoopObserver(nullptr);
    {
        // Set under the lock, so a stream between testing the condition and falling asleep can't
        // miss the wake-up.
        std::lock_guard g(impl_->mu);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    impl_->http.stop();
    impl_->thread.join();
}

int ScreenServer::port() const {
    return impl_->port;
}

std::string ScreenServer::address() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/";
}

void ScreenServer::setShortcutHandler(ShortcutHandler handler) {
    impl_->shortcutHandler = std::move(handler);
}

void ScreenServer::checkForChange() {
    Fingerprint f;
    // While something moves, every step of the motion is a new picture.
    f.add(motionStep());
    if (Window* w = Window::keyWindow()) {
        // Lays out first, so the hash covers settled frames and not a layout still pending.
        w->layoutIfNeeded();
        // Another key window is a change even if its tree looks the same.
        f.add(static_cast<const void*>(w));
        fingerprintTree(*w, f);
    }
    {
        std::lock_guard g(impl_->mu);
        if (impl_->fingerprint == f.value()) return;
        bool first = !impl_->fingerprint;
        impl_->fingerprint = f.value();
        // The first check only stores the hash to compare with: the version stays 1, and the first
        // difference after it makes 2.
        if (first) return;
        ++impl_->version;
    }
    impl_->changed.notify_all();
}

uint64_t ScreenServer::version() const {
    std::lock_guard g(impl_->mu);
    return impl_->version;
}

// Counts drawings, not requests: a picture served from the stored copy adds nothing.
uint64_t ScreenServer::renderCount() const {
    return impl_->renders.load();
}

// `input` must be an object. The answer has "ok", and on failure may have "error", with "refused"
// added when the screen, not the message, is the reason. "ok" false alone means the action found
// nothing to act on.
nlohmann::json ScreenServer::handleInput(const nlohmann::json& input) {
    Impl* d = impl_.get();
    auto carryOut = [d](const nlohmann::json& input) -> nlohmann::json {
        std::string type = input.value("type", "");
        try {
            Window* w = Window::keyWindow();
            // Only actions at a point on the screen ask for the window, so going to the background
            // works without one.
            auto needWindow = [w] {
                if (!w) throw ActError("no window shows yet");
                return w;
            };
            bool ok = false;
            if (type == "tap") {
                ok = act::tap(*needWindow(), pointOf(input, "x", "y"));
            } else if (type == "longpress") {
                ok = act::longPress(*needWindow(), pointOf(input, "x", "y"));
            } else if (type == "drag") {
                ok = act::swipe(*needWindow(), pointOf(input, "x0", "y0"),
                                pointOf(input, "x1", "y1"));
            } else if (type == "text") {
                ok = act::typeIntoFocus(input.at("text").get<std::string>());
            } else if (type == "key") {
                std::string key = input.at("key").get<std::string>();
                if (key == "delete") {
                    ok = act::pressDeleteKey();
                } else if (key == "return") {
                    ok = act::pressReturnKey();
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
                std::string wanted = input.at("shortcut").get<std::string>();
                for (const auto& item : HomeScreenShortcuts::shortcutItems()) {
                    if (item.type != wanted) continue;
                    // Chosen from the home screen: the application comes to the front first.
                    Application::shared().enterForeground();
                    if (d->shortcutHandler) d->shortcutHandler(item);
                    // A shortcut that matches no item, or one chosen with no handler set, leaves
                    // "ok" false without an error.
                    ok = static_cast<bool>(d->shortcutHandler);
                }
            } else if (type == "picture") {
                auto* picker = topmostOf<ImagePickerController>();
                if (!picker) throw ActError("no screen asks for a picture");
                auto bytes = base64Decode(input.at("data").get<std::string>());
                // Text that isn't base64 and bytes that aren't a picture end in the same refusal.
                ImagePtr image = bytes ? Image::decode(*bytes) : nullptr;
                if (!image) throw ActError("the file holds no JPEG or PNG picture");
                picker->pickImage(image);
                ok = true;
            } else if (type == "person") {
                AddressBookPerson person;
                person.firstName = input.value("firstName", "");
                person.lastName = input.value("lastName", "");
                if (auto phone = input.value("phone", ""); !phone.empty())
                    person.phones.push_back(phone);
                auto people = AddressBook::people();
                people.push_back(person);
                // Stored before the picker's delegate hears of the pick, so the book is already
                // updated by then.
                AddressBook::setPeople(people);
                // A picker on screen takes the new entry as the person's pick.
                if (auto* picker = topmostOf<PeoplePickerNavigationController>()) {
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
        } catch (const nlohmann::json::exception& e) {
            // A missing or mistyped field lands here: {"type":"tap","x":10} has no "y" and gives
            // 400.
            return {{"ok", false}, {"error", std::string("malformed input: ") + e.what()}};
        }
    };
    // Takes its own copy of the input, as the task may run after this call has given up waiting.
    auto answer = d->onMain<nlohmann::json>([this, carryOut, input] {
        auto a = carryOut(input);
        // What the input changed is known before its answer reaches the page.
        checkForChange();
        return a;
    });
    if (!answer) return {{"ok", false}, {"refused", true}, {"error", "the screen is closing"}};
    return *answer;
}

// Gathers everything in one turn on the main thread, so the tree, the version and what is asked
// for belong to the same moment.
nlohmann::json ScreenServer::state() {
    Impl* d = impl_.get();
    auto s = d->onMain<nlohmann::json>([d] {
        nlohmann::json shortcuts = nlohmann::json::array();
        for (const auto& item : HomeScreenShortcuts::shortcutItems())
            shortcuts.push_back({{"type", item.type}, {"title", item.localizedTitle}});
        // Stays null unless a picker is on top; the page can tell from it what to offer.
        nlohmann::json asks = nullptr;
        if (topmostOf<ImagePickerController>()) asks = "picture";
        if (topmostOf<PeoplePickerNavigationController>()) asks = "person";
        uint64_t version;
        {
            std::lock_guard g(d->mu);
            version = d->version;
        }
        return nlohmann::json{{"version", version},
                              {"tree", Window::keyWindow() ? dumpScreen() : std::string()},
                              {"asks", asks},
                              {"application", stateName(Application::shared().applicationState())},
                              {"shortcuts", shortcuts}};
    });
    if (!s) return {{"error", "the screen is closing"}};
    return *s;
}

}  // namespace pf
