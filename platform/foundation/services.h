#pragma once
// Where the remote services are moved to. The environment variable
// PEMO_SERVICES, as the sandbox launcher prints it, is a JSON object of
// service name -> address, or -> an object of addresses by protocol
// ({"http": ..., "tcp": ...}). Each client keeps its built-in address for a
// service the variable does not name.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pf {

// PEMO_SERVICES as it is now: null when unset or empty, discarded when it is
// not a JSON object.
nlohmann::json servicesFromEnvironment();

// The address `services` gives `service`: its text, or the text member
// `protocol` of its object. Nothing for anything else.
std::optional<std::string> serviceAddress(const nlohmann::json& services, std::string_view service,
                                          std::string_view protocol);

}  // namespace pf
