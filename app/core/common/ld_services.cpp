/*
 * Resolves a service name to an address by joining a configured base with the path of the built-in
 * address. One process-wide State holds the configured services; it is filled lazily from the
 * environment or replaced by setOverrides, under its mutex in both cases.
 */
#include "app/core/common/ld_services.h"

#include <cstdlib>
#include <mutex>

#include "platform/foundation/log.h"
#include "platform/foundation/services.h"

namespace {

struct State {
    std::mutex mu;
    bool loaded = false;
    nlohmann::json services = nlohmann::json::object();
};

State& state() {
    // Allocated once and not destroyed, so it stays usable while other static objects are torn
    // down at exit.
    static auto* s = new State;
    return *s;
}

// The caller must hold s.mu.
void loadLocked(State& s) {
    if (s.loaded) return;
    // Set before reading, so an absent or unusable setting is not read and logged again at each
    // call.
    s.loaded = true;
    auto parsed = pf::servicesFromEnvironment();
    if (parsed.is_null()) return;
    if (!parsed.is_object()) {
        pf::log("PEMO_SERVICES is not a JSON object; using the built-in addresses");
        return;
    }
    s.services = std::move(parsed);
}

}  // namespace

std::optional<std::string> LDServices::baseAddress(std::string_view service) {
    State& s = state();
    std::lock_guard lk(s.mu);
    loadLocked(s);
    return pf::serviceAddress(s.services, service, "http");
}

std::string LDServices::address(std::string_view service, std::string_view buildTimeAddress) {
    auto base = baseAddress(service);
    if (!base) return std::string(buildTimeAddress);
    // The origin ends at the first "/" after "://".
    size_t scheme = buildTimeAddress.find("://");
    size_t pathStart =
        scheme == std::string_view::npos ? 0 : buildTimeAddress.find('/', scheme + 3);
    std::string_view rest = pathStart == std::string_view::npos
                                ? std::string_view()
                                : buildTimeAddress.substr(pathStart);
    std::string out = *base;
    while (!out.empty() && out.back() == '/') out.pop_back();
    // The base has lost its trailing slashes above, so the join gets its slash from rest, or from
    // this one when there is no path.
    if (rest.empty()) rest = "/";
    out += rest;
    return out;
}

void LDServices::setOverrides(std::optional<nlohmann::json> services) {
    State& s = state();
    std::lock_guard lk(s.mu);
    // Marks the state as loaded so that a later first lookup does not read the environment over
    // these overrides.
    s.loaded = true;
    s.services =
        services && services->is_object() ? std::move(*services) : nlohmann::json::object();
}
