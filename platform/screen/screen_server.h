#pragma once
// The phone's screen in a browser tab. Serves, on 127.0.0.1 only, a page
// that shows the key window at phone size and keeps it current: the page
// hears through server-sent events when the screen changed and fetches the
// new picture, which is drawn only then. What the person does on the page
// (a finger's down, moves and up as they happen, keys and pastes, and what
// a phone offers beside its screen) reaches the main queue as the person's
// touches (act.h, screen_touch.h). Only the page itself may drive the
// program: a request whose Host or Origin is not the server's own, or that
// lacks the secret token of the printed address, is refused.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/device/shortcuts.h"

namespace pf {

namespace detail {
struct HttpRequest;
struct HttpResponse;
}  // namespace detail

class ScreenServer {
  public:
    // Runs on the main thread with the home-screen shortcut the person chose.
    using ShortcutHandler = std::function<void(const ShortcutItem&)>;

    ScreenServer();
    ~ScreenServer();
    ScreenServer(const ScreenServer&) = delete;
    ScreenServer& operator=(const ScreenServer&) = delete;

    // Binds 127.0.0.1:port (0: the system chooses one) and serves on threads
    // of its own; from now on the main loop looks for changes of the screen
    // after each turn that ran work. Main thread. False when the port could
    // not be bound.
    bool start(int port = 0);
    // How long a connection may wait between two pieces of its request, and
    // take beyond what its bytes earn at 4 KiB/s (5 s unless set): one that
    // stops sending, or sends far slower, is dropped. Before start().
    void setRequestTimeLimit(std::chrono::milliseconds limit);
    // Ends the page's event streams and stops serving. Idempotent.
    void stop();

    int port() const;
    // The secret every request carries as its "token" query value.
    std::string token() const;
    // "http://127.0.0.1:<port>/?token=<token>"
    std::string address() const;

    void setShortcutHandler(ShortcutHandler handler);

    // Compares the screen with what the page last heard of and, when it
    // differs, tells the page. Main thread (the main loop calls it).
    void checkForChange();
    // How often the screen changed, and how many pictures were drawn.
    uint64_t version() const;
    uint64_t renderCount() const;

    // Carries out one input of the page on the main thread, e.g.
    // {"type":"touch","phase":"down","x":187,"y":400} (then "move", "up" or
    // "cancel"; each may carry "time", when the finger did it in ms on the
    // page's clock: a timed down is answered with "holds", the ms after it
    // at which the page sends {"type":"touch","phase":"hold","time":..}
    // while the finger still rests, see screen_touch.h), or a pinch:
    // {"type":"pinch","phase":"begin","x":..,"y":..}, then "change" with
    // "scale" (the fingers' spread since the beginning)
    // and maybe a new centre, then "end" or "cancel"; answers {"ok":bool}
    // and, for a refused input, {"error":"..."} (over HTTP also "version",
    // the screen's version once the input was carried out). Any thread.
    nlohmann::json handleInput(const nlohmann::json& input);
    // Hands a picture file (JPEG or PNG) to the screen that asks for one;
    // answers as handleInput does. Any thread.
    nlohmann::json handlePicture(std::string_view file);
    // What the page shows beside the picture: the version, what the screen
    // asks for ("picture", "person" or null), the application's state, the
    // device's position and the home-screen shortcuts. Any thread.
    nlohmann::json state();
    // The view tree as text (dump.h), which the page asks for only while it
    // shows it: written out on the main thread, it costs as much as the
    // screen holds. Any thread.
    std::string tree();

    // The reply to the bytes of one request, as a connection would send it
    // (an event stream's head only); empty while the request is incomplete.
    // No socket involved: what the fuzz target reads. Any thread, as
    // handleInput.
    std::string reply(std::string_view request);

  private:
    detail::HttpResponse respond(detail::HttpRequest& request);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pf
