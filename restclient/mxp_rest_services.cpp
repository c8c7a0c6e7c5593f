/*
 * Settles which host, port and certificate file REST clients start from, and keeps that one answer
 * for the whole process. The first getter call parses the services object from the environment
 * under a lock, and later calls copy the cached result. setOverrides fills the same cache, so
 * calling it first means the getters no longer consult the environment. An address that can't be
 * parsed falls back to the built-in server.
 */
#include "restclient/mxp_rest_services.h"

#include <cstdlib>
#include <mutex>

#include "platform/foundation/log.h"
#include "platform/foundation/services.h"

namespace {

struct Server {
    std::string host = MXPRestServices::kBuildServerIP;
    int64_t port = MXPRestServices::kBuildServerPort;
    std::optional<std::string> caBundle;
};

struct State {
    std::mutex mu;
    bool loaded = false;
    Server server;
};

// Allocated once and never deleted, so the mutex and the cached server stay usable while other
// static objects are being destroyed.
State& state() {
    static auto* s = new State;
    return *s;
}

// "https://host:port/...", "host:port" or "[v6]:port"; false when unreadable.
bool splitAddress(std::string address, Server& out) {
    size_t scheme = address.find("://");
    if (scheme != std::string::npos) address = address.substr(scheme + 3);
    address = address.substr(0, address.find('/'));
    std::string host;
    std::string port;
    if (!address.empty() && address.front() == '[') {
        size_t close = address.find(']');
        if (close == std::string::npos) return false;
        host = address.substr(0, close + 1);  // kept in brackets, as a URL wants it
        if (close + 1 < address.size() && address[close + 1] == ':')
            port = address.substr(close + 2);
    } else {
        // Without a colon rfind gives npos, and substr(0, npos) keeps the whole address as the
        // host.
        size_t colon = address.rfind(':');
        host = address.substr(0, colon);
        if (colon != std::string::npos) port = address.substr(colon + 1);
    }
    if (host.empty()) return false;
    int64_t number = 443;  // an address without a port means the scheme's
    if (!port.empty()) {
        char* end = nullptr;
        long long v = std::strtoll(port.c_str(), &end, 10);
        // Trailing text fails the parse, so "80a" is refused; strtoll clamps an overflowing
        // number, which then exceeds 65535.
        if (*end != '\0' || v < 1 || v > 65535) return false;
        number = v;
    }
    out.host = host;
    out.port = number;
    return true;
}

Server serverFrom(const nlohmann::json& services) {
    Server server;
    if (!services.is_object()) return server;
    auto it = services.find("commrest");
    if (it == services.end()) return server;
    std::string address = pf::serviceAddress(services, "commrest", "https").value_or("");
    Server moved;
    if (!splitAddress(address, moved)) {
        pf::log("PEMO_SERVICES has no usable \"commrest\" address; using the built-in one");
        return server;
    }
    if (it->is_object()) {
        auto ca = it->find("caFile");
        if (ca != it->end() && ca->is_string() && !ca->get<std::string>().empty()) {
            moved.caBundle = ca->get<std::string>();
        }
    }
    return moved;
}

Server current() {
    State& s = state();
    std::lock_guard lk(s.mu);
    if (!s.loaded) {
        s.loaded = true;
        s.server = serverFrom(pf::servicesFromEnvironment());
    }
    return s.server;
}

}  // namespace

std::string MXPRestServices::serverIP() {
    return current().host;
}

int64_t MXPRestServices::serverPort() {
    return current().port;
}

std::optional<std::string> MXPRestServices::caBundle() {
    return current().caBundle;
}

void MXPRestServices::setOverrides(std::optional<nlohmann::json> services) {
    State& s = state();
    std::lock_guard lk(s.mu);
    // Marked as loaded even when there is no override, or the next getter would replace the
    // built-in server with the environment's.
    s.loaded = true;
    s.server = services ? serverFrom(*services) : Server{};
}
