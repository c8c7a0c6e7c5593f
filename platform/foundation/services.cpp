/*
 * Reads the table of service addresses from the environment and looks single addresses up in a
 * table the caller passes in.
 */
#include "platform/foundation/services.h"

#include <cstdlib>

namespace pf {

nlohmann::json servicesFromEnvironment() {
    const char* env = std::getenv("PEMO_SERVICES");
    if (env == nullptr || *env == '\0') return nullptr;
    // With exceptions turned off, malformed text comes back as a discarded value and fails
    // is_object() below, as valid JSON of another kind does.
    auto services = nlohmann::json::parse(env, nullptr, false);
    if (!services.is_object()) return nlohmann::json(nlohmann::json::value_t::discarded);
    return services;
}

std::optional<std::string> serviceAddress(const nlohmann::json& services, std::string_view service,
                                          std::string_view protocol) {
    // Null and discarded values both end here, so the result of servicesFromEnvironment() can be
    // passed on unchecked.
    if (!services.is_object()) return std::nullopt;
    auto it = services.find(service);
    if (it == services.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (!it->is_object()) return std::nullopt;
    auto member = it->find(protocol);
    if (member == it->end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

}  // namespace pf
